/*
 * Turns graph file text into samples, and samples into axis ranges, ticks and lines ready to draw.
 * The reader cuts the file into lines and each line adds one sample to three curves, which keep
 * numbers, kinds, odd texts and runs of ordered times in step. Ranges are derived from those
 * samples, and a trace then draws them through a plot mapping, taking only new samples while the
 * old ones and the mapping still stand. The samples' stamp links the two halves: it is renewed
 * when samples are dropped but not when they are appended, and a changed stamp makes the trace
 * start over.
 */
#include "graphmodel.h"

#include "core/numbertext.h"

#include <QFile>

#include <charconv>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veska {

namespace {

// Marks a time or value that did not read. Ordering comparisons with it are false, so loops over t
// and v test for it or rely on that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Tick counts are whole parts of a quotient of reals; 5.6 / 1.12 must give 5.
constexpr double kTickEpsilon = 1e-9;

// Reads one or two digits from 0 to max: "7" and "07" both give 7, while "60" fails for a max of
// 59. A failed read may still have changed out.
bool field(QStringView s, int max, int &out)
{
    if (s.isEmpty() || s.size() > 2)
        return false;
    out = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        out = out * 10 + (c.unicode() - '0');
    }
    return out <= max;
}

// Whether the program's number text of v (realText) is this text, so that
// the text need not be kept.
bool isRealText(QStringView text, double v)
{
    // Of the zeros only the text "0.0" for a positive zero can be made again from the number; a
    // negative zero or a value that is not finite keeps its text.
    if (!std::isfinite(v) || v == 0.0)
        return text == QLatin1String("0.0") && v == 0.0 && !std::signbit(v);
    char buf[40];
    // Two bytes stay free at the end for the ".0" added below.
    const auto res = std::to_chars(buf, buf + sizeof buf - 2, v);
    if (res.ec != std::errc())
        return false;
    char *end = res.ptr;
    if (std::find(buf, end, 'e') != end)
        return false;
    // A whole number is written with ".0", so the text "5.0" need not be kept, but "5" must be.
    if (std::find(buf, end, '.') == end) {
        *end++ = '.';
        *end++ = '0';
    }
    if (text.size() != end - buf)
        return false;
    for (qsizetype k = 0; k < text.size(); ++k)
        if (text[k].unicode() != char16_t(buf[k]))
            return false;
    return true;
}

} // namespace

