// The simulator behind a gateway: a TCP listen socket instead of the pty,
// one unit per node on it, requests cut from each connection's stream.
#include "simulator.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torva {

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
    if (!openControl())
        return false;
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

// Each complete request is answered on its own connection; a gateway has no
// line settings and no gaps, so a request ends where its length says.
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

bool Simulator::sendNet(const PendingAnswer &a)
{
    const auto it = std::find_if(netClients_.begin(), netClients_.end(),
                                 [&](const NetClient &c) { return c.id == a.client; });
    if (it == netClients_.end())
        return false; // the master has gone
    // Logged before the bytes go out, as on the pty.
    log("TX", a.bytes);
    if (send(it->fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(a.bytes.size())) {
        log("LOST", a.bytes);
        return false;
    }
    return true;
}

} // namespace torva
