#include "errorpopups.h"

#include "errorlogview.h"

#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QUrl>

namespace veska {

namespace {

// Texts that come from outside (a failure's message, a log line, a
// configured contact) are never read as markup.
QLabel *plainLabel(const QString &text, const QString &style)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("QLabel { %1 %2 }").arg(QLatin1String(kFontFamilyStyle), style));
    return l;
}

QSpacerItem *fixedGap(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// "Open In Folder" and its neighbour "Save Report...".
QPushButton *viewerPushButton(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { %1 font-size: 16px; font-weight: 600; min-width: 150px;"
                                    " min-height: 36px; color: #0081E3; background-color: white;"
                                    " border: 1px solid #0081E3; border-radius: 18px; padding: 0px 12px; }"
                                    " QPushButton:pressed { padding-top: 2px; }")
                         .arg(QLatin1String(kFontFamilyStyle)));
    return b;
}

} // namespace

QString mailtoLink(const QString &address)
{
    // One plain address: no spaces, no second "@", something on both sides.
    static const QRegularExpression plain(QStringLiteral("^[^\\s@<>\"]+@[^\\s@<>\"]+$"));
    if (!plain.match(address).hasMatch())
        return QString();
    const QUrl url(QStringLiteral("mailto:") + address, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    return QStringLiteral("<a href=\"%1\" style=\"color: #0081E3;\">%2</a>")
        .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped(), address.toHtmlEscaped());
}

// ---- error popup -----------------------------------------------------------

errorPopupWindow::errorPopupWindow(const QString &message, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addItem(fixedGap(150, 120));
    auto *symbol = new QLabel;
    symbol->setPixmap(QPixmap(imagePath(errorSymbolImage())));
    symbol->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol);
    v->addSpacing(40);
    QLabel *oops = plainLabel(tr("Oops..."), QStringLiteral("font-size: 24px; font-weight: 600;"));
    oops->setFixedHeight(50);
    oops->setAlignment(Qt::AlignCenter);
    v->addWidget(oops);
    v->addSpacing(40);
    errorMessage_Lbl = plainLabel(message, QStringLiteral("font-size: 16px; font-weight: 500;"));
    errorMessage_Lbl->setObjectName(QStringLiteral("errorMessage_Lbl"));
    errorMessage_Lbl->setAlignment(Qt::AlignCenter);
    errorMessage_Lbl->setWordWrap(true);
    errorMessage_Lbl->setContentsMargins(40, 0, 40, 0);
    // Wide enough that a short message keeps to its lines; a long one wraps.
    errorMessage_Lbl->setMinimumWidth(480);
    errorMessage_Lbl->setMaximumWidth(720);
    v->addWidget(errorMessage_Lbl, 0, Qt::AlignHCenter);
    v->addSpacing(40);
    errorPopupClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    v->addWidget(errorPopupClose_Btn, 0, Qt::AlignHCenter);
    v->addItem(fixedGap(150, 50));
}

// ---- error log viewer ------------------------------------------------------

errorNotificationsWindow::errorNotificationsWindow(ErrorLogModel *model, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addItem(fixedGap(40, 40));

    auto *content = new QVBoxLayout;
    content->setContentsMargins(40, 0, 40, 0);
    content->setSpacing(0);
    errorLogTitle_Lbl = plainLabel(tr("Error Log"), QStringLiteral("font-size: 24px; font-weight: 600;"
                                                                   " padding-bottom: 10px;"
                                                                   " border-bottom: 2px solid #0081E3;"));
    content->addWidget(errorLogTitle_Lbl);
    content->addSpacing(30);

    errorList = new QListView;
    errorList->setObjectName(QStringLiteral("errorList"));
    errorList->setModel(model);
    // Every row has the model's size: 100,000 lines lay out at once.
    errorList->setUniformItemSizes(true);
    errorList->setTextElideMode(Qt::ElideNone);
    errorList->setWordWrap(false);
    errorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    errorList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    errorList->setSelectionMode(QAbstractItemView::SingleSelection);
    errorList->setMinimumSize(700, 350);
    errorList->setStyleSheet(QStringLiteral("QListView { %1 border: 1px solid black; padding: 0px; margin: 0px;"
                                            " font-size: 14px; font-weight: 300; background-color: white; }")
                                 .arg(QLatin1String(kFontFamilyStyle)));
    content->addWidget(errorList, 1);

    // The 40 px gap under the list carries the viewer's own messages.
    errorLogStatus_Lbl = plainLabel(QString(), QStringLiteral("font-size: 14px;"));
    errorLogStatus_Lbl->setObjectName(QStringLiteral("errorLogStatus_Lbl"));
    errorLogStatus_Lbl->setFixedHeight(40);
    errorLogStatus_Lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content->addWidget(errorLogStatus_Lbl);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    errorNotificationsClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    clearErrorLog_Btn = new button(tr("Clear"), QStringLiteral("red"));
    saveReport_Btn = viewerPushButton(tr("Save Report..."));
    openErrorLogFolder_Btn = viewerPushButton(tr("Open In Folder"));
    row->addWidget(errorNotificationsClose_Btn);
    row->addStretch(1);
    row->addWidget(clearErrorLog_Btn);
    row->addSpacing(10);
    row->addWidget(saveReport_Btn);
    row->addSpacing(10);
    row->addWidget(openErrorLogFolder_Btn);
    content->addLayout(row);
    outer->addLayout(content, 1);
    outer->addItem(fixedGap(40, 40));
    // Focus on the list would select its top line before the user chose one.
    errorNotificationsClose_Btn->setFocus();
}