// Reads h:m:s as seconds of the day: "9:05:00" gives 9 * 3600 + 5 * 60 = 32700. On failure seconds
// stays as it was.
bool parseTimeOfDay(QStringView v, int &seconds)
{
    const qsizetype a = v.indexOf(QLatin1Char(':'));
    const qsizetype b = a < 0 ? -1 : v.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return false;
    int h, m, s;
    if (!field(v.left(a), 23, h) || !field(v.mid(a + 1, b - a - 1), 59, m) || !field(v.mid(b + 1), 59, s))
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

QString timeOfDayText(double seconds)
{
    // Rounded down, so 59.9 is still 00:00:59. The remainder below wraps into one day: -60 becomes
    // 86340, shown as 23:59:00.
    long long s = std::llround(std::floor(seconds));
    s %= 86400;
    if (s < 0)
        s += 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Tries the quick ASCII path first, then parseReal on the untrimmed text, then Qt's conversion of
// the trimmed one. Only the return value tells success, as out may be overwritten by a failed try.
bool readNumber(QStringView text, double &out)
{
    // The common case without a QString: plain ASCII digits, sign, point
    // and exponent, read whole.
    char buf[40];
    const QStringView trimmed = text.trimmed();
    if (!trimmed.isEmpty() && trimmed.size() < qsizetype(sizeof buf)) {
        qsizetype n = 0;
        bool plain = true;
        for (QChar c : trimmed) {
            const char16_t u = c.unicode();
            // std::from_chars takes no leading plus, so "+5" is not copied as plain but left to
            // the slower readers.
            if ((u >= '0' && u <= '9') || u == '.' || u == '-' || u == 'e' || u == 'E' || (u == '+' && n > 0))
                buf[n++] = char(u);
            else {
                plain = false;
                break;
            }
        }
        if (plain) {
            double d = 0;
            const auto [end, ec] = std::from_chars(buf, buf + n, d);
            // from_chars stops at the first character it cannot use; without the check of end,
            // "1.2.3" would pass as 1.2.
            if (ec == std::errc() && end == buf + n) {
                out = d;
                return true;
            }
        }
    }
    const QString s = text.toString();
    if (parseReal(s, out))
        return true;
    bool ok = false;
    out = trimmed.toDouble(&ok);
    return ok;
}

void CurveSamples::clear()
{
    t.clear();
    v.clear();
    kind.clear();
    runs.clear();
    texts_.clear();
    stop_ = -1;
    // Tells a trace that the samples it has already drawn no longer stand.
    stamp.renew();
}

// Keeps the first index at which the curve has to end. Samples must be noted in ascending order,
// since a stop once found is not moved. For the kinds Valid, Missing, BadValue, Valid the stop is
// 2.
void CurveSamples::noteStop(qsizetype i)
{
    if (stop_ >= 0 || i < 1)
        return;
    // Index 0 alone is no stop, as nothing leads to it. If it is bad the curve stops at 1, unless
    // sample 1 is missing and so has no line from it.
    const auto bad = [this](qsizetype k) {
        return kind[std::size_t(k)] == BadTime || kind[std::size_t(k)] == BadValue;
    };
    if (bad(i))
        stop_ = i;
    else if (i == 1 && kind[1] != Missing && bad(0))
        stop_ = 1; // the first sample leads to the second
}

// Adds one entry to t, v and kind whatever the text holds, so an index means the same sample in
// all three. A value that does not read is BadValue even when its time is bad too, and a missing
// one stays Missing.
void CurveSamples::append(QStringView time, QStringView value)
{
    const qsizetype i = size();
    int secs = 0;
    const bool timeOk = parseTimeOfDay(time, secs);
    t.push_back(timeOk ? double(secs) : kNaN);
    double number = kNaN;
    Kind k;
    if (value.isEmpty() || value.contains(QLatin1String("N/A")))
        k = Missing;
    else if (!readNumber(value, number)) {
        // A failed conversion leaves 0 in number, which would otherwise count as a measured value
        // in the autoscale.
        number = kNaN;
        k = BadValue;
    } else
        k = timeOk ? Valid : BadTime;
    kind.push_back(k);
    v.push_back(number);
    // Times are written back as eight characters, so a readable "9:05:00" is odd too and keeps its
    // own text.
    const bool oddTime = !timeOk || time.size() != 8;
    const bool oddValue = k == Missing || k == BadValue || !isRealText(value, number);
    // Only texts that cannot be made again from the number are stored. The part left as a null
    // string is generated when asked for.
    if (oddTime || oddValue)
        texts_.push_back({i, oddTime ? time.toString() : QString(), oddValue ? value.toString() : QString()});
    // A run is a stretch whose times never go back, as the binary searches in CurveTrace need.
    // Times 100, 160, 160, 40 start runs at 0 and 3; an unreadable time starts one, and so does
    // the sample after it.
    if (i == 0 || !timeOk || std::isnan(t[std::size_t(i - 1)]) || t[std::size_t(i - 1)] > t.back())
        runs.push_back(i);
    noteStop(i);
}

// The stamp is not renewed here: the samples before base are unchanged, so a trace can go on from
// where it was.
void CurveSamples::append(const CurveSamples &o)
{
    const qsizetype base = size();
    if (o.isEmpty())
        return;
    t.insert(t.end(), o.t.begin(), o.t.end());
    v.insert(v.end(), o.v.begin(), o.v.end());
    kind.insert(kind.end(), o.kind.begin(), o.kind.end());
    for (const Text &x : o.texts_)
        texts_.push_back({x.i + base, x.time, x.value});
    for (qsizetype r : o.runs) {
        const std::size_t i = std::size_t(base + r);
        // The other's first run goes on ours when its times go on from ours.
        if (r == 0 && base > 0 && !std::isnan(t[i]) && !std::isnan(t[i - 1]) && t[i - 1] <= t[i])
            continue;
        runs.push_back(base + r);
    }
    // Only the new samples can bring a stop. With one old sample this starts at index 1, which
    // also looks back at a bad sample 0.
    for (qsizetype i = base; i < size() && stop_ < 0; ++i)
        noteStop(i);
}

void CurveSamples::dropLast(qsizetype n)
{
    n = std::min(n, size());
    // Returning before the stamp is renewed matters: a file read with nothing to drop must not
    // make the trace rebuild.
    if (n <= 0)
        return;
    stamp.renew();
    const qsizetype keep = size() - n;
    t.resize(std::size_t(keep));
    v.resize(std::size_t(keep));
    kind.resize(std::size_t(keep));
    // Texts and run starts are in ascending order, so those to drop are all at the end.
    while (!texts_.empty() && texts_.back().i >= keep)
        texts_.pop_back();
    while (!runs.empty() && runs.back() >= keep)
        runs.pop_back();
    // A stop among the samples kept still holds; one beyond them is found again by later appends.
    if (stop_ >= keep)
        stop_ = -1;
}

// Removes the oldest n samples and shifts every stored index by n. Costs a pass over the whole
// curve, as the vectors move up.
void CurveSamples::dropFirst(qsizetype n)
{
    n = std::min(n, size());
    if (n <= 0)
        return;
    stamp.renew();
    t.erase(t.begin(), t.begin() + n);
    v.erase(v.begin(), v.begin() + n);
    kind.erase(kind.begin(), kind.begin() + n);
    std::vector<Text> texts;
    for (Text &x : texts_)
        if (x.i >= n)
            texts.push_back({x.i - n, std::move(x.time), std::move(x.value)});
    texts_ = std::move(texts);
    // The first sample left always starts a run, even from the middle of an old one: runs at 0, 50
    // and 90 become 0 and 30 after dropping 60.
    std::vector<qsizetype> r{0};
    for (qsizetype start : runs)
        if (start > n)
            r.push_back(start - n);
    runs = isEmpty() ? std::vector<qsizetype>{} : std::move(r);
    // Searched anew and not just shifted, because the rule for index 0 now applies to a different
    // sample.
    stop_ = -1;
    for (qsizetype i = 1; i < size() && stop_ < 0; ++i)
        noteStop(i);
}

// Binary search by sample index, which works because texts_ is kept in ascending order. The
// pointer holds only until texts_ changes.
const CurveSamples::Text *CurveSamples::textAt(qsizetype i) const
{
    const auto it = std::lower_bound(texts_.begin(), texts_.end(), i, [](const Text &x, qsizetype k) { return x.i < k; });
    return it != texts_.end() && it->i == i ? &*it : nullptr;
}

QString CurveSamples::timeText(qsizetype i) const
{
    // A stored entry may be there for the value alone; its time is then null and is made from the
    // seconds.
    if (const Text *x = textAt(i); x && !x->time.isNull())
        return x->time;
    return timeOfDayText(t[std::size_t(i)]);
}

QString CurveSamples::valueText(qsizetype i) const
{
    if (const Text *x = textAt(i); x && !x->value.isNull())
        return x->value;
    return realText(v[std::size_t(i)]);
}

QStringList CurveSamples::x() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(timeText(i));
    return out;
}

QStringList CurveSamples::y() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(valueText(i));
    return out;
}

