#pragma once

#include "archive.h"
#include "cloudclient.h"
#include "cloudsettings.h"

#include "core/handover.h"

#include <QString>
#include <QThread>

#include <atomic>

namespace veska {

// The download worker: fetches the published installer archive or firmware
// image of one version into the installation root. The GUI thread sets the
// settings and starts it through startDownload(); after `finished` (QThread's
// own) it reads `errorFlag`, `message` and `path`.
class downloadFile : public QThread {
    Q_OBJECT
public:
    // No byte for this long ends a download.
    static constexpr int kStallMs = 30000;
    // Nothing larger is fetched (checked against the listing before any byte is written).
    static constexpr qint64 kMaxSoftwareBytes = qint64(1) << 30;
    static constexpr qint64 kMaxFirmwareBytes = 16 * 1024 * 1024;
    // However steadily bytes come, a download ends when it is slower on the
    // whole than this: a minute, plus the listed size at 8 KiB/s.
    static constexpr int kDeadlineBaseMs = 60000;
    static constexpr qint64 kMinBytesPerSecond = 8 * 1024;

    explicit downloadFile(QObject *parent = nullptr) : QThread(parent) {}
    ~downloadFile() override;

    // Set only while idle.
    CloudSettings cloud;
    QString installationRoot;

    // "software" or "firmware"; the version text as the manifest gives it.
    QString type;
    QString versionNumber;
    // The file to use when the download succeeded: the firmware image, or
    // the installer extracted into updates/<version>/.
    QString path;
    // The cloud path read.
    QString fn;
    bool errorFlag = false;
    // Why it failed (for the error log; no credential in it).
    QString message;
    // 0..100 while it runs; any thread may read it.
    std::atomic<int> percent{0};

    // Takes the job and starts; a running worker refuses and keeps its
    // fields and connections as they are.
    bool startDownload(const QString &kind, const QString &version);

    // The folder of the extracted installer and its name, from the version.
    static QString softwareArchiveName(const QString &version);
    static QString installerName(const QString &version);
    static QString firmwareName(const QString &version);

    static void setLimitsForTest(int stallMs, qint64 maxBytes);
    // Test-only: the overall deadline's base and slowest rate (0: the real ones).
    static void setDeadlineForTest(int baseMs, qint64 minBytesPerSecond);
    // The whole download's time allowed for a listed size.
    static qint64 deadlineMs(qint64 listedBytes);

    // QThread::wait, after which the fields run() wrote are the caller's.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        return handOver_.wait(*this, deadline);
    }

signals:
    // The percent changed.
    void progressSignal();

protected:
    void run() override;

private:
    void download(qint64 maxBytes);
    QString fail(const QString &text);

    AccessToken token_; // used only inside run()
    HandOver handOver_{this};
    static inline int stallMs_ = kStallMs;
    static inline qint64 testMaxBytes_ = 0;
    static inline int deadlineBaseMs_ = kDeadlineBaseMs;
    static inline qint64 minBytesPerSecond_ = kMinBytesPerSecond;
};

} // namespace veska
