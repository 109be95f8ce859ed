#pragma once

#include "instrumentpage/pagesection.h"

class QLabel;

namespace veska {

class greenButton;
class readingLabel;
class varLabel;

// 5. TORVA SETTINGS: the band calibration guide with the unit's calibration
// value (TX-7RX Arvo), and the factory reset with the note that it was taken.
class TorvaSettingsSection : public PageSection {
    Q_OBJECT
public:
    explicit TorvaSettingsSection(bool modelB, QWidget *parent = nullptr);

    // Model A only; null on a model B page.
    varLabel *calibValue1 = nullptr;
    readingLabel *calibValue2 = nullptr;
    greenButton *beginCalibration_Btn = nullptr;

    greenButton *beginReset_Btn = nullptr;
    // Says that the unit took the factory reset.
    QLabel *resetNote_Lbl = nullptr;
};

} // namespace veska
