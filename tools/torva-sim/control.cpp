// The control channel: a Unix-domain socket, one command a line, one answer line.
#include "simulator.h"

#include <cstring>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace torva {

namespace {

std::string settingsJson(const LineSettings &s)
{
    return "{\"node\":" + std::to_string(s.node) + ",\"baud\":" + std::to_string(s.baud) + ",\"parity\":\""
        + std::string(1, s.parity) + "\",\"stop\":" + std::to_string(s.stop) + "}";
}

} // namespace

// Without a control path there is no channel and the call still succeeds; run() then sees a
// negative listen_ and leaves the socket out of its poll set.
bool Simulator::openControl()
{
    if (options_.control.empty())
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as the array is refused too, since strcpy below also writes the terminating
    // zero.
    if (options_.control.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "torva-sim: control path too long\n");
        return false;
    }
    std::strcpy(addr.sun_path, options_.control.c_str());
    // bind fails on a path that exists, such as the socket file of a run that was killed.
    unlink(options_.control.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listen_, 8) != 0) {
        std::perror("torva-sim: control socket");
        return false;
    }
    return true;
}

// Builds one JSON object by hand. The unit and the bootloader supply bare members, so the commas
// and the outer braces are placed here; the last piece closes both unitClock and the whole object.
std::string Simulator::status()
{
    const auto now = Clock::now();
    unit_.refresh(unitMs());
    // The order of the tests matters: powerCycle sets factoryUntil_ while the unit is still off,
    // so the window may only be reported once the phase is neither Off nor Bootloader.
    const char *phase = phase_ == Phase::Off ? "off"
        : phase_ == Phase::Bootloader        ? "bootloader"
        : now < factoryUntil_                ? "factory-window"
                                             : "normal";
    std::string s = "{\"phase\":\"" + std::string(phase) + "\",\"port\":\"" + ptsPath_ + "\",";
    s += "\"active\":" + settingsJson(active(now)) + ",";
    s += unit_.statusMembers();
    s += "," + boot_.statusMembers();
    s += ",\"counters\":{\"requests\":" + std::to_string(counters_.requests) + ",\"answers\":"
        + std::to_string(counters_.answers) + ",\"crcErrors\":" + std::to_string(counters_.crcErrors)
        + ",\"writes\":" + std::to_string(unit_.counters.writes) + ",\"ignored\":" + std::to_string(counters_.ignored)
        + ",\"mismatched\":" + std::to_string(counters_.mismatched) + "}";
    s += ",\"faults\":{\"silent\":" + std::string(silent_ ? "true" : "false") + ",\"crcCorrupt\":"
        + std::string(crcCorrupt_ ? "true" : "false") + ",\"delay\":" + std::to_string(delayMs_)
        + ",\"exception\":" + std::to_string(exceptionCode_) + ",\"dhiHigh\":"
        + std::to_string(unit_.dataFaults().dhiHighPercent) + ",\"soiling\":"
        + std::to_string(unit_.dataFaults().soilingPercent) + ",\"clock\":"
        + std::to_string(unit_.dataFaults().clockSeconds) + ",\"frozen\":"
        + std::string(unit_.dataFaults().frozen ? "true" : "false") + ",\"lineTiming\":"
        + std::string(options_.lineTiming ? "true" : "false") + "}";
    s += ",\"unitClock\":{\"scale\":" + std::to_string(options_.clockScale) + ",\"startMs\":" + std::to_string(clockStartMs_)
        + ",\"unitMs\":" + std::to_string(unitMs()) + "}}";
    return s;
}

