#pragma once

#include "registermap.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace veska {

// Latest decoded values, register key to text; "N/A" where not available.
using ReadValues = QHash<QString, QString>;

extern const QString kNotAvailable; // "N/A"

// 16-bit two's complement: n >= 32768 gives n - 65536.
int unsignedToSigned(std::uint16_t n);
// IEEE-754 single whose low 16 bits are the first register, high 16 the second.
float registersTo32Float(std::uint16_t first, std::uint16_t second);
// The reverse: {low word, high word}.
std::array<std::uint16_t, 2> floatToRegisters(float value);

// "%m/%d/%Y %H:%M:%S" in UTC, or "N/A" for t == 0.
QString timeStampText(std::uint32_t secondsSince1970);

// The text of one key from a block read at register 0.
QString decodeKey(const RegisterEntry &entry, bool modelB, std::span<const std::uint16_t> block);

// Every key of the map, in table order, into values.
void decodeBlock(const RegisterMap &map, std::span<const std::uint16_t> block, ReadValues &values);

// Every key of the map with "N/A".
ReadValues allNotAvailable(const RegisterMap &map);

} // namespace veska
