// torva-sim: a TORVA control unit on a pseudo-terminal (Modbus RTU slave).
#include "bootloader.h"
#include "crc16.h"
#include "netlink.h"
#include "rtuframer.h"
#include "unit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace torva;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 'x';
    [[maybe_unused]] auto r = write(signalPipe[1], &c, 1);
}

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
};

// The bootloader's line; bytes at other settings are framing errors to it.
constexpr LineSettings bootloaderLine{1, 115200, 'N', 1};
// A partial bootloader frame is dropped after this much silence.
constexpr auto bootloaderGap = 50ms;

void usage()
{
    std::fputs(
        "usage: torva-sim [--model A|B] [--serial N] [--firmware N] [--node N] [--baud N]\n"
        "                 [--parity N|E|O] [--stop 1|2] [--link PATH | --listen tcp://HOST:PORT |\n"
        "                 --listen rtu+tcp://HOST:PORT] [--control PATH] [--log PATH]\n"
        "                 [--line-timing] [--seed N] [--latitude DEG] [--longitude DEG]\n"
        "                 [--power-cycle-window MS] [--power-cycle-silence MS]\n"
        "                 [--erase-ms MS] [--new-firmware N]\n",
        stderr);
}

bool toInt(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool toDouble(const char *text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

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
            if (o.nodes.empty())
                o.unit.settings.node = static_cast<int>(n);
            o.nodes.push_back(static_cast<int>(n));
        } else if (arg == "--baud") {
            ok = toInt(value, n) && speedOf(static_cast<int>(n)) != B0;
            o.unit.settings.baud = static_cast<int>(n);
        } else if (arg == "--parity") {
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
        } else if (arg == "--link") {
            o.link = value;
        } else if (arg == "--listen") {
            ok = parseListenAddress(value).has_value();
            o.listen = value;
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
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

int bitsPerByte(const LineSettings &s)
{
    return (s.parity != 'N' || s.stop == 2) ? 11 : 10;
}

std::string settingsJson(const LineSettings &s)
{
    return "{\"node\":" + std::to_string(s.node) + ",\"baud\":" + std::to_string(s.baud) + ",\"parity\":\""
        + std::string(1, s.parity) + "\",\"stop\":" + std::to_string(s.stop) + "}";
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
    void handle(const RtuFramer::Event &event, Clock::time_point now);
    std::vector<std::uint8_t> respond(Unit &unit, const std::vector<std::uint8_t> &pdu, bool broadcast);
    bool openListen();
    void acceptNet();
    bool serveNet(NetClient &client, Clock::time_point now);
    Unit *unitAt(int node, Clock::time_point now);
    void sendDue(Clock::time_point now);
    bool lineMatches(const LineSettings &s) const;
    void powerCycle(Clock::time_point now);
    void acceptClient();
    bool serveClient(Client &client);
    std::string command(const std::string &line);
    std::string status();
    void log(const char *direction, const std::vector<std::uint8_t> &bytes);

    Options options_;
    Unit unit_;
    Bootloader boot_;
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

    // Faults the control channel switches on.
    bool silent_ = false, crcCorrupt_ = false;
    int delayMs_ = 0, exceptionCode_ = 0, exceptionCount_ = -1;

    struct {
        long requests = 0, answers = 0, crcErrors = 0, ignored = 0, mismatched = 0;
    } counters_;
};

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

bool Simulator::open()
{
    if (!options_.listen.empty())
        return openListen();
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
    if (!options_.control.empty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (options_.control.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "torva-sim: control path too long\n");
            return false;
        }
        std::strcpy(addr.sun_path, options_.control.c_str());
        unlink(options_.control.c_str());
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || listen(listen_, 8) != 0) {
            std::perror("torva-sim: control socket");
            return false;
        }
    }
    if (!options_.link.empty()) {
        struct stat st{};
        if (lstat(options_.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options_.link.c_str());
        if (symlink(name, options_.link.c_str()) != 0) {
            std::perror("torva-sim: link");
            return false;
        }
    }
    std::printf("%s\n", options_.link.empty() ? name : options_.link.c_str());
    std::fflush(stdout);
    return true;
}

void Simulator::log(const char *direction, const std::vector<std::uint8_t> &bytes)
{
    if (!log_)
        return;
    std::fprintf(log_, "%s %s\n", direction, hex(bytes).c_str());
    std::fflush(log_);
}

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
            if (c != EOF && c != s.parity)
                return false;
        }
    }
    return true;
}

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
        if (now - lastByte_ >= gap(now))
            framer_.silence(events);
        lastByte_ = now;
        framer_.feed(buf, static_cast<std::size_t>(n), events);
    }
    for (const auto &e : events)
        handle(e, now);
}