void GraphRows::dropFirst(qsizetype n)
{
    // All three curves lose the same number, so row i stays one file line across them.
    for (CurveSamples &c : curves)
        c.dropFirst(n);
}

void parseGraphLine(QStringView line, GraphRows &rows, const ErrorLog &log, bool quiet)
{
    QChar delimiter;
    // The comma wins: a line with both commas and tabs is split at the commas.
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
        // Past the end, not at it: "a,b,c," still has an empty fourth field, read as a missing
        // value, while "a,b,c" has only three. Fields after the fourth are ignored.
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
    // Reached only with all four fields found, so the curves get one sample each or none and stay
    // the same length.
    for (int c = 0; c < 3; ++c) {
        CurveSamples &curve = rows.curves[std::size_t(c)];
        curve.append(fields[0], fields[c + 1]);
        bad = bad || curve.kind.back() == CurveSamples::BadTime || curve.kind.back() == CurveSamples::BadValue;
    }
    if (bad && !quiet)
        log.error(errorText(GraphError(
            QStringLiteral("graph file line %1 does not read as a time and values").arg(line.toString()))));
}

namespace {

// Cuts one line out, without the carriage return of a CRLF end. The result is a view into text,
// which must outlive it.
QStringView lineText(const QString &text, qsizetype from, qsizetype to)
{
    if (to > from && text[to - 1] == QLatin1Char('\r'))
        --to;
    return QStringView(text).mid(from, to - from);
}

// Upper bound of one read. A longer line is no problem: it is carried from piece to piece until
// its end turns up.
constexpr qint64 kReadChunk = 1 << 20;
constexpr qint64 kHeadLineBytes = 4096; // of a head line kept for the replacement check

} // namespace

// A new reader has no earlier position, so the whole file is read, within the same bounds on bytes
// and rows.
GraphRows parseGraphFile(const QString &path, const ErrorLog &log)
{
    GraphFileReader reader;
    return reader.read(path, log).rows;
}

// Forgets the position but not the bounds. With committed_ at 0 the next read starts from the top.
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
    // Thrown before any member is touched, so the reader keeps its position when the file cannot
    // be opened for a while.
    if (!f.open(QIODevice::ReadOnly))
        throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return read(f, path, log);
}

