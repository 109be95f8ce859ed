// The installer signature check (Ed25519 here) with keys made for this run.
#include "updatefixtures.h"
#include "platform/signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace veska;

namespace {

// The file is closed and its bytes flushed when f leaves scope, so a check called next reads it
// whole.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The tests lay an installer and its .sig side by side in a temporary folder and read the verdict
// as text: empty means accepted, otherwise it says what was wrong.
class tst_signature : public QObject {
    Q_OBJECT
private slots:
    void signedInstallerPasses();
    void failures_data();
    void failures();
    void signatureMadeByTheOpensslTool();
    void signatureFileJudgedBeforeItIsOpened_data();
    void signatureFileJudgedBeforeItIsOpened();
};

void tst_signature::signedInstallerPasses()
{
    QTemporaryDir dir;
    test::SigningKey key;
    const QByteArray installer = "MZ signed installer";
    writeFile(dir.filePath("setup.exe"), installer);
    writeFile(dir.filePath("setup.exe.sig"), key.sign(installer));
    QCOMPARE(ed25519SignatureProblem(dir.filePath("setup.exe"), key.publicKeyBase64()), QString());
    // Kept as base64 text, too.
    writeFile(dir.filePath("setup.exe.sig"), key.sign(installer).toBase64() + "\n");
    QCOMPARE(ed25519SignatureProblem(dir.filePath("setup.exe"), key.publicKeyBase64()), QString());
}

void tst_signature::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("unsigned") << "unsigned" << "no signature file";
    QTest::newRow("tampered") << "tampered" << "does not match";
    QTest::newRow("other key") << "other key" << "does not match";
    QTest::newRow("no trusted key") << "no key" << "no trusted signing key";
    QTest::newRow("garbage signature") << "garbage" << "does not match";
    QTest::newRow("missing installer") << "missing" << "does not exist";
}

void tst_signature::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    test::SigningKey key, other;
    const QByteArray installer = "MZ signed installer";
    const QString file = dir.filePath("setup.exe");
    // Each row spoils one thing and leaves the rest valid. The tampered file differs from the
    // signed bytes in its last letter alone, so its length gives nothing away. The garbage is 64
    // bytes, the length of an Ed25519 signature, so a refusal cannot rest on the size.
    if (kind != "missing")
        writeFile(file, kind == "tampered" ? QByteArray("MZ signed installes") : installer);
    if (kind != "unsigned")
        writeFile(file + ".sig", kind == "other key" ? other.sign(installer)
                                 : kind == "garbage" ? QByteArray(64, 'g')
                                                     : key.sign(installer));
    const QString trusted = kind == "no key" ? QString() : key.publicKeyBase64();
    const QString problem = installerSignatureProblem(file, trusted, "00");
    QVERIFY2(problem.contains(why), qPrintable(problem));
}

void tst_signature::signatureMadeByTheOpensslTool()
{
    // The way a release is signed: openssl genpkey / pkeyutl -sign -rawin.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        QSKIP("no openssl tool");
    QTemporaryDir dir;
    // False covers a tool that did not start, ran past 20 seconds or ended with a nonzero code.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(openssl, args);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    };
    QVERIFY(run({"genpkey", "-algorithm", "ed25519", "-out", dir.filePath("key.pem")}));
    QVERIFY(run({"pkey", "-in", dir.filePath("key.pem"), "-pubout", "-outform", "DER", "-out", dir.filePath("pub.der")}));
    writeFile(dir.filePath("setup.exe"), "MZ release");
    // The tool writes the bare signature bytes, so this covers the raw .sig form with a key the
    // fixtures had no part in.
    QVERIFY(run({"pkeyutl", "-sign", "-rawin", "-inkey", dir.filePath("key.pem"), "-in", dir.filePath("setup.exe"),
                 "-out", dir.filePath("setup.exe.sig")}));
    QFile der(dir.filePath("pub.der"));
    QVERIFY(der.open(QIODevice::ReadOnly));
    // The DER form is 44 bytes, 12 of header and then the key; right(32) drops the header.
    const QString raw = QString::fromLatin1(der.readAll().right(32).toBase64()); // SPKI ends in the raw key
    QCOMPARE(ed25519SignatureProblem(dir.filePath("setup.exe"), raw), QString());
}

void tst_signature::signatureFileJudgedBeforeItIsOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("link to an endless device") << "device";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any signature") << "large";
}

void tst_signature::signatureFileJudgedBeforeItIsOpened()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    test::SigningKey key;
    const QString file = dir.filePath("setup.exe");
    writeFile(file, "MZ signed installer");
    const QString sig = file + ".sig";
    const QByteArray sigName = QFile::encodeName(sig);
    // A FIFO without a writer blocks a plain open, and /dev/zero never ends. The large file starts
    // with a valid 64-byte signature and runs on to 5064 bytes, so reading only its head would
    // wrongly pass it.
    if (kind == "fifo")
        QVERIFY(::mkfifo(sigName.constData(), 0600) == 0);
    else if (kind == "device")
        QVERIFY(QFile::link("/dev/zero", sig));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(sig));
    else
        writeFile(sig, key.sign("MZ signed installer") + QByteArray(5000, ' '));

    // A check that blocks on the FIFO is freed after a while by a writer's
    // open, so that the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false, freed = false;
    // No QVERIFY may stand between here and the join: it would return with the thread still
    // joinable, and the thread's destructor would end the program.
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        // The predicate is looked at before waiting, so a check that ended before this thread got
        // here is not missed.
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }) || kind != "fifo")
            return;
        freed = true;
        // O_NONBLOCK makes the open fail at once when no reader waits, so the watchdog cannot hang
        // itself. With a reader blocked, the open releases it and the close gives it end of file.
        const int fd = ::open(sigName.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const QString problem = ed25519SignatureProblem(file, key.publicKeyBase64());
    {
        std::lock_guard lock(m);
        finished = true;
    }
    cv.notify_one();
    watchdog.join();
    QVERIFY2(!freed, "the check blocked on the signature file");
    QVERIFY2(problem.contains("signature file cannot be read"), qPrintable(problem));
}

QTEST_GUILESS_MAIN(tst_signature)
#include "tst_signature.moc"