void Simulator::bootloaderBytes(const std::uint8_t *data, std::size_t length, Clock::time_point now)
{
    // At other line settings the bytes are framing errors to the bootloader.
    if (!lineMatches(bootloaderLine)) {
        log("BAD", std::vector<std::uint8_t>(data, data + length));
        return;
    }
    if (boot_.buffering() && now - lastByte_ >= bootloaderGap)
        boot_.silence();
    lastByte_ = now;
    log("RX", std::vector<std::uint8_t>(data, data + length));
    std::vector<Bootloader::Answer> answers;
    boot_.feed(data, length, answers);
    for (auto &a : answers) {
        Clock::time_point due = now + std::chrono::milliseconds(a.delayMs + delayMs_);
        if (options_.lineTiming) {
            const long long bits = static_cast<long long>(length + a.bytes.size()) * bitsPerByte(bootloaderLine);
            due += std::chrono::microseconds(bits * 1000000LL / bootloaderLine.baud);
        }
        if (!pending_.empty())
            due = std::max(due, pending_.back().due); // answers leave in order
        pending_.push_back({due, std::move(a.bytes), bootloaderLine});
    }
    if (boot_.takeReset())
        rebootFromBootloader();
}

void Simulator::rebootFromBootloader()
{
    if (!boot_.applicationValid())
        return; // nothing to start: the bootloader keeps the line
    int version = options_.newFirmware;
    if (version < 0)
        version = boot_.imageFirmwareVersion();
    if (version < 0)
        version = unit_.word(0) + 1;
    unit_.powerUp(wallMs());
    unit_.setFirmwareVersion(version);
    framer_.reset();
    phase_ = Phase::Normal;
}

void Simulator::handle(const RtuFramer::Event &event, Clock::time_point now)
{
    if (event.kind == RtuFramer::Event::Noise) {
        ++counters_.crcErrors;
        log("BAD", event.bytes);
        return;
    }
    log("RX", event.bytes);
    const LineSettings line = active(now);
    const std::uint8_t node = event.bytes[0];
    if (node != line.node && node != 0) {
        ++counters_.ignored;
        return;
    }
    ++counters_.requests;
    const bool broadcast = node == 0;
    const std::vector<std::uint8_t> pdu =
        respond(unit_, std::vector<std::uint8_t>(event.bytes.begin() + 1, event.bytes.end() - 2), broadcast);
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
        const long long bits = static_cast<long long>(event.bytes.size() + answer.size()) * bitsPerByte(line);
        due += std::chrono::microseconds(bits * 1000000LL / line.baud);
    }
    pending_.push_back({due, std::move(answer), line});
}

std::vector<std::uint8_t> Simulator::respond(Unit &unit, const std::vector<std::uint8_t> &request, bool broadcast)
{
    if (exceptionCode_ && !broadcast && exceptionCount_ != 0) {
        std::vector<std::uint8_t> pdu{static_cast<std::uint8_t>(request[0] | 0x80),
                                      static_cast<std::uint8_t>(exceptionCode_)};
        if (exceptionCount_ > 0 && --exceptionCount_ == 0)
            exceptionCode_ = 0;
        return pdu;
    }
    std::vector<std::uint8_t> pdu = unit.process(request.data(), request.size(), broadcast, wallMs());
    if (unit.bootloaderRequested()) {
        unit.clearBootloaderRequest();
        if (&unit == &unit_)
            phase_ = Phase::Bootloader;
    }
    return pdu;
}

