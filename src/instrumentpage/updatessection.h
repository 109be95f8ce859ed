#pragma once

#include "instrumentpage/pagesection.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace veska {

class TORVA;
class readingLabel;
class toolButton;
class greenButton;

// 7. UPDATES: the firmware rows (the unit's version, the cloud's, the image
// file, UPDATE with its status and progress) and the same for this program.
// Filled by the update and firmware flows; the refresh writes the unit's version.
class UpdatesSection : public PageSection {
    Q_OBJECT
public:
    explicit UpdatesSection(const TORVA &instrument, QWidget *parent = nullptr);

    // The page scrolls down to these rows (a download fills their fields).
    void scrollIntoView();

    // Firmware
    readingLabel *firmwareVersion_LE = nullptr, *availableFUpdates_LE = nullptr;
    toolButton *updateF_RefreshInfo_Btn = nullptr, *update_Fdl_Btn = nullptr;
    QLabel *downloadingFUpdates_Lbl = nullptr;
    QLineEdit *updates_selectFFile_LE = nullptr;
    toolButton *updates_selectFFile_Btn1 = nullptr;
    greenButton *beginFUpdate_Btn = nullptr;
    QLabel *updates_status_Lbl = nullptr;
    QProgressBar *updates_progress_Bar = nullptr; // shown while a flash writes
    // Software
    readingLabel *softwareVersion_LE = nullptr, *availableSUpdates_LE = nullptr;
    toolButton *updateS_RefreshInfo_Btn = nullptr, *update_dl_Btn = nullptr;
    QLabel *downloadingSUpdates_Lbl = nullptr;
    QLineEdit *updates_selectFileS_LE = nullptr;
    toolButton *updates_selectFileS_Btn1 = nullptr;
    greenButton *beginSUpdate_Btn = nullptr;
};

} // namespace veska
