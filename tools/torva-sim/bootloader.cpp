/*
 * Simulates the device side of a bootloader's serial protocol on a flash image held in memory.
 * feed() gathers incoming bytes into length-prefixed frames and passes each to handle(), which
 * checks the CRC, runs the command and queues answers with their delays. Erasing, writing and
 * resetting share the flash, the highest written offset and the flags for a valid application, so
 * a download must erase, then write, then reset. Public settings such as silent, badAck and
 * writeStatus make it misbehave on request.
 */
#include "bootloader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace torva {

namespace {

constexpr std::uint8_t ackByte = 0xA5;
enum Status : std::uint8_t { Ok = 0, Failed = 1, InvalidSector = 4 };

// Sector start addresses of the unit's flash (sectors 0 to 7).
constexpr std::array<std::uint32_t, 9> sectorStart = {0x08000000, 0x08004000, 0x08008000, 0x0800C000,
                                                      0x08010000, 0x08020000, 0x08040000, 0x08060000,
                                                      0x08080000};

// CRC-32/MPEG-2, table driven, MSB first.
const std::array<std::uint32_t, 256> &table()
{
    static const std::array<std::uint32_t, 256> t = [] {
        std::array<std::uint32_t, 256> out{};
        // Each entry is the remainder of one byte placed in the top eight bits. Entry 1 reaches
        // the top bit after seven shifts, and the eighth turns it into 0x04C11DB7.
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            out[i] = r;
        }
        return out;
    }();
    return t;
}

std::vector<std::uint8_t> ack(std::uint8_t status)
{
    return {ackByte, 1, status};
}

} // namespace

Bootloader::Bootloader() : flash_(appEnd - appBase, 0xFF) {}

// Starts from all ones with no final inversion, so a length of 0 returns 0xFFFFFFFF.
std::uint32_t Bootloader::crc(const std::uint8_t *data, std::size_t length)
{
    // The peripheral takes 32-bit words; the bootloader feeds it one byte per
    // word, so each byte goes in as 00 00 00 b.
    std::uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t word[4] = {0, 0, 0, data[i]};
        for (std::uint8_t b : word)
            r = (r << 8) ^ table()[((r >> 24) ^ b) & 0xFF];
    }
    return r;
}

