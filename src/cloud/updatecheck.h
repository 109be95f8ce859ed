#pragma once

#include "cloudclient.h"
#include "manifest.h"

#include <QObject>
#include <QTimer>

namespace veska {

// Which manifest a check reads.
enum class UpdateKind { Software, Firmware };

// "/VersionNotes.txt" or "/FirmwareNotes.txt".
QString manifestPath(UpdateKind kind);

// One manifest check, asynchronous on the thread it lives in (the GUI
// thread): start() returns at once, `finished` follows within the check's
// bound, and the caller then reads `outcome` and `result`. One check at a
// time per object.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // The whole check, token and manifest together, ends within this bound.
    static constexpr int kCheckBoundMs = 10000;

    UpdateCheck(UpdateKind kind, const CloudSettings &settings, AccessToken &token, QObject *parent = nullptr);

    // False (and nothing changes) while a check runs.
    bool start(const QString &currentVersion);
    bool isRunning() const { return running_; }
    UpdateKind kind() const { return kind_; }
    // The version the last check was started with (the one running).
    const QString &checkedVersion() const { return current_; }

    CheckOutcome outcome;
    CloudResult result;

    static void setBoundForTest(int ms) { boundMs_ = ms; }

signals:
    void finished();

private:
    void end(const CloudResult &r);

    UpdateKind kind_;
    CloudClient client_;
    QTimer bound_;
    QString current_;
    bool running_ = false;
    static inline int boundMs_ = kCheckBoundMs;
};

} // namespace veska
