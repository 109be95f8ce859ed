/*
 * Builds the data block: target folder, file format, stored variables, publishing state and
 * quality panel, one below the other. The first three start from the instrument record; the last
 * two are views of their own, created here without data. Nothing is connected, so later changes to
 * the record do not reach these fields by themselves.
 */
#include "instrumentpage/datasection.h"

#include "instrumentpage/sectionkit.h"

#include "instrumentpage/pagelogic.h"
#include "instrumentpage/publishstatusview.h"
#include "instrument/torva.h"
#include "qualityview/qualitypanel.h"
#include "widgets/customwidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace veska {

using namespace pagekit;

DataSection::DataSection(const TORVA &instrument, QWidget *scroll, QWidget *parent)
    : PageSection("datafiles_sectionWidget", parent)
{
    Rows r(this);
    r.put(new settingsSubCategoryLabel(tr("Data Files")), LeftLabel, 2);
    r.next();
    r.gap(24);

    r.put(new varLabel(tr("Save data to:")), LeftLabel);
    datafiles_saveto1_LE = named(new QLineEdit(instrument.dataFilepath), "datafiles_saveto1_LE");
    datafiles_saveto1_LE->setAlignment(Qt::AlignCenter);
    datafiles_saveto1_LE->setStyleSheet(lineEditStyle(QStringLiteral("min-width: 400px;")));
    r.put(datafiles_saveto1_LE, LeftValue);
    saveToBtn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                       "saveToBtn1");
    r.put(saveToBtn1, Tool1);
    r.next();

    r.put(new varLabel(tr("Data Format:")), LeftLabel);
    format_CB = named(comboOf({QStringLiteral("tab delimited"), QStringLiteral("comma delimited")},
                              scroll),
                      "format_CB");
    // Just the exact text "comma delimited" selects entry 1; an empty or unknown format falls back
    // to tab. The entries are left untranslated, and their order must match these indexes.
    format_CB->setCurrentIndex(instrument.dataFormat == QLatin1String("comma delimited") ? 1 : 0);
    r.put(format_CB, LeftValue);
    r.next();

    r.put(new varLabel(tr("Stored Variables:")), LeftLabel);
    // The text is worked out once from the record, so it has to be set again when the stored
    // variables change.
    variables_LE = named(new QLabel(storedVariablesText(instrument.loggingVariables)), "variables_LE");
    variables_LE->setAlignment(Qt::AlignCenter);
    variables_LE->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 600; color: #0081E3;"
                                               " border: none; border-bottom: 1px solid #0081E3; min-width: 400px;"
                                               " min-height: 42px; }")
                                    .arg(fontStyle()));
    r.put(variables_LE, LeftValue);
    variables_Btn = named(new toolButton(QStringLiteral("edit.png"), tr("edit"), QStringLiteral("small")),
                          "variables_Btn");
    r.put(variables_Btn, Tool1);
    r.next();

    // Top alignment keeps the caption level with the start of the status view when that is taller
    // than one line.
    r.put(new varLabel(tr("Publishing:")), LeftLabel, 1, Qt::AlignTop);
    publishStatus_View = new PublishStatusView;
    r.put(publishStatus_View, LeftValue);
    r.next();

    r.gap(60);
    qualityPanel = new QualityPanel;
    // Spans from the first column through RightValue, the full width of the grid, and stays at the
    // left edge.
    r.put(qualityPanel, LeftLabel, RightValue + 1, Qt::AlignLeft);
    r.next();
}

} // namespace veska
