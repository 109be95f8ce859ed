#pragma once
#include <cstddef>
#include <cstdint>

namespace torva {

// Modbus RTU CRC-16 (polynomial 0xA001 reflected, start 0xFFFF).
std::uint16_t crc16(const std::uint8_t *data, std::size_t length);

// True when the last two bytes are the CRC of the bytes before them (low byte first).
bool crcValid(const std::uint8_t *frame, std::size_t length);

} // namespace torva
