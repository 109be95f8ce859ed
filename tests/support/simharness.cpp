/*
 * Runs the simulator as a child process and reaches it three ways: the first line of its stdout
 * names the port, a local socket takes commands, and a log file collects the frames. start() sets
 * the paths, builds the arguments and returns true only once the printed port is known. stop()
 * ends the process, judges how it ended and removes the folder that holds the socket and the log.
 * The clock functions all count from the one instant that start() took and handed to the
 * simulator. The free functions at the end build and print exact frame bytes.
 */
#include "simharness.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veska::test {

namespace {

// Applied twice in start(): up to 10 s for the process to launch, then a fresh 10 s for its port
// line.
constexpr int startTimeoutMs = 10000;
// Given to each step of a command on its own (connect, write, answer), so one round trip can block
// for up to three times this.
constexpr int commandTimeoutMs = 5000;
constexpr int stopTimeoutMs = 5000;

// Unix-domain socket paths are limited to about 108 bytes.
QString tempBase()
{
    // A base of 60 characters plus "/torva-sim-XXXXXX" (17) and "/control" (8) makes 85, which
    // stays below the limit for ASCII paths.
    const QString base = QDir::tempPath();
    return base.size() > 60 ? QStringLiteral("/tmp") : base;
}

} // namespace

SimHarness::SimHarness(SimOptions options)
    : options_(std::move(options))
{
}

SimHarness::~SimHarness()
{
    stop();
}

void SimHarness::stop()
{
    // Every part may already be gone, so a second call, or the destructor after an explicit
    // stop(), does nothing.
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(stopTimeoutMs)) {
                // A killed process reports a crash exit, which is how checkEnd() notices that
                // SIGTERM was not enough.
                process_->kill();
                process_->waitForFinished(stopTimeoutMs);
            }
        }
        // Only a run that came up is judged; a failed start() has already reported through its
        // return value. This must come before the reset, as checkEnd() reads the process.
        if (started_)
            checkEnd();
        process_.reset();
    }
    started_ = false;
    // Deletes the socket and the log, so logLines() has nothing to read from here on. The process
    // has to be ended first, as it works in this folder.
    dir_.reset();
}

// The simulator ends with status 0 on SIGTERM and on "quit". Any other end
// (a crash, a sanitizer's report, a leak) would otherwise go unseen, since no
// test reads its exit: its stderr is shown and the running test fails.
void SimHarness::checkEnd()
{
    // Output on stderr is shown but does not fail the test by itself; only the exit status
    // decides.
    const QByteArray err = process_->readAllStandardError();
    if (!err.isEmpty())
        std::fprintf(stderr, "torva-sim's stderr:\n%s\n", err.constData());
    if (process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0)
        return;
    const QByteArray message = process_->exitStatus() == QProcess::NormalExit
        ? "torva-sim ended with status " + QByteArray::number(process_->exitCode())
        : QByteArray("torva-sim crashed or did not end on SIGTERM");
    // qFail() needs a running test function to charge the failure to. Outside one, as with a
    // harness destroyed after the last test, the whole program ends with a failure status instead.
    if (QTest::currentTestFunction()) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    } else {
        std::fprintf(stderr, "FAIL: %s\n", message.constData());
        std::_Exit(EXIT_FAILURE);
    }
}

