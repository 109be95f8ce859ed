#include "programdir.h"

#include "instrument/torva.h"
#include "modalwatchdog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace veska::test {

namespace {

// A plain copy: QFile::copy writes through a temporary file it flushes to the
// disk, some 2 ms a file on a busy disk, and a program directory is ~85 files
// made anew for most test functions.
bool copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = in.readAll();
    return out.write(bytes) == bytes.size() && out.flush();
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir(from).exists())
        return false;
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).path());
        if (!copyFile(src, dst))
            return false;
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

QString ProgramDirectory::stagedDirectory()
{
    return QStringLiteral(VESKA_STAGED_DIR);
}

ProgramDirectory::ProgramDirectory()
{
    watchModalWindows();
    const QString staged = stagedDirectory();
    valid_ = dir_.isValid() && copyTree(staged + QStringLiteral("/Style"), path() + QStringLiteral("/Style"))
             && copyTree(staged + QStringLiteral("/Images"), path() + QStringLiteral("/Images"))
             && QDir().mkpath(path() + QStringLiteral("/Settings")) && QDir().mkpath(path() + QStringLiteral("/Data"))
             && copyFile(staged + QStringLiteral("/Settings/default.txt"),
                         path() + QStringLiteral("/Settings/default.txt"));
}

void ProgramDirectory::writePreferences(const QStringList &names, const QStringList &serials,
                                        const QString &timeDisplay)
{
    const QString n = names.isEmpty() ? QStringLiteral("None") : names.join(QLatin1Char(','));
    const QString s = serials.isEmpty() ? QStringLiteral("None") : serials.join(QLatin1Char(','));
    writeFile(path() + QStringLiteral("/Settings/settings.txt"),
              QStringLiteral("instrumentList = %1\nserialNoList = %2\ntimeDisplay = %3\ngraphFileDate = 2026\n")
                  .arg(n, s, timeDisplay)
                  .toUtf8());
}

QString ProgramDirectory::registerSystem(const QString &model, const QString &serial, const QString &port,
                                         Parity parity, const QString &timeDisplay)
{
    QString name = model;
    name.remove(QLatin1Char(' '));
    writePreferences({name}, {serial}, timeDisplay);
    TORVA t(name, serial, path());
    t.model = model;
    t.comm.comport = port;
    t.comm.parity = parity;
    t.menuIconPath = t.menuIconLitePath = path() + QStringLiteral("/Images/sharp-settings-24px.png");
    t.saveSettings();
    QDir().mkpath(t.dataFilepath);
    return name;
}

int scaledDeadlineMs(int ms)
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("VESKA_TEST_TIME_SCALE", &ok);
    return ok && scale > 1 ? ms * scale : ms;
}

int errorLogLines(const QString &programDirectory)
{
    QFile f(programDirectory + QStringLiteral("/errorLog.log"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

void requireLoadedSystems(qsizetype loaded, qsizetype expected, const QString &programDirectory)
{
    if (loaded == expected)
        return;
    QFile f(programDirectory + QStringLiteral("/errorLog.log"));
    const QString log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QStringLiteral("(empty)");
    qFatal("%lld of %lld registered systems loaded from the program directory %s; its error log: %s",
           static_cast<long long>(loaded), static_cast<long long>(expected), qPrintable(programDirectory),
           qPrintable(log));
}

int ProgramDirectory::errorLogLines() const
{
    return test::errorLogLines(path());
}

} // namespace veska::test