// The first byte is the frame length minus one, so 5 announces the shortest frame of 6 bytes. A
// smaller value is dropped singly and the next byte tried as a start. An incomplete frame waits in
// the buffer for more data or for silence().
void Bootloader::feed(const std::uint8_t *data, std::size_t length, std::vector<Answer> &out)
{
    buffer_.insert(buffer_.end(), data, data + length);
    while (!buffer_.empty()) {
        const std::size_t total = std::size_t(buffer_[0]) + 1;
        if (total < 6) { // no command is shorter: noise
            ++noise_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < total)
            return;
        std::vector<std::uint8_t> frame(buffer_.begin(), buffer_.begin() + long(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(total));
        handle(frame, out);
    }
}

// Drops an unfinished frame, so that the next byte starts a new one. The remainder counts as one
// piece of noise, whatever its length.
void Bootloader::silence()
{
    if (!buffer_.empty())
        ++noise_;
    buffer_.clear();
}

// Reading clears the flag, so each reset is reported once.
bool Bootloader::takeReset()
{
    const bool r = reset_;
    reset_ = false;
    return r;
}

void Bootloader::handle(const std::vector<std::uint8_t> &frame, std::vector<Answer> &out)
{
    ++frames_;
    const std::size_t n = frame.size();
    std::uint32_t sent = 0;
    // The CRC is in the last four bytes, lowest byte first, and covers everything before them, the
    // length byte included. feed() guarantees at least 6 bytes.
    for (int i = 0; i < 4; ++i)
        sent |= std::uint32_t(frame[n - 4 + std::size_t(i)]) << (8 * i);
    auto answer = [&](std::vector<std::uint8_t> bytes, int delayMs = 0) {
        // The lone status byte that ends an erase is too short to be altered here. With silent
        // set, commands still take effect and only the answers are withheld.
        if (badAck && bytes.size() >= 2 && bytes[0] == ackByte)
            bytes[0] = 0x5A;
        if (!silent)
            out.push_back({delayMs, std::move(bytes)});
    };
    if (crc(frame.data(), n - 4) != sent) {
        ++badCrc_;
        answer(ack(Failed));
        return;
    }
    const std::uint8_t command = frame[1];
    if (command == 0x51 && n == 6) {
        answer({ackByte, 1, version});
    } else if (command == 0x56 && n == 8) {
        ++erases_;
        const int first = frame[2], count = frame[3];
        std::uint8_t status = Ok;
        // Sectors 0 and 1 are refused. First 2 with count 6 reaches 8, whose table entry is the
        // end of flash.
        if (first < 2 || count < 1 || first + count > 8)
            status = InvalidSector;
        else if (eraseStatus)
            status = static_cast<std::uint8_t>(eraseStatus);
        if (status == Ok) {
            const std::uint32_t from = sectorStart[std::size_t(first)], to = sectorStart[std::size_t(first + count)];
            // The bytes are cleared at once; only the status answer is delayed.
            std::fill(flash_.begin() + long(from - appBase), flash_.begin() + long(to - appBase), 0xFF);
            appValid_ = false;
            written_ = false;
            highest_ = 0;
        }
        // The acknowledgement at once, the status when the sectors are erased.
        answer({ackByte, 1});
        answer({status}, status == Ok ? eraseMs : 0);
    } else if (command == 0x57 && n >= 12 && n == std::size_t(frame[6]) + 11) {
        // The 11 extra bytes are length, command, four address bytes, data length and CRC, so 128
        // data bytes make a frame of 139.
        ++writes_;
        std::uint32_t address = 0;
        for (int i = 0; i < 4; ++i)
            address |= std::uint32_t(frame[2 + std::size_t(i)]) << (8 * i);
        const std::size_t length = frame[6];
        std::uint8_t status = Ok;
        if (length > 128)
            status = Failed;
        else if (address < appBase || std::uint64_t(address) + length > appEnd)
            status = InvalidSector;
        else if (writeStatus && writeStatusCount != 0) {
            // A positive count refuses that many writes and then clears the status; a negative one
            // refuses them until changed.
            status = static_cast<std::uint8_t>(writeStatus);
            if (writeStatusCount > 0 && --writeStatusCount == 0)
                writeStatus = 0;
        } else {
            // Flash bits only go from 1 to 0: a write over unerased bytes fails.
            const std::size_t at = address - appBase;
            // The whole range is checked before copying, so a refused write changes nothing.
            for (std::size_t i = 0; i < length && status == Ok; ++i)
                if (flash_[at + i] != 0xFF)
                    status = Failed;
            if (status == Ok) {
                std::memcpy(flash_.data() + at, frame.data() + 7, length);
                highest_ = std::max(highest_, at + length);
                written_ = true;
            }
        }
        if (status != Ok)
            ++refused_;
        answer(ack(status));
    } else if (command == 0x5D && n == 6) {
        ++resets_;
        // A reset gets no answer, and the application becomes valid only if something was written
        // since the last erase.
        if (written_)
            appValid_ = true;
        reset_ = true;
    } else {
        ++refused_;
        answer(ack(Failed));
    }
}

// Reads up to five digits after the first tag in the written part: "TORVA-FW=1203" gives 1203. No
// tag, no digit or a value above 65535 gives -1.
int Bootloader::imageFirmwareVersion() const
{
    static const char tag[] = "TORVA-FW=";
    const auto end = flash_.begin() + long(highest_);
    const auto it = std::search(flash_.begin(), end, tag, tag + sizeof tag - 1);
    if (it == end)
        return -1;
    int v = 0, digits = 0;
    for (auto p = it + long(sizeof tag - 1); p != end && *p >= '0' && *p <= '9' && digits < 5; ++p, ++digits)
        v = v * 10 + (*p - '0');
    return digits && v <= 65535 ? v : -1;
}

// Runs from the start of the application area to the highest written byte; gaps between writes
// read as 0xFF.
std::vector<std::uint8_t> Bootloader::image() const
{
    return {flash_.begin(), flash_.begin() + long(highest_)};
}

// Returns a JSON member without outer braces, for the caller to place inside an object.
std::string Bootloader::statusMembers() const
{
    auto n = [](long v) { return std::to_string(v); };
    return "\"bootloader\":{\"application\":" + std::string(appValid_ ? "true" : "false") + ",\"imageBytes\":"
        + std::to_string(highest_) + ",\"frames\":" + n(frames_) + ",\"badCrc\":" + n(badCrc_) + ",\"erases\":"
        + n(erases_) + ",\"writes\":" + n(writes_) + ",\"refused\":" + n(refused_) + ",\"resets\":" + n(resets_)
        + ",\"noise\":" + n(noise_) + ",\"silent\":" + (silent ? "true" : "false") + ",\"eraseStatus\":"
        + n(eraseStatus) + ",\"writeStatus\":" + n(writeStatus) + ",\"eraseMs\":" + n(eraseMs) + "}";
}

} // namespace torva
