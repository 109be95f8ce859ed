#pragma once

#include "core/commsettings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace veska::test {

// How long a test waits for a worker's run to end (a poll is about 1 s).
inline constexpr int kWorkerDeadlineMs = 30000;

// A deadline for a whole other program of ours, stretched by
// VESKA_TEST_TIME_SCALE (a whole number, 1 when unset): the sanitizer runs
// set it, as their builds run several times slower.
int scaledDeadlineMs(int ms);

// A program directory as installed (Style, Images, Settings/default.txt and
// an empty Data), copied from the build's staged one into a temporary folder.
// Lines in the error log of a program directory (0 when there is none).
int errorLogLines(const QString &programDirectory);

// Ends the run, naming the reason, when fewer systems than the test set up
// came out of the program directory: the test would otherwise wait for a
// popup or a worker that never comes. The error log says why.
void requireLoadedSystems(qsizetype loaded, qsizetype expected, const QString &programDirectory);

class ProgramDirectory {
public:
    ProgramDirectory();

    QString path() const { return dir_.path(); }
    bool isValid() const { return valid_; }

    // Settings/settings.txt with these systems ("None" when empty).
    void writePreferences(const QStringList &names, const QStringList &serials,
                          const QString &timeDisplay = QStringLiteral("UTC"));
    // One registered system: the preferences name it and its settings file
    // holds the model, the port and the line settings. Returns the name as
    // the preferences store it (without blanks).
    QString registerSystem(const QString &model, const QString &serial, const QString &port,
                           Parity parity = Parity::Even, const QString &timeDisplay = QStringLiteral("UTC"));
    // Lines in the error log so far.
    int errorLogLines() const;

    static QString stagedDirectory();

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};

} // namespace veska::test
