#include "decode.h"

#include "core/numbertext.h"

#include <QDateTime>

#include <cstring>

namespace veska {

const QString kNotAvailable = QStringLiteral("N/A");

int unsignedToSigned(std::uint16_t n)
{
    return n >= 32768 ? int(n) - 65536 : int(n);
}

float registersTo32Float(std::uint16_t first, std::uint16_t second)
{
    const std::uint32_t bits = std::uint32_t(first) | (std::uint32_t(second) << 16);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::array<std::uint16_t, 2> floatToRegisters(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {std::uint16_t(bits & 0xFFFFu), std::uint16_t(bits >> 16)};
}

QString timeStampText(std::uint32_t t)
{
    if (t == 0)
        return kNotAvailable;
    return QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC)
        .toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

namespace {

bool inBlock(const RegisterEntry &entry, std::size_t blockSize)
{
    return entry.address >= 0 && std::size_t(entry.address + entry.width()) <= blockSize;
}

// The words 55537 (scale 10, unsigned and signed) and 65535 (unscaled,
// unsigned) mark an absent sensor.
bool isSentinel(double value)
{
    return value == 5553.7 || value == -999.9 || value == 65535.0;
}

} // namespace

QString decodeKey(const RegisterEntry &entry, bool modelB, std::span<const std::uint16_t> block)
{
    if (!inBlock(entry, block.size()))
        return kNotAvailable;
    const std::uint16_t word = block[std::size_t(entry.address)];

    if (entry.key == QLatin1String("timeStamp"))
        return timeStampText(std::uint32_t(word) | (std::uint32_t(block[std::size_t(entry.address) + 1]) << 16));
    if (!entry.read)
        return kNotAvailable;

    if (modelB) {
        if (entry.type == RegisterType::Float32)
            return realText(roundTo2(double(registersTo32Float(word, block[std::size_t(entry.address) + 1]))));
        return integerText(word);
    }

    const int whole = entry.isSigned ? unsignedToSigned(word) : int(word);
    if (entry.scale == 1) {
        if (isSentinel(whole))
            return kNotAvailable;
        return integerText(whole);
    }
    const double value = roundTo2(double(whole) / entry.scale);
    if (isSentinel(value))
        return kNotAvailable;
    return realText(value);
}

void decodeBlock(const RegisterMap &map, std::span<const std::uint16_t> block, ReadValues &values)
{
    const bool modelB = map.isModelB();
    values.reserve(qsizetype(map.entries().size()));
    for (const RegisterEntry &entry : map.entries())
        values.insert(entry.key, decodeKey(entry, modelB, block));
}

ReadValues allNotAvailable(const RegisterMap &map)
{
    ReadValues values;
    values.reserve(qsizetype(map.entries().size()));
    for (const RegisterEntry &entry : map.entries())
        values.insert(entry.key, kNotAvailable);
    return values;
}

} // namespace veska
