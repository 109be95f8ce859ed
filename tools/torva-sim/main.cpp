// torva-sim: a TORVA control unit on a pseudo-terminal (Modbus RTU slave).
#include "crc16.h"
#include "simulator.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace torva;

namespace {

// Turns a signal into something ppoll can wait for: the handler writes to [1] and run() polls [0].
int signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, and write is one of them. The byte's value
// is irrelevant, as run() ends as soon as the pipe is readable. The pipe is non-blocking, so a
// full one cannot stall the handler.
void onSignal(int)
{
    const char c = 'x';
    [[maybe_unused]] auto r = write(signalPipe[1], &c, 1);
}

void usage()
{
    std::fputs(
        "usage: torva-sim [--model A|B] [--serial N] [--firmware N] [--node N] [--baud N]\n"
        "                 [--parity N|E|O] [--stop 1|2] [--link PATH | --listen tcp://HOST:PORT |\n"
        "                 --listen rtu+tcp://HOST:PORT] [--control PATH] [--log PATH]\n"
        "                 [--line-timing] [--seed N] [--latitude DEG] [--longitude DEG]\n"
        "                 [--power-cycle-window MS] [--power-cycle-silence MS]\n"
        "                 [--erase-ms MS] [--new-firmware N]\n"
        "                 [--clock-scale F] [--clock-start UNIX_MS]\n",
        stderr);
}

bool toDouble(const char *text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    // Refuses empty text and trailing characters. NaN passes here but fails the range comparisons
    // in parseOptions.
    return end != text && *end == '\0';
}

bool toInt64(const char *text, long long &out)
{
    char *end = nullptr;
    // strtoll reports overflow through errno and never clears it, so an old value would look like
    // a failure.
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// B0 stands for a rate that is not in the list; parseOptions uses that to refuse it, so open() can
// rely on a real speed.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// Returns nothing when the program should not start, be it a bad option or a request for help;
// main then prints the usage and exits with 2. Values are stored before ok is tested, which has no
// effect on a failure because the options are then discarded.
std::optional<Options> parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--line-timing") {
            o.lineTiming = true;
            continue;
        }
        if (arg == "-h" || arg == "--help")
            return std::nullopt;
        // All options from here on take a value. This comes before the names are compared, so an
        // unknown option at the very end is reported as lacking its value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "torva-sim: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        const char *value = argv[++i];
        long n = 0;
        double d = 0;
        bool ok = true;
        if (arg == "--model") {
            ok = !std::strcmp(value, "A") || !std::strcmp(value, "B");
            o.unit.model = !std::strcmp(value, "B") ? Model::B : Model::A;
        } else if (arg == "--serial") {
            ok = toInt(value, n) && n >= 0 && n <= 65535;
            o.unit.serial = static_cast<int>(n);
        } else if (arg == "--firmware") {
            ok = toInt(value, n) && n >= 0 && n <= 65535;
            o.unit.firmware = static_cast<int>(n);
        } else if (arg == "--node") {
            ok = toInt(value, n) && n >= 1 && n <= 247;
            // The first --node is also the unit's own address; the list keeps all of them. With
            // "--node 3 --node 5" settings.node is 3 and nodes is {3, 5}.
            if (o.nodes.empty())
                o.unit.settings.node = static_cast<int>(n);
            o.nodes.push_back(static_cast<int>(n));
        } else if (arg == "--baud") {
            ok = toInt(value, n) && speedOf(static_cast<int>(n)) != B0;
            o.unit.settings.baud = static_cast<int>(n);
        } else if (arg == "--parity") {
            // The length test is needed because strchr also finds the terminating zero, which
            // would let an empty value through.
            ok = std::strlen(value) == 1 && std::strchr("NEO", value[0]);
            o.unit.settings.parity = value[0];
        } else if (arg == "--stop") {
            ok = toInt(value, n) && (n == 1 || n == 2);
            o.unit.settings.stop = static_cast<int>(n);
        } else if (arg == "--seed") {
            ok = toInt(value, n) && n >= 0 && n <= 0xFFFFFFFFL;
            o.unit.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--latitude") {
            ok = toDouble(value, d) && d >= -90 && d <= 90;
            o.unit.latitude = d;
        } else if (arg == "--longitude") {
            ok = toDouble(value, d) && d >= -180 && d <= 180;
            o.unit.longitude = d;
        } else if (arg == "--listen") {
            ok = parseListenAddress(value).has_value();
            o.listen = value;
        } else if (arg == "--link") {
            o.link = value;
        } else if (arg == "--control") {
            o.control = value;
        } else if (arg == "--log") {
            o.log = value;
        } else if (arg == "--power-cycle-window") {
            ok = toInt(value, n) && n >= 0;
            o.powerCycleWindowMs = static_cast<int>(n);
        } else if (arg == "--erase-ms") {
            ok = toInt(value, n) && n >= 0 && n <= 60000;
            o.eraseMs = static_cast<int>(n);
        } else if (arg == "--new-firmware") {
            ok = toInt(value, n) && n >= 0 && n <= 65535;
            o.newFirmware = static_cast<int>(n);
        } else if (arg == "--clock-scale") {
            ok = toDouble(value, d) && d >= 0.001 && d <= 1000;
            o.clockScale = d;
        } else if (arg == "--clock-start") {
            long long ms = 0;
            ok = toInt64(value, ms) && ms >= 0;
            o.clockStartMs = ms;
        } else if (arg == "--power-cycle-silence") {
            ok = toInt(value, n) && n >= 0;
            o.powerCycleSilenceMs = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "torva-sim: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "torva-sim: bad value for %s: %s\n", arg.c_str(), value);
            return std::nullopt;
        }
    }
    // In network mode open() creates no pseudo-terminal, so there would be nothing for a link to
    // point to.
    if (!o.link.empty() && !o.listen.empty()) {
        std::fprintf(stderr, "torva-sim: --link and --listen exclude each other\n");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < o.nodes.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (o.nodes[i] == o.nodes[j]) {
                std::fprintf(stderr, "torva-sim: node %d given twice\n", o.nodes[i]);
                return std::nullopt;
            }
    return o;
}

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    std::string s;
    // Room for a space, two digits and the terminating zero.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}
} // namespace