// Decides whether the old position still holds, parses what follows it and takes over the new
// position last. If a read committed up to byte 5000 with half a line behind it, the next one
// starts at 5000, asks the caller through dropLast to remove that line's row and parses the line
// again.
GraphFileReader::Delta GraphFileReader::read(QIODevice &f, const QString &path, const ErrorLog &log)
{
    const qint64 size = f.size();
    // A new path, no committed position or a file now shorter than what was read means starting
    // over.
    bool reset = path != path_ || committed_ == 0 || size < committed_;
    // The head is compared from the device's current position, so the device has to come in at its
    // start; otherwise the head does not match and everything is read again.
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
    // Replaced curves have no old rows to drop.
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
                // A head line longer than kHeadLineBytes comes in several parts. At most 8192
                // bytes of both lines are kept, but pos counts them all, as the rows start after
                // the full lines.
                const QByteArray part = f.readLine(kHeadLineBytes);
                if (part.isEmpty())
                    break;
                if (head.size() < 2 * kHeadLineBytes)
                    head += part.left(2 * kHeadLineBytes - head.size());
                pos += part.size();
                ended = part.endsWith('\n');
            }
            // The delta returned here has reset set and no rows, so the caller's curves become
            // empty.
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
        // Lines between the last position and these were left out, so the new rows cannot follow
        // the old ones and must replace them.
        if (!reset) {
            d.reset = true;
            d.dropLast = 0;
        }
    }
    if (!f.seek(start))
        fail();

    // Stays -1 when this read finds no complete line; the committed position is then not moved.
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
                // An unfinished line is parsed quietly: it may look wrong now and be right once
                // the rest is written.
                parseGraphLine(lineText(text, pos, end), d.rows, log, !complete);
                // Measured in the bytes, not in the text, because one character outside ASCII
                // takes several bytes and the file offsets would drift.
                const qint64 lineBytes = complete ? bytes.indexOf('\n', bytePos) + 1 - bytePos : cut - bytePos;
                // Only a complete line moves the position. The row of an unfinished one, if it
                // gave any, is counted so that the next read can have it dropped.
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
        // The bytes left over start at cut, so carryAt moves by the same amount and lastStart
        // stays a true file offset.
        carry = bytes.mid(cut);
        carryAt += cut;
    }
    qsizetype skippedRows = 0;
    if (d.rows.size() > maxRows_) {
        skippedRows = d.rows.size() - maxRows_;
        d.rows.dropFirst(skippedRows);
        // The unfinished row is the newest and is kept with the last rows; the bound covers a
        // limit that leaves none.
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
    // Read back before the members change, since the seek can throw. The next read compares these
    // bytes to see whether the file was replaced.
    if (lastStart >= 0) {
        if (!f.seek(lastStart))
            fail();
        lastLine = f.read(lastEnd - lastStart);
    }
    if (reset)
        invalidate();
    path_ = path;
    head_ = head;
    // With neither a complete line nor a reset, the old position stands and only the count of
    // unfinished rows changes.
    if (lastStart >= 0) {
        committed_ = lastEnd;
        lastLineStart_ = lastStart;
        lastLine_ = lastLine;
    } else if (reset) {
        // Only the head so far: the rows start after it.
        committed_ = start;
        // With no data line yet, the next read has only the head to compare.
        lastLineStart_ = 0;
        lastLine_.clear();
    }
    tentativeRows_ = tentative;
    return d;
}

// Picks the distance of the time ticks in seconds from the span shown: 61 minutes get 10-minute
// ticks, a whole day gets 2-hour ticks. A span exactly at a limit takes the finer step.
double timeTickStep(double span)
{
    double minutes;
    if (span > 10 * 3600)
        minutes = 120;
    else if (span > 300 * 60)
        minutes = 60;
    else if (span > 190 * 60)
        minutes = 30;
    else if (span > 90 * 60)
        minutes = 20;
    else if (span > 45 * 60)
        minutes = 10;
    else if (span > 20 * 60)
        minutes = 5;
    else if (span > 10 * 60)
        minutes = 2;
    else
        minutes = 1;
    return minutes * 60;
}

// Derives the time range from the window or the whole day, then the value range from the visible
// curves' samples, with a margin. in.visible needs an entry for each curve. Without curves the
// previous ranges come back unchanged.
GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous)
{
    if (in.curves.empty())
        return previous;
    GraphRanges r = previous;
    r.yWhole = false;
    std::vector<std::size_t> from(in.curves.size(), 0);

    if (in.windowView) {
        // With a last time of 36000 and a window of 3600 the range is 32400 to 36060, a minute
        // past the last sample. Without a last time the previous time range stays.
        if (in.lastMeasTime) {
            r.xMin = *in.lastMeasTime - in.timeWindow;
            r.xMax = *in.lastMeasTime + 60;
        }
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            const std::vector<double> &t = in.curves[c]->t;
            // The oldest sample of the unbroken run of window samples at the
            // end; the one before it counts too (it joins the left edge).
            std::size_t k = t.size();
            // An unreadable time ends the walk too, as its comparison is false.
            while (k > 0 && t[k - 1] >= r.xMin)
                --k;
            // Times 100, 200, 300 with xMin 250 give k = 2, so values count from index 1. If no
            // sample or every sample is in the window, all of the curve's values count.
            from[c] = (k == t.size() || k == 0) ? 0 : k - 1;
        }
    } else {
        // The whole day is the least range; visible samples outside it can only widen it.
        r.xMin = 0;
        r.xMax = 86399;
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            if (!in.visible[c])
                continue;
            for (double t : in.curves[c]->t) {
                if (std::isnan(t))
                    continue;
                r.xMin = std::min(r.xMin, t);
                r.xMax = std::max(r.xMax, t);
            }
        }
    }
    r.xResolution = timeTickStep(r.xMax - r.xMin);

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t c = 0; c < in.curves.size(); ++c) {
        if (!in.visible[c])
            continue;
        const std::vector<double> &v = in.curves[c]->v;
        for (std::size_t i = from[c]; i < v.size(); ++i) {
            if (std::isnan(v[i]))
                continue;
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
    }
    // Still infinite when no visible value was found. The range is then -2 to 2, and with the
    // margin below -2.8 to 2.8 in steps of 1.12.
    if (std::isinf(lo))
        lo = -2.0;
    if (std::isinf(hi))
        hi = 2.0;
    // Values near the largest double would make the range overflow to
    // infinity; beyond this they lie off the plot.
    constexpr double edge = std::numeric_limits<double>::max() / 4;
    lo = std::clamp(lo, -edge, edge);
    hi = std::clamp(hi, -edge, edge);
    if (lo == 0 && hi == 0) {
        lo = -1.0;
        hi = 1.0;
    }
    // A flat curve would give a range of zero height: a constant 500 is shown from 499.5 to 500.5.
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    } else {
        // A fifth of the span goes on at each side: values 0 to 1000 give -200 to 1200 with a tick
        // every 280.
        const double fifth = (hi - lo) / 5;
        lo -= fifth;
        hi += fifth;
    }
    r.yMin = lo;
    r.yMax = hi;
    r.yResolution = (hi - lo) / 5;
    return r;
}

