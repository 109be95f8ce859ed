#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class QDateTime;
class QProcess;
class QTemporaryDir;

namespace veska::test {

struct SimOptions {
    QString model = QStringLiteral("A");   // "A" or "B"
    int serial = 1234;
    int firmware = 105;
    int node = 1;
    int baud = 19200;
    QChar parity = QLatin1Char('E');       // 'N','E','O'
    int stop = 1;
    bool lineTiming = false;
    quint32 seed = 1;
    QStringList extraArgs;                  // passed through to torva-sim
    QString link;                           // the port link's path; empty: one in the private temp dir
    QString listen;                         // "tcp://127.0.0.1:0" or "rtu+tcp://...": a network unit instead of a pty
    QList<int> moreNodes;                   // further units on the same line (network only)
    double clockScale = 1;                  // the unit's clock this many times faster, from start()
};

// One torva-sim process on its own pseudo-terminal, with its port link,
// control socket and request log in a private temporary folder.
class SimHarness {
public:
    explicit SimHarness(SimOptions options = {});
    ~SimHarness();                          // SIGTERM, wait, clean up temp dir
    SimHarness(const SimHarness &) = delete;
    SimHarness &operator=(const SimHarness &) = delete;

    bool start();                           // launch (path from env TORVA_SIM), wait until it printed its port path; false on failure
    QString portPath() const;               // the --link path (a symlink in a private temp dir), or the bound network address
    QString command(const QString &line);   // one control-channel round trip, returns the answer line ("" on failure)
    QJsonObject status();                   // command("status") parsed
    QStringList logLines() const;           // the --log file's lines (hex of frames received/sent)
    void clearLog();
    const SimOptions &options() const;

    // Additions.
    QString controlPath() const;
    QString logPath() const;
    QString errorText() const;              // why start() failed, and the simulator's stderr
    bool isRunning() const;
    // Waits until the log holds at least count lines (the sim writes them as it goes).
    bool waitForLogLines(int count, int timeoutMs = 2000) const;
    void stop();                            // what the destructor does, callable earlier
    bool waitForFinished(int timeoutMs = 5000); // after "quit": true once the process has ended
    // The scaled clock: the instant it starts from (Unix ms, taken by start()),
    // the unit's time now, the unit's time after a wait of real time, and the
    // veska-cli log options that make its checks follow the same clock.
    qint64 clockStartMs() const;
    QDateTime unitNow() const;
    int realMs(int unitMs) const;           // real milliseconds for so many of the unit's
    QStringList cliClockArgs() const;

private:
    void checkEnd();

    SimOptions options_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    QString port_, control_, log_, error_;
    bool started_ = false;
    qint64 clockStartMs_ = 0;
};

// Helpers for exact bytes on the wire.
QByteArray modbusCrc(const QByteArray &frame);          // the two CRC bytes, low first
QByteArray withCrc(const QByteArray &frame);            // frame + its CRC
QString hexLine(const QByteArray &bytes);               // "01 03 00 00" as in the log

} // namespace veska::test
