#pragma once
// A scratch folder for targets whose code under test goes through files:
// made once per process, on the RAM disk where there is one, so an input
// costs no disk writes or syncs.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

inline const QString &fuzzScratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/veska-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/veska-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}
