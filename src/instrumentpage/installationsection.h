#pragma once

#include "instrumentpage/pagesection.h"

class QLabel;

namespace veska {

class greenButton;

// 3. INSTALLATION MODE (TX-7RX Arvo): BEGIN starts the installation guide;
// it waits for the GPS, which the refresh says.
class InstallationSection : public PageSection {
    Q_OBJECT
public:
    explicit InstallationSection(QWidget *parent = nullptr);

    // BEGIN offered, or held with "Waiting for GPS signal..." beside it.
    void showInstallEnabled(bool enabled);

    greenButton *beginInstall_Btn = nullptr;
    QLabel *installMessage = nullptr;
};

} // namespace veska