namespace torva {

// Also runs after an open() that failed half way, hence the tests on descriptors and names. The
// files made for the run (control socket, link, parity note) are removed along with it.
Simulator::~Simulator()
{
    for (const Client &c : clients_)
        close(c.fd);
    for (const NetClient &c : netClients_)
        close(c.fd);
    if (netListen_ >= 0)
        close(netListen_);
    if (listen_ >= 0) {
        close(listen_);
        unlink(options_.control.c_str());
    }
    if (!options_.link.empty())
        unlink(options_.link.c_str());
    if (!parityFile_.empty())
        unlink(parityFile_.c_str());
    if (log_)
        std::fclose(log_);
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

// Network mode goes its own way through openListen and none of the steps below apply to it.
// Otherwise this sets up the pseudo-terminal, log, control channel and link, and prints the path
// last.
bool Simulator::open()
{
    if (!options_.listen.empty())
        return openListen();
    // Non-blocking, so that the loop in readLine ends when no bytes are left and a write to a line
    // nobody drains comes back short. O_NOCTTY keeps the terminal from becoming the controlling
    // one.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        std::perror("torva-sim: pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        std::perror("torva-sim: ptsname");
        return false;
    }
    ptsPath_ = name;
    // Held for the whole run, so a master closing its port never hangs up the line;
    // also where the line settings of the master are read back.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        std::perror("torva-sim: slave side");
        return false;
    }
    termios t{};
    tcgetattr(slave_, &t);
    // Without raw mode the terminal would echo bytes and translate line ends, which would corrupt
    // binary frames.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (options_.unit.settings.stop == 2)
        t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speedOf(options_.unit.settings.baud));
    cfsetospeed(&t, speedOf(options_.unit.settings.baud));
    tcsetattr(slave_, TCSANOW, &t);

    // The parity shim's file of this pty number may be left from an earlier run
    // (numbers are reused); it is also written by our own tcsetattr just above.
    if (const char *dir = std::getenv("PTYPARITY_DIR"); dir && *dir) {
        // For /dev/pts/7 the file is named 7 inside that directory.
        const char *base = std::strrchr(name, '/');
        parityFile_ = std::string(dir) + "/" + (base ? base + 1 : name);
        unlink(parityFile_.c_str());
    }

    if (!options_.log.empty()) {
        log_ = std::fopen(options_.log.c_str(), "a");
        if (!log_) {
            std::perror("torva-sim: log");
            return false;
        }
    }
    if (!openControl())
        return false;
    if (!options_.link.empty()) {
        struct stat st{};
        // Only a symbolic link is replaced, even a dangling one, which lstat sees and stat would
        // not. A regular file at that path stays, and symlink then fails.
        if (lstat(options_.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options_.link.c_str());
        if (symlink(name, options_.link.c_str()) != 0) {
            std::perror("torva-sim: link");
            return false;
        }
    }
    std::printf("%s\n", options_.link.empty() ? name : options_.link.c_str());
    // Into a pipe stdout is fully buffered, so without the flush a program waiting for the path
    // would not get it. By now the control socket, if asked for, is listening.
    std::fflush(stdout);
    return true;
}