// Splits the line at its first space into command and argument, then tries the commands in turn.
// The returned text has no newline; serveClient adds it. A refusal starts with ERR, a success is
// OK or the status object.
std::string Simulator::command(const std::string &line)
{
    std::string cmd = line, arg;
    if (const auto sp = line.find(' '); sp != std::string::npos) {
        cmd = line.substr(0, sp);
        // Skips a run of spaces before the argument: "delay   50" gives "50". If only spaces
        // follow, the argument is empty.
        arg = line.substr(line.find_first_not_of(' ', sp) == std::string::npos ? line.size() : line.find_first_not_of(' ', sp));
    }
    // Leaves the flag alone unless the word is on or off. The demo and pyr2 commands pass a local
    // flag, so the unit is touched only after the word was accepted.
    auto onOff = [&](bool &flag) -> std::string {
        if (arg == "on")
            flag = true;
        else if (arg == "off")
            flag = false;
        else
            return "ERR expected on or off";
        return "OK";
    };
    std::string error;
    long n = 0;
    if (cmd == "status")
        return status();
    if (cmd == "set") {
        const auto sp = arg.find(' ');
        if (sp == std::string::npos)
            return "ERR usage: set KEY VALUE";
        // The value is all that follows the first space, so it may contain spaces itself.
        return unit_.set(arg.substr(0, sp), arg.substr(sp + 1), error) ? "OK" : "ERR " + error;
    }
    // An empty error text means that toInt failed before setFlags could name a reason.
    if (cmd == "flags")
        return toInt(arg.c_str(), n) && unit_.setFlags(static_cast<int>(n), error) ? "OK" : "ERR " + (error.empty() ? "not a number" : error);
    if (cmd == "mode") {
        static const std::map<std::string, int> names = {{"insufficient sats", 0}, {"rsb", 1}, {"tsb", 2},
                                                         {"calibration", 3}, {"engine off", 4}, {"manual", 5}};
        std::string lower = arg;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Names are compared in lower case, and names with a space work because the argument is
        // the whole rest of the line. Other text must be a number, which setMode then accepts or
        // refuses.
        if (auto it = names.find(lower); it != names.end())
            n = it->second;
        else if (!toInt(arg.c_str(), n))
            return "ERR unknown mode";
        return unit_.setMode(static_cast<int>(n), error) ? "OK" : "ERR " + error;
    }
    if (cmd == "demo") {
        bool on = false;
        std::string r = onOff(on);
        if (r == "OK" && !unit_.setDemo(on, error))
            return "ERR " + error;
        return r;
    }
    if (cmd == "pyr2") {
        bool on = false;
        std::string r = onOff(on);
        if (r == "OK")
            unit_.setPyr2(on);
        return r;
    }
    // An empty string means that dataFault does not know the command, so the search goes on below;
    // anything else is the finished answer.
    if (const std::string r = dataFault(cmd, arg); !r.empty())
        return r;
    if (cmd == "silent")
        return onOff(silent_);
    if (cmd == "crc-corrupt")
        return onOff(crcCorrupt_);
    if (cmd == "delay") {
        if (!toInt(arg.c_str(), n) || n < 0 || n > 60000)
            return "ERR expected milliseconds";
        delayMs_ = static_cast<int>(n);
        return "OK";
    }
    if (cmd == "exception") {
        // A count of -1 means until further notice. With "exception 2 3" respond() answers the
        // next three requests with code 2 and then clears the code itself.
        long count = -1;
        std::string code = arg, rest;
        if (const auto sp = arg.find(' '); sp != std::string::npos) {
            code = arg.substr(0, sp);
            rest = arg.substr(sp + 1);
            if (!toInt(rest.c_str(), count) || count < 1)
                return "ERR expected a count of requests";
        }
        if (code == "off")
            code = "0";
        if (!toInt(code.c_str(), n) || n < 0 || n > 255)
            return "ERR expected an exception code";
        exceptionCode_ = static_cast<int>(n);
        exceptionCount_ = n ? static_cast<int>(count) : -1;
        return "OK";
    }
    if (cmd.rfind("boot-", 0) == 0 || cmd == "save-image")
        return bootCommand(cmd, arg);
    if (cmd == "power-cycle") {
        powerCycle(Clock::now());
        return "OK";
    }
    if (cmd == "quit") {
        // Only sets the flag. run() tests it at the top of its next round, so serveClient still
        // gets to send the OK.
        quit_ = true;
        return "OK";
    }
    return "ERR unknown command";
}

// Takes a copy of the unit's current faults, changes one field and hands the whole set back, so
// the other faults stay as they were. Returns an empty string for a command that is not a data
// fault.
std::string Simulator::dataFault(const std::string &cmd, const std::string &arg)
{
    Unit::DataFaults f = unit_.dataFaults();
    double d = 0;
    long n = 0;
    auto percent = [&](double &field) -> std::string {
        char *end = nullptr;
        d = std::strtod(arg.c_str(), &end);
        // Written as a negated range so that NaN, which strtod accepts, is refused as well.
        if (arg.empty() || *end != '\0' || !(d >= 0 && d <= 1000))
            return "ERR expected a percentage 0 to 1000";
        field = d;
        unit_.setDataFaults(f);
        return "OK";
    };
    if (cmd == "dhi-high")
        return percent(f.dhiHighPercent);
    if (cmd == "soiling") {
        const std::string r = percent(f.soilingPercent);
        if (r == "OK" && d > 100) {
            f.soilingPercent = 0;
            unit_.setDataFaults(f);
            return "ERR expected a percentage 0 to 100";
        }
        return r;
    }
    if (cmd == "clock") {
        if (!toInt(arg.c_str(), n) || n < -86400 || n > 86400)
            return "ERR expected seconds -86400 to 86400";
        f.clockSeconds = static_cast<int>(n);
        unit_.setDataFaults(f);
        return "OK";
    }
    // These two can only be switched on; the clear command below ends them, together with every
    // other data fault, by storing a default set.
    if (cmd == "frozen" || cmd == "spike") {
        if (!arg.empty())
            return "ERR " + cmd + " takes no value";
        (cmd == "frozen" ? f.frozen : f.spikeArmed) = true;
        unit_.setDataFaults(f);
        return "OK";
    }
    if (cmd == "clear") {
        unit_.setDataFaults({});
        return "OK";
    }
    return {};
}

