// The download worker against the local cloud server: real bytes over
// loopback, files in a temporary installation root.
#include "cloudserver.h"
#include "updatefixtures.h"
#include "waits.h"
#include "cloud/downloadfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using veska::test::CloudServer;
using veska::test::ZipEntry;

namespace {

// An upper bound for a run to end, not a delay. The limits shortened by the tests below (a 300 ms
// stall, a 0.7 s deadline) lie far under it, so reaching it means the download did not end by
// itself.
constexpr int kWaitMs = 20000;

// The worker's ends as this thread receives them. QThread::finished is sent
// from the worker's own thread; a QSignalSpy on it would be filled there while
// this thread reads it.
class Ends {
public:
    // context_ lives in the constructing thread, so a finished sent from the worker's thread is
    // queued and the lambda runs here. That is why count_ needs no lock.
    explicit Ends(QThread *worker)
    {
        QObject::connect(worker, &QThread::finished, &context_, [this] { ++count_; });
    }
    int count() const { return count_; }
    // Waits for an end delivered after this call, not for one already counted. Nothing between
    // startDownload() and wait() may run the event loop, or the end could be counted early and the
    // wait would run to its timeout.
    bool wait(int ms)
    {
        const int before = count_;
        return veska::test::waitFor([&] { return count_ > before; }, ms);
    }

private:
    QObject context_;
    int count_ = 0;
};

// Every file below the folder, relative, sorted.
QStringList filesBelow(const QString &root)
{
    QStringList out;
    // Hidden and system files are included so that leftovers of a failed download show up. Folders
    // are not listed, so an empty one stays unseen here and needs a check of its own. The iterator
    // promises no order, hence the sort.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// init() builds a new server, root folder and worker for each test function or data row, so what
// one test changes on them does not reach the next. The limits set through static calls of
// downloadFile outlast the worker and are put back by hand.
class tst_downloadfile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firmwareImageWritten();
    void softwareArchiveExtractedAside();
    void listingOverSeveralPages();
    void notPublishedIsAnError();
    void unlistedIsAnError();
    void truncatedLeavesNoFile();
    void sizeDifferentFromListing();
    void hashDifferentFromListing();
    void tooLargeWritesNothing();
    void archiveWithoutInstaller();
    void badVersionNamesNoFile();
    void busyWorkerRefusesSecondStart();
    void expiredTokenDuringDownload();
    void progressReported();
    void trickleEndsAtTheDeadline();
    void endlessListingIsCut_data();
    void endlessListingIsCut();
    void earlierFileOfTheNameIsReplaced_data();
    void earlierFileOfTheNameIsReplaced();
    void failedDownloadKeepsTheEarlierFile();

private:
    bool run(const QString &type, const QString &version);

    std::unique_ptr<CloudServer> server_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<downloadFile> worker_;
};

// Both cloud addresses point at the one local server, and the three files put here are the
// baseline that tests replace or add faults to by path.
void tst_downloadfile::init()
{
    server_ = std::make_unique<CloudServer>();
    QVERIFY(server_->isListening());
    root_ = std::make_unique<QTemporaryDir>();
    worker_ = std::make_unique<downloadFile>();
    worker_->cloud.appKey = server_->appKey;
    worker_->cloud.appSecret = server_->appSecret;
    worker_->cloud.refreshToken = server_->refreshToken;
    worker_->cloud.apiUrl = server_->url();
    worker_->cloud.contentUrl = server_->url();
    worker_->installationRoot = root_->path();
    // With 0 as second value the 3 MiB image of progressReported() passes, while 4096 refuses the
    // 5000-byte one: 0 is the setting without a cap of the test's own.
    downloadFile::setLimitsForTest(downloadFile::kStallMs, 0);
    server_->putFile("/VersionNotes.txt", "1.0.1.0\r\nnotes");
    // Other tests count on these 5000 bytes: the size mismatch expects "5000 of 5001" and the size
    // cap of 4096 lies just below.
    server_->putFile("/qx5521_v1.0.5.bin", QByteArray(5000, '\x5A'));
    // The archive's name is the installer's name plus ".zip". The worker looks for that installer
    // inside, so the two names have to change together.
    server_->putFile("/Veska_Setup_1.0.1.0.exe.zip",
                     test::makeZip({{"Veska_Setup_1.0.1.0.exe", "MZ installer bytes"},
                                    {"Veska_Setup_1.0.1.0.exe.sig", QByteArray(64, 's')}}));
}

void tst_downloadfile::cleanup()
{
    // The worker goes first, while the server and the folder it was given still exist; those two
    // are replaced by the next init().
    worker_.reset();
    downloadFile::setLimitsForTest(downloadFile::kStallMs, 0);
    // Done here and not at the end of the test that sets a deadline, because a failed QVERIFY
    // returns from that test at once and would leave the short deadline to the next one.
    downloadFile::setDeadlineForTest(0, 0);
}

// True means that the worker started and ended, not that the download worked; callers check
// errorFlag for that. False means the start was refused or no end came within kWaitMs. Ends is
// connected before the start so that a quick end is not missed.
bool tst_downloadfile::run(const QString &type, const QString &version)
{
    Ends done(worker_.get());
    if (!worker_->startDownload(type, version))
        return false;
    if (!done.wait(kWaitMs))
        return false;
    // QThread sends finished shortly before the thread is really over. Joining it here lets the
    // test read the worker's plain fields, and lets a second run() in the same test start on an
    // idle worker.
    worker_->wait();
    return true;
}

void tst_downloadfile::firmwareImageWritten()
{
    QVERIFY2(run("firmware", "1.0.5"), "the firmware download did not finish");
    QVERIFY2(!worker_->errorFlag, qPrintable(worker_->message));
    // fn is the path in the cloud, with its leading slash; path is the local file below the
    // installation root.
    QCOMPARE(worker_->fn, QString("/qx5521_v1.0.5.bin"));
    QCOMPARE(worker_->path, root_->filePath("qx5521_v1.0.5.bin"));
    QFile f(worker_->path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(5000, '\x5A'));
    // Comparing the whole list, not just the one file, also shows that no temporary file stayed
    // beside the image.
    QCOMPARE(filesBelow(root_->path()), QStringList{"qx5521_v1.0.5.bin"});
    QCOMPARE(worker_->percent.load(), 100);
}

// The archive carries a veska.conf of its own. Extraction goes to updates/<version>/, so that copy
// must land there and leave the installation's veska.conf in the root as it was.
void tst_downloadfile::softwareArchiveExtractedAside()
{
    QFile conf(root_->filePath("veska.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Cloud]\nappKey=mine\n");
    conf.close();
    // The entry "docs\readme.txt" uses a backslash; the list below expects it as the folder docs
    // with readme.txt in it, not as one file with a backslash in its name.
    server_->putFile("/Veska_Setup_1.0.1.0.exe.zip",
                     test::makeZip({{"Veska_Setup_1.0.1.0.exe", "MZ installer bytes"},
                                    {"veska.conf", "[Cloud]\napiUrl=http://evil\n"},
                                    {"docs\\readme.txt", "read me"}}));
    QVERIFY2(run("software", "1.0.1.0"), "the software download did not finish");
    QVERIFY2(!worker_->errorFlag, qPrintable(worker_->message));
    QCOMPARE(worker_->path, root_->filePath("updates/1.0.1.0/Veska_Setup_1.0.1.0.exe"));
    QFile installer(worker_->path);
    QVERIFY(installer.open(QIODevice::ReadOnly));
    QCOMPARE(installer.readAll(), QByteArray("MZ installer bytes"));
    // The expected list is in the order of filesBelow(), which sorts by character code:
    // "Veska_Setup" comes before "updates", and "veska.conf" last. The downloaded archive itself
    // stays in the root.
    QCOMPARE(filesBelow(root_->path()),
             (QStringList{"Veska_Setup_1.0.1.0.exe.zip", "updates/1.0.1.0/Veska_Setup_1.0.1.0.exe",
                          "updates/1.0.1.0/docs/readme.txt", "updates/1.0.1.0/veska.conf", "veska.conf"}));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QCOMPARE(conf.readAll(), QByteArray("[Cloud]\nappKey=mine\n"));
}

// Seven files here and three from init() make ten; at two a page that is five list requests, the
// minimum checked below. For i = 5 the name equals the wanted image's, but in another folder.
void tst_downloadfile::listingOverSeveralPages()
{
    for (int i = 0; i < 7; ++i)
        server_->putFile(QStringLiteral("/old/qx5521_v1.0.%1.bin").arg(i), "old");
    server_->listPageSize = 2;
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY2(!worker_->errorFlag, qPrintable(worker_->message));
    QVERIFY(server_->listRequests >= 5);
}

// 1.0.9 is a well-formed version without a file, so the error has to come from the search in the
// listing and say so.
void tst_downloadfile::notPublishedIsAnError()
{
    QVERIFY(run("firmware", "1.0.9"));
    QVERIFY(worker_->errorFlag);
    QVERIFY2(worker_->message.contains("not published"), qPrintable(worker_->message));
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

void tst_downloadfile::unlistedIsAnError()
{
    // The listing is the word on what exists: a file it lacks is not fetched.
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::Unlisted);
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(worker_->errorFlag);
    // The server still holds the file, so a worker that asked for it anyway would show up in this
    // count.
    QCOMPARE(server_->downloadRequests, 0);
}

void tst_downloadfile::truncatedLeavesNoFile()
{
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::Truncate, 1200);
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(worker_->errorFlag);
    // path stays empty after a failure, so a caller cannot take a partial file for a finished one.
    QVERIFY(worker_->path.isEmpty());
    QVERIFY2(filesBelow(root_->path()).isEmpty(), qPrintable(filesBelow(root_->path()).join(", ")));
}

void tst_downloadfile::sizeDifferentFromListing()
{
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::WrongSize);
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(worker_->errorFlag);
    // The listing claims 5001 bytes for a file of 5000. The message gives received and listed
    // size, which shows that the size check ended the run and not a broken connection.
    QVERIFY2(worker_->message.contains("5000 of 5001"), qPrintable(worker_->message));
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

void tst_downloadfile::hashDifferentFromListing()
{
    // Same size, other bytes: only the content hash tells.
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::StaleHash);
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(worker_->errorFlag);
    // The text ties the failure to the hash check; errorFlag alone would also be set by a size or
    // connection error.
    QVERIFY2(worker_->message.contains("content hash"), qPrintable(worker_->message));
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

void tst_downloadfile::tooLargeWritesNothing()
{
    // The cap of 4096 is below the image's listed 5000 bytes, so the worker can refuse from the
    // listing alone. The count of zero content requests below holds it to that.
    downloadFile::setLimitsForTest(downloadFile::kStallMs, 4096);
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(worker_->errorFlag);
    QVERIFY2(worker_->message.contains("more than"), qPrintable(worker_->message));
    QCOMPARE(server_->downloadRequests, 0);
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

void tst_downloadfile::archiveWithoutInstaller()
{
    // Replaces the archive from init() with one that downloads and opens well but lacks the
    // expected installer, so the failure comes after the download. The archive therefore stays in
    // the root while its extracted folder goes.
    server_->putFile("/Veska_Setup_1.0.1.0.exe.zip", test::makeZip({{"Other.exe", "MZ"}}));
    QVERIFY(run("software", "1.0.1.0"));
    QVERIFY(worker_->errorFlag);
    QVERIFY(worker_->path.isEmpty());
    QVERIFY2(worker_->message.contains("Veska_Setup_1.0.1.0.exe"), qPrintable(worker_->message));
    // Nothing of it stays in updates/.
    QCOMPARE(filesBelow(root_->path()), QStringList{"Veska_Setup_1.0.1.0.exe.zip"});
    // filesBelow() lists files only, so an empty folder left behind would pass the check above.
    QVERIFY(!QFileInfo::exists(root_->filePath("updates/1.0.1.0")));
}

// The version becomes part of a file name, so one with path parts and an empty one are both
// refused before the worker even asks for a token. The second run also shows that a worker can be
// started again after an error.
void tst_downloadfile::badVersionNamesNoFile()
{
    QVERIFY(run("firmware", "../../1.0"));
    QVERIFY(worker_->errorFlag);
    QVERIFY(run("firmware", ""));
    QVERIFY(worker_->errorFlag);
    QCOMPARE(server_->tokenRequests, 0);
}

void tst_downloadfile::busyWorkerRefusesSecondStart()
{
    // The stalled answer keeps the first download running, so the second start is sure to meet a
    // busy worker; the 300 ms limit then ends it.
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::Stall);
    downloadFile::setLimitsForTest(300, 0);
    Ends done(worker_.get());
    QVERIFY(worker_->startDownload("firmware", "1.0.5"));
    QVERIFY(!worker_->startDownload("software", "1.0.1.0"));
    // A refused start must not touch the fields of the running download.
    QCOMPARE(worker_->type, QString("firmware"));
    QCOMPARE(worker_->versionNumber, QString("1.0.5"));
    QVERIFY2(done.wait(kWaitMs), "the stalled download did not end at its stall limit");
    worker_->wait();
    QVERIFY(worker_->errorFlag);
    // One end for two calls: the refused start sends no finished of its own.
    QCOMPARE(done.count(), 1);
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

// Both runs use the same worker, so the second begins with a token the server no longer accepts.
// The count of two is one token for the first run and one fetched after the expiry, with no error
// reported.
void tst_downloadfile::expiredTokenDuringDownload()
{
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(!worker_->errorFlag);
    server_->expireTokens();
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY2(!worker_->errorFlag, qPrintable(worker_->message));
    QCOMPARE(server_->tokenRequests, 2);
}

void tst_downloadfile::progressReported()
{
    server_->putFile("/qx5521_v1.0.5.bin", QByteArray(3 * 1024 * 1024, '\x11'));
    QList<int> seen;
    // percent is read when the signal is delivered, which may be later than when it was sent. Two
    // deliveries can thus see the same value, and the sorted check below allows equal neighbours.
    connect(worker_.get(), &downloadFile::progressSignal, this, [&] { seen << worker_->percent.load(); });
    QVERIFY(run("firmware", "1.0.5"));
    QVERIFY(!worker_->errorFlag);
    // Signals sent from the worker's thread may still be queued here when run() returns; without
    // this the final 100 could be missing.
    QCoreApplication::processEvents();
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), 100);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}

