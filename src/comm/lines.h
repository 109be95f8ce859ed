#pragma once

#include "portname.h"
#include "transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace veska {

// A kept network connection: one TCP stream to a gateway, spoken to for any
// node on the line behind it. Used only by the one run that holds its line.
class NetConnection {
public:
    virtual ~NetConnection() = default;
    virtual std::vector<std::uint16_t> readHoldingRegisters(int node, int address, int count,
                                                            std::chrono::milliseconds timeout) = 0;
    virtual void writeRegisters(int node, int address, std::span<const std::uint16_t> values,
                                std::chrono::milliseconds timeout) = 0;
    // The peer closed the stream while idle: reconnect before the next request.
    virtual bool closedByPeer() = 0;
};

// Connects within `timeout` (a connect that does not complete is a NoAnswer).
// A refused connection or a host that does not resolve is PortUnavailable.
std::unique_ptr<NetConnection> connectModbusTcp(const PortName &name, std::chrono::milliseconds timeout);
std::unique_ptr<NetConnection> connectRtuOverTcp(const PortName &name, std::chrono::milliseconds timeout);

// The unit's RTU frame of a request PDU and the reply length a stream reader
// waits for, given the first bytes of the reply (0 while more are needed).
std::vector<std::uint8_t> rtuFrame(int node, std::span<const std::uint8_t> pdu);
int rtuReplyLength(std::span<const std::uint8_t> head);
std::uint16_t modbusCrc16(std::span<const std::uint8_t> bytes);

// Every line of the process: one per port name, shared by all the systems
// whose settings name it. A run holds its line (through the transport
// openTransport returns) from open to close, so polls and write batches of
// systems sharing a line never interleave. Network connections are kept open
// between runs and reopened after they drop.
namespace lines {
// Closes every kept connection that no run holds; the next use reconnects.
void closeIdle();
// How many connections have been made on the port's line so far (for tests
// and benchmarks).
int connectCount(const QString &portName);
} // namespace lines

} // namespace veska
