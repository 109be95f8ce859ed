/*
 * Lays out the calibration rows, for model A only, and then the factory reset row, from top to
 * bottom with one Rows cursor. No signal is connected here.
 */
#include "instrumentpage/torvasettingssection.h"

#include "instrumentpage/sectionkit.h"

#include "widgets/customwidgets.h"

#include <QHBoxLayout>
#include <QLabel>

namespace veska {

using namespace pagekit;

TorvaSettingsSection::TorvaSettingsSection(bool modelB, QWidget *parent)
    : PageSection("calib_sectionWidget", parent)
{
    Rows r(this);
    // Model B skips the whole block: the three calibration pointers keep their null initialisers
    // and the reset text moves up to row 0.
    if (!modelB) {
        r.put(plainText(tr("Step through guide to calibrate the band position.")), LeftLabel, 4);
        calibValue1 = named(new varLabel(tr("Current Calibration Value:")), "calibValue1");
        r.put(calibValue1, RightLabel);
        calibValue2 = named(new readingLabel(QString()), "calibValue2");
        r.put(calibValue2, RightValue);
        r.next();
        r.gap(30);
        beginCalibration_Btn = named(new greenButton(tr("BEGIN"), tr("BEGIN")), "beginCalibration_Btn");
        r.put(beginCalibration_Btn, LeftLabel, 1, Qt::AlignLeft);
        r.next();
        r.gap(80);
    }
    // The unit's own wording.
    r.put(plainText(tr("Perform a factory rest of the TORVA.")), LeftLabel, 4);
    r.next();
    r.gap(30);
    beginReset_Btn = named(new greenButton(tr("RESET"), tr("RESET")), "beginReset_Btn");
    r.put(beginReset_Btn, LeftLabel, 1, Qt::AlignLeft);
    resetNote_Lbl = doneNoteLabel("resetNote_Lbl");
    // Four columns from LeftValue are 1 to 4, so the note ends just before Gap.
    r.put(resetNote_Lbl, LeftValue, 4);
    r.next();
}

} // namespace veska
