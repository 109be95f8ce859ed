/*
 * Checks how an installation's folders are found and how the user's program folder is filled from
 * a template. The settings tests write a veska.conf into a temporary folder, hand that folder to
 * readInstallationSettings as the executable's, and compare what comes back. The seeding tests
 * skip the file: they fill an InstallationSettings by hand, call prepareProgramDirectory and read
 * the resulting files. Slots ending in _data add rows, and Qt Test runs the slot of the same name
 * once per row. Tests that touch the disk build their own temporary folders, removed at the end of
 * the scope, so no test depends on another having run.
 */
#include "core/installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace veska;

namespace {

// Creates the parent folders first, so a test can name a nested path directly. WriteOnly
// truncates, so a second call on the same path replaces the content. It must stay a void function
// because QVERIFY returns without a value on failure.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened yields a marker instead of an empty array, so a comparison tells an
// absent file from an empty one and prints the marker when it fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A template folder as the package installs it.
void makeTemplate(const QString &dir)
{
    writeFile(dir + QStringLiteral("/Style/mainwindow.stylesheet"), "QMainWindow {}\n");
    writeFile(dir + QStringLiteral("/Style/popup.stylesheet"), "QFrame {}\n");
    writeFile(dir + QStringLiteral("/Images/logo.png"), "png");
    // One level deeper than the other images, so only a copy that descends into subfolders brings
    // it along.
    writeFile(dir + QStringLiteral("/Images/sub/icon.png"), "icon");
    writeFile(dir + QStringLiteral("/Settings/default.txt"), "instrumentList = None\n");
    // Planted so that copying the whole Settings folder would be noticed:
    // firstStartSeedsTheProgramDirectory checks that this name does not arrive.
    writeFile(dir + QStringLiteral("/Settings/settings.txt"), "never copied\n");
}

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT
private slots:
    void resolvesFolders_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << "~/.local/share/Veska" << "/home/ana/.local/share/Veska";
        QTest::newRow("home alone") << "~" << "/home/ana";
        QTest::newRow("absolute") << "/srv/veska" << "/srv/veska";
        // Joined to the executable's folder this is /opt/veska/data/../prog; the expected text
        // shows that the ".." is resolved in the result, not left in it.
        QTest::newRow("relative to the executable") << "data/../prog" << "/opt/veska/prog";
        // A tilde stands for the home folder only at the start. This value starts with "a", so it
        // counts as relative and gets the executable's folder in front.
        QTest::newRow("tilde inside is a name") << "a~/b" << "/opt/veska/a~/b";
    }
    void resolvesFolders()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Both base folders are arguments, so the expected texts hold on any machine and for any
        // account.
        QCOMPARE(resolveInstallationFolder(value, QStringLiteral("/opt/veska"), QStringLiteral("/home/ana")),
                 expected);
    }

    void readsTheInstalledFile()
    {
        QTemporaryDir exe;
        writeFile(exe.path() + QStringLiteral("/veska.conf"),
                  "[General]\nprogramDirectory=~/.local/share/Veska\ntemplateDirectory=template\n"
                  "extraSerialPorts=/tmp/a, /tmp/b\n");
        const InstallationSettings s = readInstallationSettings(exe.path());
        // Here the tilde goes through the real home folder, so the expected value has to be built
        // from QDir::homePath() and not from a fixed text.
        QCOMPARE(s.programDirectory, QDir::homePath() + QStringLiteral("/.local/share/Veska"));
        QCOMPARE(s.templateDirectory, exe.path() + QStringLiteral("/template"));
        // The blank after the comma in the file does not become part of the second port's name.
        QCOMPARE(s.extraSerialPorts, (QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
    }

    // Input that is negative or no number gives 0, the same as an absent key, while a number that
    // is too large is cut to 491520 and not refused: 491520 passes unchanged, 491521 comes back
    // one smaller.
    void firmwareApplicationSize_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("size"); // 0: the bootloader's own
        QTest::newRow("set") << QByteArray("firmwareApplicationSize=262144\n") << qint64(262144);
        QTest::newRow("absent") << QByteArray() << qint64(0);
        QTest::newRow("not a number") << QByteArray("firmwareApplicationSize=big\n") << qint64(0);
        QTest::newRow("negative") << QByteArray("firmwareApplicationSize=-5\n") << qint64(0);
        // The erase frees no more: a larger image would be written over unerased flash.
        QTest::newRow("the erased area") << QByteArray("firmwareApplicationSize=491520\n") << qint64(491520);
        QTest::newRow("beyond the erased area") << QByteArray("firmwareApplicationSize=491521\n") << qint64(491520);
        QTest::newRow("1 MiB") << QByteArray("firmwareApplicationSize=1048576\n") << qint64(491520);
    }
    void firmwareApplicationSize()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, size);
        QTemporaryDir exe;
        // In the "absent" row the line is empty, so the file still exists with its [General] group
        // and only the key is missing.
        writeFile(exe.path() + QStringLiteral("/veska.conf"), "[General]\n" + line);
        QCOMPARE(readInstallationSettings(exe.path()).firmwareApplicationSize, size);
    }

    void unreadableFileIsSaidSo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("problem");
        // Left uninitialized because the loop below writes every byte. The fixed start value gives
        // the same noise on each run, so a failure can be repeated.
        QByteArray noise(4096, Qt::Uninitialized);
        quint32 x = 77;
        for (char &c : noise) {
            // The arithmetic is unsigned and wraps at 32 bits, which is well defined. The top byte
            // is taken because the low bits of such a generator repeat after short periods.
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        QTest::newRow("random bytes") << noise << true;
        // The length is passed explicitly because the constructor would otherwise measure the text
        // up to the first NUL, and the row would end after "/x" without the byte it is meant to
        // test.
        QTest::newRow("NUL inside") << QByteArray("[General]\nprogramDirectory=/x\0y\n", 33) << true;
        // The byte F6 cannot occur in valid UTF-8, so this readable-looking line must still be
        // reported.
        QTest::newRow("Latin-1 text") << QByteArray("[General]\nprogramDirectory=/home/j\xf6rg\n") << true;
        QTest::newRow("settings") << QByteArray("[General]\nprogramDirectory=/x\n") << false;
        // An empty file, like one with only comments, is valid and merely sets nothing, so it must
        // not raise a problem.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only comments") << QByteArray("; nothing set here\n") << false;
    }
    void unreadableFileIsSaidSo()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, problem);
        QTemporaryDir exe;
        writeFile(exe.path() + QStringLiteral("/veska.conf"), bytes);
        const InstallationSettings s = readInstallationSettings(exe.path());
        QCOMPARE(!s.problem.isEmpty(), problem);
        if (problem) {
            // With a problem, nothing from the file is used: the Latin-1 row names a folder under
            // /home, yet the program directory falls back to the executable's.
            QCOMPARE(s.programDirectory, exe.path());
            // The text has to name both the file and its folder, so that the user can find which
            // veska.conf is meant.
            QVERIFY2(s.problem.contains(QStringLiteral("veska.conf")) && s.problem.contains(exe.path()),
                     qPrintable(s.problem));
        }
    }

    // A veska.conf private to the installation's group: the text says how to get in.
    void aFileTheUserMayNotReadSaysWhichGroup()
    {
#ifdef Q_OS_UNIX
        // Permission bits do not stop root from reading, so the file would open and the expected
        // problem would not appear.
        if (geteuid() == 0)
            QSKIP("root reads every file");
#endif
        QTemporaryDir exe;
        const QString conf = exe.path() + QStringLiteral("/veska.conf");
        writeFile(conf, "[General]\nprogramDirectory=/srv/site\n");
        // Leaves the owner only the right to write. The test runs as that owner, so reading is
        // refused although the file exists and its content is valid.
        QFile::setPermissions(conf, QFileDevice::WriteOwner);
        const InstallationSettings s = readInstallationSettings(exe.path());
        // The file names /srv/site; getting the executable's folder shows that the fallback for an
        // unreadable file applies to a refused one too.
        QCOMPARE(s.programDirectory, exe.path());
        QVERIFY2(s.problem.contains(QStringLiteral("must be in the group veska")), qPrintable(s.problem));
        // problemReason has to begin with the cause itself, whereas problem is only searched for
        // the group hint.
        QVERIFY2(s.problemReason.startsWith(QStringLiteral("it cannot be opened"))
                     && s.problemReason.contains(QStringLiteral("must be in the group veska")),
                 qPrintable(s.problemReason));
    }

    // Which veska.conf is read: the one beside the executable (build tree,
    // Windows), else the system's (a package's), else none.
    void choosesTheSettingsFile_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("programDirectory"); // "exe": the executable's folder
        QTest::newRow("beside only") << true << false << "/srv/beside";
        QTest::newRow("system only") << false << true << "/srv/system";
        QTest::newRow("both: the one beside") << true << true << "/srv/beside";
        // The temporary folder's path is not known when the rows are built, so "exe" is a
        // placeholder that the test swaps for the real path.
        QTest::newRow("neither") << false << false << "exe";
    }
    void choosesTheSettingsFile()
    {
        QFETCH(bool, beside);
        QFETCH(bool, system);
        QFETCH(QString, programDirectory);
        QTemporaryDir exe, etc;
        const QString systemPath = etc.path() + QStringLiteral("/veska/veska.conf");
        if (beside)
            writeFile(exe.path() + QStringLiteral("/veska.conf"), "[General]\nprogramDirectory=/srv/beside\n");
        if (system)
            writeFile(systemPath, "[General]\nprogramDirectory=/srv/system\ntemplateDirectory=template\n");
        // The system path is passed in, so a veska.conf installed on the machine running the tests
        // cannot affect the result.
        const InstallationSettings s = readInstallationSettings(exe.path(), systemPath);
        QCOMPARE(s.programDirectory, programDirectory == QLatin1String("exe") ? exe.path() : programDirectory);
        // The system's path is reported only when that file is the one read. With neither file
        // present, settingsPath still names the place beside the executable.
        QCOMPARE(s.settingsPath, system && !beside ? systemPath : exe.path() + QStringLiteral("/veska.conf"));
        // The template lies beside the programs wherever the settings are.
        if (system && !beside)
            QCOMPARE(s.templateDirectory, exe.path() + QStringLiteral("/template"));
    }

    void withoutFileTheExecutableFolderIsTheProgramDirectory()
    {
        QTemporaryDir exe;
        const InstallationSettings s = readInstallationSettings(exe.path(), QString());
        QCOMPARE(s.programDirectory, exe.path());
        QVERIFY(s.templateDirectory.isEmpty());
        // Without a template folder there is nothing to seed from: the call reports no problem and
        // creates nothing, not even the Data folder that a seeded program directory gets.
        QVERIFY(prepareProgramDirectory(s).isEmpty());
        QVERIFY(!QFileInfo::exists(exe.path() + QStringLiteral("/Data")));
    }

    void firstStartSeedsTheProgramDirectory()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/template");
        // None of these nested folders exists yet, so the call has to create the whole chain and
        // not just the last folder.
        s.programDirectory = root.path() + QStringLiteral("/home/.local/share/Veska");
        makeTemplate(s.templateDirectory);

        // An empty result means success. Comparing with QString() instead of testing isEmpty()
        // makes a failure print the returned problem text.
        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Style/popup.stylesheet")), QByteArray("QFrame {}\n"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Images/sub/icon.png")), QByteArray("icon"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Settings/default.txt")),
                 QByteArray("instrumentList = None\n"));
        // The template has no Data folder, so this one must be made by prepareProgramDirectory
        // itself.
        QVERIFY(QFileInfo(s.programDirectory + QStringLiteral("/Data")).isDir());
        // The preferences are the user's own, never the template's.
        QVERIFY(!QFileInfo::exists(s.programDirectory + QStringLiteral("/Settings/settings.txt")));
    }

    void laterStartsKeepTheUsersFiles()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/template");
        s.programDirectory = root.path() + QStringLiteral("/prog");
        makeTemplate(s.templateDirectory);
        // The template holds the same file with other content, so a seeding that overwrites would
        // lose "mine".
        writeFile(s.programDirectory + QStringLiteral("/Settings/default.txt"), "mine\n");
        writeFile(s.programDirectory + QStringLiteral("/Data/TX_1/05_01_2026.csv"), "rows\n");

        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Settings/default.txt")), QByteArray("mine\n"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Data/TX_1/05_01_2026.csv")), QByteArray("rows\n"));
        // Existing user files do not switch the seeding off: what is missing is still added, file
        // by file.
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Style/mainwindow.stylesheet")),
                 QByteArray("QMainWindow {}\n"));
    }

    // A new installation's style sheets and images replace the user's copies
    // once (its stamp differs); the user's settings, data and own images stay.
    void aNewTemplateReachesTheUsersCopy()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/template");
        s.programDirectory = root.path() + QStringLiteral("/prog");
        makeTemplate(s.templateDirectory);
        // The stamp lies in the template's top folder. The first call below seeds the user's copy
        // while this stamp is current, which makes the later calls comparable.
        writeFile(s.templateDirectory + QLatin1Char('/') + kTemplateStamp, "1.0.0.0 aaaa\n");
        QCOMPARE(prepareProgramDirectory(s), QString());
        const QString prog = s.programDirectory;
        writeFile(prog + QStringLiteral("/Settings/settings.txt"), "instrumentList = TX-7RXArvo\n");
        writeFile(prog + QStringLiteral("/Settings/TX-7RXArvo_1.txt"), "model = TX-7RX Arvo\n");
        writeFile(prog + QStringLiteral("/Data/TX-7RXArvo_1/graphFile.txt"), "rows\n");
        writeFile(prog + QStringLiteral("/Images/mine.png"), "mine");
        // Now differs from the old template and from the next one, so the check at the end can
        // tell an untouched file from a refreshed one.
        writeFile(prog + QStringLiteral("/Settings/default.txt"), "edited\n");

        // The next installation: a changed style sheet and image, a new image.
        writeFile(s.templateDirectory + QStringLiteral("/Style/popup.stylesheet"), "QFrame { color: red; }\n");
        writeFile(s.templateDirectory + QStringLiteral("/Images/sub/icon.png"), "icon 2");
        writeFile(s.templateDirectory + QStringLiteral("/Images/new.png"), "new");
        writeFile(s.templateDirectory + QStringLiteral("/Settings/default.txt"), "instrumentList = None\n#2\n");

        // Same stamp: nothing is read again, so nothing changes but what is missing.
        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(prog + QStringLiteral("/Style/popup.stylesheet")), QByteArray("QFrame {}\n"));
        // The equal stamp holds back only replacements: the changed popup.stylesheet stays old,
        // but new.png was missing and is added.
        QCOMPARE(readFile(prog + QStringLiteral("/Images/new.png")), QByteArray("new"));

        writeFile(s.templateDirectory + QLatin1Char('/') + kTemplateStamp, "1.0.1.0 bbbb\n");
        // Installed copies are read-only; the refresh replaces them all the same.
        QFile::setPermissions(prog + QStringLiteral("/Images/sub/icon.png"), QFileDevice::ReadOwner);
        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(prog + QStringLiteral("/Style/popup.stylesheet")), QByteArray("QFrame { color: red; }\n"));
        QCOMPARE(readFile(prog + QStringLiteral("/Images/sub/icon.png")), QByteArray("icon 2"));
        // The new stamp has to reach the user's copy as well; otherwise the two would differ at
        // every start and the refresh would not happen just once.
        QCOMPARE(readFile(prog + QLatin1Char('/') + kTemplateStamp), QByteArray("1.0.1.0 bbbb\n"));
        QCOMPARE(readFile(prog + QStringLiteral("/Settings/settings.txt")), QByteArray("instrumentList = TX-7RXArvo\n"));
        QCOMPARE(readFile(prog + QStringLiteral("/Settings/TX-7RXArvo_1.txt")), QByteArray("model = TX-7RX Arvo\n"));
        QCOMPARE(readFile(prog + QStringLiteral("/Settings/default.txt")), QByteArray("edited\n"));
        QCOMPARE(readFile(prog + QStringLiteral("/Data/TX-7RXArvo_1/graphFile.txt")), QByteArray("rows\n"));
        // The refresh replaces files of the same name and does not empty the folder first, so an
        // image unknown to the template survives.
        QCOMPARE(readFile(prog + QStringLiteral("/Images/mine.png")), QByteArray("mine"));
    }

    void aMissingTemplateIsReported()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/nowhere");
        s.programDirectory = root.path() + QStringLiteral("/prog");
        const QString problem = prepareProgramDirectory(s);
        // The returned text must contain the folder's name, so the user learns which template path
        // is wrong.
        QVERIFY2(problem.contains(QStringLiteral("nowhere")), qPrintable(problem));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