namespace {
// Labels that need more room than a tick interval: every k-th keeps its label
// (and a longer tick mark), the others lose theirs.
void thinLabels(Tick &t, int i, double needed, double interval)
{
    if (needed <= interval)
        return;
    // A label needing 60 at an interval of 25 gives k = 3, so ticks 0, 3 and 6 keep theirs. The
    // added one leaves a gap even when the label fits an exact number of intervals.
    const int k = int(std::floor(needed / interval)) + 1;
    if (i % k == 0)
        t.emphasised = true;
    else
        t.label.clear();
}
} // namespace

std::vector<Tick> timeTicks(const GraphRanges &r, double plotLeft, double plotWidth, double charWidth)
{
    std::vector<Tick> ticks;
    const double span = r.xMax - r.xMin;
    // A graph shrunk below its frame margins has no room for ticks.
    if (!(span > 0) || !(r.xResolution > 0) || !(plotWidth > 0))
        return ticks;
    // For 09:00:00 to 10:01:00 in steps of 600 s, n is 6.1: seven ticks up to 10:00:00, with the
    // plot's last tenth of an interval left after them.
    const double n = span / r.xResolution;
    const double interval = plotWidth / n;
    const int last = int(std::floor(n + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        const QString text = timeOfDayText(r.xMin + i * r.xResolution);
        const double w = text.size() * charWidth;
        Tick t{plotLeft + i * interval, text, false};
        thinLabels(t, i, w, interval);
        ticks.push_back(t);
    }
    return ticks;
}

QString valueLabel(const GraphRanges &r, int i)
{
    const double v = r.yMin + i * r.yResolution;
    // Ranges marked as whole get integer labels; others are rounded to two decimals, so the sums
    // of steps do not show their rounding errors.
    if (r.yWhole)
        return integerText(std::llround(v));
    return realText(roundTo2(v));
}

std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight)
{
    std::vector<Tick> ticks;
    if (!(plotHeight > 0))
        return ticks;
    const double range = r.yMax - r.yMin;
    // Falls back to five intervals when the range or its step is zero, which would otherwise
    // divide by zero.
    const double m = (r.yResolution == 0 || range == 0) ? 5.0 : range / r.yResolution;
    const double interval = plotHeight / m;
    const int last = int(std::floor(m + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        // Screen y grows downwards, so higher values are subtracted from the bottom. At a plot
        // height of 80 with five intervals each is 16, less than the 20 a label needs, and every
        // second label is kept.
        Tick t{plotBottom - i * interval, valueLabel(r, i), false};
        thinLabels(t, i, 20, interval);
        ticks.push_back(t);
    }
    return ticks;
}

// Liang-Barsky clipping: the line is p1 + t * (dx, dy), and each plot edge narrows t0 to t1. In a
// plot of 0 to 10 both ways, the line from (-5, 5) to (5, 5) enters at t0 = 0.5 and comes out as
// (0, 5) to (5, 5).
std::optional<QLineF> clipToPlot(const QLineF &line, const QRectF &plot)
{
    const double x0 = line.x1(), y0 = line.y1(), dx = line.dx(), dy = line.dy();
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - plot.left(), plot.right() - x0, y0 - plot.top(), plot.bottom() - y0};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this edge: the line is either wholly beyond it or not limited by it.
        if (p[k] == 0) {
            if (q[k] < 0)
                return std::nullopt;
            continue;
        }
        const double u = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, u);
        else
            t1 = std::min(t1, u);
        if (t0 > t1)
            return std::nullopt;
    }
    // Unclipped ends stay exactly as given, so joined segments meet exactly.
    const QPointF a = t0 == 0 ? line.p1() : QPointF(x0 + t0 * dx, y0 + t0 * dy);
    const QPointF b = t1 == 1 ? line.p2() : QPointF(x0 + t1 * dx, y0 + t1 * dy);
    return QLineF(a, b);
}

