#pragma once

#include "core/model.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veska::firmwareflow {

// The update flow's decisions on the instrument page, apart from its widgets.

// UPDATE is enabled exactly when the field names an existing file and no
// flash is running (a download finishing meanwhile fills the field only).
bool updateButtonEnabled(const QString &path, bool flashing);

// The warning popup's centred lines.
QStringList warningLines(Model model);

// The status label for one report: red "Error: <message>. Power cycle and try
// again." ("Error: <message>" alone for the update file), else black
// "Status: <message>".
struct StatusLine {
    QString text;
    bool red = false;
    bool operator==(const StatusLine &) const = default;
};
StatusLine statusLine(bool errorFlag, const QString &message);

// The report that ends a good run.
bool isComplete(bool errorFlag, const QString &message);
// What the label shows a second after "Update Complete": model A's power-off
// instruction, model B keeps "Status: Update Complete".
StatusLine completedLine(Model model);
extern const QString kPowerOffInstruction;

// Whether a run that failed with this text had reached the bootloader: the
// unit then waits there and speaks no Modbus until it is flashed.
bool leftInBootloader(const QString &failure);
extern const QString kWaitingInBootloader;

// The progress bar's value for a "Writing complete: N%" report.
std::optional<int> progressPercent(const QString &message);

} // namespace veska::firmwareflow
