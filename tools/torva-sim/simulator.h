// The simulator's process: the pseudo-terminal line, the unit and its bootloader
// behind it, and the control channel through which tests switch faults on.
#pragma once
#include "bootloader.h"
#include "netlink.h"
#include "rtuframer.h"
#include "unit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace torva {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    UnitConfig unit;
    std::string link, control, log;
    std::string listen;       // a network address instead of the pty
    std::vector<int> nodes;   // every --node: one unit each on the line
    bool lineTiming = false;
    int powerCycleWindowMs = 10000;  // a real unit answers at factory settings this long
    int powerCycleSilenceMs = 1500;  // and is dead this long before
    int eraseMs = 2000;              // the bootloader's erase of the application sectors
    int newFirmware = -1;            // version after a flash (-1: from the image, else one up)
    // Test-only: the unit's clock runs clockScale times faster than the
    // computer's from the instant clockStartMs (Unix ms; -1: the start).
    double clockScale = 1;
    std::int64_t clockStartMs = -1;
};

// The bootloader's line; bytes at other settings are framing errors to it.
constexpr LineSettings bootloaderLine{1, 115200, 'N', 1};
// A partial bootloader frame is dropped after this much silence.
constexpr auto bootloaderGap = 50ms;

inline bool toInt(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

inline int bitsPerByte(const LineSettings &s)
{
    return (s.parity != 'N' || s.stop == 2) ? 11 : 10;
}

struct PendingAnswer {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    LineSettings settings; // the line settings the request came in at
    long client = -1;      // the network connection it goes back on; -1: the pty
};

// A master's connection in network mode.
struct NetClient {
    long id;
    int fd;
    std::vector<std::uint8_t> input;
};

struct Client {
    int fd;
    std::string input;
};

class Simulator {
public:
    explicit Simulator(Options options) : options_(std::move(options)), unit_(options_.unit)
    {
        clockStartMs_ = options_.clockStartMs >= 0 ? options_.clockStartMs : wallMs();
        boot_.eraseMs = options_.eraseMs;
        // Each further node is a unit of its own, serial numbers counting up.
        for (std::size_t i = 1; i < options_.nodes.size(); ++i) {
            UnitConfig c = options_.unit;
            c.settings.node = options_.nodes[i];
            c.serial = (options_.unit.serial + static_cast<int>(i)) % 65536;
            c.seed = options_.unit.seed + static_cast<std::uint32_t>(i);
            moreUnits_.push_back(std::make_unique<Unit>(c));
        }
    }
    ~Simulator();
    bool open();
    int run();

private:
    enum class Phase { Normal, Off, Bootloader };

    std::int64_t wallMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    }
    // The unit's clock: the computer's, or scaled from the start instant.
    std::int64_t unitMs() const
    {
        const std::int64_t wall = wallMs();
        if (options_.clockScale == 1)
            return wall;
        return clockStartMs_ + std::llround(static_cast<double>(wall - clockStartMs_) * options_.clockScale);
    }
    LineSettings active(Clock::time_point now) const
    {
        if (phase_ == Phase::Bootloader)
            return bootloaderLine;
        return now < factoryUntil_ ? factorySettings : unit_.configured();
    }
    Clock::duration gap(Clock::time_point now) const
    {
        const LineSettings s = active(now);
        // 3.5 characters, but a pseudo-terminal's timing is coarse: never below 10 ms.
        const auto chars = std::chrono::microseconds(3500000LL * bitsPerByte(s) / s.baud);
        return std::max<Clock::duration>(chars, 10ms);
    }
    void readLine(Clock::time_point now);
    void bootloaderBytes(const std::uint8_t *data, std::size_t length, Clock::time_point now);
    void rebootFromBootloader();
    std::string bootCommand(const std::string &cmd, const std::string &arg);
    // The data faults; "" for a command that is none of them.
    std::string dataFault(const std::string &cmd, const std::string &arg);
    void handle(const RtuFramer::Event &event, Clock::time_point now);
    // The answer PDU of one request to `unit`, faults applied; empty: none.
    std::vector<std::uint8_t> respond(Unit &unit, const std::vector<std::uint8_t> &pdu, bool broadcast);
    // Network mode: the listen socket, its masters and the units by node.
    bool openListen();
    void acceptNet();
    bool serveNet(NetClient &client, Clock::time_point now);
    bool sendNet(const PendingAnswer &answer);
    Unit *unitAt(int node, Clock::time_point now);
    void sendDue(Clock::time_point now);
    bool lineMatches(const LineSettings &s) const;
    void powerCycle(Clock::time_point now);
    // The control channel.
    bool openControl();
    void acceptClient();
    bool serveClient(Client &client);
    std::string command(const std::string &line);
    std::string status();
    void log(const char *direction, const std::vector<std::uint8_t> &bytes);

    Options options_;
    Unit unit_;
    Bootloader boot_;
    bool bootGarbage_ = false; // refusal frames to bytes at other line settings
    RtuFramer framer_;
    int master_ = -1, slave_ = -1, listen_ = -1;
    std::string ptsPath_, parityFile_;
    FILE *log_ = nullptr;
    std::vector<Client> clients_;
    std::vector<std::unique_ptr<Unit>> moreUnits_;
    int netListen_ = -1;
    long nextClient_ = 0;
    std::vector<NetClient> netClients_;
    std::deque<PendingAnswer> pending_;
    Clock::time_point lastByte_{};
    Clock::time_point offUntil_{}, factoryUntil_{};
    Phase phase_ = Phase::Normal;
    bool quit_ = false;
    std::int64_t clockStartMs_ = 0;

    // Faults the control channel switches on.
    bool silent_ = false, crcCorrupt_ = false;
    int delayMs_ = 0, exceptionCode_ = 0, exceptionCount_ = -1;

    struct {
        long requests = 0, answers = 0, crcErrors = 0, ignored = 0, mismatched = 0;
    } counters_;
};

} // namespace torva
