#pragma once

#include "core/errorlog.h"
#include "instrumentpage/pagesection.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace veska {

class varLabel;
class greenButton;
class modeInfo;
class edgeAngleInfo;

// 2. MEASUREMENT MODE (TX-7RX Arvo): the mode to set with its offset or
// band angle, SET, the unit's current mode and angle, and the two info
// panels, which lie over the section's right half.
class ModeSection : public PageSection {
    Q_OBJECT
public:
    // content: the page's scroll content, which holds the info panels so
    // that a tall panel is not cut at the section's end.
    ModeSection(QWidget *content, const QString &programDirectory, QWidget *parent = nullptr);

    // Why an RSB offset is refused, said at its field.
    static QString bandOffsetRule();

    QPushButton *modeInfo_Btn = nullptr, *RSB_edgeAngleInfo_Btn = nullptr;
    QRadioButton *mode_RSB_RB = nullptr, *mode_TSB_RB = nullptr, *mode_manual_RB = nullptr;
    varLabel *mode_BAoffset_Lbl = nullptr, *mode_manualAngle_Lbl = nullptr;
    QLineEdit *mode_BAoffset_LE = nullptr, *mode_manualAngle_LE = nullptr;
    greenButton *beginMode_Btn = nullptr;
    QLabel *currentMode_LE = nullptr, *currentAngle_Lbl = nullptr, *currentAngle_LE = nullptr,
           *currentAngleUnit_Lbl = nullptr;
    modeInfo *modeInfoWidget = nullptr;
    edgeAngleInfo *edgeAngleInfoWidget = nullptr;
    bool modeInfo_Showing = false;
    bool RSB_edgeAngleInfo_Showing = false;

    // The chosen mode's field is the one open for input.
    void modeToggling();
    // Each opens its panel (closing the other) or closes it.
    void showModeInfoWindow();
    void showEdgeAngleExplanation();
    // The section closes: a panel over it would hang over the next one.
    void closeInfoPanels();
    // A mouse release at globalPos outside an open info panel closes it.
    void closeInfoPanelsOutside(const QPoint &globalPos);
    // True when the number in the field is invalid; paints the field.
    bool floatTestSettings(double maxVal, double minVal, QLineEdit *widget, qsizetype first = 0,
                           qsizetype second = -1);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeInfoPanels();

    QWidget *content_;
    ErrorLog errorLog_;
};

} // namespace veska
