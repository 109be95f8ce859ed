#include "windowlock.h"

#include <QDir>

namespace veska {

WindowLock lockProgramDirectory(const QString &programDirectory)
{
    WindowLock out;
    const QString path = QDir(programDirectory).filePath(QStringLiteral("veska.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead owner makes a lock stale, however long a window has run.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        out.lock = std::move(lock);
        return out;
    }
    qint64 pid = 0;
    QString host, app;
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        lock->getLockInfo(&pid, &host, &app);
        out.refused = true;
        out.problem = QStringLiteral("Veska is already open on the program directory %1 (process %2). "
                                     "Use that window, or close it first.")
                          .arg(QDir::toNativeSeparators(programDirectory))
                          .arg(pid);
        break;
    case QLockFile::PermissionError:
        out.problem = QStringLiteral("Veska cannot write in the program directory %1: permission denied.")
                          .arg(QDir::toNativeSeparators(programDirectory));
        break;
    default:
        out.problem = QStringLiteral("Veska cannot lock the program directory %1.")
                          .arg(QDir::toNativeSeparators(programDirectory));
        break;
    }
    return out;
}

} // namespace veska