void Simulator::log(const char *direction, const std::vector<std::uint8_t> &bytes)
{
    if (!log_)
        return;
    std::fprintf(log_, "%s %s\n", direction, hex(bytes).c_str());
    // Flushed line by line so that the log can be followed while the simulator runs.
    std::fflush(log_);
}

// Reads back through slave_ what the master has set on its port and compares speed, stop bits,
// data bits and parity with s. A mismatch stands for a line on which the two sides could not
// understand each other.
bool Simulator::lineMatches(const LineSettings &s) const
{
    termios t{};
    if (tcgetattr(slave_, &t) != 0)
        return false;
    if (cfgetospeed(&t) != speedOf(s.baud) || cfgetispeed(&t) != speedOf(s.baud))
        return false;
    if (((t.c_cflag & CSTOPB) != 0) != (s.stop == 2) || (t.c_cflag & CSIZE) != CS8)
        return false;
    // The pty itself carries no parity: the shim noted what the master asked for.
    if (!parityFile_.empty()) {
        if (FILE *f = std::fopen(parityFile_.c_str(), "r")) {
            const int c = std::fgetc(f);
            std::fclose(f);
            // A missing or empty file says nothing about the parity, so it counts as a match.
            if (c != EOF && c != s.parity)
                return false;
        }
    }
    return true;
}

// Empties the master side and hands the bytes to whoever listens in the current phase. Modbus
// events are collected and handled after the loop, so a request that starts the bootloader changes
// the phase only once all waiting bytes were read.
void Simulator::readLine(Clock::time_point now)
{
    std::uint8_t buf[4096];
    std::vector<RtuFramer::Event> events;
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        if (phase_ == Phase::Off)
            continue; // a unit without power hears nothing
        if (phase_ == Phase::Bootloader) {
            bootloaderBytes(buf, static_cast<std::size_t>(n), now);
            continue;
        }
        // The pause must be reported before the new bytes are fed; otherwise they would be joined
        // to the frame that the pause has ended.
        if (now - lastByte_ >= gap(now))
            framer_.silence(events);
        lastByte_ = now;
        framer_.feed(buf, static_cast<std::size_t>(n), events);
    }
    for (const auto &e : events)
        handle(e, now);
}

