// Measures what --line-timing gives for a whole-block read of model A against
// the bytes' time on a real line. Not a test: it prints figures.
// Run with the environment of a SIM test (TORVA_SIM, LD_PRELOAD, PTYPARITY_DIR).
#include "modbusmaster.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace veska::test;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    std::printf("%-8s %-12s %10s %10s %10s %10s %12s\n", "baud", "line-timing", "mean ms", "min ms", "max ms",
                "theory ms", "mean-theory");
    for (int baud : {9600, 19200}) {
        for (bool timing : {false, true}) {
            SimOptions o;
            o.baud = baud;
            o.lineTiming = timing;
            SimHarness sim(o);
            if (!sim.start()) {
                std::fprintf(stderr, "%s\n", qPrintable(sim.errorText()));
                return 1;
            }
            ModbusMaster m(sim.portPath(), baud, 'E', 1, 1, 1000);
            std::vector<uint16_t> r;
            m.read(0, 90, r); // warm up
            std::vector<double> ms;
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer t;
                t.start();
                if (!m.read(0, 90, r)) {
                    std::fprintf(stderr, "read failed: %s\n", qPrintable(m.errorText()));
                    return 1;
                }
                ms.push_back(t.nsecsElapsed() / 1e6);
            }
            double mean = 0;
            for (double v : ms)
                mean += v;
            mean /= ms.size();
            // Request 8 bytes, answer 185 bytes, 11 bits per byte with even parity.
            const double theory = (8 + 185) * 11 * 1000.0 / baud;
            std::printf("%-8d %-12s %10.2f %10.2f %10.2f %10.2f %12.2f\n", baud, timing ? "on" : "off", mean,
                        *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                        timing ? theory : 0.0, timing ? mean - theory : mean);
        }
    }
    return 0;
}
