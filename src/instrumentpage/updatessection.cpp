/*
 * Lays out the firmware rows and then the software rows in one grid, with small lambdas making the
 * widgets that both halves have. The constructor sets only the starting state: download buttons
 * and progress bar hidden, UPDATE buttons disabled, fields blank but for the two versions. No
 * signal is connected here; the flows that use the section reach its widgets through the public
 * pointers.
 */
#include "instrumentpage/updatessection.h"

#include "instrumentpage/sectionkit.h"

#include "instrument/torva.h"
#include "shell/shellstate.h"
#include "widgets/customwidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

namespace veska {

using namespace pagekit;

UpdatesSection::UpdatesSection(const TORVA &instrument, QWidget *parent)
    : PageSection("updates_sectionWidget", parent)
{
    // Only the row cursor is local and ends with the constructor; the grid stays behind as the
    // section's layout.
    Rows r(this);
    const auto fileField = [](const char *name) {
        auto *le = named(new QLineEdit, name);
        le->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        le->setStyleSheet(lineEditStyle(QStringLiteral("min-width: 400px;")));
        return le;
    };
    // The 210 px cap keeps a long download message from widening the columns it stands in.
    const auto downloading = [](const char *name) {
        auto *l = named(new QLabel, name);
        l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; max-width: 210px; }").arg(fontStyle()));
        l->setMinimumHeight(42);
        l->setMaximumWidth(210);
        return l;
    };
    // The button starts hidden and nothing in this class shows it; that is up to the flow that has
    // a download to offer.
    const auto dlButton = [](const char *name) {
        auto *b = named(new toolButton(QStringLiteral("dl.png"), tr("download"), QStringLiteral("medium")), name);
        b->hide();
        return b;
    };
    // Starts disabled, so a click does nothing until a flow enables it.
    const auto updateButton = [](const char *name) {
        auto *b = named(new greenButton(tr("UPDATE"), tr("UPDATE")), name);
        b->setEnabled(false);
        return b;
    };
    const auto statusLabel = [](const char *name) {
        auto *l = named(new QLabel, name);
        l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; }").arg(fontStyle()));
        return l;
    };

    // Firmware
    r.put(new settingsSubCategoryLabel(tr("Firmware")), LeftLabel, 2);
    r.next();
    r.gap(24);
    r.put(new varLabel(tr("Firmware Version:")), LeftLabel);
    // Takes the version the instrument holds at construction; a later one has to be written to
    // this label.
    firmwareVersion_LE = named(new readingLabel(instrument.firmwareVersion), "firmwareVersion_LE");
    r.put(firmwareVersion_LE, LeftValue);
    r.next();
    r.put(new varLabel(tr("Available Updates:")), LeftLabel);
    availableFUpdates_LE = named(new readingLabel(QString()), "availableFUpdates_LE");
    r.put(availableFUpdates_LE, LeftValue);
    updateF_RefreshInfo_Btn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                                    "updateF_RefreshInfo_Btn");
    r.put(updateF_RefreshInfo_Btn, Tool1);
    update_Fdl_Btn = dlButton("update_Fdl_Btn");
    r.put(update_Fdl_Btn, Tool2);
    downloadingFUpdates_Lbl = downloading("downloadingFUpdates_Lbl");
    // Two columns from Tool3 are 4 and 5, so the message may run on into Gap.
    r.put(downloadingFUpdates_Lbl, Tool3, 2);
    r.next();
    r.gap(10);
    r.put(new varLabel(tr("Select Update File:")), LeftLabel);
    updates_selectFFile_LE = fileField("updates_selectFFile_LE");
    r.put(updates_selectFFile_LE, LeftValue);
    updates_selectFFile_Btn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                                     "updates_selectFFile_Btn1");
    r.put(updates_selectFFile_Btn1, Tool1);
    r.next();
    r.gap(15);
    beginFUpdate_Btn = updateButton("beginFUpdate_Btn");
    r.put(beginFUpdate_Btn, LeftLabel, 1, Qt::AlignLeft);
    updates_status_Lbl = statusLabel("updates_status_Lbl");
    // A flash takes minutes: a bar beside the status follows its percentages.
    updates_progress_Bar = named(new QProgressBar, "updates_progress_Bar");
    // With 0 to 100 as the range, a percentage can be set as the bar's value unchanged.
    updates_progress_Bar->setRange(0, 100);
    updates_progress_Bar->setTextVisible(false);
    // At 8 px high, the sheet's 4 px radius is half the height and gives the bar round ends.
    updates_progress_Bar->setFixedSize(160, 8);
    updates_progress_Bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 4px; background-color: #B0B2B2; }"
        "QProgressBar::chunk { border-radius: 4px; background-color: #0081E3; }"));
    // While hidden the bar takes no room, and the status text stands alone in its row.
    updates_progress_Bar->hide();
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(16);
    statusRow->addWidget(updates_status_Lbl);
    statusRow->addWidget(updates_progress_Bar, 0, Qt::AlignVCenter);
    // The stretch takes the rest of the row, so status and bar stay together at the left.
    statusRow->addStretch(1);
    // put() accepts only widgets, so the layout goes straight into the grid. The span is Gap -
    // LeftValue = 5 - 1 = 4 columns, that is 1 to 4, in the row that also holds the UPDATE button.
    r.grid()->addLayout(statusRow, r.row(), LeftValue, 1, Gap - LeftValue);
    r.next();

    // Software
    r.gap(40);
    // The software rows follow the firmware's order, but have no status label and no progress bar
    // beside UPDATE.
    r.put(new settingsSubCategoryLabel(tr("Software")), LeftLabel, 2);
    r.next();
    r.gap(24);
    r.put(new varLabel(tr("Software Version:")), LeftLabel);
    // Unlike the firmware version, this one does not come from the instrument handed in.
    softwareVersion_LE = named(new readingLabel(softwareVersion()), "softwareVersion_LE");
    r.put(softwareVersion_LE, LeftValue);
    r.next();
    r.put(new varLabel(tr("Available Updates:")), LeftLabel);
    availableSUpdates_LE = named(new readingLabel(QString()), "availableSUpdates_LE");
    r.put(availableSUpdates_LE, LeftValue);
    updateS_RefreshInfo_Btn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                                    "updateS_RefreshInfo_Btn");
    r.put(updateS_RefreshInfo_Btn, Tool1);
    update_dl_Btn = dlButton("update_dl_Btn");
    r.put(update_dl_Btn, Tool2);
    downloadingSUpdates_Lbl = downloading("downloadingSUpdates_Lbl");
    r.put(downloadingSUpdates_Lbl, Tool3, 2);
    r.next();
    r.put(new varLabel(tr("Select Update File:")), LeftLabel);
    updates_selectFileS_LE = fileField("updates_selectFileS_LE");
    r.put(updates_selectFileS_LE, LeftValue);
    updates_selectFileS_Btn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                                     "updates_selectFileS_Btn1");
    r.put(updates_selectFileS_Btn1, Tool1);
    r.next();
    r.gap(15);
    beginSUpdate_Btn = updateButton("beginSUpdate_Btn");
    r.put(beginSUpdate_Btn, LeftLabel, 1, Qt::AlignLeft);
    r.next();
}

// Does nothing when the section lies in no scroll area. It jumps to the maximum the bar has at the
// time of the call, so rows just shown or filled must have been laid out before it.
void UpdatesSection::scrollIntoView()
{
    // The last rows of the page: the scroll area's bottom shows them.
    if (QScrollArea *area = scrollAreaOf(this))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

} // namespace veska
