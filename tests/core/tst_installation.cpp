#include "core/installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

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
    writeFile(dir + QStringLiteral("/Images/sub/icon.png"), "icon");
    writeFile(dir + QStringLiteral("/Settings/default.txt"), "instrumentList = None\n");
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
        QTest::newRow("relative to the executable") << "data/../prog" << "/opt/veska/prog";
        QTest::newRow("tilde inside is a name") << "a~/b" << "/opt/veska/a~/b";
    }
    void resolvesFolders()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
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
        QCOMPARE(s.programDirectory, QDir::homePath() + QStringLiteral("/.local/share/Veska"));
        QCOMPARE(s.templateDirectory, exe.path() + QStringLiteral("/template"));
        QCOMPARE(s.extraSerialPorts, (QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
    }

    void firmwareApplicationSize_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("size"); // 0: the bootloader's own
        QTest::newRow("set") << QByteArray("firmwareApplicationSize=262144\n") << qint64(262144);
        QTest::newRow("absent") << QByteArray() << qint64(0);
        QTest::newRow("not a number") << QByteArray("firmwareApplicationSize=big\n") << qint64(0);
        QTest::newRow("negative") << QByteArray("firmwareApplicationSize=-5\n") << qint64(0);
    }
    void firmwareApplicationSize()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, size);
        QTemporaryDir exe;
        writeFile(exe.path() + QStringLiteral("/veska.conf"), "[General]\n" + line);
        QCOMPARE(readInstallationSettings(exe.path()).firmwareApplicationSize, size);
    }

    void unreadableFileIsSaidSo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("problem");
        QByteArray noise(4096, Qt::Uninitialized);
        quint32 x = 77;
        for (char &c : noise) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        QTest::newRow("random bytes") << noise << true;
        QTest::newRow("NUL inside") << QByteArray("[General]\nprogramDirectory=/x\0y\n", 33) << true;
        QTest::newRow("Latin-1 text") << QByteArray("[General]\nprogramDirectory=/home/j\xf6rg\n") << true;
        QTest::newRow("settings") << QByteArray("[General]\nprogramDirectory=/x\n") << false;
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
            QCOMPARE(s.programDirectory, exe.path());
            QVERIFY2(s.problem.contains(QStringLiteral("veska.conf")) && s.problem.contains(exe.path()),
                     qPrintable(s.problem));
        }
    }

    void withoutFileTheExecutableFolderIsTheProgramDirectory()
    {
        QTemporaryDir exe;
        const InstallationSettings s = readInstallationSettings(exe.path());
        QCOMPARE(s.programDirectory, exe.path());
        QVERIFY(s.templateDirectory.isEmpty());
        QVERIFY(prepareProgramDirectory(s).isEmpty());
        QVERIFY(!QFileInfo::exists(exe.path() + QStringLiteral("/Data")));
    }

    void firstStartSeedsTheProgramDirectory()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/template");
        s.programDirectory = root.path() + QStringLiteral("/home/.local/share/Veska");
        makeTemplate(s.templateDirectory);

        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Style/popup.stylesheet")), QByteArray("QFrame {}\n"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Images/sub/icon.png")), QByteArray("icon"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Settings/default.txt")),
                 QByteArray("instrumentList = None\n"));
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
        writeFile(s.programDirectory + QStringLiteral("/Settings/default.txt"), "mine\n");
        writeFile(s.programDirectory + QStringLiteral("/Data/TX_1/05_01_2026.csv"), "rows\n");

        QCOMPARE(prepareProgramDirectory(s), QString());
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Settings/default.txt")), QByteArray("mine\n"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Data/TX_1/05_01_2026.csv")), QByteArray("rows\n"));
        QCOMPARE(readFile(s.programDirectory + QStringLiteral("/Style/mainwindow.stylesheet")),
                 QByteArray("QMainWindow {}\n"));
    }

    void aMissingTemplateIsReported()
    {
        QTemporaryDir root;
        InstallationSettings s;
        s.templateDirectory = root.path() + QStringLiteral("/nowhere");
        s.programDirectory = root.path() + QStringLiteral("/prog");
        const QString problem = prepareProgramDirectory(s);
        QVERIFY2(problem.contains(QStringLiteral("nowhere")), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
