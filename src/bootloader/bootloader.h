#pragma once

#include "core/installation.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace veska::bootloader {

// The unit's serial bootloader: its frames, replies and flash layout. Pure
// functions; the worker only moves the bytes.

inline constexpr std::uint8_t kGetVersion = 0x51;
inline constexpr std::uint8_t kEraseFlash = 0x56;
inline constexpr std::uint8_t kMemoryWrite = 0x57;
inline constexpr std::uint8_t kReset = 0x5D;
inline constexpr std::uint8_t kAck = 0xA5;

// The application area: the erase names sectors 2 to 7, 0x08008000 up to
// 0x08080000 on the unit's flash layout.
inline constexpr std::uint8_t kFirstSector = 2;
inline constexpr std::uint8_t kSectorCount = 6;
inline constexpr std::uint32_t kApplicationBase = 0x08008000;
inline constexpr qint64 kDefaultApplicationSize = kFirmwareApplicationArea;
inline constexpr int kMaxChunk = 128;

// Register 0xFFFFFFFF, polynomial 0x04C11DB7, each byte XORed into the low
// eight bits and shifted 32 times; no reflection, no final XOR (what the
// unit's hardware CRC unit computes over 32-bit words holding one byte each).
std::uint32_t crc32(const char *data, qsizetype length);
inline std::uint32_t crc32(const QByteArray &data) { return crc32(data.constData(), data.size()); }

// Length byte (total length - 1), command, parameters, CRC-32 low byte first.
QByteArray frame(std::uint8_t command, const QByteArray &parameters = {});
QByteArray getVersionFrame();
QByteArray eraseFrame();
QByteArray resetFrame();
// Payload of 1 to 128 bytes at `address`.
QByteArray memoryWriteFrame(std::uint32_t address, const QByteArray &payload);

// One memory write of the image: where its bytes lie in the file and in flash,
// and the progress it reports once sent.
struct Chunk {
    qint64 offset;
    int length;
    std::uint32_t address;
    int percent; // sent * 100 / size, whole numbers
    bool operator==(const Chunk &) const = default;
};
std::vector<Chunk> chunkPlan(qint64 imageSize);

// "Writing complete: 42%"
QString progressText(int percent);

enum class Step { Version, Erase, Write };
// The status table of erase and memory write: 0 success ("Erase Complete.
// Beginning Memory Write." for the erase, no text for a write), 1 to 4 and any
// other code their errors.
QString statusText(Step step, int status);

// An acknowledgement as read from the line: the two header bytes, then the
// bytes the count announced (as many as arrived).
struct Reply {
    enum Kind {
        Accepted,   // 0xA5, count 1, status 0 (or the version byte)
        Refused,    // 0xA5, count 1, a status other than 0
        NoReply,    // nothing at all
        Malformed,  // a first byte other than 0xA5, a wrong count, bytes missing
    } kind;
    int value = 0;  // the status, or the bootloader version
};
// The two header bytes of an acknowledgement: 0xA5 and a count of 1. Only
// after such a header are the bytes it announces read.
bool ackHeader(const QByteArray &header);
// Strict: the version needs 0xA5, count 1 and its byte; erase and memory
// writes need 0xA5, count 1 and a status byte.
Reply decodeReply(Step step, const QByteArray &header, const QByteArray &rest);
// What a reply that is not Accepted stops the run with: the status text for a
// refusal, "Erase Error: No Reply" / "Write Error: No Reply" for silence after
// an erase or a write, "Read Error" for everything else. Empty when accepted.
QString failureText(Step step, const Reply &reply);

// The smallest image taken: the 16 words of a Cortex-M core's own exception
// vectors (initial stack pointer, reset, 14 system handlers) that every
// application for the unit's processor begins with. Anything shorter is not
// firmware, and flashing it would leave the unit erased.
inline constexpr qint64 kMinImageSize = 16 * 4;

// The image check before any traffic: a size from kMinImageSize up to the
// application area.
bool imageSizeAccepted(qint64 size, qint64 applicationSize);

} // namespace veska::bootloader
