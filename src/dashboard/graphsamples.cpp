/*
 * Keeps the samples of graph curves compactly and gives back their original texts. A time and
 * value text go into CurveSamples::append, which stores the time as seconds, the value packed as
 * hundredths where that is exact, and a text only when it could not be made again from the number.
 * Curves may share one column of times, each seeing its own window of it, so a change to a shared
 * column must leave the other windows intact. Positions in the side lists (odd values, kept texts,
 * runs) stay in rising order, because lookups and trimming at either end rely on it.
 */
#include "graphsamples.h"

#include "core/numbertext.h"

#include <bit>
#include <charconv>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veska {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
bool field(QStringView s, int max, int &out)
{
    // One or two digits only, so the number cannot pass 99 and needs no overflow check.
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
    // Zero is settled here by its sign: only +0 matches "0.0", so a -0 keeps its text.
    if (!std::isfinite(v) || v == 0.0)
        return text == QLatin1String("0.0") && v == 0.0 && !std::signbit(v);
    char buf[40];
    // The two bytes held back leave room for the ".0" added below, as when 5 is written "5" and
    // becomes "5.0".
    const auto res = std::to_chars(buf, buf + sizeof buf - 2, v);
    if (res.ec != std::errc())
        return false;
    char *end = res.ptr;
    // A number written with an exponent counts as no match, which only means that its text is
    // kept.
    if (std::find(buf, end, 'e') != end)
        return false;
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

bool parseTimeOfDay(QStringView v, int &seconds)
{
    const qsizetype a = v.indexOf(QLatin1Char(':'));
    const qsizetype b = a < 0 ? -1 : v.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return false;
    int h, m, s;
    // "1:2:3" passes and gives 3723. A further colon lands in the last field and fails there as a
    // non-digit. seconds is set only on success.
    if (!field(v.left(a), 23, h) || !field(v.mid(a + 1, b - a - 1), 59, m) || !field(v.mid(b + 1), 59, s))
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

QString timeOfDayText(double seconds)
{
    long long s = std::llround(std::floor(seconds));
    // The remainder keeps the sign of s, so times before midnight need the correction: -1 becomes
    // 86399, shown as 23:59:59, while 86400 wraps to 00:00:00.
    s %= 86400;
    if (s < 0)
        s += 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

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
            // A leading plus is left to the slower readers, since from_chars does not accept one.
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
            // Both tests matter: "1-2" reads well up to the minus, and only the end position shows
            // that text was left over.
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
    // This writes out even when the text is no number, so callers must not use out after a false
    // return.
    out = trimmed.toDouble(&ok);
    return ok;
}

namespace {
bool sameTimes(const SampleTime *a, const SampleTime *b, std::size_t k)
{
    // By their bits: the NaN of a time that does not read is the same NaN.
    return k == 0 || std::memcmp(a, b, k * sizeof(SampleTime)) == 0;
}
} // namespace

// A column of its own holding this one's times from `from` on.
void SampleTimes::own(std::size_t from)
{
    // A sole owner trims its column in place, tail first so that the window's end is still counted
    // from the old start. With off_ 3, n_ 10 and from 2, elements 5 to 12 remain. A shared column
    // is copied instead, as the other holders still read it.
    if (col_ && col_.use_count() == 1) {
        col_->resize(off_ + n_);
        col_->erase(col_->begin(), col_->begin() + std::ptrdiff_t(off_ + from));
    } else {
        auto c = std::make_shared<std::vector<SampleTime>>();
        if (col_)
            c->assign(col_->begin() + std::ptrdiff_t(off_ + from), col_->begin() + std::ptrdiff_t(off_ + n_));
        col_ = std::move(c);
    }
    off_ = 0;
    n_ -= from;
}

void SampleTimes::append(const SampleTime *from, std::size_t k)
{
    if (k == 0)
        return;
    // Another holder may already have put these same times behind our window; then widening the
    // window is enough and nothing is stored twice.
    if (col_ && col_->size() >= off_ + n_ + k && sameTimes(col_->data() + off_ + n_, from, k)) {
        n_ += k; // the times another curve on this column appended first
        return;
    }
    // The column goes on past our end with times that are not ours, so adding at its end would
    // leave a gap of foreign times in the window. When our window does end the column, adding to
    // it is harmless to the others, whose own counts bound what they see.
    if (!col_ || col_->size() != off_ + n_)
        own(0);
    col_->insert(col_->end(), from, from + k);
    n_ += k;
}

void SampleTimes::truncate(std::size_t n)
{
    if (n >= n_)
        return;
    n_ = n;
    // With other holders only the count shrinks, since the tail may still be theirs.
    if (col_.use_count() == 1)
        col_->resize(off_ + n);
}

void SampleTimes::dropFront(std::size_t n)
{
    n = std::min(n, n_);
    if (!col_ || col_.use_count() == 1) {
        own(n);
        return;
    }
    // Shared: the others keep their times; this one starts later, and
    // takes a column of its own once the room dropped in front is large.
    off_ += n;
    n_ -= n;
    // The copy waits until more than an eighth of the remaining count has been dropped, so its
    // cost is spread over many drops. With 8000 times left, off_ must pass 1000 as well as
    // kDroppedRoom.
    if (off_ > kDroppedRoom && off_ > n_ / 8)
        own(0);
}

void SampleTimes::clear()
{
    col_.reset();
    off_ = n_ = 0;
}

void SampleTimes::shareIfSame(const SampleTimes &o)
{
    // Equal counts and equal bits are required, so taking over the other column and offset changes
    // nothing a reader of this one sees; n_ can stay.
    if (o.col_ && !sharesWith(o) && o.n_ == n_ && sameTimes(data(), o.data(), n_)) {
        col_ = o.col_;
        off_ = o.off_;
    }
}

// Discards the times held here and starts an empty window where the other one starts, so that
// appending the same times later finds them in the column.
void SampleTimes::shareEmpty(SampleTimes &o)
{
    if (!o.col_)
        o.col_ = std::make_shared<std::vector<SampleTime>>();
    col_ = o.col_;
    off_ = o.off_;
    n_ = 0;
}

void SampleValues::push_back(double v)
{
    if (std::isnan(v)) {
        c_.push_back(kNaN);
        return;
    }
    // Packed only where the hundredths give back the same bits (not -0).
    if (std::abs(v) < 2.0e7) {
        // Any rounding will do: the check below keeps only exact ones.
        const auto n = static_cast<long long>(v * 100 + (v < 0 ? -0.5 : 0.5));
        if (n > kOdd && n <= std::numeric_limits<std::int32_t>::max()
            && std::bit_cast<std::uint64_t>(double(n) / 100.0) == std::bit_cast<std::uint64_t>(v)) {
            c_.push_back(std::int32_t(n));
            return;
        }
    }
    // The position is taken before the code is pushed, so it is that of the new value, and the
    // list stays sorted.
    odd_.emplace_back(c_.size(), v);
    c_.push_back(kOdd);
}

// Reads plain decimals without floating point: "12.5" gives 1250 and "7" gives 700. Forms such as
// ".5", "5.", "+5" or three decimals are refused and left to readNumber. out is set only on
// success.
bool SampleValues::hundredths(QStringView text, std::int32_t &out)
{
    qsizetype k = 0;
    const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
    if (negative)
        ++k;
    long long n = 0;
    int whole = 0, decimals = -1;
    for (; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        if (c >= '0' && c <= '9') {
            // The digit limits keep n far inside long long; the 32-bit range is tested at the end.
            if (decimals >= 0 ? ++decimals > 2 : ++whole > 8)
                return false;
            n = n * 10 + (c - '0');
        } else if (c == '.' && decimals < 0 && whole > 0)
            decimals = 0;
        else
            return false;
    }
    if (whole == 0 || decimals == 0)
        return false;
    for (int d = std::max(decimals, 0); d < 2; ++d)
        n *= 10;
    if (negative)
        n = -n;
    // "-0" is refused because an integer cannot carry the sign of zero.
    if ((negative && n == 0) || n <= kOdd || n > std::numeric_limits<std::int32_t>::max())
        return false;
    out = std::int32_t(n);
    return true;
}

double SampleValues::odd(std::size_t i) const
{
    // The sample at i must have an entry in the list; the search result is used without a check.
    const auto it = std::lower_bound(odd_.begin(), odd_.end(), i,
                                     [](const std::pair<std::size_t, double> &x, std::size_t k) { return x.first < k; });
    return it->second;
}

void SampleValues::append(const SampleValues &o)
{
    // Taken before the insert, as the other's odd positions count from where its codes begin here.
    const std::size_t base = c_.size();
    c_.insert(c_.end(), o.c_.begin(), o.c_.end());
    for (const auto &[i, v] : o.odd_)
        odd_.emplace_back(base + i, v);
}

void SampleValues::truncate(std::size_t n)
{
    if (n >= c_.size())
        return;
    c_.resize(n);
    while (!odd_.empty() && odd_.back().first >= n)
        odd_.pop_back();
}

void SampleValues::dropFront(std::size_t n)
{
    n = std::min(n, c_.size());
    c_.erase(c_.begin(), c_.begin() + std::ptrdiff_t(n));
    const auto keep = std::lower_bound(odd_.begin(), odd_.end(), n,
                                       [](const std::pair<std::size_t, double> &x, std::size_t k) { return x.first < k; });
    odd_.erase(odd_.begin(), keep);
    // The remaining positions move with the codes: after dropping 3, an odd value at 5 is found at
    // 2.
    for (auto &x : odd_)
        x.first -= n;
}

void SampleValues::clear()
{
    c_.clear();
    odd_.clear();
}

// Widens lo and hi rather than setting them, so the caller must give them starting values. If no
// number lies at or after from, both stay as they were.
void SampleValues::range(std::size_t from, double &lo, double &hi) const
{
    // The list is sorted, so its last position alone tells whether an odd value lies in the range.
    const bool anyOdd = !odd_.empty() && odd_.back().first >= from;
    if (anyOdd) {
        // In order, as the values come: which of equals (0 and -0) is kept stays.
        for (std::size_t i = from; i < c_.size(); ++i) {
            const double v = (*this)[i];
            if (std::isnan(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return;
    }
    std::int32_t nlo = std::numeric_limits<std::int32_t>::max(), nhi = kOdd;
    for (std::size_t i = from; i < c_.size(); ++i) {
        const std::int32_t n = c_[i];
        if (n <= kOdd) // no number (an odd one is not here)
            continue;
        nlo = std::min(nlo, n);
        nhi = std::max(nhi, n);
    }
    // Every number counted above is greater than kOdd, so an unchanged nhi means there was none.
    if (nhi == kOdd)
        return;
    lo = std::min(lo, nlo / 100.0);
    hi = std::max(hi, nhi / 100.0);
}

void CurveSamples::clear()
{
    t.clear();
    v.clear();
    runs.clear();
    texts_.clear();
    stop_ = -1;
    stamp.renew();
}

// Records the first sample with an unreadable time or value, and must be called in rising order
// because a stop once set is kept. A missing value is no stop. A bad first sample counts only
// through the second one, as a stop at 1, unless that second value is missing.
void CurveSamples::noteStop(qsizetype i)
{
    if (stop_ >= 0 || i < 1)
        return;
    const auto bad = [this](qsizetype k) {
        const Kind x = kind(k);
        return x == BadTime || x == BadValue;
    };
    if (bad(i))
        stop_ = i;
    else if (i == 1 && kind(1) != Missing && bad(0))
        stop_ = 1; // the first sample leads to the second
}

void CurveSamples::append(QStringView time, QStringView value)
{
    const qsizetype i = size();
    int secs = 0;
    const bool timeOk = parseTimeOfDay(time, secs);
    t.push_back(timeOk ? SampleTime(secs) : std::numeric_limits<SampleTime>::quiet_NaN());
    double number = kNaN;
    Kind k;
    std::int32_t hundredths = 0;
    if (value.isEmpty() || value.contains(QLatin1String("N/A"))) {
        k = Missing;
        v.pushMissing();
    } else if (SampleValues::hundredths(value, hundredths)) {
        // The common case, read without a parse of the number.
        number = hundredths / 100.0;
        k = timeOk ? Valid : BadTime;
        v.pushHundredths(hundredths);
    } else if (!readNumber(value, number)) {
        // readNumber may have written to number although it failed.
        number = kNaN;
        k = BadValue;
        v.pushBad();
    } else {
        k = timeOk ? Valid : BadTime;
        v.push_back(number);
    }
    // A time that reads and has eight characters must be of the form 01:02:03, which timeOfDayText
    // gives back exactly. "1:02:03" reads too but would come back with a leading zero, so its text
    // is kept.
    const bool oddTime = !timeOk || time.size() != 8;
    const bool oddValue = k == Missing || k == BadValue || !isRealText(value, number);
    // The half that can be made again is stored as a null string, which timeText and valueText
    // take as the sign to format the number.
    if (oddTime || oddValue)
        texts_.push_back({i, oddTime ? time.toString() : QString(), oddValue ? value.toString() : QString()});
    // Within a run the times read and never go back; equal times stay together. 23:59:59 followed
    // by 00:00:00 starts a new run. The NaN test on the previous time is needed because comparing
    // with NaN is false.
    if (i == 0 || !timeOk || std::isnan(t[std::size_t(i - 1)]) || t[std::size_t(i - 1)] > t.back())
        runs.push_back(i);
    noteStop(i);
}

void CurveSamples::append(const CurveSamples &o)
{
    const qsizetype base = size();
    if (o.isEmpty())
        return;
    t.append(o.t);
    v.append(o.v);
    for (const Text &x : o.texts_)
        texts_.push_back({x.i + base, x.time, x.value});
    for (qsizetype r : o.runs) {
        const std::size_t i = std::size_t(base + r);
        // The other's first run goes on ours when its times go on from ours.
        if (r == 0 && base > 0 && !std::isnan(t[i]) && !std::isnan(t[i - 1]) && t[i - 1] <= t[i])
            continue;
        runs.push_back(base + r);
    }
    // The other's own stop cannot be taken over: a bad sample at its front may have been passed
    // over there, but here it can follow earlier samples.
    for (qsizetype i = base; i < size() && stop_ < 0; ++i)
        noteStop(i);
}

void CurveSamples::dropLast(qsizetype n)
{
    n = std::min(n, size());
    if (n <= 0)
        return;
    stamp.renew();
    const qsizetype keep = size() - n;
    t.truncate(std::size_t(keep));
    v.truncate(std::size_t(keep));
    while (!texts_.empty() && texts_.back().i >= keep)
        texts_.pop_back();
    while (!runs.empty() && runs.back() >= keep)
        runs.pop_back();
    // stop_ is the first stop, so once it is cut off none is left among the samples kept.
    if (stop_ >= keep)
        stop_ = -1;
}

void CurveSamples::dropFirst(qsizetype n)
{
    n = std::min(n, size());
    if (n <= 0)
        return;
    stamp.renew();
    t.dropFront(std::size_t(n));
    v.dropFront(std::size_t(n));
    std::vector<Text> texts;
    for (Text &x : texts_)
        if (x.i >= n)
            texts.push_back({x.i - n, std::move(x.time), std::move(x.value)});
    texts_ = std::move(texts);
    // The first sample left always opens a run, even when the cut falls inside one. Runs at 0, 4
    // and 9 become 0 and 5 after dropping 4; the start equal to n is already covered by the 0.
    std::vector<qsizetype> r{0};
    for (qsizetype start : runs)
        if (start > n)
            r.push_back(start - n);
    runs = isEmpty() ? std::vector<qsizetype>{} : std::move(r);
    // Without a stop only the first sample could be bad, and it is gone.
    if (stop_ < 0)
        return;
    // A later bad sample may now be the first stop, so the search runs again from the front and
    // ends at the first hit.
    stop_ = -1;
    for (qsizetype i = 1; i < size() && stop_ < 0; ++i)
        noteStop(i);
}

const CurveSamples::Text *CurveSamples::textAt(qsizetype i) const
{
    // Returns null for a sample whose texts both follow from its numbers, which is why the callers
    // test the pointer first.
    const auto it = std::lower_bound(texts_.begin(), texts_.end(), i, [](const Text &x, qsizetype k) { return x.i < k; });
    return it != texts_.end() && it->i == i ? &*it : nullptr;
}

QString CurveSamples::timeText(qsizetype i) const
{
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

GraphRows::GraphRows()
{
    // All three curves begin on one column, so rows that give them the same times store those
    // times once.
    curves[1].t.shareEmpty(curves[0].t);
    curves[2].t.shareEmpty(curves[0].t);
}

void GraphRows::dropFirst(qsizetype n)
{
    for (CurveSamples &c : curves)
        c.dropFirst(n);
    // Dropping can give each curve a column of its own, since a shared window copies itself once
    // its dropped room is large. Where the times still agree, the curves are joined again and the
    // extra copies are released.
    curves[1].t.shareIfSame(curves[0].t);
    curves[2].t.shareIfSame(curves[0].t);
}

} // namespace veska