// Feeds the bootloader and queues its answers, each with its own due time. Bytes sent at the wrong
// line settings never reach it; they are logged as BAD and, with bootGarbage_ set, refused one by
// one.
void Simulator::bootloaderBytes(const std::uint8_t *data, std::size_t length, Clock::time_point now)
{
    // At other line settings the bytes are framing errors to the bootloader.
    if (!lineMatches(bootloaderLine)) {
        log("BAD", std::vector<std::uint8_t>(data, data + length));
        if (bootGarbage_) {
            // Each byte is a bad frame to it, refused at once, whatever the line.
            std::vector<std::uint8_t> refusals;
            for (std::size_t i = 0; i < length; ++i)
                refusals.insert(refusals.end(), {0xA5, 0x01, 0x01});
            log("TX", refusals);
            if (write(master_, refusals.data(), refusals.size()) != static_cast<ssize_t>(refusals.size()))
                log("LOST", refusals);
        }
        return;
    }
    // A pause within a frame drops the part received so far, so the new bytes start a fresh frame.
    if (boot_.buffering() && now - lastByte_ >= bootloaderGap)
        boot_.silence();
    lastByte_ = now;
    log("RX", std::vector<std::uint8_t>(data, data + length));
    std::vector<Bootloader::Answer> answers;
    boot_.feed(data, length, answers);
    for (auto &a : answers) {
        Clock::time_point due = now + std::chrono::milliseconds(a.delayMs + delayMs_);
        if (options_.lineTiming) {
            // Time on the wire for this read and the answer together. For example, 1000 bits at
            // 115200 baud add 8680 microseconds.
            const long long bits = static_cast<long long>(length + a.bytes.size()) * bitsPerByte(bootloaderLine);
            due += std::chrono::microseconds(bits * 1000000LL / bootloaderLine.baud);
        }
        // sendDue looks only at the front of the queue, so a later entry must not be due before an
        // earlier one.
        if (!pending_.empty())
            due = std::max(due, pending_.back().due); // answers leave in order
        pending_.push_back({due, std::move(a.bytes), bootloaderLine});
    }
    // Comes after the answers are queued, and the reboot leaves pending_ alone, so the reply to
    // the reset frame can still go out.
    if (boot_.takeReset())
        rebootFromBootloader();
}

// Starts the application that was flashed. The version comes from --new-firmware, else from the
// text in the image, else it is one above the unit's word 0; 0 is a valid version, so negative
// means not known. factoryUntil_ is left alone, so this reboot opens no factory window.
void Simulator::rebootFromBootloader()
{
    if (!boot_.applicationValid())
        return; // nothing to start: the bootloader keeps the line
    int version = options_.newFirmware;
    if (version < 0)
        version = boot_.imageFirmwareVersion();
    if (version < 0)
        version = unit_.word(0) + 1;
    unit_.powerUp(unitMs());
    unit_.setFirmwareVersion(version);
    framer_.reset();
    phase_ = Phase::Normal;
}

// Takes one event from the framer, runs the request and queues the answer. Noise and frames for
// other nodes are counted and get no answer.
void Simulator::handle(const RtuFramer::Event &event, Clock::time_point now)
{
    if (event.kind == RtuFramer::Event::Noise) {
        ++counters_.crcErrors;
        log("BAD", event.bytes);
        return;
    }
    log("RX", event.bytes);
    // Taken before the request runs: the answer is timed by these settings and later checked
    // against them, even if the request itself changes them.
    const LineSettings line = active(now);
    const std::uint8_t node = event.bytes[0];
    if (node != line.node && node != 0) {
        ++counters_.ignored;
        return;
    }
    ++counters_.requests;
    const bool broadcast = node == 0;
    // The unit sees the bare request: the address in front and the two CRC bytes at the end are
    // cut off.
    const std::vector<std::uint8_t> pdu =
        respond(unit_, std::vector<std::uint8_t>(event.bytes.begin() + 1, event.bytes.end() - 2), broadcast);
    // The request has been carried out by now, so with silent_ set a write still takes effect and
    // only its answer is withheld.
    if (pdu.empty() || silent_)
        return;
    std::vector<std::uint8_t> answer{node};
    answer.insert(answer.end(), pdu.begin(), pdu.end());
    std::uint16_t crc = crc16(answer.data(), answer.size());
    if (crcCorrupt_)
        crc ^= 0xFFFF;
    answer.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(crc >> 8));
    Clock::time_point due = now + std::chrono::milliseconds(delayMs_);
    if (options_.lineTiming) {
        // An 8-byte request and a 9-byte answer at 10 bits a byte make 170 bits, which is 17708
        // microseconds at 9600 baud.
        const long long bits = static_cast<long long>(event.bytes.size() + answer.size()) * bitsPerByte(line);
        due += std::chrono::microseconds(bits * 1000000LL / line.baud);
    }
    pending_.push_back({due, std::move(answer), line});
}

