#include "updatewarningpopup.h"

#include "firmwareflow.h"

#include <QVBoxLayout>

namespace veska {

updateWarningPopupWindow::updateWarningPopupWindow(Model model, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(4);
    for (const QString &line : firmwareflow::warningLines(model)) {
        auto *l = new QLabel(line);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("font-family: 'Open Sans', sans-serif; font-size: 20px; font-weight: 500; "
                                        "color: black; border: none; background-color: transparent;"));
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

} // namespace veska
