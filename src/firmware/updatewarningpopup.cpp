/*
 * Builds the two dialogs around a firmware flash: the warning with the model's text, and the
 * request to wait while a flash runs. Both stack centred lines above a button row. The warning
 * only exposes its buttons, and its user must connect them; the second dialog closes itself on OK.
 */
#include "updatewarningpopup.h"

#include "bootloader/firmwareflow.h"

#include <QVBoxLayout>

namespace veska {

namespace {

QLabel *messageLine(const QString &text)
{
    // Made without a parent; the layout it is added to gives it one, and with that an owner.
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("font-family: 'Open Sans', sans-serif; font-size: 20px; font-weight: 500; "
                                    "color: black; border: none; background-color: transparent;"));
    return l;
}

} // namespace

updateWarningPopupWindow::updateWarningPopupWindow(Model model, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    // The cast holds because the constructor hands a QVBoxLayout to the base; another layout type
    // there needs another cast here.
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(4);
    for (const QString &line : firmwareflow::warningLines(model)) {
        QLabel *l = messageLine(line);
        v->addWidget(l);
        message_Lbls.append(l);
    }
    v->addSpacing(24);
    updateClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    updateContinue_Btn = new button(tr("Continue"), QStringLiteral("blue"));
    auto *row = new QWidget;
    row->setLayout(new buttonLayout({updateClose_Btn, updateContinue_Btn}));
    v->addWidget(row);
}

updateRunningPopupWindow::updateRunningPopupWindow(QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(4);
    v->addWidget(messageLine(tr("A firmware update is running.")));
    v->addWidget(messageLine(tr("Please wait until it has finished.")));
    v->addSpacing(24);
    updateRunningOk_Btn = new button(tr("OK"), QStringLiteral("blue"));
    auto *row = new QWidget;
    row->setLayout(new buttonLayout({updateRunningOk_Btn}));
    v->addWidget(row);
    // accept also deletes the dialog when its creator has set WA_DeleteOnClose.
    connect(updateRunningOk_Btn, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace veska