// Either answers with the exception set over the control channel or lets the unit process the
// request. In the first case the unit never sees the request, so nothing is written.
std::vector<std::uint8_t> Simulator::respond(Unit &unit, const std::vector<std::uint8_t> &request, bool broadcast)
{
    if (exceptionCode_ && !broadcast && exceptionCount_ != 0) {
        // The high bit marks an exception: function 0x03 is answered as 0x83.
        std::vector<std::uint8_t> pdu{static_cast<std::uint8_t>(request[0] | 0x80),
                                      static_cast<std::uint8_t>(exceptionCode_)};
        // A count of -1 never gets here and so lasts. A count of 2 drops to 1, then to 0, and the
        // second exception clears the code.
        if (exceptionCount_ > 0 && --exceptionCount_ == 0)
            exceptionCode_ = 0;
        return pdu;
    }
    std::vector<std::uint8_t> pdu = unit.process(request.data(), request.size(), broadcast, unitMs());
    // The request is cleared for whichever unit raised it, but only unit_ has a bootloader on the
    // line. The answer is still returned and goes out after the phase has changed.
    if (unit.bootloaderRequested()) {
        unit.clearBootloaderRequest();
        if (&unit == &unit_)
            phase_ = Phase::Bootloader;
    }
    return pdu;
}

// Sends from the front of the queue until an entry is not yet due. An answer that cannot be
// delivered is dropped, never retried; only those that were sent count as answers.
void Simulator::sendDue(Clock::time_point now)
{
    while (!pending_.empty() && pending_.front().due <= now) {
        PendingAnswer a = std::move(pending_.front());
        pending_.pop_front();
        if (a.client >= 0) {
            if (sendNet(a))
                ++counters_.answers;
            continue;
        }
        // The master has changed its port since the request and could not read this answer.
        if (!lineMatches(a.settings)) {
            ++counters_.mismatched;
            continue;
        }
        // Logged before the bytes go out, so a master that has its answer finds it in the log.
        log("TX", a.bytes);
        const ssize_t n = write(master_, a.bytes.data(), a.bytes.size());
        if (n != static_cast<ssize_t>(a.bytes.size())) {
            log("LOST", a.bytes); // nobody drains the line: the answer is lost, as on a wire
            continue;
        }
        ++counters_.answers;
    }
}

// Switches the unit off now and leaves it to run() to switch it on at offUntil_. The factory
// window starts only then: with a silence of 500 ms and a window of 3000 ms it ends 3500 ms from
// now. Queued answers and a partial frame are lost with the power.
void Simulator::powerCycle(Clock::time_point now)
{
    pending_.clear();
    framer_.reset();
    phase_ = Phase::Off;
    offUntil_ = now + std::chrono::milliseconds(options_.powerCycleSilenceMs);
    factoryUntil_ = offUntil_ + std::chrono::milliseconds(options_.powerCycleWindowMs);
    unit_.powerUp(unitMs());
}


