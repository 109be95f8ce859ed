#pragma once

#include "core/commsettings.h"
#include "core/errorlog.h"
#include "core/handover.h"
#include "transport.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <limits>
#include <optional>

namespace veska {

// What every worker that speaks to a unit has: the line it speaks on, the
// outcome of its last run, where it logs, and its response time-out. The GUI
// thread sets the fields only while the worker is idle and reads them in the
// slots of the worker's signals.
class commWorker : public QThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResponseTimeout{1000};

    explicit commWorker(CommSettings settings = CommSettings::factory(), QObject *parent = nullptr)
        : QThread(parent), comm(std::move(settings))
    {
    }

    CommSettings comm;
    bool errorFlag = false;
    QString detailedResponse;
    // Error text of the last failed run ("" after a good one), for tools that
    // show it instead of logging it.
    QString failureText;
    // The last failure's category, for tools and tests.
    std::optional<CommFailure> failure;
    // Where the worker logs its unexpected failures.
    ErrorLog errorLog;

    const CommSettings &commSettings() const { return comm; }
    void setCommSettings(const CommSettings &settings) { comm = settings; }

    // What the runs open their line with; empty means openTransport (the port
    // the settings name). Set only while the worker is idle.
    void setTransportOpener(TransportOpener opener) { transportOpener_ = std::move(opener); }

    // Test-only: a shorter response time-out; production code never calls this.
    void setTimeoutForTests(std::chrono::milliseconds responseTimeout) { responseTimeout_ = responseTimeout; }

    // QThread::wait, after which the fields run() wrote are the caller's.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        return handOver_.wait(*this, deadline);
    }
    bool wait(unsigned long ms)
    {
        return wait(ms == std::numeric_limits<unsigned long>::max() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                                     : QDeadlineTimer(static_cast<qint64>(ms)));
    }

protected:
    // The line for one run, at `settings` (the worker's own by default).
    std::unique_ptr<Transport> openLine(const CommSettings &settings) const
    {
        return transportOpener_ ? transportOpener_(settings, responseTimeout_) : openTransport(settings, responseTimeout_);
    }
    std::unique_ptr<Transport> openLine() const { return openLine(comm); }

    std::chrono::milliseconds responseTimeout_ = kResponseTimeout;

private:
    TransportOpener transportOpener_;
    HandOver handOver_{this};
};

} // namespace veska
