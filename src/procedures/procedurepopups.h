#pragma once

// The screens of the installation guide, the band calibration and the
// factory reset. They show and forward: every button is a member the
// controller connects.

#include "widgets/customwidgets.h"
#include "widgets/stackedwidget.h"

#include <QLabel>

class QCloseEvent;

namespace veska {

class QualityResults;

// A guide's frame. Escape leaves it open, as every popup; the window's close
// button does not close it itself but asks to leave, so the controller's
// closing steps (the mode restore) always run. closeNow is the controller's
// own close.
class guidePopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit guidePopupWindow(QWidget *parent = nullptr);
    void closeNow();

signals:
    void leaveRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool closing_ = false;
};

class installationPopupWindow : public guidePopupWindow {
    Q_OBJECT
public:
    explicit installationPopupWindow(QWidget *parent = nullptr);

    installationGuide *guide;
    button *setupClose_Btn, *setupNext_Btn;
    button *loadingBack_Btn, *loadingNext_Btn;
    button *step1Back_Btn, *step1Next_Btn;
    button *step2Back_Btn, *step2Next_Btn;
    button *step3Back_Btn, *finish_Btn;
    // The last page: the tests' live results of the rows logged meanwhile.
    QualityResults *qualityResults;
};

class calibrationPopupWindow : public guidePopupWindow {
    Q_OBJECT
public:
    explicit calibrationPopupWindow(QWidget *parent = nullptr);

    // Page 1: "Next" waits for a mode the guide can restore.
    void showModeKnown(bool known);
    // Page 3: the "set_cal" batch is on its way, or it failed.
    void showSaving(bool saving);
    void showSaveFailed(bool failed);

    calibrationGuide *guide;
    button *proceedClose_Btn, *proceedNext_Btn;
    button *boltsClose_Btn, *boltsNext_Btn;
    button *alignmentClose_Btn, *save_Btn;
    button *finish_Btn;
    QLabel *waitingMode_Lbl, *saveFailed_Lbl;
};

class resetPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit resetPopupWindow(QWidget *parent = nullptr);

    button *close_Btn, *reset_Btn;
};

} // namespace veska
