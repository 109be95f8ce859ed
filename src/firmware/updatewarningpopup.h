#pragma once

#include "core/model.h"
#include "widgets/customwidgets.h"

namespace veska {

// The warning before a firmware update: the model's centred message, then
// "Close" and "Continue" side by side.
class updateWarningPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit updateWarningPopupWindow(Model model, QWidget *parent = nullptr);

    QList<QLabel *> message_Lbls;
    button *updateClose_Btn = nullptr;
    button *updateContinue_Btn = nullptr;
};

} // namespace veska

namespace veska {

// Shown when the window is closed while a flash runs: the window stays.
class updateRunningPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit updateRunningPopupWindow(QWidget *parent = nullptr);

    button *updateRunningOk_Btn = nullptr;
};

} // namespace veska