void Simulator::sendDue(Clock::time_point now)
{
    while (!pending_.empty() && pending_.front().due <= now) {
        PendingAnswer a = std::move(pending_.front());
        pending_.pop_front();
        if (a.client >= 0) {
            auto it = std::find_if(netClients_.begin(), netClients_.end(),
                                   [&](const NetClient &c) { return c.id == a.client; });
            if (it == netClients_.end())
                continue; // the master has gone
            log("TX", a.bytes);
            if (send(it->fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(a.bytes.size())) {
                log("LOST", a.bytes);
                continue;
            }
            ++counters_.answers;
            continue;
        }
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

void Simulator::powerCycle(Clock::time_point now)
{
    pending_.clear();
    framer_.reset();
    phase_ = Phase::Off;
    offUntil_ = now + std::chrono::milliseconds(options_.powerCycleSilenceMs);
    factoryUntil_ = offUntil_ + std::chrono::milliseconds(options_.powerCycleWindowMs);
    unit_.powerUp(wallMs());
}

std::string Simulator::status()
{
    const auto now = Clock::now();
    unit_.refresh(wallMs());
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
        + ",\"exception\":" + std::to_string(exceptionCode_) + ",\"lineTiming\":"
        + std::string(options_.lineTiming ? "true" : "false") + "}}";
    return s;
}

std::string Simulator::command(const std::string &line)
{
    std::string cmd = line, arg;
    if (const auto sp = line.find(' '); sp != std::string::npos) {
        cmd = line.substr(0, sp);
        arg = line.substr(line.find_first_not_of(' ', sp) == std::string::npos ? line.size() : line.find_first_not_of(' ', sp));
    }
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
        return unit_.set(arg.substr(0, sp), arg.substr(sp + 1), error) ? "OK" : "ERR " + error;
    }
    if (cmd == "flags")
        return toInt(arg.c_str(), n) && unit_.setFlags(static_cast<int>(n), error) ? "OK" : "ERR " + (error.empty() ? "not a number" : error);
    if (cmd == "mode") {
        static const std::map<std::string, int> names = {{"insufficient sats", 0}, {"rsb", 1}, {"tsb", 2},
                                                         {"calibration", 3}, {"engine off", 4}, {"manual", 5}};
        std::string lower = arg;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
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
        quit_ = true;
        return "OK";
    }
    return "ERR unknown command";
}

std::string Simulator::bootCommand(const std::string &cmd, const std::string &arg)
{
    long n = 0;
    if (cmd == "boot-silent") {
        if (arg != "on" && arg != "off")
            return "ERR expected on or off";
        boot_.silent = arg == "on";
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
        return std::fclose(f) == 0 && ok ? "OK" : "ERR write failed";
    }
    return "ERR unknown command";
}

bool Simulator::openListen()
{
    const ListenAddress address = *parseListenAddress(options_.listen);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        std::fprintf(stderr, "torva-sim: %s: %s\n", address.host.c_str(), gai_strerror(rc));
        return false;
    }
    for (addrinfo *a = found; a && netListen_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 16) == 0)
            netListen_ = fd;
        else
            close(fd);
    }
    freeaddrinfo(found);
    if (netListen_ < 0) {
        std::perror("torva-sim: listen");
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(netListen_, reinterpret_cast<sockaddr *>(&bound), &length);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    const bool v6 = address.host.find(':') != std::string::npos;
    ptsPath_ = std::string(address.framing == NetFraming::ModbusTcp ? "tcp://" : "rtu+tcp://")
        + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(boundPort);
    if (!options_.log.empty()) {
        log_ = std::fopen(options_.log.c_str(), "a");
        if (!log_) {
            std::perror("torva-sim: log");
            return false;
        }
    }
    if (!options_.control.empty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (options_.control.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "torva-sim: control path too long\n");
            return false;
        }
        std::strcpy(addr.sun_path, options_.control.c_str());
        unlink(options_.control.c_str());
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || listen(listen_, 8) != 0) {
            std::perror("torva-sim: control socket");
            return false;
        }
    }
    std::printf("%s\n", ptsPath_.c_str());
    std::fflush(stdout);
    return true;
}

void Simulator::acceptNet()
{
    const int fd = accept4(netListen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    netClients_.push_back({nextClient_++, fd, {}});
}

Unit *Simulator::unitAt(int node, Clock::time_point now)
{
    if (node == active(now).node)
        return &unit_;
    for (const auto &u : moreUnits_)
        if (u->configured().node == node)
            return u.get();
    return nullptr;
}

// A network master's bytes: each complete request is answered on its own
// connection; a gateway has no line settings and no gaps.
bool Simulator::serveNet(NetClient &client, Clock::time_point now)
{
    std::uint8_t buf[4096];
    const ssize_t n = recv(client.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n < 0)
        return true;
    if (phase_ != Phase::Normal)
        return true; // a unit without power or in its bootloader: the gateway hears no answer
    client.input.insert(client.input.end(), buf, buf + n);
    const NetFraming framing = parseListenAddress(options_.listen)->framing;
    for (;;) {
        StreamRequest r = takeRequest(framing, client.input);
        if (r.kind == StreamRequest::Incomplete) {
            if (client.input.size() > 512) {
                log("BAD", client.input);
                client.input.clear();
            }
            return true;
        }
        if (r.kind == StreamRequest::Noise) {
            ++counters_.crcErrors;
            log("BAD", r.wire);
            continue;
        }
        log("RX", r.wire);
        const bool broadcast = r.node == 0;
        std::vector<Unit *> units;
        if (broadcast) {
            units.push_back(&unit_);
            for (const auto &u : moreUnits_)
                units.push_back(u.get());
        } else if (Unit *u = unitAt(r.node, now)) {
            units.push_back(u);
        }
        if (units.empty()) {
            ++counters_.ignored;
            continue;
        }
        ++counters_.requests;
        for (Unit *u : units) {
            const std::vector<std::uint8_t> pdu = respond(*u, r.pdu, broadcast);
            if (pdu.empty() || silent_)
                continue;
            pending_.push_back({now + std::chrono::milliseconds(delayMs_), frameAnswer(framing, r, pdu, crcCorrupt_),
                                active(now), client.id});
        }
    }
}

void Simulator::acceptClient()
{
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
        clients_.push_back({fd, {}});
}

bool Simulator::serveClient(Client &client)
{
    char buf[1024];
    const ssize_t n = read(client.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0)
        client.input.append(buf, static_cast<std::size_t>(n));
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

int Simulator::run()
{
    while (!quit_) {
        auto now = Clock::now();
        if (phase_ == Phase::Off && now >= offUntil_)
            phase_ = boot_.applicationValid() ? Phase::Normal : Phase::Bootloader;
        std::optional<Clock::time_point> next;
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
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("torva-sim: poll");
            return 1;
        }
        now = Clock::now();
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN)
            readLine(now);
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
        sendDue(Clock::now());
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

} // namespace

int main(int argc, char **argv)
{
    auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator sim(std::move(*options));
    if (!sim.open())
        return 1;
    return sim.run();
}
