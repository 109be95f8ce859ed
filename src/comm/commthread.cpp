#include "commthread.h"

#include "transport.h"

#include "core/errors.h"

#include <cmath>
#include <limits>

namespace veska {

const QString commThread::kWriteFailed = QStringLiteral("Failed to write register");

commThread::commThread(RegisterMap *regDict, QObject *parent)
    : commWorker(CommSettings::factory(), parent), registerDictionary(regDict)
{
    outcome_.values = allNotAvailable(*regDict);
    if (newWorkersTimeout_.count() > 0)
        setTimeoutForTests(newWorkersTimeout_);
    // Queued to this object's thread, the GUI's: delivered after the run's report.
    connect(this, &QThread::finished, this, [this] {
        ++runsEnded_;
        emit runEnded();
    }, Qt::QueuedConnection);
}

void commThread::start(Priority priority)
{
    if (isRunning())
        return;
    // The last run's end is ours (it let go of the request) before the next is made.
    wait();
    ++runsStarted_;
    request_ = Request{writeFlag, skipFlag, writeArray, comm, registerDictionary};
    QThread::start(priority);
}

commThread::~commThread()
{
    wait();
}

RunOutcome commThread::outcome() const
{
    const QMutexLocker lock(&outcomeLock_);
    return outcome_;
}

void commThread::setOutcomeForTests(const RunOutcome &outcome)
{
    const QMutexLocker lock(&outcomeLock_);
    outcome_ = outcome;
}

void commThread::publish(const RunOutcome &out)
{
    const QMutexLocker lock(&outcomeLock_);
    outcome_ = out;
}

void commThread::setTimingForTests(std::chrono::milliseconds readPause, std::chrono::milliseconds writePause,
                                   std::chrono::milliseconds responseTimeout)
{
    readPause_ = readPause;
    writePause_ = writePause;
    responseTimeout_ = responseTimeout;
}

void commThread::logFailure(RunOutcome &out, const std::exception &e, bool expected)
{
    out.failureText = errorText(e);
    if (!expected)
        errorLog.error(out.failureText);
}

void commThread::run()
{
    if (!request_.write && request_.skip)
        return;
    // The run works on its own copy; the owner goes on reading the last one.
    RunOutcome out = outcome();
    if (request_.write) {
        writeBatch(out);
        publish(out);
        emit writeResponse();
        return;
    }
    readCycle(out);
    publish(out);
    emit returnResponse();
}

void commThread::readCycle(RunOutcome &out)
{
    const RegisterMap &map = *request_.map;
    out.errorFlag = false;
    out.failureText.clear();
    out.failure.reset();
    try {
        const int count = map.blockSize();
        std::vector<std::uint16_t> block;
        {
            const std::unique_ptr<Transport> line = openLine(request_.comm);
            block = line->readHoldingRegisters(0, count);
        } // closed before decoding, as the port is held no longer than needed
        decodeBlock(map, block, out.values);
        out.tries = 0;
    } catch (const CommError &e) {
        out.errorFlag = true;
        out.failure = e.failure();
        logFailure(out, e, e.isExpected());
    } catch (const std::exception &e) {
        out.errorFlag = true;
        logFailure(out, e, false);
    }

    msleep(static_cast<unsigned long>(readPause_.count()));

    if (out.errorFlag) {
        ++out.tries;
        if (out.tries >= kFailuresBeforeNotAvailable) {
            for (const RegisterEntry &entry : map.entries())
                if (entry.read)
                    out.values.insert(entry.key, kNotAvailable);
        } else {
            // The first two failures in a row pass as normal cycles.
            out.errorFlag = false;
        }
    }
}

std::vector<std::uint16_t> commThread::encodeWrite(const RegisterMap &map, const WritePair &pair, int &address)
{
    const RegisterEntry *entry = map.find(pair.first);
    if (!entry)
        throw CommError(CommFailure::BadValue,
                        QStringLiteral("\"%1\" is not a register of %2").arg(pair.first, map.model()));
    address = entry->address;

    if (entry->type == RegisterType::Word16) {
        bool ok = false;
        const double real = pair.second.toDouble(&ok);
        const auto whole = static_cast<long long>(std::llround(real));
        if (!ok || !std::isfinite(real) || double(whole) != real)
            throw CommError(CommFailure::BadValue,
                            QStringLiteral("value %1 for \"%2\" is not a whole number")
                                .arg(pair.second.toString(), pair.first));
        const long long lo = entry->isSigned ? -32768 : 0;
        const long long hi = entry->isSigned ? 32767 : 65535;
        if (whole < lo || whole > hi)
            throw CommError(CommFailure::BadValue,
                            QStringLiteral("value %1 for \"%2\" is outside %3..%4")
                                .arg(whole)
                                .arg(pair.first)
                                .arg(lo)
                                .arg(hi));
        return {std::uint16_t(whole & 0xFFFF)};
    }

    bool ok = false;
    const double real = pair.second.toDouble(&ok);
    if (!ok || !std::isfinite(real))
        throw CommError(CommFailure::BadValue,
                        QStringLiteral("value %1 for \"%2\" is not a number").arg(pair.second.toString(), pair.first));
    // The check is on what the register will hold: 1e39 would become +inf and
    // 1e-50 would become 0 in a 32-bit float.
    const float single = static_cast<float>(real);
    if (!std::isfinite(single) || (real != 0.0 && !std::isnormal(single)))
        throw CommError(CommFailure::BadValue,
                        QStringLiteral("value %1 for \"%2\" does not fit a 32-bit float (%3 to %4)")
                            .arg(pair.second.toString(), pair.first)
                            .arg(double(std::numeric_limits<float>::min()))
                            .arg(double(std::numeric_limits<float>::max())));
    const auto words = floatToRegisters(single);
    return {words[0], words[1]};
}

void commThread::writeBatch(RunOutcome &out)
{
    out.errorFlag = false;
    out.failureText.clear();
    out.failure.reset();
    out.writtenPairs = 0;
    try {
        // The whole list is encoded before the first pair goes out: a value the
        // unit cannot take never leaves the pairs before it written alone.
        std::vector<std::pair<int, std::vector<std::uint16_t>>> frames;
        for (const WritePair &pair : request_.pairs) {
            int address = 0;
            std::vector<std::uint16_t> words = encodeWrite(*request_.map, pair, address);
            frames.emplace_back(address, std::move(words));
        }
        const std::unique_ptr<Transport> line = openLine(request_.comm);
        for (const auto &[address, words] : frames) {
            line->writeRegisters(address, words);
            ++out.writtenPairs;
        }
    } catch (const CommError &e) {
        out.errorFlag = true;
        out.failure = e.failure();
        out.detailedResponse = kWriteFailed;
        logFailure(out, e, e.isExpected());
        return;
    } catch (const std::exception &e) {
        out.errorFlag = true;
        out.detailedResponse = kWriteFailed;
        logFailure(out, e, false);
        return;
    }
    msleep(static_cast<unsigned long>(writePause_.count()));
}

} // namespace veska