SampleDraw sampleDrawData(const GraphRanges &r, qsizetype i, bool prevValid, double tPrev, double vPrev, double t,
                          double v)
{
    SampleDraw d;
    const auto inTime = [&r](double x) { return x >= r.xMin && x <= r.xMax; };
    const auto inValue = [&r](double y) { return y >= r.yMin && y <= r.yMax; };
    // The point depends on this sample alone; the segment also needs a valid predecessor.
    d.point = inTime(t) && inValue(v);
    if (!prevValid)
        return d;
    // In data units the rectangle's top is yMin and its bottom yMax, so its height is positive as
    // clipToPlot expects.
    const QRectF plot(QPointF(r.xMin, r.yMin), QPointF(r.xMax, r.yMax));
    if (tPrev == t) {
        if (!inTime(tPrev))
            return d;
        QPointF from(tPrev, v);
        if (vPrev > r.yMax)
            from.setY(r.yMax);
        else if (vPrev < r.yMin)
            from.setY(r.yMin);
        d.segment = clipToPlot(QLineF(from, QPointF(t, v)), plot);
        return d;
    }
    // Sample 1 is not joined to sample 0 here, and a pause longer than kJoinSeconds leaves a gap
    // in the line. The absolute value lets a small step back in time still be joined.
    if (t > r.xMax || i < 2 || std::abs(t - tPrev) > kJoinSeconds)
        return d;
    const bool prevInside = inTime(tPrev) && inValue(vPrev);
    // At least one end must be inside: a line between two outside samples is not drawn, even where
    // it would cross the plot.
    if (!d.point && !prevInside)
        return d;
    d.segment = clipToPlot(QLineF(QPointF(tPrev, vPrev), QPointF(t, v)), plot);
    return d;
}

// Clips in data units first and maps only the result to the screen.
SampleDraw sampleDraw(const PlotMap &m, qsizetype i, bool prevValid, double tPrev, double vPrev, double t, double v)
{
    SampleDraw d = sampleDrawData(m.r, i, prevValid, tPrev, vPrev, t, v);
    if (d.segment)
        d.segment = QLineF(m.X(d.segment->x1()), m.Y(d.segment->y1()), m.X(d.segment->x2()), m.Y(d.segment->y2()));
    return d;
}

namespace {

bool sameTimeMapping(const PlotMap &a, const PlotMap &b)
{
    // These four values decide each sample's pixel column, and with it which samples a trace has
    // merged, so a change in one of them calls for a rebuild.
    return a.plot.left() == b.plot.left() && a.plot.width() == b.plot.width() && a.r.xMin == b.r.xMin
        && a.r.xMax == b.r.xMax;
}

bool sameValueMapping(const PlotMap &a, const PlotMap &b)
{
    return a.plot.top() == b.plot.top() && a.plot.height() == b.plot.height() && a.r.yMin == b.r.yMin
        && a.r.yMax == b.r.yMax;
}

// Shared by all traces, so that two builds, even of different curves, do not get the same number.
std::atomic<std::uint64_t> traceBuilds{0};

} // namespace

// True when the lines made so far still fit; samples after next_ may yet be waiting. A rebuild
// leaves next_ at 1 even for an empty curve, hence the lower bound of 1.
bool CurveTrace::builtFor(const PlotMap &m, double scale, const CurveSamples &s) const
{
    return built_ && stamp_ == s.stamp.value() && next_ <= std::max<qsizetype>(1, s.size()) && scale_ == scale
        && sameTimeMapping(map_, m) && sameValueMapping(map_, m);
}

// Estimates how many samples update would have to read. A change of the value range alone counts
// as no rebuild here, although update may need one.
qsizetype CurveTrace::pending(const PlotMap &m, double scale, const CurveSamples &s) const
{
    if (builtFor(m, scale, s) || (built_ && stamp_ == s.stamp.value() && scale_ == scale && sameTimeMapping(map_, m)))
        return std::max<qsizetype>(0, s.drawableEnd() - next_);
    // A rebuild reads the samples of the time range only.
    qsizetype n = 0;
    const qsizetype end = s.drawableEnd();
    const double *t = s.t.data();
    for (std::size_t r = 0; r < s.runs.size() && s.runs[r] < end; ++r) {
        const qsizetype a = s.runs[r], b = std::min(end, r + 1 < s.runs.size() ? s.runs[r + 1] : s.size());
        const double *from = std::lower_bound(t + a, t + b, m.r.xMin);
        // The one added is the sample after the range, whose line can still start inside it.
        n += std::upper_bound(from, t + b, m.r.xMax) - from + 1;
    }
    return n;
}

// Brings the trace up to date with the least work: a rebuild when samples were dropped or the
// scale or time mapping changed, otherwise only the samples since next_.
void CurveTrace::update(const PlotMap &m, double scale, const CurveSamples &s)
{
    if (!built_ || stamp_ != s.stamp.value() || next_ > std::max<qsizetype>(1, s.size()) || scale_ != scale
        || !sameTimeMapping(map_, m)) {
        rebuild(m, scale, s);
        return;
    }
    if (!sameValueMapping(map_, m)) {
        // Lines can be moved only if none was clipped before and none would be now. Values 100 to
        // 800 built for 0 to 1000 can be moved to 50 to 900; for 200 to 900 the trace is rebuilt.
        if (allInside_ && (!anyValue_ || (vLo_ >= m.r.yMin && vHi_ <= m.r.yMax)))
            reproject(m);
        else {
            rebuild(m, scale, s);
            return;
        }
    }
    take(s, next_, s.drawableEnd());
}

