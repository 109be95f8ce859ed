#include "errorlog.h"

#include "credentials.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace veska {

namespace {

// The last entry written to one file and how often it came again since.
struct Run {
    QString text;
    QDateTime first;    // when it was written
    QDateTime last;     // its latest repetition
    int repeats = 0;
    qint64 sizeAfter = 0; // the file's size after our last write
};

struct LogState {
    QMutex mutex;
    QHash<QString, Run> runs; // by file path
    qint64 maxBytes = ErrorLog::kMaxBytes;
    std::function<QDateTime()> clock;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }

    ~LogState() { flush(false); }

    bool append(const QString &path, const QByteArray &bytes, Run &run, bool capped);
    void flush(bool expiredOnly);
};

LogState &state()
{
    static LogState s;
    return s;
}

QByteArray lineBytes(const QDateTime &at, const QString &text)
{
    return (ErrorLog::formatLine(at, text) + QLatin1Char('\n')).toUtf8();
}

QString olderOf(const QString &path)
{
    QString older = path;
    older.chop(ErrorLog::fileName().size());
    return older + ErrorLog::olderFileName();
}

// Writes the newest `keep` bytes of `path`, from its first whole line on, to
// `older` and empties `path`.
bool moveNewestPart(const QString &path, const QString &older, qint64 keep)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadWrite) || !in.seek(in.size() - keep))
        return false;
    QByteArray tail = in.read(keep);
    const qsizetype firstEnd = tail.indexOf('\n');
    tail.remove(0, firstEnd < 0 ? 0 : firstEnd + 1);
    QFile out(older);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(tail) != tail.size())
        return false;
    out.close();
    return in.resize(0);
}

// Appends under the lock. With capped set, a file that the bytes would take
// past the cap first moves to the older file.
bool LogState::append(const QString &path, const QByteArray &bytes, Run &run, bool capped)
{
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;
    if (capped && file.size() > 0 && file.size() + bytes.size() > maxBytes) {
        const qint64 size = file.size();
        file.close();
        const QString older = olderOf(path);
        QFile::remove(older);
        // A file far past the cap (grown elsewhere) keeps only its newest part
        // as the older file; one that cannot be moved (held open elsewhere)
        // keeps growing rather than losing the entry.
        if (size > maxBytes ? moveNewestPart(path, older, maxBytes) : QFile::rename(path, older))
            run.sizeAfter = 0;
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return false;
    }
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    run.sizeAfter = file.size();
    return ok && file.error() == QFileDevice::NoError;
}

void LogState::flush(bool expiredOnly)
{
    QMutexLocker lock(&mutex);
    const QDateTime t = now();
    for (auto it = runs.begin(); it != runs.end();) {
        Run &run = it.value();
        if (expiredOnly && t < run.first.addSecs(ErrorLog::kRepeatWindow.count())) {
            ++it;
            continue;
        }
        if (run.repeats > 0 && QFile(it.key()).size() >= run.sizeAfter)
            append(it.key(), lineBytes(run.last, ErrorLog::repeatText(run.repeats)), run, false);
        it = runs.erase(it);
    }
}

} // namespace

QString ErrorLog::entryText(const QString &text)
{
    // Whoever wrote the message, the installation's credentials never reach the file.
    const QString blanked = blankCredentials(text, rememberedCredentials(), QStringLiteral("(hidden)"));
    // One line per entry: a message with line breaks must not forge entries,
    // and other control characters (a NUL from a server) are written as \xNN.
    QString out;
    out.reserve(blanked.size());
    for (QChar c : blanked) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n')
            out += QLatin1Char(' ');
        else if ((u < 0x20 && u != u'\t') || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), u > 0xFF ? 4 : 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // A line break written as a space, or a character as its \xNN, can
    // complete a credential the first pass could not see.
    return blankCredentials(out, rememberedCredentials(), QStringLiteral("(hidden)"));
}

ErrorLog::ErrorLog(const QString &programDirectory) : path_(programDirectory + fileName()) {}

QString ErrorLog::olderPath() const
{
    return path_.isEmpty() ? QString() : olderOf(path_);
}

QString ErrorLog::formatLine(const QDateTime &localTime, const QString &text)
{
    // 24-hour clock followed by AM/PM, as the log has always been written.
    const QString stamp = QLocale::c().toString(localTime, QStringLiteral("MM/dd/yyyy HH:mm:ss AP"));
    return stamp + QStringLiteral(" - ERROR: ") + text;
}

QString ErrorLog::repeatText(int count)
{
    if (count == 1)
        return QStringLiteral("(the previous message repeated once)");
    return QStringLiteral("(the previous message repeated %1 times)").arg(count);
}

bool ErrorLog::error(const QString &text) const
{
    if (path_.isEmpty())
        return false;
    const QString oneLine = entryText(text);

    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    const QDateTime now = s.now();
    Run &run = s.runs[path_];
    // A file emptied since the run's last line (the viewer's Clear) no longer
    // holds the entry a count would repeat: the entry is written afresh.
    const bool cleared = QFile(path_).size() < run.sizeAfter;
    if (!run.text.isNull() && run.text == oneLine && !cleared && now >= run.first
        && now < run.first.addSecs(kRepeatWindow.count())) {
        ++run.repeats;
        run.last = now;
        return true;
    }
    // The count belongs beside its message: it is written before the cap
    // is looked at, and not at all when the viewer cleared the file since.
    if (run.repeats > 0 && QFile(path_).size() >= run.sizeAfter)
        s.append(path_, lineBytes(run.last, repeatText(run.repeats)), run, false);
    run.text = oneLine;
    run.first = now;
    run.last = now;
    run.repeats = 0;
    return s.append(path_, lineBytes(now, oneLine), run, true);
}

void ErrorLog::flushExpiredRepeats()
{
    state().flush(true);
}

void ErrorLog::flushAllRepeats()
{
    state().flush(false);
}

void ErrorLog::setMaxBytesForTests(qint64 maxBytes)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    s.maxBytes = maxBytes > 0 ? maxBytes : kMaxBytes;
    s.runs.clear();
}

void ErrorLog::setClockForTests(std::function<QDateTime()> clock)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
    s.runs.clear();
}

} // namespace veska