// Sets the faults of the bootloader, most of them directly in the public fields of boot_, and
// saves the flashed image. Values take effect from the next bytes the bootloader handles.
std::string Simulator::bootCommand(const std::string &cmd, const std::string &arg)
{
    long n = 0;
    if (cmd == "boot-garbage") {
        if (arg != "on" && arg != "off")
            return "ERR expected on or off";
        bootGarbage_ = arg == "on";
        return "OK";
    }
    if (cmd == "boot-silent") {
        if (arg != "on" && arg != "off")
            return "ERR expected on or off";
        boot_.silent = arg == "on";
        return "OK";
    }
    if (cmd == "boot-bad-ack") {
        if (arg != "on" && arg != "off")
            return "ERR expected on or off";
        boot_.badAck = arg == "on";
        return "OK";
    }
    if (cmd == "boot-erase-ms") {
        if (!toInt(arg.c_str(), n) || n < 0 || n > 60000)
            return "ERR expected milliseconds";
        boot_.eraseMs = static_cast<int>(n);
        return "OK";
    }
    if (cmd == "boot-status") {
        // boot-status erase|write CODE [COUNT]
        const auto sp = arg.find(' ');
        if (sp == std::string::npos)
            return "ERR usage: boot-status erase|write CODE [COUNT]";
        const std::string which = arg.substr(0, sp);
        // For "boot-status write 5 2" this leaves which = write, code = 5 and count = 2. Without a
        // third word the count stays empty and c stays -1, which means all writes.
        std::string code = arg.substr(sp + 1), count;
        if (const auto sp2 = code.find(' '); sp2 != std::string::npos) {
            count = code.substr(sp2 + 1);
            code = code.substr(0, sp2);
        }
        if (!toInt(code.c_str(), n) || n < 0 || n > 255)
            return "ERR expected a status code";
        long c = -1;
        if (!count.empty() && (!toInt(count.c_str(), c) || c < 1))
            return "ERR expected a count of writes";
        if (which == "erase") {
            if (!count.empty())
                return "ERR the erase status has no count";
            boot_.eraseStatus = static_cast<int>(n);
        } else if (which == "write") {
            boot_.writeStatus = static_cast<int>(n);
            // Code 0 ends the fault, so a count given with it is dropped.
            boot_.writeStatusCount = n ? static_cast<int>(c) : -1;
        } else {
            return "ERR expected erase or write";
        }
        return "OK";
    }
    if (cmd == "save-image") {
        if (arg.empty())
            return "ERR usage: save-image PATH";
        FILE *f = std::fopen(arg.c_str(), "wb");
        if (!f)
            return std::string("ERR ") + std::strerror(errno);
        const std::vector<std::uint8_t> image = boot_.image();
        const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // fclose comes first in the test so that the file is closed even after a short write. It
        // also flushes the buffer, so a full disk may show up only here.
        return std::fclose(f) == 0 && ok ? "OK" : "ERR write failed";
    }
    return "ERR unknown command";
}

void Simulator::acceptClient()
{
    // Non-blocking, so that a read without data returns to the loop in run(). A failed accept is
    // ignored, as the client may be gone already.
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
        clients_.push_back({fd, {}});
}

// Reads once, then answers every complete line; a partial line waits in client.input for the next
// call. Returning false tells run() to close the descriptor and remove the client.
bool Simulator::serveClient(Client &client)
{
    char buf[1024];
    const ssize_t n = read(client.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0)
        client.input.append(buf, static_cast<std::size_t>(n));
    // Complete lines are taken out on each call and one read adds at most 1024 bytes, so only a
    // line that goes on without a newline can reach this limit.
    if (client.input.size() > 65536)
        return false;
    std::size_t eol;
    while ((eol = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, eol);
        client.input.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string answer = command(line) + "\n";
        std::size_t off = 0;
        while (off < answer.size()) {
            const ssize_t w = write(client.fd, answer.data() + off, answer.size() - off);
            // The client's receive side is full: wait up to a second for room, then try again with
            // the rest of the answer. Nothing else in run() is served meanwhile.
            if (w < 0 && errno == EAGAIN) {
                pollfd p{client.fd, POLLOUT, 0};
                poll(&p, 1, 1000);
                continue;
            }
            if (w <= 0)
                return false;
            off += static_cast<std::size_t>(w);
        }
    }
    return true;
}

} // namespace torva