void CurveTrace::rebuild(const PlotMap &m, double scale, const CurveSamples &s)
{
    // Buffers kept: a rebuild refills them to about the same size.
    std::vector<QLineF> dataLines = std::move(dataLines_), lines = std::move(lines_);
    std::vector<QPointF> dataPoints = std::move(dataPoints_), points = std::move(points_);
    *this = CurveTrace();
    dataLines_ = std::move(dataLines);
    lines_ = std::move(lines);
    dataPoints_ = std::move(dataPoints);
    points_ = std::move(points);
    dataLines_.clear();
    lines_.clear();
    dataPoints_.clear();
    points_.clear();
    // Counted after the reset above, which would wipe it; the new number shows that finished lines
    // have changed.
    build_ = ++traceBuilds;
    map_ = m;
    scale_ = scale;
    stamp_ = s.stamp.value();
    built_ = true;

    // Only samples with their own or their predecessor's time in the time
    // range draw anything: per run of ordered times, those found by a
    // binary search and the one after them.
    const qsizetype end = s.drawableEnd();
    const double *t = s.t.data();
    // Starts at 1 because each sample is drawn with its predecessor, which sample 0 lacks.
    qsizetype done = 1;
    for (std::size_t r = 0; r < s.runs.size(); ++r) {
        const qsizetype a = s.runs[r];
        const qsizetype b = std::min(end, r + 1 < s.runs.size() ? s.runs[r + 1] : s.size());
        if (a >= end)
            break;
        qsizetype from = std::lower_bound(t + a, t + b, m.r.xMin) - t;
        qsizetype to = std::upper_bound(t + from, t + b, m.r.xMax) - t + 1;
        // The extra sample of one run can be the first of the next. If a run ending at 9 also took
        // sample 10, the next goes on at 11 and nothing is drawn twice.
        from = std::max(from, done);
        to = std::min(to, end);
        if (from < to) {
            take(s, from, to);
            done = to;
        }
    }
    // Samples outside the time range count as taken too: they draw nothing until the time mapping
    // changes, and that leads to a rebuild.
    next_ = std::max(done, end);
}

void CurveTrace::reproject(const PlotMap &m)
{
    map_ = m;
    build_ = ++traceBuilds;
    // Each screen line has its data line at the same index. The column still open is kept in data
    // units and needs no change.
    for (std::size_t k = 0; k < dataLines_.size(); ++k)
        lines_[k] = QLineF(screen(dataLines_[k].p1()), screen(dataLines_[k].p2()));
    for (std::size_t k = 0; k < dataPoints_.size(); ++k)
        points_[k] = screen(dataPoints_[k]);
}

// Samples must come in ascending order, as columns and runs are built from one to the next.
void CurveTrace::take(const CurveSamples &s, qsizetype from, qsizetype to)
{
    for (qsizetype i = std::max<qsizetype>(from, 1); i < to; ++i)
        takeSample(s, i);
    next_ = std::max(next_, to);
}

// Tracks the span of the values that take part in drawing, for update's choice between moving and
// rebuilding. Once a value lies outside, allInside_ stays false until the next rebuild.
void CurveTrace::note(double v)
{
    if (!anyValue_) {
        vLo_ = vHi_ = v;
        anyValue_ = true;
    } else {
        vLo_ = std::min(vLo_, v);
        vHi_ = std::max(vHi_, v);
    }
    if (!(v >= map_.r.yMin && v <= map_.r.yMax))
        allInside_ = false;
}

void CurveTrace::takeSample(const CurveSamples &s, qsizetype i)
{
    const std::size_t k = std::size_t(i);
    if (s.kind[k] == CurveSamples::Missing)
        return;
    // Before drawableEnd a sample that is not missing is valid, and so is
    // a predecessor that is not missing.
    const bool prevValid = s.kind[k - 1] != CurveSamples::Missing;
    const double t = s.t[k], v = s.v[k], tp = s.t[k - 1], vp = s.v[k - 1];
    const GraphRanges &r = map_.r;
    const bool tIn = t >= r.xMin && t <= r.xMax;
    // The predecessor's value counts as well, since the line to this sample may be cut there.
    if (tIn || (prevValid && tp >= r.xMin && tp <= r.xMax)) {
        note(v);
        if (prevValid)
            note(vp);
    }
    const SampleDraw d = sampleDrawData(r, i, prevValid, tp, vp, t, v);
    if (d.segment)
        addSegment(*d.segment);
    if (d.point) {
        // Joined only if a line leads here and the sample just before had its own point; otherwise
        // this point starts a new group.
        addPoint(QPointF(t, v), d.segment && lastPoint_ == i - 1);
        lastPoint_ = i;
    }
}