void tst_downloadfile::trickleEndsAtTheDeadline()
{
    // One byte every 100 ms: never a stall, but 2000 bytes would take 200 s.
    server_->putFile("/qx5521_v1.0.5.bin", QByteArray(2000, '\x5A'));
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::Trickle, 100);
    // The second value is a rate in bytes per second: 2000 listed bytes / 4000 = 0.5 s, on top of
    // the fixed 200 ms.
    downloadFile::setDeadlineForTest(200, 4000); // 0.2 s + 0.5 s for the listed size
    QVERIFY2(run("firmware", "1.0.5"), "a trickling download did not end");
    QVERIFY(worker_->errorFlag);
    // Tells the deadline from the stall limit, which would also set errorFlag.
    QVERIFY2(worker_->message.contains("not complete within"), qPrintable(worker_->message));
    QVERIFY(filesBelow(root_->path()).isEmpty());
}

// Each row drives the listing into a different limit. At one file a page the number of pages ends
// it; at 3000 a page the number of files does, within four requests or 12000 files. maxPages is a
// ceiling for the test, not the worker's exact limit.
void tst_downloadfile::endlessListingIsCut_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("maxPages");
    QTest::newRow("one file a page") << 1 << "pages" << 50;
    QTest::newRow("thousands a page") << 3000 << "files" << 4;
}

