/*
 * Fills the three update popups: version information with notes, the install prompt and a
 * one-sentence notice. Each constructor hands popupWindow a new vertical layout, then adds labels
 * from top to bottom and ends with a centred button row. The buttons are connected to nothing
 * here, so whoever opens a popup wires them through its public pointers.
 */
#include "updatepopups.h"

#include <QVBoxLayout>

namespace veska {

namespace {

QLabel *plainLabel(const QString &text, int px, int weight, Qt::Alignment align)
{
    // Made without a parent: adding it to a popup's layout passes its ownership to the popup.
    auto *l = new QLabel;
    // Versions and notes come from the cloud folder: never read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("font-family: 'Open Sans', sans-serif; font-size: %1px; font-weight: %2; "
                                    "color: black; border: none; background-color: transparent;")
                         .arg(px)
                         .arg(weight));
    return l;
}

QWidget *buttonRow(const QList<QWidget *> &list)
{
    auto *w = new QWidget;
    w->setLayout(new buttonLayout(list));
    return w;
}

QVBoxLayout *column(QWidget *popup)
{
    // The unchecked cast holds because each constructor here passes a QVBoxLayout to popupWindow;
    // a popup with another layout type must not come here.
    auto *v = static_cast<QVBoxLayout *>(popup->layout());
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(6);
    return v;
}

} // namespace

updateInfoPopup::updateInfoPopup(const QString &title, const QStringList &notes, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    QVBoxLayout *v = column(this);
    title_Lbl = plainLabel(title, 24, 600, Qt::AlignCenter);
    v->addWidget(title_Lbl);
    v->addSpacing(14);
    // With no notes nothing is added, and the two spacings and the buttons follow the title
    // directly.
    for (const QString &line : notes) {
        QLabel *l = plainLabel(line, 14, 400, Qt::AlignLeft | Qt::AlignVCenter);
        // A long note grows downwards instead of widening the popup.
        l->setWordWrap(true);
        note_Lbls.append(l);
        v->addWidget(l);
    }
    v->addSpacing(20);
    close_Btn = new button(tr("Close"), QStringLiteral("white"));
    download_Btn = new button(tr("Download"), QStringLiteral("blue"));
    v->addWidget(buttonRow({close_Btn, download_Btn}));
}

updateSoftwarePopup::updateSoftwarePopup(const QString &version, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    QVBoxLayout *v = column(this);
    title_Lbl = plainLabel(tr("Install Veska Version ") + version, 24, 600, Qt::AlignCenter);
    v->addWidget(title_Lbl);
    v->addSpacing(14);
    v->addWidget(plainLabel(tr("Clicking Install will close the application and start the installation wizard."),
                            18, 600, Qt::AlignCenter));
    v->addWidget(plainLabel(tr("The new application will start up automatically after install is complete."), 18,
                            600, Qt::AlignCenter));
    v->addSpacing(20);
    upR_close_Btn = new button(tr("Close"), QStringLiteral("white"));
    install_Btn = new button(tr("Install"), QStringLiteral("blue"));
    v->addWidget(buttonRow({upR_close_Btn, install_Btn}));
}

updateNoticePopup::updateNoticePopup(const QString &sentence, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    QVBoxLayout *v = column(this);
    text_Lbl = plainLabel(sentence, 16, 600, Qt::AlignCenter);
    text_Lbl->setWordWrap(true);
    // A wrapping label can shrink to a narrow, tall column; the minimum of 420 pixels keeps the
    // sentence readable.
    text_Lbl->setMinimumWidth(420);
    v->addWidget(text_Lbl);
    v->addSpacing(20);
    close_Btn = new button(tr("Close"), QStringLiteral("white"));
    v->addWidget(buttonRow({close_Btn}));
}

} // namespace veska
