#pragma once
// The simulator's network listen: how requests are cut from a TCP stream and
// how answers are framed back, in either of the two framings gateways speak.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva {

enum class NetFraming { ModbusTcp, RtuOverTcp };

struct ListenAddress {
    NetFraming framing = NetFraming::ModbusTcp;
    std::string host;
    int port = 0; // 0: a free port, printed once bound
};

// "tcp://HOST:PORT" or "rtu+tcp://HOST:PORT" (IPv6 as [::1]); nullopt otherwise.
std::optional<ListenAddress> parseListenAddress(const std::string &text);

// One request taken from the front of a stream buffer.
struct StreamRequest {
    enum Kind { Incomplete, Request, Noise } kind = Incomplete;
    std::vector<std::uint8_t> wire;  // the bytes as they came
    std::uint8_t node = 0;           // unit identifier / address
    std::vector<std::uint8_t> pdu;   // function code and data
    std::uint16_t transaction = 0;   // Modbus TCP only
};

// Takes the next request off `buffer`. An RTU frame is complete when its
// function's length is in; a bad CRC or unknown function makes the whole
// buffer noise. A Modbus TCP frame is complete when its MBAP length is in.
StreamRequest takeRequest(NetFraming framing, std::vector<std::uint8_t> &buffer);

// The answer's bytes for a request: RTU with CRC (inverted when `corrupt`),
// or an MBAP frame (its transaction number changed when `corrupt`).
std::vector<std::uint8_t> frameAnswer(NetFraming framing, const StreamRequest &request,
                                      const std::vector<std::uint8_t> &pdu, bool corrupt);

} // namespace torva
