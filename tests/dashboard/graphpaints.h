#pragma once

// The dashboard graph over a generated day, and its paints on an image.

#include "dashboard/popupgraph.h"

#include "simulatedday.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <map>

namespace graphpaints {

using namespace veska;

// The graph painted at a logical size on an image of the device's pixel
// size at that device pixel ratio.
inline QImage render(popupGraph &g, const QSize &size, bool optimised, bool layer = true, double ratio = 1)
{
    g.optimisedPainting = optimised;
    g.curveLayer = layer;
    QImage img(size * ratio, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    QPainter p(&img);
    g.paintGraph(p, size);
    return img;
}

// A generated day's rows until `seconds`, made once per program.
inline const QByteArray &dayText(int seconds)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(seconds);
    if (it == made.end())
        it = made.emplace(seconds, testdata::graphRowsText(0, seconds)).first;
    return it->second;
}

// That day as a graph file read, once per program.
inline const GraphFileReader::Delta &dayRows(int seconds)
{
    static std::map<int, GraphFileReader::Delta> read;
    auto it = read.find(seconds);
    if (it == read.end()) {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(testdata::graphFileHead() + dayText(seconds));
        f.close();
        GraphFileReader reader;
        it = read.emplace(seconds, reader.read(path, ErrorLog(dir.path()))).first;
    }
    return it->second;
}

// The dashboard graph over a generated day until `seconds`.
struct DayGraph {
    QTemporaryDir dir;
    popupGraph g{QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"),
                 QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0, 1000, 18000, 200, {}, {}, {}, {}, {},
                 {}, 1920, 1080};
    // The newest time given to the graph: `last`, else the last sample's.
    DayGraph(int seconds, bool window, const QString &last = {})
    {
        g.setErrorLog(ErrorLog(dir.path()));
        g.p_xBufferL = 80;
        g.takeRows(GraphFileReader::Delta(dayRows(seconds)));
        const QColor colours[3] = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
        for (int c = 0; c < 3; ++c)
            g.setCurveColour(c, colours[c]);
        g.windowView = window;
        g.setLastMeasTime(last.isEmpty() ? testdata::hms(seconds - 1) : last);
        g.autoscale();
    }
};

} // namespace graphpaints
