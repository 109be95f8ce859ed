// The safe extractor on archives made here with libzip, hostile ones first.
#include "updatefixtures.h"
#include "cloud/archive.h"
#include "cloud/manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using veska::test::ZipEntry;

// Lets a list of entries travel through the test data table; it has to stand at global scope,
// ahead of the first use in addColumn() and QFETCH.
Q_DECLARE_METATYPE(QList<veska::test::ZipEntry>)

namespace {

// Every file and folder below the root, relative, sorted.
QStringList allBelow(const QString &root)
{
    // Hidden and system entries are listed too, so that a leftover cannot go unseen. Sorting is
    // needed because the iterator promises no order.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failure here is recorded but returns only from this helper; the calling test goes on to
    // its next line.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Stands first in every hostile archive, so a refusal has to cover good entries that come before
// the bad one.
const ZipEntry kInstaller{"Veska_Setup_1.0.1.0.exe", "MZ installer"};

} // namespace

// The tests share no state: each makes its own temporary folder, writes a.zip into it and compares
// the complete listing afterwards, so unexpected files fail as surely as missing ones.
class tst_archive : public QObject {
    Q_OBJECT
private slots:
    void hostileArchiveRefusedWhole_data();
    void hostileArchiveRefusedWhole();
    void extractsIntoItsOwnFolder();
    void replacesEarlierExtraction();
    void damagedEntryLeavesNothing();
    void notAnArchive();
};

void tst_archive::hostileArchiveRefusedWhole_data()
{
    // Each row pairs an archive with a piece of the expected error text, which shows that it was
    // refused for its own reason and not for another.
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("why");
    QTest::newRow("../x") << QList<ZipEntry>{kInstaller, {"../x", "escape"}} << "..";
    QTest::newRow("docs/../../x") << QList<ZipEntry>{kInstaller, {"docs/../../x", "escape"}} << "..";
    QTest::newRow("..\\x") << QList<ZipEntry>{kInstaller, {"..\\x", "escape"}} << "..";
    QTest::newRow("/etc/x") << QList<ZipEntry>{kInstaller, {"/etc/x", "absolute"}} << "absolute";
    QTest::newRow("C:\\x") << QList<ZipEntry>{kInstaller, {"C:\\x", "drive"}} << "drive";
    QTest::newRow("UNC") << QList<ZipEntry>{kInstaller, {"\\\\host\\share\\x", "unc"}} << "UNC";
    QTest::newRow("alternate stream") << QList<ZipEntry>{kInstaller, {"a.exe:stream", "ads"}} << ":";
    QTest::newRow("device name") << QList<ZipEntry>{kInstaller, {"CON.txt", "dev"}} << "device";
    QTest::newRow("symlink") << QList<ZipEntry>{kInstaller, {"link", "/etc/passwd", 0120777}} << "symbolic link";
    QTest::newRow("fifo") << QList<ZipEntry>{kInstaller, {"pipe", "", 0010644}} << "regular";
    // 300 KiB is above the 256 KiB total that the test sets as its limit; the 200 KiB of the next
    // row is below it.
    QTest::newRow("oversized entry") << QList<ZipEntry>{kInstaller, {"big.bin", QByteArray(300 * 1024, '\0')}}
                                     << "more than";
    // Within the absolute cap, but a thousand times the archive's size.
    QTest::newRow("bomb") << QList<ZipEntry>{kInstaller, {"zeros.bin", QByteArray(200 * 1024, '\0')}} << "more than";
    // On a file system that ignores case the second file would overwrite the first. The next row
    // does the same with a file and a folder.
    QTest::newRow("names equal but for case")
        << QList<ZipEntry>{kInstaller, {"Veska_Setup_1.0.1.0.EXE", "MZ other bytes"}} << "twice";
    QTest::newRow("file and folder of one name") << QList<ZipEntry>{kInstaller, {"docs", "x"}, {"Docs/", ""}} << "twice";
    // Two entries of the very same name: libzip writes none, so the second is renamed in the bytes.
    QTest::newRow("same name twice") << QList<ZipEntry>{kInstaller, {"TWIN_TWIN_1", "a"}, {"TWIN_TWIN_2", "b"}} << "";
}

void tst_archive::hostileArchiveRefusedWhole()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, why);
    // The installation root lies one folder down, so an escape upwards would show.
    QTemporaryDir outer;
    QVERIFY(QDir(outer.path()).mkdir("root"));
    const QDir root(outer.filePath("root"));
    QByteArray zip = test::makeZip(entries);
    QVERIFY(!zip.isEmpty());
    // Both names have 11 characters, so sizes and offsets in the archive stay right. The
    // replacement reaches the local header and the central directory alike; other rows contain no
    // such name.
    zip.replace("TWIN_TWIN_2", "TWIN_TWIN_1");
    writeFile(root.filePath("a.zip"), zip);
    writeFile(root.filePath("veska.conf"), "[Cloud]\n");
    ExtractLimits limits;
    limits.maxTotalBytes = 256 * 1024;
    try {
        // The "updates" parent does not exist yet, so its absence from the final listing shows
        // that the refusal came before any folder was made.
        extractArchive(root.filePath("a.zip"), root.filePath("updates/1.0.1.0"), limits);
        QFAIL("a hostile archive was extracted");
    } catch (const UpdateError &e) {
        QVERIFY2(e.message().contains(why), qPrintable(e.message()));
    }
    // Nothing at all was written: no folder, no side folder, no file.
    QCOMPARE(allBelow(outer.path()), (QStringList{"root", "root/a.zip", "root/veska.conf"}));
}

