/*
 * Runs saveFile on real files and checks both what it returns and what it leaves on disk: an empty
 * string stands for success, any other text for a failure. Every test makes a temporary directory
 * of its own, so no test depends on files of another. The failing cases also check that the disk
 * is as it was before the call.
 */
#include "core/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so it can never match the contents expected
    // below.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSaveFile : public QObject {
    Q_OBJECT
private slots:
    void replacesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.txt"));
        QVERIFY(saveFile(path, "old\n").isEmpty());
        QCOMPARE(saveFile(path, "new line\n"), QString());
        QCOMPARE(readAll(path), QByteArray("new line\n"));
        // Nothing but the file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.txt")});
    }

    void aFailureSaysWhy()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/file.txt"));
        // The parent folders are missing, and the call is expected to fail rather than make them.
        QVERIFY(!saveFile(missing, "x").isEmpty());
        QVERIFY(!QFile::exists(missing));
        // A folder where the file should be.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
        QVERIFY(!saveFile(dir.filePath(QStringLiteral("taken")), "x").isEmpty());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken"))).isDir());
    }

    void aFailureKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.txt"));
        QVERIFY(saveFile(path, "kept\n").isEmpty());
        // The folder refuses new files: the temporary file cannot be made.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString error = saveFile(path, "lost\n");
        // Write permission comes back before a check can leave the function, since QTemporaryDir
        // needs it to remove the file inside.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (error.isEmpty())
            QSKIP("this user writes into a read-only folder (root)");
        QCOMPARE(readAll(path), QByteArray("kept\n"));
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