void errorNotificationsWindow::setStatus(const QString &text, bool failure)
{
    errorLogStatus_Lbl->setText(text);
    errorLogStatus_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 600; color: %2; }")
                                          .arg(QLatin1String(kFontFamilyStyle),
                                               failure ? QStringLiteral("#F05461") : QStringLiteral("#33B278")));
}

// ---- contact popup ---------------------------------------------------------

contactPopupWindow::contactPopupWindow(const QList<ContactEntry> &entries, const QString &version, QWidget *parent)
    : popupWindow(nullptr, true, parent)
{
    grid = new gridLayout;
    setLayout(grid);
    grid->addItem(fixedGap(150, 50), 0, kMiddleColumn);
    contactTitle_Lbl = plainLabel(tr("Contact Us"), QStringLiteral("font-size: 28px; font-weight: 600;"
                                                                   " color: #0081E3; padding-bottom: 10px;"));
    contactTitle_Lbl->setAlignment(Qt::AlignCenter);
    // Across the three columns: the side blocks differ in width, so the
    // middle column is not the popup's middle.
    grid->addWidget(contactTitle_Lbl, kTitleRow, kLeftColumn, 1, 3, Qt::AlignCenter);
    grid->addItem(fixedGap(10, 30), kTitleRow + 1, kMiddleColumn);

    int lastRow = kFirstBlockRow;
    for (const ContactEntry &e : entries) {
        const int top = kFirstBlockRow + kRowsPerBlock * e.blockRow;
        const int column = e.right ? kRightColumn : kLeftColumn;
        QLabel *region = plainLabel(e.region, QStringLiteral("font-size: 22px; font-weight: 600;"
                                                             " padding-bottom: 10px;"));
        QLabel *phone = plainLabel(e.phoneLine(), QStringLiteral("font-size: 18px; font-weight: 500;"
                                                                 " padding-bottom: 10px;"));
        QLabel *email = plainLabel(e.emailLine(), QStringLiteral("font-size: 18px; font-weight: 500;"
                                                                 " padding-bottom: 10px;"));
        for (QLabel *l : {region, phone, email})
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (const QString link = mailtoLink(e.email); !link.isEmpty()) {
            // The configured text is escaped: only the link itself is markup.
            email->setTextFormat(Qt::RichText);
            email->setText(e.emailLine().left(e.emailLine().size() - e.email.size()).toHtmlEscaped() + link);
            email->setOpenExternalLinks(true);
            email->setTextInteractionFlags(Qt::TextBrowserInteraction);
        }
        grid->addWidget(region, top, column);
        grid->addItem(fixedGap(10, 10), top + 1, column);
        grid->addWidget(phone, top + 2, column);
        grid->addWidget(email, top + 3, column);
        grid->addItem(fixedGap(10, 20), top + 4, column);
        regionLbls.append(region);
        phoneLbls.append(phone);
        emailLbls.append(email);
        lastRow = std::max(lastRow, top + kRowsPerBlock);
    }
    about_Lbl = plainLabel(tr("About Veska %1\nCopyright (c) 2026 The Veska developers. "
                              "Free software under the MIT Licence.")
                               .arg(version),
                           QStringLiteral("font-size: 14px; font-weight: 400; color: #555555;"
                                          " padding-top: 24px;"));
    about_Lbl->setAlignment(Qt::AlignCenter);
    about_Lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contactClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    grid->addWidget(contactClose_Btn, lastRow, kLeftColumn, 1, 3, Qt::AlignCenter);
    grid->addWidget(about_Lbl, lastRow + 1, kLeftColumn, 1, 3, Qt::AlignCenter);
    grid->addItem(fixedGap(150, 30), lastRow + 2, kMiddleColumn);
    // Side margins so the blocks do not touch the frame.
    grid->setContentsMargins(60, 0, 60, 0);
    grid->setHorizontalSpacing(40);
}

} // namespace veska
