#pragma once

#include "commworker.h"
#include "decode.h"
#include "registermap.h"

#include "core/commsettings.h"
#include "core/errorlog.h"

#include <QList>
#include <QPair>
#include <QThread>
#include <QVariant>

#include <chrono>

namespace veska {

// One pending write: register key and value (a whole number for words, a
// real for floats).
using WritePair = QPair<QString, QVariant>;
using WriteArray = QList<WritePair>;

// The poll/write worker of one instrument record. Each run is one read
// cycle, one write batch, or (skipFlag without writeFlag) nothing. The GUI
// thread sets fields only while the worker is idle and reads them in the
// slots of its two signals.
class commThread : public commWorker {
    Q_OBJECT
public:
    // Fixed waits of the unit's protocol.
    static constexpr std::chrono::milliseconds kReadPause{100};
    static constexpr std::chrono::milliseconds kWritePause{1000};
    static constexpr int kFailuresBeforeNotAvailable = 3;
    static const QString kWriteFailed; // "Failed to write register"

    explicit commThread(RegisterMap *regDict, QObject *parent = nullptr);
    ~commThread() override;

    RegisterMap *registerDictionary;
    QString model;
    ReadValues readValuesDict;
    WriteArray writeArray;
    bool writeFlag = false;
    bool skipFlag = false;
    // Pairs of the last write batch that the unit acknowledged.
    int writtenPairs = 0;
    int tries = 0;

    // The write batch; called by run when writeFlag is set.
    void writeRegister();

    // A run starts only on an idle worker. Idle is more than !isRunning():
    // once run() has returned, the slots of its report are still queued and
    // read the fields a new run would be writing; the worker is idle again
    // when its end has been delivered here, after those slots.
    void start(Priority priority = InheritPriority);
    bool idle() const { return !isRunning() && runsEnded_ == runsStarted_; }

    // Test-only: shorter pauses and time-out; production code never calls this.
    void setTimingForTests(std::chrono::milliseconds readPause, std::chrono::milliseconds writePause,
                           std::chrono::milliseconds responseTimeout);

    // The register words of one write pair: one word, or a float low word first.
    // Throws CommError(BadValue) for an unknown key or a value out of range.
    static std::vector<std::uint16_t> encodeWrite(const RegisterMap &map, const WritePair &pair, int &address);

signals:
    void returnResponse();
    void writeResponse();
    // A run's end, delivered after its report's slots: idle() is true from
    // here on, whatever was connected first.
    void runEnded();

protected:
    void run() override;

private:
    void readCycle();
    void logFailure(const std::exception &e, bool expected);

    std::chrono::milliseconds readPause_ = kReadPause;
    std::chrono::milliseconds writePause_ = kWritePause;
    // GUI thread only.
    quint64 runsStarted_ = 0, runsEnded_ = 0;
};

} // namespace veska