bool SimHarness::start()
{
    // A restart first ends and judges the earlier run. Its folder goes too, so paths fetched
    // before this call no longer hold.
    stop();
    error_.clear();
    const QString program = qEnvironmentVariable("TORVA_SIM");
    if (program.isEmpty()) {
        error_ = QStringLiteral("TORVA_SIM is not set");
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>(tempBase() + QStringLiteral("/torva-sim-XXXXXX"));
    if (!dir_->isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + dir_->errorString();
        return false;
    }
    // With a link this is the path the simulator has to print back; with a listen address it is
    // replaced by the address printed.
    port_ = options_.link.isEmpty() ? dir_->filePath(QStringLiteral("ttyTORVA")) : options_.link;
    control_ = dir_->filePath(QStringLiteral("control"));
    log_ = dir_->filePath(QStringLiteral("frames.log"));

    QStringList args{
        QStringLiteral("--model"), options_.model,
        QStringLiteral("--serial"), QString::number(options_.serial),
        QStringLiteral("--firmware"), QString::number(options_.firmware),
        QStringLiteral("--node"), QString::number(options_.node),
        QStringLiteral("--baud"), QString::number(options_.baud),
        QStringLiteral("--parity"), QString(options_.parity),
        QStringLiteral("--stop"), QString::number(options_.stop),
        QStringLiteral("--seed"), QString::number(options_.seed),
        QStringLiteral("--control"), control_,
        QStringLiteral("--log"), log_,
    };
    if (options_.listen.isEmpty())
        args << QStringLiteral("--link") << port_;
    else
        args << QStringLiteral("--listen") << options_.listen;
    for (const int node : options_.moreNodes)
        args << QStringLiteral("--node") << QString::number(node);
    if (options_.lineTiming)
        args << QStringLiteral("--line-timing");
    // Taken before the launch and passed on as is, so unitNow() and the simulator scale from the
    // same instant.
    clockStartMs_ = QDateTime::currentMSecsSinceEpoch();
    if (options_.clockScale != 1)
        args << QStringLiteral("--clock-scale") << QString::number(options_.clockScale, 'g', 10)
             << QStringLiteral("--clock-start") << QString::number(clockStartMs_);
    args << options_.extraArgs;

    process_ = std::make_unique<QProcess>();
    // Keeps stderr out of stdout, whose first line is parsed as the port.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(program, args);
    if (!process_->waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("cannot start ") + program + QStringLiteral(": ") + process_->errorString();
        return false;
    }
    QDeadlineTimer deadline(startTimeoutMs);
    // Waits for a complete line, since a single read may deliver only part of it.
    while (!process_->canReadLine()) {
        if (process_->state() == QProcess::NotRunning || deadline.hasExpired()
            || !process_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            // The line can arrive together with the process's end or the deadline, so it is looked
            // for once more before giving up.
            if (process_->canReadLine())
                break;
            error_ = QStringLiteral("torva-sim printed no port: ")
                + QString::fromLocal8Bit(process_->readAllStandardError());
            return false;
        }
    }
    const QString printed = QString::fromLocal8Bit(process_->readLine()).trimmed();
    if (!options_.listen.isEmpty())
        port_ = printed; // the port bound, where 0 asked for a free one
    // Checks the link path; for a listen address both sides are equal by now.
    if (printed != port_) {
        error_ = QStringLiteral("torva-sim printed ") + printed + QStringLiteral(", expected ") + port_;
        return false;
    }
    started_ = true;
    return true;
}

QString SimHarness::portPath() const { return port_; }
QString SimHarness::controlPath() const { return control_; }
QString SimHarness::logPath() const { return log_; }
const SimOptions &SimHarness::options() const { return options_; }

QString SimHarness::errorText() const
{
    // Reading drains the buffer: a second call returns only newer stderr, and checkEnd() no longer
    // prints what was taken here.
    QString text = error_;
    if (process_)
        text += QString::fromLocal8Bit(process_->readAllStandardError());
    return text;
}

bool SimHarness::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool SimHarness::waitForFinished(int timeoutMs)
{
    if (!process_)
        return true;
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    return process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
}

QString SimHarness::command(const QString &line)
{
    // Each command opens its own connection. Any failure or timeout gives an empty string, and
    // status() then yields an empty object.
    if (!isRunning())
        return {};
    QLocalSocket socket;
    socket.connectToServer(control_);
    if (!socket.waitForConnected(commandTimeoutMs))
        return {};
    socket.write(line.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(commandTimeoutMs))
        return {};
    QDeadlineTimer deadline(commandTimeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
    const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
    socket.disconnectFromServer();
    return answer;
}

QJsonObject SimHarness::status()
{
    return QJsonDocument::fromJson(command(QStringLiteral("status")).toUtf8()).object();
}

QStringList SimHarness::logLines() const
{
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

void SimHarness::clearLog()
{
    // The simulator appends, so its next line lands at the start again.
    QFile file(log_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

bool SimHarness::waitForLogLines(int count, int timeoutMs) const
{
    // Counts from the start of the file, so after clearLog() only new lines matter. It sleeps
    // between looks and does not run the event loop.
    QDeadlineTimer deadline(timeoutMs);
    while (logLines().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QByteArray modbusCrc(const QByteArray &frame)
{
    // CRC-16 as Modbus defines it: start at 0xFFFF, shift right, low bit first. For 01 03 00 00 00
    // 01 the value is 0x0A84, so the bytes appended are 84 0A. An empty frame gives FF FF.
    quint16 crc = 0xFFFF;
    for (char c : frame) {
        // Without the cast a byte from 0x80 up could be sign-extended and disturb the high half of
        // the CRC.
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    QByteArray out;
    out.append(static_cast<char>(crc & 0xFF));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

QByteArray withCrc(const QByteArray &frame)
{
    return frame + modbusCrc(frame);
}

QString hexLine(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace veska::test

namespace veska::test {

qint64 SimHarness::clockStartMs() const
{
    return clockStartMs_;
}

QDateTime SimHarness::unitNow() const
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    if (options_.clockScale == 1)
        return QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
    // Only the time since the start is scaled: at a scale of 10, 500 ms after start() the unit's
    // clock is 5000 ms past clockStartMs_.
    return QDateTime::fromMSecsSinceEpoch(clockStartMs_ + qRound64(double(wall - clockStartMs_) * options_.clockScale),
                                          Qt::UTC);
}

int SimHarness::realMs(int unitMs) const
{
    // Rounded up so that a wait never falls short: 1000 unit ms at a scale of 60 are 16.67 real
    // ms, returned as 17.
    return int(std::ceil(unitMs / options_.clockScale));
}

QStringList SimHarness::cliClockArgs() const
{
    // Mirrors start(), which also leaves the clock options out at a scale of 1 and formats the
    // scale with the same ten digits.
    if (options_.clockScale == 1)
        return {};
    return {QStringLiteral("--test-clock-scale"), QString::number(options_.clockScale, 'g', 10),
            QStringLiteral("--test-clock-start"), QString::number(clockStartMs_)};
}

} // namespace veska::test
