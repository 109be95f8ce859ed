/*
 * Computes the Modbus CRC bit by bit without a table, and checks a frame by recomputing it over
 * all but the last two bytes.
 */
#include "crc16.h"

namespace torva {

std::uint16_t crc16(const std::uint8_t *data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

bool crcValid(const std::uint8_t *frame, std::size_t length)
{
    // Address, function code and two CRC bytes are the shortest frame; the test also keeps length
    // - 2 from wrapping.
    if (length < 4)
        return false;
    const std::uint16_t crc = crc16(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

} // namespace torva
