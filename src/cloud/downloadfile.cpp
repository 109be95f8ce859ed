#include "downloadfile.h"

#include "manifest.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>

#include <limits>
#include <memory>

namespace veska {

namespace {

// How often a running download looks whether it was asked to stop.
constexpr int kInterruptPollMs = 100;
// The file is written in blocks of this size, not in the network's pieces.
constexpr qsizetype kWriteBlock = 1024 * 1024;

// The finished archive takes the final name; an earlier file of that name
// goes first. It is not forced to the disk: a program that stops leaves only
// the part file, and what a power cut may tear is checked before it is used
// (the installer inside by its signature, before it runs).
bool moveIntoPlace(QTemporaryFile &part, const QString &target, QString &why)
{
    part.close();
    if (part.error() != QFileDevice::NoError) {
        why = part.errorString();
        return false;
    }
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QFile old(target);
        if (!old.remove()) {
            why = old.errorString();
            return false;
        }
    }
    if (!part.rename(target)) {
        why = part.errorString();
        return false;
    }
    part.setAutoRemove(false);
    return true;
}

} // namespace

downloadFile::~downloadFile()
{
    requestInterruption();
    wait();
}

QString downloadFile::softwareArchiveName(const QString &version)
{
    return QStringLiteral("Veska_Setup_") + version + QStringLiteral(".exe.zip");
}

QString downloadFile::installerName(const QString &version)
{
    return QStringLiteral("Veska_Setup_") + version + QStringLiteral(".exe");
}

QString downloadFile::firmwareName(const QString &version)
{
    return QStringLiteral("qx5521_v") + version + QStringLiteral(".bin");
}

void downloadFile::setLimitsForTest(int stallMs, qint64 maxBytes)
{
    stallMs_ = stallMs;
    testMaxBytes_ = maxBytes;
}

void downloadFile::setDeadlineForTest(int baseMs, qint64 minBytesPerSecond)
{
    deadlineBaseMs_ = baseMs > 0 ? baseMs : kDeadlineBaseMs;
    minBytesPerSecond_ = minBytesPerSecond > 0 ? minBytesPerSecond : kMinBytesPerSecond;
}

qint64 downloadFile::deadlineMs(qint64 listedBytes)
{
    return deadlineBaseMs_ + std::max<qint64>(0, listedBytes) * 1000 / minBytesPerSecond_;
}

bool downloadFile::startDownload(const QString &kind, const QString &version)
{
    if (isRunning())
        return false;
    type = kind;
    versionNumber = version;
    start();
    return true;
}

QString downloadFile::fail(const QString &text)
{
    errorFlag = true;
    message = text;
    return text;
}

void downloadFile::run()
{
    errorFlag = false;
    message.clear();
    path.clear();
    fn.clear();
    percent = 0;
    const bool software = type == QLatin1String("software");
    if (!software && type != QLatin1String("firmware")) {
        fail(QStringLiteral("unknown download type \"%1\"").arg(type));
        return;
    }
    // The version names files: only digits and dots reach a path.
    if (!isValidVersion(versionNumber)) {
        fail(QStringLiteral("\"%1\" is not a version to download").arg(versionNumber.left(40)));
        return;
    }
    if (installationRoot.isEmpty() || !QFileInfo(installationRoot).isDir()) {
        fail(QStringLiteral("the installation root \"%1\" is not a folder").arg(installationRoot));
        return;
    }
    const QString name = software ? softwareArchiveName(versionNumber) : firmwareName(versionNumber);
    fn = QLatin1Char('/') + name;
    const QString target = QDir(installationRoot).filePath(name);
    qint64 maxBytes = software ? kMaxSoftwareBytes : kMaxFirmwareBytes;
    if (testMaxBytes_ > 0)
        maxBytes = testMaxBytes_;

    download(maxBytes);
    if (errorFlag)
        return;
    if (!software) {
        path = target;
        return;
    }
    const QString folder = QDir(installationRoot).filePath(QStringLiteral("updates/") + versionNumber);
    try {
        ExtractLimits limits;
        limits.maxTotalBytes = maxBytes;
        const QStringList names = extractArchive(target, folder, limits);
        if (!names.contains(installerName(versionNumber))) {
            // Without its installer nothing of the archive is of use.
            QDir(folder).removeRecursively();
            fail(QStringLiteral("\"%1\" holds no \"%2\"").arg(name, installerName(versionNumber)));
            return;
        }
    } catch (const UpdateError &e) {
        fail(errorText(e));
        return;
    }
    path = QDir(folder).filePath(installerName(versionNumber));
}

