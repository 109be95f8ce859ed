#include "netlink.h"

#include "crc16.h"

#include <cstdlib>

namespace torva {

std::optional<ListenAddress> parseListenAddress(const std::string &text)
{
    ListenAddress a;
    std::string rest;
    if (text.rfind("tcp://", 0) == 0) {
        a.framing = NetFraming::ModbusTcp;
        rest = text.substr(6);
    } else if (text.rfind("rtu+tcp://", 0) == 0) {
        a.framing = NetFraming::RtuOverTcp;
        rest = text.substr(10);
    } else {
        return std::nullopt;
    }
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        a.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        a.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    }
    if (a.host.empty() || portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    a.port = std::atoi(portText.c_str());
    if (portText.size() > 5 || a.port > 65535)
        return std::nullopt;
    return a;
}

namespace {

// The length of an RTU request by its function, 0 while unknown, -1 for a
// function the unit has no fixed length for.
int rtuRequestLength(const std::vector<std::uint8_t> &b)
{
    if (b.size() < 2)
        return 0;
    switch (b[1]) {
    case 0x03:
    case 0x04:
    case 0x06:
        return 8;
    case 0x10:
        return b.size() < 7 ? 0 : 9 + b[6];
    default:
        return -1;
    }
}

} // namespace

StreamRequest takeRequest(NetFraming framing, std::vector<std::uint8_t> &buffer)
{
    StreamRequest r;
    if (framing == NetFraming::RtuOverTcp) {
        const int length = rtuRequestLength(buffer);
        if (length == 0 || (length > 0 && buffer.size() < static_cast<std::size_t>(length)))
            return r;
        if (length < 0) {
            r.kind = StreamRequest::Noise;
            r.wire.swap(buffer);
            return r;
        }
        r.wire.assign(buffer.begin(), buffer.begin() + length);
        const std::uint16_t crc = crc16(r.wire.data(), r.wire.size() - 2);
        if (r.wire[r.wire.size() - 2] != (crc & 0xFF) || r.wire[r.wire.size() - 1] != (crc >> 8)) {
            r.kind = StreamRequest::Noise;
            r.wire.swap(buffer);
            buffer.clear();
            return r;
        }
        buffer.erase(buffer.begin(), buffer.begin() + length);
        r.kind = StreamRequest::Request;
        r.node = r.wire[0];
        r.pdu.assign(r.wire.begin() + 1, r.wire.end() - 2);
        return r;
    }
    if (buffer.size() < 7)
        return r;
    const std::size_t length = static_cast<std::size_t>(buffer[4] << 8 | buffer[5]);
    if (buffer[2] != 0 || buffer[3] != 0 || length < 2 || length > 254) {
        r.kind = StreamRequest::Noise;
        r.wire.swap(buffer);
        buffer.clear();
        return r;
    }
    if (buffer.size() < 6 + length)
        return r;
    r.wire.assign(buffer.begin(), buffer.begin() + static_cast<long>(6 + length));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(6 + length));
    r.kind = StreamRequest::Request;
    r.transaction = static_cast<std::uint16_t>(r.wire[0] << 8 | r.wire[1]);
    r.node = r.wire[6];
    r.pdu.assign(r.wire.begin() + 7, r.wire.end());
    return r;
}

std::vector<std::uint8_t> frameAnswer(NetFraming framing, const StreamRequest &request,
                                      const std::vector<std::uint8_t> &pdu, bool corrupt)
{
    std::vector<std::uint8_t> out;
    if (framing == NetFraming::RtuOverTcp) {
        out.push_back(request.node);
        out.insert(out.end(), pdu.begin(), pdu.end());
        std::uint16_t crc = crc16(out.data(), out.size());
        if (corrupt)
            crc ^= 0xFFFF;
        out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
        return out;
    }
    const std::uint16_t transaction = corrupt ? static_cast<std::uint16_t>(request.transaction ^ 0x5A5A)
                                              : request.transaction;
    const std::size_t length = pdu.size() + 1;
    out = {static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction), 0, 0,
           static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), request.node};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

} // namespace torva