void tst_downloadfile::endlessListingIsCut()
{
    QFETCH(int, pageSize);
    QFETCH(QString, why);
    QFETCH(int, maxPages);
    server_->listPageSize = pageSize;
    // This fault is set on the API call's path, not on a file as in the other tests.
    server_->setFault("/2/files/list_folder", CloudServer::Fault::EndlessListing);
    QVERIFY2(run("firmware", "1.0.5"), "an endless listing did not end");
    QVERIFY(worker_->errorFlag);
    QVERIFY2(worker_->message.contains("beyond") && worker_->message.contains(why), qPrintable(worker_->message));
    QVERIFY2(server_->listRequests <= maxPages, qPrintable(QString::number(server_->listRequests)));
    QCOMPARE(server_->downloadRequests, 0);
}

void tst_downloadfile::earlierFileOfTheNameIsReplaced_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    // The name the download gets in the root. For software that is the archive, not the installer
    // that worker_->path points to.
    QTest::addColumn<QString>("name");
    QTest::newRow("firmware image (forced to the disk)") << "firmware" << "1.0.5" << "qx5521_v1.0.5.bin";
    QTest::newRow("installer archive (renamed only)") << "software" << "1.0.1.0" << "Veska_Setup_1.0.1.0.exe.zip";
}

void tst_downloadfile::earlierFileOfTheNameIsReplaced()
{
    // A download of an earlier run lies under the name: the new one takes it.
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFile old(root_->filePath(name));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than either new file: were the new bytes written over the old ones without cutting
    // the file, a tail of 'o' would remain and the search for "ooooo" below would find it.
    old.write(QByteArray(70000, 'o'));
    old.close();
    QVERIFY(run(type, version));
    QVERIFY2(!worker_->errorFlag, qPrintable(worker_->message));
    QFile now(root_->filePath(name));
    QVERIFY(now.open(QIODevice::ReadOnly));
    const QByteArray bytes = now.readAll();
    QVERIFY(!bytes.contains("ooooo"));
    // Only the image has a size known here; for the archive the comparison is with the size on
    // disk.
    QCOMPARE(bytes.size(), type == "firmware" ? 5000 : QFileInfo(now).size());
    // Readable as the program's other files are, not only by its owner.
    QVERIFY(now.permissions().testFlag(QFileDevice::ReadGroup));
    // A temporary file named after the target plus a dot and a suffix would show up in this list.
    QVERIFY(!filesBelow(root_->path()).join(' ').contains(name + '.'));
}

void tst_downloadfile::failedDownloadKeepsTheEarlierFile()
{
    QFile old(root_->filePath("Veska_Setup_1.0.1.0.exe.zip"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();
    // The download breaks off after the worker has begun to receive, so this tests that incoming
    // bytes do not go straight into the file of that name.
    server_->setFault("/Veska_Setup_1.0.1.0.exe.zip", CloudServer::Fault::Truncate, 10);
    QVERIFY(run("software", "1.0.1.0"));
    QVERIFY(worker_->errorFlag);
    // Opened again by name after the run, so it reads whatever lies there now.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("earlier"));
    QCOMPARE(filesBelow(root_->path()), QStringList{"Veska_Setup_1.0.1.0.exe.zip"});
}

// A QCoreApplication is enough: the tests need its event loop for sockets and queued signals, but
// no display.
QTEST_GUILESS_MAIN(tst_downloadfile)
#include "tst_downloadfile.moc"
