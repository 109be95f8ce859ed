#pragma once

#include "core/errorlog.h"
#include "instrumentpage/communicationsection.h"
#include "instrumentpage/customgpssection.h"
#include "instrumentpage/datasection.h"
#include "instrumentpage/installationsection.h"
#include "instrumentpage/modesection.h"
#include "instrumentpage/torvasettingssection.h"
#include "instrumentpage/updatessection.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace veska {

class TORVA;
class headerLabel;
class collapseButton;

// The settings and detail screen of one registered system: its header, the
// sections in a scroll area, each with its title and collapse button, and
// the remove button. The sections hold the widgets each subsystem fills;
// what the controls do is wired by the controllers handed the sections. It
// never writes the record.
class instrumentPage : public QWidget {
    Q_OBJECT
public:
    // serialPorts: the ports present now, in the order the platform lists them.
    instrumentPage(const TORVA &instrument, const QString &stand2PadSize, int stand4SpacerSize,
                   int designColumnSize, const QStringList &serialPorts, QWidget *parent = nullptr);

    bool modelB = false;

    // The "Updating..." holds of the page's fields, each kept by its section.
    void showUpdating(QWidget *field);
    void setFieldText(QWidget *field, const QString &text);
    bool isUpdating(const QWidget *field) const;

    // A section's title button opens or closes its body.
    void collapse(QWidget *sectionWidget, collapseButton *button);
    // A mouse release at globalPos outside an open info panel closes it.
    void closeInfoPanelsOutside(const QPoint &globalPos);

    // Sections, in page order; the model A ones stay null on model B pages.
    QList<QWidget *> sectionWidgets() const;

    headerLabel *instPage_header = nullptr;
    QScrollArea *settingsScrollArea = nullptr;
    QWidget *settingsContent = nullptr;

    // The sections in page order, each under its title with its collapse button.
    collapseButton *section1_collapseBtn = nullptr;
    CommunicationSection *communication = nullptr;
    collapseButton *mode_collapse_Btn = nullptr;
    ModeSection *mode = nullptr;                   // TX-7RX Arvo
    collapseButton *install_collapse_Btn = nullptr;
    InstallationSection *installation = nullptr;   // TX-7RX Arvo
    collapseButton *manualGPS_collapse_Btn = nullptr;
    CustomGpsSection *customGps = nullptr;         // TX-7RX Arvo
    collapseButton *calib_collapse_Btn = nullptr;
    TorvaSettingsSection *torvaSettings = nullptr;
    collapseButton *data_collapse_Btn = nullptr;
    DataSection *data = nullptr;
    collapseButton *updates_collapse_Btn = nullptr;
    UpdatesSection *updates = nullptr;

    // Removing the system, centred after the sections.
    QPushButton *removeInstrument_Btn = nullptr;

private:
    QSet<const QWidget *> updating_; // holds of fields outside the sections
    void build(const TORVA &instrument, const QString &stand2PadSize, int designColumnSize,
               const QStringList &serialPorts);
    void addSection(const QString &title, const QString &stand2PadSize, const char *buttonName, QWidget *body,
                    collapseButton *&button);

    QVBoxLayout *sections_ = nullptr;
    ErrorLog errorLog_;
};

} // namespace veska
