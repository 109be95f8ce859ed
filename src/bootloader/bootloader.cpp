/*
 * Builds the byte frames sent to the unit's bootloader and judges the replies read back. Each
 * request passes through frame, which adds the length and the CRC; chunkPlan cuts an image into
 * the pieces that memoryWriteFrame wraps. A reply goes through decodeReply, and failureText turns
 * the result into the text that ends a run. Nothing is kept between calls, so the order of the
 * steps is the caller's.
 */
#include "bootloader.h"

namespace veska::bootloader {

std::uint32_t crc32(const char *data, qsizetype length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i) {
        // Without the cast a byte of 0x80 or above could be sign-extended and flip the upper 24
        // bits as well.
        crc ^= static_cast<std::uint8_t>(data[i]);
        for (int bit = 0; bit < 32; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

namespace {

// Shifts rather than a memory copy, so the host's byte order does not matter: 0x08008000 goes out
// as 00 80 00 08.
void appendLe32(QByteArray &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// The length has to fit one byte, so parameters may hold at most 250 bytes. With none the frame is
// 6 bytes long and starts with 5; a full memory write has 4 + 1 + 128 parameter bytes, 139 in all,
// and starts with 138.
QByteArray frame(std::uint8_t command, const QByteArray &parameters)
{
    QByteArray out;
    out.reserve(parameters.size() + 6);
    out.append(static_cast<char>(parameters.size() + 5)); // total length - 1
    out.append(static_cast<char>(command));
    out.append(parameters);
    appendLe32(out, crc32(out));
    return out;
}

QByteArray getVersionFrame()
{
    return frame(kGetVersion);
}

QByteArray eraseFrame()
{
    QByteArray p;
    p.append(static_cast<char>(kFirstSector));
    p.append(static_cast<char>(kSectorCount));
    return frame(kEraseFlash, p);
}

QByteArray resetFrame()
{
    return frame(kReset);
}

QByteArray memoryWriteFrame(std::uint32_t address, const QByteArray &payload)
{
    Q_ASSERT(!payload.isEmpty() && payload.size() <= kMaxChunk);
    QByteArray p;
    p.reserve(payload.size() + 5);
    appendLe32(p, address);
    p.append(static_cast<char>(payload.size()));
    p.append(payload);
    return frame(kMemoryWrite, p);
}

// For 300 bytes the plan is 128 at 0x08008000 (42%), 128 at 0x08008080 (85%) and 44 at 0x08008100
// (100%). The percentage counts the chunk itself, so the last one reports 100.
std::vector<Chunk> chunkPlan(qint64 imageSize)
{
    std::vector<Chunk> plan;
    if (imageSize <= 0)
        return plan;
    plan.reserve(std::size_t((imageSize + kMaxChunk - 1) / kMaxChunk));
    for (qint64 sent = 0; sent < imageSize;) {
        const int n = int(std::min<qint64>(kMaxChunk, imageSize - sent));
        const auto address = std::uint32_t(kApplicationBase + std::uint64_t(sent));
        sent += n;
        // Whole numbers: a division in floating point gives 57 for 58 at some sizes.
        plan.push_back({sent - n, n, address, int(sent * 100 / imageSize)});
    }
    return plan;
}

QString progressText(int percent)
{
    return QStringLiteral("Writing complete: %1%").arg(percent);
}

QString statusText(Step step, int status)
{
    if (step == Step::Erase) {
        switch (status) {
        case 0: return QStringLiteral("Erase Complete. Beginning Memory Write.");
        case 1: return QStringLiteral("Erase Error");
        case 2: return QStringLiteral("Erase Error: Busy");
        case 3: return QStringLiteral("Erase Error: Timeout");
        case 4: return QStringLiteral("Erase Error: Invalid Sector");
        default: return QStringLiteral("Erase Error: Unknown");
        }
    }
    switch (status) {
    case 0: return QString();
    case 1: return QStringLiteral("Write Error");
    case 2: return QStringLiteral("Write Error: Busy");
    case 3: return QStringLiteral("Write Error: Timeout");
    case 4: return QStringLiteral("Write Error: Invalid Sector");
    default: return QStringLiteral("Write Error: Unknown");
    }
}

bool ackHeader(const QByteArray &header)
{
    return header.size() == 2 && std::uint8_t(header[0]) == kAck && header[1] == 1;
}

Reply decodeReply(Step step, const QByteArray &header, const QByteArray &rest)
{
    if (header.isEmpty())
        return {Reply::NoReply};
    if (!ackHeader(header) || rest.size() != 1)
        return {Reply::Malformed};
    const int value = std::uint8_t(rest[0]);
    // The version byte is a value to hand back, not a status, so a nonzero one is no refusal.
    if (step != Step::Version && value != 0)
        return {Reply::Refused, value};
    return {Reply::Accepted, value};
}

QString failureText(Step step, const Reply &reply)
{
    switch (reply.kind) {
    case Reply::Accepted:
        return QString();
    case Reply::Refused:
        return statusText(step, reply.value);
    case Reply::NoReply:
        if (step == Step::Erase)
            return QStringLiteral("Erase Error: No Reply");
        if (step == Step::Write)
            return QStringLiteral("Write Error: No Reply");
        // Silence after the version request has no text of its own and ends as "Read Error".
        break;
    case Reply::Malformed:
        break;
    }
    return QStringLiteral("Read Error");
}

bool imageSizeAccepted(qint64 size, qint64 applicationSize)
{
    return size >= kMinImageSize && size <= applicationSize;
}

} // namespace veska::bootloader
