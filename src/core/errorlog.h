#pragma once

#include <QDateTime>
#include <QString>

namespace veska {

// The error log, "/errorLog.log" in the program directory. Any thread may
// write; each entry is appended and the file closed again, so a viewer that
// truncates the file never leaves a writer behind its end.
class ErrorLog {
public:
    ErrorLog() = default;
    explicit ErrorLog(const QString &programDirectory);

    static QString fileName() { return QStringLiteral("/errorLog.log"); }
    QString path() const { return path_; }
    // The single older file the log moves to when it reaches its cap.
    static QString olderFileName() { return QStringLiteral("/errorLog.old.log"); }
    QString olderPath() const { return path_.isEmpty() ? QString() : path_.chopped(fileName().size()) + olderFileName(); }
    bool isConfigured() const { return !path_.isEmpty(); }

    // Appends one ERROR line; returns false when the file could not be written.
    bool error(const QString &text) const;

    // "%m/%d/%Y %H:%M:%S %p - ERROR: text"
    static QString formatLine(const QDateTime &localTime, const QString &text);

private:
    QString path_;
};

} // namespace veska
