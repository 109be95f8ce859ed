#include "graphfilereader.h"

#include <QFile>

#include <algorithm>

namespace veska {

void parseGraphLine(QStringView line, GraphRows &rows, const ErrorLog &log, bool quiet)
{
    QChar delimiter;
    if (line.contains(QLatin1Char(',')))
        delimiter = QLatin1Char(',');
    else if (line.contains(QLatin1Char('\t')))
        delimiter = QLatin1Char('\t');
    else {
        if (!quiet)
            log.error(kUnknownDatafileFormat);
        return;
    }
    QStringView fields[4];
    qsizetype from = 0;
    for (int k = 0; k < 4; ++k) {
        if (from > line.size()) {
            // Fewer than four fields: no time and three values to take.
            if (!quiet)
                log.error(kUnknownDatafileFormat);
            return;
        }
        qsizetype to = line.indexOf(delimiter, from);
        if (to < 0)
            to = line.size();
        fields[k] = line.mid(from, to - from);
        from = to + 1;
    }
    bool bad = false;
    for (int c = 0; c < 3; ++c) {
        CurveSamples &curve = rows.curves[std::size_t(c)];
        curve.append(fields[0], fields[c + 1]);
        const CurveSamples::Kind k = curve.kind(curve.size() - 1);
        bad = bad || k == CurveSamples::BadTime || k == CurveSamples::BadValue;
    }
    if (bad && !quiet)
        log.error(errorText(GraphError(
            QStringLiteral("graph file line %1 does not read as a time and values").arg(line.toString()))));
}

namespace {

QStringView lineText(const QString &text, qsizetype from, qsizetype to)
{
    if (to > from && text[to - 1] == QLatin1Char('\r'))
        --to;
    return QStringView(text).mid(from, to - from);
}

// A piece, its bytes with the carried line and its text are alive at once:
// 1 MiB pieces read no faster and raised a day's read peak by ~7 MB.
constexpr qint64 kReadChunk = 1 << 16;
constexpr qint64 kHeadLineBytes = 4096; // of a head line kept for the replacement check

} // namespace

GraphRows parseGraphFile(const QString &path, const ErrorLog &log)
{
    GraphFileReader reader;
    return reader.read(path, log).rows;
}

void GraphFileReader::invalidate()
{
    path_.clear();
    committed_ = 0;
    head_.clear();
    lastLineStart_ = 0;
    lastLine_.clear();
    tentativeRows_ = 0;
}

GraphFileReader::Delta GraphFileReader::read(const QString &path, const ErrorLog &log)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return read(f, path, log);
}

GraphFileReader::Delta GraphFileReader::read(QIODevice &f, const QString &path, const ErrorLog &log)
{
    const qint64 size = f.size();
    bool reset = path != path_ || committed_ == 0 || size < committed_;
    if (!reset) {
        // Replaced by another file? Its first lines or our last line moved.
        if (f.read(head_.size()) != head_)
            reset = true;
        else if (!f.seek(lastLineStart_) || f.read(lastLine_.size()) != lastLine_)
            reset = true;
    }
    auto fail = [&] { throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString())); };

    Delta d;
    d.reset = reset;
    d.dropLast = reset ? 0 : tentativeRows_;
    QByteArray head = reset ? QByteArray() : head_;
    qint64 start = committed_;
    if (reset) {
        // The date and header lines; a head line is kept in part only, and
        // one without an end leaves nothing to read yet.
        if (!f.seek(0))
            fail();
        qint64 pos = 0;
        for (int k = 0; k < 2; ++k) {
            bool ended = false;
            while (!ended) {
                const QByteArray part = f.readLine(kHeadLineBytes);
                if (part.isEmpty())
                    break;
                if (head.size() < 2 * kHeadLineBytes)
                    head += part.left(2 * kHeadLineBytes - head.size());
                pos += part.size();
                ended = part.endsWith('\n');
            }
            if (!ended) {
                invalidate();
                path_ = path;
                return d; // not even the header yet: read it all again next time
            }
        }
        start = pos;
    }
    // More than a day's rows could hold: only the last ones, from a line's start.
    qint64 skippedBytes = 0;
    if (size - start > maxBytes_) {
        qint64 from = size - maxBytes_;
        if (!f.seek(from - 1))
            fail();
        char c = 0;
        while (f.getChar(&c) && c != '\n')
            ++from;
        if (c == '\n')
            ++from;
        skippedBytes = from - start;
        start = from;
        if (!reset) {
            d.reset = true;
            d.dropLast = 0;
        }
    }
    if (!f.seek(start))
        fail();

    qint64 lastStart = -1, lastEnd = -1;
    qsizetype tentative = 0;
    QByteArray carry;
    qint64 carryAt = start; // file offset of carry's first byte
    for (;;) {
        // No more than is left (at least a byte, to see the end): a chunk
        // sized for the whole bound would be allocated on every read.
        const QByteArray chunk = f.read(std::clamp<qint64>(f.bytesAvailable(), 1, kReadChunk));
        const bool atEnd = chunk.isEmpty();
        QByteArray bytes = carry + chunk;
        // Complete lines only, but the last line at the end of the file.
        const qsizetype cut = atEnd ? bytes.size() : bytes.lastIndexOf('\n') + 1;
        if (cut > 0) {
            const QString text = QString::fromUtf8(bytes.constData(), cut);
            qsizetype pos = 0;
            // Offsets in bytes for the file, in characters for the text.
            qint64 bytePos = 0;
            while (pos < text.size()) {
                const qsizetype nl = text.indexOf(QLatin1Char('\n'), pos);
                const bool complete = nl >= 0;
                const qsizetype end = complete ? nl : text.size();
                const qsizetype before = d.rows.size();
                parseGraphLine(lineText(text, pos, end), d.rows, log, !complete);
                const qint64 lineBytes = complete ? bytes.indexOf('\n', bytePos) + 1 - bytePos : cut - bytePos;
                if (complete) {
                    lastStart = carryAt + bytePos;
                    lastEnd = lastStart + lineBytes;
                } else {
                    tentative = d.rows.size() - before;
                }
                bytePos += lineBytes;
                pos = complete ? nl + 1 : text.size();
            }
        }
        if (atEnd)
            break;
        carry = bytes.mid(cut);
        carryAt += cut;
    }
    qsizetype skippedRows = 0;
    if (d.rows.size() > maxRows_) {
        skippedRows = d.rows.size() - maxRows_;
        d.rows.dropFirst(skippedRows);
        tentative = std::min(tentative, d.rows.size());
    }
    if (skippedBytes > 0 || skippedRows > 0)
        log.error(errorText(GraphError(QStringLiteral("graph file %1 holds more than a day's rows: %2 bytes and %3 "
                                                      "rows before its last %4 rows skipped")
                                           .arg(path)
                                           .arg(skippedBytes)
                                           .arg(skippedRows)
                                           .arg(d.rows.size()))));

    // Taken over only now: a failed read leaves the reader where it was.
    QByteArray lastLine;
    if (lastStart >= 0) {
        if (!f.seek(lastStart))
            fail();
        lastLine = f.read(lastEnd - lastStart);
    }
    if (reset)
        invalidate();
    path_ = path;
    head_ = head;
    if (lastStart >= 0) {
        committed_ = lastEnd;
        lastLineStart_ = lastStart;
        lastLine_ = lastLine;
    } else if (reset) {
        // Only the head so far: the rows start after it.
        committed_ = start;
        lastLineStart_ = 0;
        lastLine_.clear();
    }
    tentativeRows_ = tentative;
    return d;
}

} // namespace veska
