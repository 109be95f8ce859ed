#pragma once

#include "instrument/torva.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace veska::test {

// A program directory at dir, staged from the build tree's, with one
// registered TX-7RX Arvo (serial 1234) on a port that is not there; returns
// its data folder, made and empty.
inline QString stageOneSystemDay(const QString &dir, const QString &staged)
{
    for (const char *sub : {"/Style", "/Images", "/Settings"}) {
        const QString from = staged + QLatin1String(sub);
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString src = it.next();
            const QString dst = dir + QLatin1String(sub) + src.mid(from.size());
            QDir().mkpath(QFileInfo(dst).path());
            QFile::copy(src, dst);
        }
    }
    {
        QFile f(dir + QStringLiteral("/Settings/settings.txt"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("instrumentList = TX-7RXArvo\nserialNoList = 1234\ntimeDisplay = UTC\ngraphFileDate = 2026\n");
    }
    {
        TORVA t(QStringLiteral("TX-7RXArvo"), QStringLiteral("1234"), dir);
        t.model = QStringLiteral("TX-7RX Arvo");
        t.comm.comport = dir + QStringLiteral("/no-such-port");
        t.saveSettings();
    }
    const QString folder = dir + QStringLiteral("/Data/TX-7RXArvo_1234");
    QDir().mkpath(folder);
    return folder;
}

} // namespace veska::test