void tst_archive::extractsIntoItsOwnFolder()
{
    QTemporaryDir root;
    writeFile(root.filePath("a.zip"),
              test::makeZip({kInstaller, {"veska.conf", "[Cloud]\nappKey=theirs\n"}, {"sub/", ""},
                             {"sub\\inner.dll", "dll"}, {"./plain.txt", "text", 0100644}}));
    writeFile(root.filePath("veska.conf"), "[Cloud]\nappKey=mine\n");
    // The archive carries a veska.conf of its own, which must land in the version's folder and
    // leave the one in the root untouched.
    const QStringList names = extractArchive(root.filePath("a.zip"), root.filePath("updates/1.0.1.0"));
    // Names come back in archive order, with the backslash turned into a folder separator and the
    // leading "./" dropped. The bare folder entry "sub/" is not among them.
    QCOMPARE(names, (QStringList{"Veska_Setup_1.0.1.0.exe", "veska.conf", "sub/inner.dll", "plain.txt"}));
    QCOMPARE(allBelow(root.path()),
             (QStringList{"a.zip", "updates", "updates/1.0.1.0", "updates/1.0.1.0/Veska_Setup_1.0.1.0.exe",
                          "updates/1.0.1.0/plain.txt", "updates/1.0.1.0/sub", "updates/1.0.1.0/sub/inner.dll",
                          "updates/1.0.1.0/veska.conf", "veska.conf"}));
    QFile conf(root.filePath("veska.conf"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QCOMPARE(conf.readAll(), QByteArray("[Cloud]\nappKey=mine\n"));
}

void tst_archive::replacesEarlierExtraction()
{
    QTemporaryDir root;
    writeFile(root.filePath("a.zip"), test::makeZip({kInstaller}));
    QVERIFY(QDir().mkpath(root.filePath("updates/1.0.1.0")));
    // A file the new archive does not contain: it has to vanish, as the folder is replaced and not
    // merged.
    writeFile(root.filePath("updates/1.0.1.0/stale.txt"), "from before");
    extractArchive(root.filePath("a.zip"), root.filePath("updates/1.0.1.0"));
    QCOMPARE(allBelow(root.filePath("updates")), (QStringList{"1.0.1.0", "1.0.1.0/Veska_Setup_1.0.1.0.exe"}));
}

void tst_archive::damagedEntryLeavesNothing()
{
    // Bytes that do not compress, so the archive is not refused for its ratio first.
    QByteArray noise(40000, Qt::Uninitialized);
    // A fixed start value gives the same noise in every run, so the damaged byte is the same too.
    // The top byte is used because the low bits of such a generator repeat quickly.
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    QByteArray zip = test::makeZip({{"first.txt", "fine"}, {"second.bin", noise}});
    // Spoil the second entry's data (its local header follows the first's data).
    const qsizetype second = zip.indexOf("second.bin");
    QVERIFY(second > 0);
    // The first match is the local header, as the central directory comes last. Skipping the 10
    // characters of the name and 40 more bytes lands inside the 40000 bytes of data, and an XOR
    // with a non-zero value is sure to change the byte.
    zip[second + 10 + 40] = char(zip[second + 10 + 40] ^ 0x55);
    QTemporaryDir root;
    writeFile(root.filePath("a.zip"), zip);
    // The headers are intact, so the damage shows only while the second entry is read, after
    // extraction has begun. That is why the empty "updates" parent remains here, unlike in the
    // refused archives.
    QVERIFY_THROWS_EXCEPTION(UpdateError, extractArchive(root.filePath("a.zip"), root.filePath("updates/1.0.1.0")));
    // The first entry was written aside and went with its side folder.
    QCOMPARE(allBelow(root.path()), (QStringList{"a.zip", "updates"}));
}

void tst_archive::notAnArchive()
{
    QTemporaryDir root;
    // Stands for an error page saved under the archive's name. It is refused before anything is
    // created, so not even "updates" appears.
    writeFile(root.filePath("a.zip"), "<html>not found</html>");
    QVERIFY_THROWS_EXCEPTION(UpdateError, extractArchive(root.filePath("a.zip"), root.filePath("updates/1")));
    QCOMPARE(allBelow(root.path()), QStringList{"a.zip"});
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(tst_archive)
#include "tst_archive.moc"
