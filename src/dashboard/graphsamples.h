#pragma once

// A curve's samples as numbers, converted once as they arrive. Times are
// seconds from the midnight of the graph's fixed day (a window reaching back
// before midnight has a negative minimum).

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace veska {

// "%H:%M:%S" (one or two digits per field); false when it does not parse.
bool parseTimeOfDay(QStringView text, int &seconds);
// "%H:%M:%S" of a time, wrapped into the day.
QString timeOfDayText(double seconds);
// A value that reads as a number ("12.5", "-3", "1e-05").
bool readNumber(QStringView text, double &out);

// The most a graph file holds of one day at one row a second: rows, and
// bytes (a written row is far shorter than kGraphLineBytes).
inline constexpr qsizetype kGraphDayRows = 86400;
inline constexpr qint64 kGraphLineBytes = 64;
inline constexpr qint64 kGraphDayBytes = kGraphDayRows * kGraphLineBytes;

// Names one history of a curve's samples: a copy, a clear or a dropped
// sample starts a new one, an appended sample keeps it. A drawing built
// from the samples under one stamp stays right for the same stamp with
// more samples.
class SampleStamp {
public:
    SampleStamp() : v_(next()) {}
    SampleStamp(const SampleStamp &) : v_(next()) {}
    SampleStamp(SampleStamp &&o) noexcept : v_(o.v_) { o.v_ = next(); }
    SampleStamp &operator=(const SampleStamp &o)
    {
        if (this != &o)
            v_ = next();
        return *this;
    }
    SampleStamp &operator=(SampleStamp &&o) noexcept
    {
        if (this != &o) {
            v_ = o.v_;
            o.v_ = next();
        }
        return *this;
    }
    void renew() { v_ = next(); }
    std::uint64_t value() const { return v_; }

private:
    static std::uint64_t next()
    {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
    std::uint64_t v_;
};

// A sample's time: whole seconds of the day, or NaN where the text does not
// read as one. A float holds each of them exactly in half a double's room.
using SampleTime = float;
static_assert(std::numeric_limits<SampleTime>::digits >= 17, "a day's seconds (< 2^17) must stay exact");

// A curve's sample times. The curves of one graph file hold the same
// times, so they share one column: each sees its first size() entries, and
// one that goes its own way (another time, a drop) takes a copy first.
// Changed on one thread only; any number may read.
class SampleTimes {
public:
    SampleTime operator[](std::size_t i) const { return data()[i]; }
    const SampleTime *data() const { return col_ ? col_->data() + off_ : nullptr; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    SampleTime back() const { return (*this)[n_ - 1]; }
    const SampleTime *begin() const { return data(); }
    const SampleTime *end() const { return data() + n_; }
    std::reverse_iterator<const SampleTime *> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const SampleTime *> rend() const { return std::reverse_iterator(begin()); }
    void push_back(SampleTime t)
    {
        if (col_ && col_->size() == off_ + n_) { // the first curve to hold it
            col_->push_back(t);
            ++n_;
        } else if (col_ && col_->size() > off_ + n_
                   && std::bit_cast<std::uint32_t>((*col_)[off_ + n_]) == std::bit_cast<std::uint32_t>(t))
            ++n_; // another curve on this column holds it already
        else
            append(&t, 1);
    }
    void append(const SampleTimes &o) { append(o.data(), o.size()); }
    void append(const SampleTime *from, std::size_t k);
    void truncate(std::size_t n);
    void dropFront(std::size_t n);
    void clear();
    // Takes o's column when it holds the same times.
    void shareIfSame(const SampleTimes &o);
    // Starts empty on o's column where o starts, so that the same times
    // appended to both are held once.
    void shareEmpty(SampleTimes &o);
    bool sharesWith(const SampleTimes &o) const { return col_ && col_ == o.col_ && off_ == o.off_; }
    friend bool operator==(const SampleTimes &a, const SampleTimes &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    // Times dropped in front of a shared column before it is copied
    // without them.
    static constexpr std::size_t kDroppedRoom = 4096;

private:
    void own(std::size_t from);
    std::shared_ptr<std::vector<SampleTime>> col_;
    std::size_t off_ = 0; // where this curve's times start on the column
    std::size_t n_ = 0;
};

// A curve's values: hundredths in 32 bits wherever they give back exactly
// the number read (the graph file's values have two decimals), the others
// (more decimals, out of that range, -0) kept aside as they are. A value
// that is missing ("N/A", empty) or does not read is told by its code.
class SampleValues {
public:
    double operator[](std::size_t i) const
    {
        const std::int32_t n = c_[i];
        if (n > kOdd) [[likely]]
            return n / 100.0;
        return n == kOdd ? odd(i) : std::numeric_limits<double>::quiet_NaN();
    }
    bool isMissing(std::size_t i) const { return c_[i] == kMissing; }
    bool isBad(std::size_t i) const { return c_[i] == kBad; }
    std::size_t size() const { return c_.size(); }
    bool empty() const { return c_.empty(); }
    void push_back(double v);
    // A plain decimal text ("-12.5", "612.34") as hundredths: its number
    // is n / 100 exactly, and that division gives the double the text reads
    // as. False for any other text (and for -0, or out of the packing).
    static bool hundredths(QStringView text, std::int32_t &n);
    void pushHundredths(std::int32_t n) { c_.push_back(n); }
    void pushMissing() { c_.push_back(kMissing); }
    void pushBad() { c_.push_back(kBad); }
    void append(const SampleValues &o);
    void truncate(std::size_t n);
    void dropFront(std::size_t n);
    void clear();
    // The least and greatest value from sample `from` on, NaN skipped; lo
    // and hi unchanged when there is none.
    void range(std::size_t from, double &lo, double &hi) const;
    // Values kept aside (a measure of how well the packing fits).
    std::size_t oddCount() const { return odd_.size(); }

private:
    static constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int32_t kBad = kMissing + 1;
    static constexpr std::int32_t kNaN = kMissing + 2; // a number that reads as NaN
    static constexpr std::int32_t kOdd = kMissing + 3;
    double odd(std::size_t i) const;
    std::vector<std::int32_t> c_;
    std::vector<std::pair<std::size_t, double>> odd_; // by index
};

// One curve's samples as numbers: seconds of the day and a value, converted
// once when the sample arrives. Texts are kept only where the numbers
// cannot give them back ("N/A", "", what does not parse); the others are
// produced on request in the program's number and time forms.
struct CurveSamples {
    enum Kind : std::uint8_t { Valid, Missing, BadTime, BadValue };
    SampleTimes t; // NaN where the text does not read
    SampleValues v; // NaN where the text does not read
    Kind kind(qsizetype i) const
    {
        const std::size_t k = std::size_t(i);
        return v.isMissing(k) ? Missing : v.isBad(k) ? BadValue : std::isnan(t[k]) ? BadTime : Valid;
    }
    SampleStamp stamp;
    // Where each run of samples whose times read and do not go backwards
    // starts: a drawing finds the samples of a time range by a binary search
    // per run, however often the times turn back.
    std::vector<qsizetype> runs;

    qsizetype size() const { return qsizetype(t.size()); }
    bool isEmpty() const { return t.empty(); }
    void clear();
    void append(QStringView time, QStringView value);
    // Appends all of another curve's samples.
    void append(const CurveSamples &o);
    void dropLast(qsizetype n);
    void dropFirst(qsizetype n);
    // Samples from this one on draw nothing: the first that does not read
    // as a time and a value (the second, when only the first does not).
    qsizetype drawableEnd() const { return stop_ < 0 ? size() : stop_; }

    QString timeText(qsizetype i) const;
    QString valueText(qsizetype i) const;
    QStringList x() const;
    QStringList y() const;

private:
    struct Text {
        qsizetype i;
        QString time, value; // null: produced from the number
    };
    const Text *textAt(qsizetype i) const;
    void noteStop(qsizetype i);
    std::vector<Text> texts_;
    qsizetype stop_ = -1;
};

// The rows of a graph file as three curves on the same times: GHI, DNI, DHI.
struct GraphRows {
    GraphRows(); // the curves' times on one column
    std::array<CurveSamples, 3> curves;
    qsizetype size() const { return curves[0].size(); }
    QStringList time() const { return curves[0].x(); }
    QStringList ghi() const { return curves[0].y(); }
    QStringList dni() const { return curves[1].y(); }
    QStringList dhi() const { return curves[2].y(); }
    void dropFirst(qsizetype n);
};

} // namespace veska
