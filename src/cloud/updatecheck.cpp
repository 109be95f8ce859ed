#include "updatecheck.h"

namespace veska {

QString manifestPath(UpdateKind kind)
{
    return kind == UpdateKind::Software ? QStringLiteral("/VersionNotes.txt") : QStringLiteral("/FirmwareNotes.txt");
}

UpdateCheck::UpdateCheck(UpdateKind kind, const CloudSettings &settings, AccessToken &token, QObject *parent)
    : QObject(parent), kind_(kind), client_(settings, token, this)
{
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        client_.abort(CloudFailure::TimedOut,
                      QStringLiteral("%1: no complete answer from the cloud within %2 ms")
                          .arg(manifestPath(kind_))
                          .arg(boundMs_));
    });
}

bool UpdateCheck::start(const QString &currentVersion)
{
    if (running_)
        return false;
    running_ = true;
    current_ = currentVersion;
    outcome = {};
    result = {};
    bound_.start(boundMs_);
    client_.setTransferTimeout(boundMs_);
    auto content = std::make_shared<QByteArray>();
    client_.fetch(manifestPath(kind_), kMaxManifestBytes,
                  [content](const QByteArray &bytes) { *content = bytes; },
                  [this, content](const CloudResult &r) {
                      if (!r.ok()) {
                          end(r);
                          return;
                      }
                      try {
                          outcome = kind_ == UpdateKind::Software ? checkForUpdates(*content, current_)
                                                                  : checkForFirmwareUpdates(*content, current_);
                          end({});
                      } catch (const UpdateError &e) {
                          end({CloudFailure::BadAnswer,
                               QStringLiteral("%1: %2").arg(manifestPath(kind_), e.message())});
                      }
                  });
    return true;
}

void UpdateCheck::end(const CloudResult &r)
{
    bound_.stop();
    result = r;
    // Always after start() has returned, even when the check fails at once.
    QMetaObject::invokeMethod(this, [this] {
        running_ = false;
        emit finished();
    }, Qt::QueuedConnection);
}

} // namespace veska
