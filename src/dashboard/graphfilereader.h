#pragma once

// Graph file lines into curve samples, and the reader that takes only what
// was appended since its last read.

#include "graphsamples.h"

#include "core/errorlog.h"
#include "core/errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

namespace veska {

VESKA_ERROR_TYPE(GraphError);

inline const QString kUnknownDatafileFormat = QStringLiteral("unknown datafile format");


// One data line of a graph file, without its line end, appended to rows.
// A line with neither comma nor tab, or with fewer than four fields, adds
// "unknown datafile format" to the error log and is skipped. A line whose
// time or a value does not read is logged once, here, and kept: its curves
// end there when drawn. quiet logs nothing: the line is still being
// written and is read again when it is complete.
void parseGraphLine(QStringView line, GraphRows &rows, const ErrorLog &log, bool quiet = false);
// The whole file, lines from the third on, read as GraphFileReader reads
// it. Throws GraphError.
GraphRows parseGraphFile(const QString &path, const ErrorLog &log);

// Reads only what was appended to the graph file since the last read. The
// whole file is read again when it was replaced, truncated or deleted:
// its first two lines or the last line read no longer stand where they stood.
// A file far larger than a day's rows is read from its last kGraphDayBytes
// only, with the lines before them skipped and logged once; at most
// kGraphDayRows rows (the newest) are returned.
class GraphFileReader {
public:
    struct Delta {
        bool reset = false;   // rows replace the curves
        qsizetype dropLast = 0; // rows of an unfinished last line read before
        GraphRows rows;
    };
    // Throws GraphError (a missing file); then nothing is taken over and
    // the next read tries the same lines again.
    Delta read(const QString &path, const ErrorLog &log);
    // The same read from a device already open for reading; path names the
    // file (a new path is a new file) and goes into the error texts.
    Delta read(QIODevice &file, const QString &path, const ErrorLog &log);
    void invalidate();
    // Test-only: a smaller bound on what one read takes, in bytes and rows.
    void setDayBoundsForTests(qint64 bytes, qsizetype rows)
    {
        maxBytes_ = bytes;
        maxRows_ = rows;
    }

private:
    QString path_;
    qint64 committed_ = 0;     // end of the last complete line parsed
    QByteArray head_;          // the first two lines as read
    qint64 lastLineStart_ = 0; // the last complete line parsed: where and what
    QByteArray lastLine_;
    qsizetype tentativeRows_ = 0;
    qint64 maxBytes_ = kGraphDayBytes;
    qsizetype maxRows_ = kGraphDayRows;
};

} // namespace veska
