/*
 * Gives the simulator tests a libmodbus master at the harness's own settings, readings taken from
 * its status JSON, and a start macro that ends the test on failure.
 */
#pragma once
#include "modbusmaster.h"
#include "simharness.h"

#include <QJsonArray>
#include <QTest>

#include <bit>
#include <cstring>

namespace veska::test {

inline char parityOf(const SimOptions &o) { return o.parity.toLatin1(); }

// A master at the simulator's own configured settings.
inline std::unique_ptr<ModbusMaster> masterFor(const SimHarness &sim, int timeoutMs = 1000)
{
    const SimOptions &o = sim.options();
    return std::make_unique<ModbusMaster>(sim.portPath(), o.baud, parityOf(o), o.stop, o.node, timeoutMs);
}

// The first register is the low word: 0x0000 then 0x3FC0 gives 0x3FC00000, which is 1.5.
inline float floatCdab(uint16_t first, uint16_t second)
{
    return std::bit_cast<float>(static_cast<uint32_t>(first) | (static_cast<uint32_t>(second) << 16));
}

// A missing key gives -1, so it can't pass for a register that holds 0.
inline int statusRegister(SimHarness &sim, const char *key)
{
    return sim.status().value(QStringLiteral("registers")).toObject().value(QLatin1String(key)).toInt(-1);
}

} // namespace veska::test

// A macro, since QFAIL has to return from the test function itself.
#define START_SIM(sim)                                                                                                 \
    do {                                                                                                               \
        if (!(sim).start())                                                                                            \
            QFAIL(qPrintable((sim).errorText()));                                                                      \
    } while (0)