// Points joined one to the next on one pixel column (as qRound rounds)
// gather; any other point ends the column's points.
void CurveTrace::addPoint(const QPointF &p, bool joined)
{
    const double col = std::floor(map_.X(p.x()) * scale_ + 0.5);
    // Writes out the old column before its number is replaced.
    if (!joined || col != pointColumn_)
        flushPoints();
    pointColumn_ = col;
    columnPoints_.push_back(p);
}

// The first point in each of kPointBins parts of the value span, in order.
template<typename Sink>
void CurveTrace::columnPoints(Sink sink) const
{
    if (columnPoints_.size() == 1) {
        sink(columnPoints_.front());
        return;
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const QPointF &p : columnPoints_) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    // One bit for each bin, so kPointBins can be 64 at most.
    std::uint64_t seen = 0;
    const double span = hi - lo;
    for (const QPointF &p : columnPoints_) {
        // The highest value falls exactly on kPointBins and is put into the last bin. Points of
        // equal value share bin 0, so one of them is kept.
        const int bin = span > 0 ? std::min(kPointBins - 1, int((p.y() - lo) / span * kPointBins)) : 0;
        if (seen & (std::uint64_t(1) << bin))
            continue;
        seen |= std::uint64_t(1) << bin;
        sink(p);
    }
}

void CurveTrace::flushPoints()
{
    if (columnPoints_.empty())
        return;
    columnPoints([this](const QPointF &p) {
        // Both lists grow together, since reproject pairs them by index; addLine does the same for
        // lines.
        dataPoints_.push_back(p);
        points_.push_back(screen(p));
    });
    columnPoints_.clear();
}

void CurveTrace::addLine(const QPointF &a, const QPointF &b)
{
    dataLines_.emplace_back(a, b);
    lines_.emplace_back(screen(a), screen(b));
}

void CurveTrace::addSegment(const QLineF &seg)
{
    // A segment that starts where the last one ended continues the run; a gap or a clipped end
    // closes it first.
    if (!open_ || seg.p1() != end_) {
        closeRun();
        open_ = true;
        vertex(seg.p1());
    }
    vertex(seg.p2());
    end_ = seg.p2();
}

// Reduces a run to at most four vertices per pixel column: first, highest, lowest and last. Values
// 5, 6, 9, 7, 2, 3 in one column leave 5, 9, 2, 3, which reach as far up and down as all six.
void CurveTrace::vertex(const QPointF &p)
{
    const double col = std::floor(map_.X(p.x()) * scale_);
    const long n = count_++;
    if (!haveColumn_ || col != column_) {
        emitColumn();
        haveColumn_ = true;
        column_ = col;
        first_ = lo_ = hi_ = last_ = {p, n};
        return;
    }
    // Highest value at the top of the column, lowest at its bottom; the
    // first of equals stays.
    if (p.y() > lo_.p.y())
        lo_ = {p, n};
    if (p.y() < hi_.p.y())
        hi_ = {p, n};
    last_ = {p, n};
}

void CurveTrace::closeRun()
{
    emitColumn();
    open_ = false;
    // Without this the next run would be joined to the end of this one.
    haveOut_ = false;
}

// The column's kept vertices in order of arrival, each once.
template<typename Sink>
void CurveTrace::columnVertices(Sink sink) const
{
    if (!haveColumn_)
        return;
    // The extremes are put in order of arrival by their numbers. One vertex can hold several
    // places, and the comparison with lastN passes it on once: a column of a single vertex gives
    // one, not four.
    const Vertex v[4] = {first_, lo_.n < hi_.n ? lo_ : hi_, lo_.n < hi_.n ? hi_ : lo_, last_};
    long lastN = -1;
    for (const Vertex &x : v)
        if (x.n > lastN) {
            sink(x);
            lastN = x.n;
        }
}

void CurveTrace::emitColumn()
{
    // Separate segments, not a polyline: Qt rasterises a polyline's joins
    // differently from the single segments the straightforward painter draws.
    columnVertices([this](const Vertex &x) {
        // The line starts at the last vertex given out, which may be in an earlier column, so
        // neighbouring columns are connected. A run's first vertex has none before it and draws no
        // line.
        if (haveOut_)
            addLine(lastOut_, x.p);
        lastOut_ = x.p;
        haveOut_ = true;
    });
    haveColumn_ = false;
}

// Adds the lines of the column still being filled, without closing it, as later samples may fall
// into it. A caller needs them besides the finished lines, or the newest part of the curve is not
// drawn.
void CurveTrace::openLines(std::vector<QLineF> &out) const
{
    bool have = haveOut_;
    QPointF last = lastOut_;
    columnVertices([&](const Vertex &x) {
        if (have)
            out.emplace_back(screen(last), screen(x.p));
        last = x.p;
        have = true;
    });
}

void CurveTrace::openPoints(std::vector<QPointF> &out) const
{
    // The waiting points are thinned as flushPoints would do it but stay gathered, so later points
    // can still join their column.
    if (!columnPoints_.empty())
        columnPoints([&](const QPointF &p) { out.push_back(screen(p)); });
}

} // namespace veska
