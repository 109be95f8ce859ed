#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva {

// The unit's serial bootloader (115200 8N1), from the unit's side: frames of
// a length byte (total - 1), a command, its parameters and a CRC-32 over the
// 32-bit words that each hold one byte, as the unit's CRC peripheral sees
// them. Flash model: sectors 2 to 7 (0x08008000 up to 0x08080000) hold the
// application; sectors 0 and 1 the bootloader itself.
class Bootloader {
public:
    static constexpr std::uint32_t appBase = 0x08008000;
    static constexpr std::uint32_t appEnd = 0x08080000;
    static constexpr std::uint8_t version = 0x31;

    struct Answer {
        int delayMs;                 // after the request
        std::vector<std::uint8_t> bytes;
    };

    Bootloader();

    // Adds bytes received at 115200 8N1; answers of complete frames go to out.
    void feed(const std::uint8_t *data, std::size_t length, std::vector<Answer> &out);
    // The line was silent long enough: a partial frame is dropped as noise.
    void silence();
    bool buffering() const { return !buffer_.empty(); }

    // A reset frame arrived since the last call (the unit then reboots).
    bool takeReset();
    // A complete application is in flash (none after an erase until data came
    // and the unit was reset).
    bool applicationValid() const { return appValid_; }
    // The firmware version the flashed image names ("TORVA-FW=<n>"), or -1.
    int imageFirmwareVersion() const;
    // The written part of the application area: from its start up to the
    // highest byte a memory write reached.
    std::vector<std::uint8_t> image() const;

    // Faults of the control channel.
    int eraseStatus = 0;             // answered to the next erase
    int writeStatus = 0, writeStatusCount = -1; // the next COUNT writes (-1: all)
    bool silent = false;
    bool badAck = false;             // acknowledgements start with 0x5A, not 0xA5
    int eraseMs = 2000;              // the erase's time between acknowledgement and status

    // JSON members (no braces).
    std::string statusMembers() const;

private:
    void handle(const std::vector<std::uint8_t> &frame, std::vector<Answer> &out);
    static std::uint32_t crc(const std::uint8_t *data, std::size_t length);

    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> flash_;  // the application area
    std::size_t highest_ = 0;          // bytes from appBase up to the highest written
    bool appValid_ = true;
    bool written_ = false;
    bool reset_ = false;
    long frames_ = 0, badCrc_ = 0, erases_ = 0, writes_ = 0, refused_ = 0, resets_ = 0, noise_ = 0;
};

} // namespace torva
