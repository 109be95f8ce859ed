#include "commthread.h"

#include "transport.h"

#include "core/errors.h"

#include <cmath>
#include <limits>

namespace veska {

const QString commThread::kWriteFailed = QStringLiteral("Failed to write register");

commThread::commThread(RegisterMap *regDict, QObject *parent)
    : commWorker(CommSettings::factory(), parent), registerDictionary(regDict), readValuesDict(allNotAvailable(*regDict))
{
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
    ++runsStarted_;
    QThread::start(priority);
}

commThread::~commThread()
{
    wait();
}

void commThread::setTimingForTests(std::chrono::milliseconds readPause, std::chrono::milliseconds writePause,
                                   std::chrono::milliseconds responseTimeout)
{
    readPause_ = readPause;
    writePause_ = writePause;
    responseTimeout_ = responseTimeout;
}

void commThread::logFailure(const std::exception &e, bool expected)
{
    failureText = errorText(e);
    if (!expected)
        errorLog.error(failureText);
}

void commThread::run()
{
    if (writeFlag) {
        writeRegister();
        return;
    }
    if (skipFlag)
        return;
    readCycle();
}

void commThread::readCycle()
{
    errorFlag = false;
    failureText.clear();
    failure.reset();
    try {
        const int count = registerDictionary->blockSize();
        std::vector<std::uint16_t> block;
        {
            const std::unique_ptr<Transport> line = openLine();
            block = line->readHoldingRegisters(0, count);
        } // closed before decoding, as the port is held no longer than needed
        decodeBlock(*registerDictionary, block, readValuesDict);
        tries = 0;
    } catch (const CommError &e) {
        errorFlag = true;
        failure = e.failure();
        logFailure(e, e.isExpected());
    } catch (const std::exception &e) {
        errorFlag = true;
        logFailure(e, false);
    }

    msleep(static_cast<unsigned long>(readPause_.count()));

    if (errorFlag) {
        ++tries;
        if (tries >= kFailuresBeforeNotAvailable) {
            for (const RegisterEntry &entry : registerDictionary->entries())
                if (entry.read)
                    readValuesDict.insert(entry.key, kNotAvailable);
        } else {
            // The first two failures in a row pass as normal cycles.
            errorFlag = false;
        }
    }
    emit returnResponse();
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

void commThread::writeRegister()
{
    errorFlag = false;
    failureText.clear();
    failure.reset();
    writtenPairs = 0;
    try {
        // The whole list is encoded before the first pair goes out: a value the
        // unit cannot take never leaves the pairs before it written alone.
        std::vector<std::pair<int, std::vector<std::uint16_t>>> frames;
        for (const WritePair &pair : writeArray) {
            int address = 0;
            std::vector<std::uint16_t> words = encodeWrite(*registerDictionary, pair, address);
            frames.emplace_back(address, std::move(words));
        }
        const std::unique_ptr<Transport> line = openLine();
        for (const auto &[address, words] : frames) {
            line->writeRegisters(address, words);
            ++writtenPairs;
        }
    } catch (const CommError &e) {
        errorFlag = true;
        failure = e.failure();
        detailedResponse = kWriteFailed;
        logFailure(e, e.isExpected());
        emit writeResponse();
        return;
    } catch (const std::exception &e) {
        errorFlag = true;
        detailedResponse = kWriteFailed;
        logFailure(e, false);
        emit writeResponse();
        return;
    }
    msleep(static_cast<unsigned long>(writePause_.count()));
    emit writeResponse();
}

} // namespace veska