// The only loop, and all work happens in it on one thread. Each round ends the off time if it is
// over, sleeps until the next deadline or input, then serves the line, the network masters and the
// control clients. Returns 0 after a signal or the quit command and 1 if polling fails.
int Simulator::run()
{
    // The kernel lets a sleep run up to 50 us long by default: with
    // --line-timing that would add to every answer the line time already
    // accounts for (thousands of them in a firmware flash).
    if (options_.lineTiming)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!quit_) {
        auto now = Clock::now();
        if (phase_ == Phase::Off && now >= offUntil_)
            phase_ = boot_.applicationValid() ? Phase::Normal : Phase::Bootloader;
        std::optional<Clock::time_point> next;
        // Keeps the earliest deadline: the end of a frame by silence, the next answer or the end
        // of the off time.
        auto consider = [&](Clock::time_point t) {
            if (!next || t < *next)
                next = t;
        };
        if (!framer_.empty())
            consider(lastByte_ + gap(now));
        if (!pending_.empty())
            consider(pending_.front().due);
        if (phase_ == Phase::Off)
            consider(offUntil_);
        // Nanosecond waits, so that --line-timing is not rounded up to whole milliseconds.
        long long waitNs = 1000000000LL;
        if (next)
            waitNs = std::clamp<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count(), 0,
                                           waitNs);
        const timespec timeout{static_cast<time_t>(waitNs / 1000000000LL), static_cast<long>(waitNs % 1000000000LL)};

        // The order is fixed, as the indexes below depend on it: signal pipe, line, control socket
        // if open, control clients, network socket, network masters. ppoll skips negative
        // descriptors, so an unused network socket can keep its place.
        std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (listen_ >= 0)
            fds.push_back({listen_, POLLIN, 0});
        for (const Client &c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        // Network mode: its listen socket and masters after the control clients.
        const std::size_t netAt = fds.size();
        fds.push_back({netListen_, POLLIN, 0});
        for (const NetClient &c : netClients_)
            fds.push_back({c.fd, POLLIN, 0});
        // After an interrupted wait revents are still 0 from the setup above, so the round only
        // does the work that is due by time.
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("torva-sim: poll");
            return 1;
        }
        now = Clock::now();
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN)
            readLine(now);
        // Tested after reading, since bytes that were waiting have just moved lastByte_ on and may
        // continue the frame.
        if (!framer_.empty() && now - lastByte_ >= gap(now)) {
            std::vector<RtuFramer::Event> events;
            framer_.silence(events);
            for (const auto &e : events)
                handle(e, now);
        }
        sendDue(Clock::now());
        std::size_t index = 2;
        if (listen_ >= 0) {
            if (fds[index].revents & POLLIN)
                acceptClient();
            ++index;
        }
        if (fds[netAt].revents & POLLIN)
            acceptNet();
        // i walks the polled entries and c the vector. When a master is removed, c stays put
        // because the next one has moved into its place. A master accepted just above has no entry
        // in fds yet and waits for the next round.
        for (std::size_t i = netAt + 1, c = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!serveNet(netClients_[c], now)) {
                    close(netClients_[c].fd);
                    netClients_.erase(netClients_.begin() + static_cast<long>(c));
                    continue;
                }
            }
            ++c;
        }
        // Sends what the network requests above have made due, before any control command runs.
        sendDue(Clock::now());
        // The number of control clients that were polled. clients_.size() may be larger by now
        // because acceptClient has added one.
        const std::size_t polled = netAt - index;
        for (std::size_t i = 0, c = 0; i < polled; ++i) {
            if (fds[index + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!serveClient(clients_[c])) {
                    close(clients_[c].fd);
                    clients_.erase(clients_.begin() + static_cast<long>(c));
                    continue;
                }
            }
            ++c;
        }
    }
    return 0;
}

} // namespace torva

int main(int argc, char **argv)
{
    auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    // The pipe must exist before the handlers are installed, as onSignal writes to it.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to a client that has gone then fails with an error, which serveClient handles,
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Simulator sim(std::move(*options));
    // Even on failure the destructor of sim runs on return and removes what open() had already
    // created.
    if (!sim.open())
        return 1;
    return sim.run();
}
