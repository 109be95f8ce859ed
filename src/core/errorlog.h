#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

namespace veska {

// The error log, "/errorLog.log" in the program directory. Any thread may
// write; each entry is appended and the file closed again, so a viewer that
// truncates the file never leaves a writer behind its end.
//
// An entry identical to the one before it within a minute of its first
// writing is counted, not written; one line "(the previous message repeated
// N times)" follows when a different entry comes or the minute ends. A file
// that would grow past its cap moves to the single older file
// "/errorLog.old.log" and a new one starts, so a noisy station keeps at most
// two capped files.
class ErrorLog {
public:
    ErrorLog() = default;
    explicit ErrorLog(const QString &programDirectory);

    static QString fileName() { return QStringLiteral("/errorLog.log"); }
    static QString olderFileName() { return QStringLiteral("/errorLog.old.log"); }
    QString path() const { return path_; }
    // The single older file the log moves to when it reaches its cap.
    QString olderPath() const;
    bool isConfigured() const { return !path_.isEmpty(); }

    // Appends one ERROR line (or counts a repetition); returns false when the
    // file could not be written.
    bool error(const QString &text) const;

    // Writes the repetition line of every run whose minute has ended; the
    // heartbeat calls it, so a count never waits for the next entry.
    static void flushExpiredRepeats();
    // Writes every pending repetition line now (at exit).
    static void flushAllRepeats();

    // The text an entry holds: credentials blanked, line breaks as spaces,
    // other control characters as \xNN.
    static QString entryText(const QString &text);
    // "%m/%d/%Y %H:%M:%S %p - ERROR: text"
    static QString formatLine(const QDateTime &localTime, const QString &text);
    // "(the previous message repeated N times)", "... repeated once" for one
    static QString repeatText(int count);

    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr std::chrono::seconds kRepeatWindow{60};

    // Test-only: a smaller cap and a clock of the test's making (nullptr:
    // back to the real cap and clock). Both also forget pending repetitions.
    static void setMaxBytesForTests(qint64 maxBytes);
    static void setClockForTests(std::function<QDateTime()> clock);

private:
    QString path_;
};

} // namespace veska
