/*
 * Turns the reports of a firmware update run into what the instrument page shows: button state,
 * label text and colour, progress value and closing instruction. Several functions recognise a
 * report by its wording, so a text changed in firmwareUpdateThread or in progressText has to be
 * changed here too.
 */
#include "firmwareflow.h"

#include "firmwareupdatethread.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace veska::firmwareflow {

const QString kPowerOffInstruction =
    QStringLiteral("Power off the Torva. Reconnect the cable to the RSB and power back on.");

const QString kWaitingInBootloader =
    QStringLiteral("The unit is waiting in its bootloader: press UPDATE to flash it again.");

// Matching "update file" covers both kFileIssue and the text of fileTooLargeText. An empty text
// means there was no failure.
bool leftInBootloader(const QString &failure)
{
    // The file checks, a network port and the update-mode request touch
    // nothing of the flash.
    return !failure.isEmpty() && failure != firmwareUpdateThread::kConnecting
        && failure != firmwareUpdateThread::kNetworkPort && !failure.contains(QLatin1String("update file"));
}

bool updateButtonEnabled(const QString &path, bool flashing)
{
    // A folder is not a file, so its path leaves the button off. The image's size is judged only
    // when the run starts, by readImage.
    return !flashing && !path.isEmpty() && QFileInfo(path).isFile();
}

QStringList warningLines(Model model)
{
    const char *ctx = "firmwareUpdate";
    if (model == Model::B)
        return {QCoreApplication::translate(ctx, "Are you sure you want to"),
                QCoreApplication::translate(ctx, "proceed with the update?")};
    return {QCoreApplication::translate(ctx, "Please disconnect the cord that"),
            QCoreApplication::translate(ctx, "connects the Torva to the RSB."),
            QCoreApplication::translate(ctx, "Then press continue.")};
}

StatusLine statusLine(bool errorFlag, const QString &message)
{
    if (!errorFlag)
        return {QStringLiteral("Status: ") + message, false};
    // The file is checked before anything is sent to the unit, so advice to power cycle would not
    // help.
    if (message.contains(QLatin1String("update file")))
        return {QStringLiteral("Error: ") + message, true};
    return {QStringLiteral("Error: ") + message + QStringLiteral(". Power cycle and try again."), true};
}

bool isComplete(bool errorFlag, const QString &message)
{
    return !errorFlag && message == firmwareUpdateThread::kUpdateComplete;
}

StatusLine completedLine(Model model)
{
    if (model == Model::B)
        return statusLine(false, firmwareUpdateThread::kUpdateComplete);
    return {kPowerOffInstruction, false};
}

std::optional<int> progressPercent(const QString &message)
{
    static const QString prefix = QStringLiteral("Writing complete: ");
    if (!message.startsWith(prefix) || !message.endsWith(QLatin1Char('%')))
        return std::nullopt;
    bool ok = false;
    // Cuts off the prefix and the percent sign: "Writing complete: 42%" has 21 characters, 18 of
    // them prefix, which leaves the 2 digits. With nothing in between, toInt fails and no value is
    // returned.
    const int v = message.mid(prefix.size(), message.size() - prefix.size() - 1).toInt(&ok);
    if (!ok || v < 0 || v > 100)
        return std::nullopt;
    return v;
}

} // namespace veska::firmwareflow