void downloadFile::download(qint64 maxBytes)
{
    const QString target = QDir(installationRoot).filePath(fn.mid(1));
    QEventLoop loop;
    CloudClient client(cloud, token_);
    client.setTransferTimeout(stallMs_);
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, &client, [this, &client] {
        if (isInterruptionRequested())
            client.abort(CloudFailure::Cancelled, QStringLiteral("download stopped as the program ends"));
    });
    interrupt.start(kInterruptPollMs);

    CloudEntry listed;
    QTimer deadline;
    // Beside the target, so that the last step is a rename on one disk. The
    // firmware image is flashed as it stands, with nothing to check it by
    // afterwards: it reaches the disk before it takes its name (at most
    // 16 MiB). The installer archive is not forced there (up to 1 GiB).
    const bool durable = type != QLatin1String("software");
    std::unique_ptr<QFileDevice> file;
    if (durable)
        file = std::make_unique<QSaveFile>(target);
    else
        file = std::make_unique<QTemporaryFile>(target + QStringLiteral(".XXXXXX"));
    QFileDevice &out = *file;
    ContentHasher hasher;
    qint64 written = 0;
    QByteArray pending;
    auto flush = [&] {
        const bool ok = pending.isEmpty() || out.write(pending) == pending.size();
        pending.resize(0); // keeps its block for the next
        return ok;
    };

    auto fetched = [&](const CloudResult &r) {
        QString why;
        if (!r.ok()) {
            fail(r.text);
        } else if (written != listed.size) {
            fail(QStringLiteral("%1 arrived with %2 of %3 bytes").arg(fn).arg(written).arg(listed.size));
        } else if (!listed.contentHash.isEmpty() && hasher.result() != listed.contentHash) {
            fail(QStringLiteral("%1 does not match the content hash of the folder listing").arg(fn));
        } else if (!flush()) {
            fail(QStringLiteral("\"%1\" cannot be written (%2)").arg(target, out.errorString()));
        } else if (durable ? !static_cast<QSaveFile &>(out).commit()
                           : !moveIntoPlace(static_cast<QTemporaryFile &>(out), target, why)) {
            fail(QStringLiteral("\"%1\" cannot be written (%2)").arg(target, durable ? out.errorString() : why));
        }
        loop.quit(); // a part file left is removed with `file`
    };
    auto chunk = [&](QByteArrayView bytes) {
        if (written + bytes.size() > listed.size) {
            client.abort(CloudFailure::BadAnswer, QStringLiteral("%1 is larger than the folder listing says").arg(fn));
            return false;
        }
        hasher.addData(bytes);
        // One block kept for the whole file: a large one allocated per
        // block would be a fresh mapping from the system each time.
        if (pending.size() + bytes.size() > kWriteBlock && !flush()) {
            client.abort(CloudFailure::BadAnswer,
                         QStringLiteral("\"%1\" cannot be written (%2)").arg(target, out.errorString()));
            return false;
        }
        if (pending.capacity() < kWriteBlock)
            pending.reserve(kWriteBlock);
        pending.append(bytes);
        if (pending.size() >= kWriteBlock && !flush()) {
            client.abort(CloudFailure::BadAnswer,
                         QStringLiteral("\"%1\" cannot be written (%2)").arg(target, out.errorString()));
            return false;
        }
        written += bytes.size();
        const int now = listed.size > 0 ? int(written * 100 / listed.size) : 100;
        if (now != percent.exchange(now))
            emit progressSignal();
        return true;
    };
    auto listedDone = [&](const CloudResult &r) {
        if (!r.ok()) {
            fail(r.text);
            loop.quit();
            return;
        }
        if (listed.size < 0) {
            fail(QStringLiteral("%1 is not published in the cloud folder (not in its listing)").arg(fn));
            loop.quit();
            return;
        }
        if (listed.size > maxBytes) {
            fail(QStringLiteral("%1 has %2 bytes, more than the %3 a download may have")
                     .arg(fn)
                     .arg(listed.size)
                     .arg(maxBytes));
            loop.quit();
            return;
        }
        if (!(durable ? out.open(QIODevice::WriteOnly) : static_cast<QTemporaryFile &>(out).open())) {
            fail(QStringLiteral("\"%1\" cannot be written (%2)").arg(target, out.errorString()));
            loop.quit();
            return;
        }
        // As any file the program writes, not the part file's owner-only mode.
        if (!durable)
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther);
        // A trickle keeps the stall limit quiet: the whole transfer has its own bound.
        const qint64 allowed = deadlineMs(listed.size);
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &client, [this, &client, allowed] {
            client.abort(CloudFailure::TimedOut, QStringLiteral("%1 was not complete within %2 s (slower than %3 bytes a second)")
                                                     .arg(fn)
                                                     .arg(allowed / 1000)
                                                     .arg(minBytesPerSecond_));
        });
        deadline.start(int(std::min<qint64>(allowed, std::numeric_limits<int>::max())));
        client.stream(fn, chunk, fetched);
    };
    const QString wanted = fn.toLower();
    client.listFolder([&](const QList<CloudEntry> &files) {
        for (const CloudEntry &e : files)
            if (e.pathLower == wanted)
                listed = e;
    }, listedDone);
    if (client.isBusy())
        loop.exec();
}

} // namespace veska
