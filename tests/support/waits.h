#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace veska::test {

// Lets the event loop run until done() holds; false once ms have passed.
inline bool waitFor(const std::function<bool()> &done, int ms, int stepMs = 10)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

} // namespace veska::test
