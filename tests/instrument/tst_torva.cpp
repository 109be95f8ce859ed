#include "instrument/torva.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int logLines(const QString &dir)
{
    return int(readAll(dir + QStringLiteral("/errorLog.log")).count('\n'));
}

// A program directory with its Settings folder and a valid default preferences file.
struct ProgramDir {
    QTemporaryDir tmp;
    ProgramDir()
    {
        QDir().mkpath(tmp.filePath(QStringLiteral("Settings")));
        writeAll(tmp.filePath(QStringLiteral("Settings/settings.txt")),
                 "instrumentList = None\nserialNoList = None\ntimeDisplay = UTC\ngraphFileDate = x\n");
    }
    QString path() const { return tmp.path(); }
};

const QByteArray kSavedModelA =
    "menuIconPath = /p/Images/sharp-settings-24px.png\n"
    "menuIconLitePath = /p/Images/sharp-settings-24px.png\n"
    "model = TX-7RX Arvo\n"
    "serialNo = 1234\n"
    "firmwareVersion = 105\n"
    "comport = /dev/ttyUSB0\n"
    "baudrate = 9600\n"
    "parity = Odd\n"
    "stopbits = 2\n"
    "node = 7\n"
    "dataFilepath = /p/Data/TX-7RXArvo_1234/\n"
    "dataFormat = tab delimited\n"
    "loggingEnabled = True\n"
    "loggingVariables = GHI,IRR2\n";

} // namespace

class TestTorva : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        TX7RegisterDictionary().restoreInitialReadFlags();
        TX4RegisterDictionary().restoreInitialReadFlags();
    }

    void constructorDefaults()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        QCOMPARE(t.fileLbl, QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(t.dataFilepath, dir.path() + QStringLiteral("/Data/TX-7RXArvo_1234/"));
        QCOMPARE(t.settingsFilePath(), dir.path() + QStringLiteral("/Settings/TX-7RXArvo_1234.txt"));
        QCOMPARE(t.comm.baudrate, 19200);
        QCOMPARE(t.comm.parity, Parity::None);
        QCOMPARE(t.comm.stopbits, 1);
        QCOMPARE(t.comm.node, 1);
        QCOMPARE(t.dataFormat, QStringLiteral("comma delimited"));
        QVERIFY(!t.loggingEnabled);
        QCOMPARE(t.loggingVariables, TORVA::defaultLoggingVariables());
        QCOMPARE(t.instState, QStringLiteral("disconnected"));
        QCOMPARE(t.registerDictionary->model(), TX7RegisterDictionary().model());
        QCOMPARE(t.commThread->outcome().values.size(), 71);
        QCOMPARE(t.commThread->outcome().values.value(QStringLiteral("GHI")), QStringLiteral("N/A"));
    }

    void modelChosenByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("modelB");
        QTest::newRow("TX4-Arvo") << "TX4-Arvo" << true;
        QTest::newRow("TX-7RX Arvo") << "TX-7RX Arvo" << false;
        QTest::newRow("without its blank") << "TX-7RXArvo" << false;
        QTest::newRow("other") << "Station 9" << false;
    }
    void modelChosenByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, modelB);
        ProgramDir dir;
        TORVA t(name, QStringLiteral("1"), dir.path());
        t.saveSettings();
        QCOMPARE(t.registerDictionary->model(), modelB ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(t.commThread->model, modelB ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(t.commThread->registerDictionary, t.registerDictionary);
        QCOMPARE(t.updateFirmwareThread->registerDict, t.registerDictionary);
        QCOMPARE(t.essentialMeasureList.contains(QStringLiteral("sensitivity")), modelB);
    }

    void saveWritesTheFileByteForByte()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        t.menuIconPath = t.menuIconLitePath = QStringLiteral("/p/Images/sharp-settings-24px.png");
        t.model = QStringLiteral("TX-7RX Arvo");
        t.firmwareVersion = QStringLiteral("105");
        t.comm.comport = QStringLiteral("/dev/ttyUSB0");
        t.comm.baudrate = 9600;
        t.comm.parity = Parity::Odd;
        t.comm.stopbits = 2;
        t.comm.node = 7;
        t.dataFilepath = QStringLiteral("/p/Data/TX-7RXArvo_1234/");
        t.dataFormat = QStringLiteral("tab delimited");
        t.loggingEnabled = true;
        t.loggingVariables = {QStringLiteral("GHI"), QStringLiteral("IRR2")};
        t.saveSettings();
        QCOMPARE(readAll(t.settingsFilePath()), kSavedModelA);
        // Handed to both workers.
        QCOMPARE(t.commThread->comm.comport, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(t.commThread->comm.baudrate, 9600);
        QCOMPARE(t.commThread->comm.parity, Parity::Odd);
        QCOMPARE(t.commThread->comm.stopbits, 2);
        QCOMPARE(t.commThread->comm.node, 7);
        QCOMPARE(t.updateFirmwareThread->comm.comport, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(t.updateFirmwareThread->comm.node, 7);
        QCOMPARE(t.updateFirmwareThread->comm.parity, Parity::Odd);
    }

    void loadGivesBackEverything()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        writeAll(t.settingsFilePath(), QByteArray(kSavedModelA).replace("\n", "\r\n"));
        TORVA other(QStringLiteral("TX-7RX Arvo"), QStringLiteral("5678"), dir.path());
        QVERIFY(!t.registerDictionary->isRead(QStringLiteral("IRR2")));
        QCOMPARE(t.loadSettings(), false);
        QCOMPARE(t.model, QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(t.firmwareVersion, QStringLiteral("105"));
        QCOMPARE(t.comm.comport, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(t.comm.baudrate, 9600);
        QCOMPARE(t.comm.parity, Parity::Odd);
        QCOMPARE(t.comm.stopbits, 2);
        QCOMPARE(t.comm.node, 7);
        QCOMPARE(t.dataFormat, QStringLiteral("tab delimited"));
        QVERIFY(t.loggingEnabled);
        QCOMPARE(t.loggingVariables, QStringList({QStringLiteral("GHI"), QStringLiteral("IRR2")}));
        // A logged variable outside the essential list is read from now on,
        // by this record only: another of the same model keeps its own flags.
        QVERIFY(t.registerDictionary->isRead(QStringLiteral("IRR2")));
        QVERIFY(!other.registerDictionary->isRead(QStringLiteral("IRR2")));
        QVERIFY(!TX7RegisterDictionary().isRead(QStringLiteral("IRR2")));
        QCOMPARE(t.commThread->comm.baudrate, 9600);
        QCOMPARE(t.commThread->comm.node, 7);
        QCOMPARE(t.commThread->model, QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(logLines(dir.path()), 0);

        // Saved again, the file is the same as the one loaded (less the CRs).
        t.saveSettings();
        QCOMPARE(readAll(t.settingsFilePath()), kSavedModelA);
    }

    void roundTripOfParityAndStopBits_data()
    {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        for (int p = 0; p < 3; ++p)
            for (int s = 1; s <= 2; ++s)
                QTest::addRow("parity %d stop %d", p, s) << p << s;
    }
    void roundTripOfParityAndStopBits()
    {
        QFETCH(int, parity);
        QFETCH(int, stop);
        ProgramDir dir;
        TORVA a(QStringLiteral("TX4-Arvo"), QStringLiteral("9"), dir.path());
        a.comm.parity = Parity(parity);
        a.comm.stopbits = stop;
        a.loggingVariables.clear();
        a.saveSettings();
        QVERIFY(readAll(a.settingsFilePath()).contains("loggingVariables =\n"));
        TORVA b(QStringLiteral("TX4-Arvo"), QStringLiteral("9"), dir.path());
        QCOMPARE(b.loadSettings(), false);
        QCOMPARE(b.comm.parity, Parity(parity));
        QCOMPARE(b.comm.stopbits, stop);
        QVERIFY(b.loggingVariables.isEmpty());
        QVERIFY(!b.loggingEnabled);
    }

    void garbledChoiceKeepsTheFieldAndIsLogged_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("logged"); // what the one log line names
        QTest::newRow("parity") << QByteArray("parity = Odd") << QByteArray("parity = even")
                                << QByteArray("\"parity\" of ");
        QTest::newRow("stopbits") << QByteArray("stopbits = 2") << QByteArray("stopbits = 3")
                                  << QByteArray("\"stopbits\" of ");
        QTest::newRow("loggingEnabled") << QByteArray("loggingEnabled = True") << QByteArray("loggingEnabled = yes")
                                        << QByteArray("\"loggingEnabled\" of ");
    }
    void garbledChoiceKeepsTheFieldAndIsLogged()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, logged);
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        t.loggingEnabled = true;
        writeAll(t.settingsFilePath(), QByteArray(kSavedModelA).replace(from, to));
        QCOMPARE(t.loadSettings(), false);
        // The field keeps what it held before the load.
        if (QTest::currentDataTag() == QByteArrayLiteral("parity"))
            QCOMPARE(t.comm.parity, Parity::None);
        else if (QTest::currentDataTag() == QByteArrayLiteral("stopbits"))
            QCOMPARE(t.comm.stopbits, 1);
        else
            QVERIFY(t.loggingEnabled);
        QCOMPARE(logLines(dir.path()), 1);
        const QByteArray log = readAll(dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY2(log.contains(logged), log.constData());
        const QByteArray value = to.mid(to.indexOf("= ") + 2);
        QVERIFY2(log.contains("\"" + value + "\""), log.constData());
    }

    void siteElevationOnlyWhenSet()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        // A file without it (every earlier one) loads at sea level.
        writeAll(t.settingsFilePath(), kSavedModelA);
        t.siteElevation = 12;
        QCOMPARE(t.loadSettings(), false);
        QCOMPARE(t.siteElevation, 0.0);
        t.saveSettings();
        QCOMPARE(readAll(t.settingsFilePath()), kSavedModelA);
        // Set: written last and read back.
        t.siteElevation = 1830.14;
        t.saveSettings();
        QCOMPARE(readAll(t.settingsFilePath()), kSavedModelA + "siteElevation = 1830.14\n");
        TORVA again(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        QCOMPARE(again.loadSettings(), false);
        QCOMPARE(again.siteElevation, 1830.14);
        QCOMPARE(logLines(dir.path()), 0);
        // Garbled or out of range: sea level, said once, the rest loads.
        for (const QByteArray &bad : {QByteArray("high"), QByteArray("12000")}) {
            writeAll(t.settingsFilePath(), kSavedModelA + "siteElevation = " + bad + "\n");
            QCOMPARE(again.loadSettings(), false);
            QCOMPARE(again.siteElevation, 0.0);
            QCOMPARE(again.comm.node, 7);
        }
        QCOMPARE(logLines(dir.path()), 2);
    }

    void handEditedLinesLoad()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        writeAll(t.settingsFilePath(), QByteArray(kSavedModelA)
                                           .replace("node = 7", "node=7")
                                           .replace("baudrate = 9600", "baudrate  =9600")
                                           .replace("GHI,IRR2", " GHI , IRR2 "));
        QCOMPARE(t.loadSettings(), false);
        QCOMPARE(t.comm.node, 7);
        QCOMPARE(t.comm.baudrate, 9600);
        QCOMPARE(t.loggingVariables, QStringList({QStringLiteral("GHI"), QStringLiteral("IRR2")}));
        QCOMPARE(logLines(dir.path()), 0);
        // Written again in the one form.
        t.saveSettings();
        QCOMPARE(readAll(t.settingsFilePath()), kSavedModelA);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("missing file") << QByteArray() << QByteArray();
        QTest::newRow("no node line") << QByteArray("node = 7\n") << QByteArray();
        QTest::newRow("truncated") << QByteArray("dataFormat = tab delimited\nloggingEnabled = True\nloggingVariables = GHI,IRR2\n")
                                   << QByteArray("dataFormat = tab");
        QTest::newRow("baud rate not a number") << QByteArray("baudrate = 9600") << QByteArray("baudrate = fast");
        QTest::newRow("node not whole") << QByteArray("node = 7") << QByteArray("node = 7.5");
        // Node 0 is a broadcast that never answers; the unit holds 1 to 100.
        QTest::newRow("node 0") << QByteArray("node = 7") << QByteArray("node = 0");
        QTest::newRow("node 300") << QByteArray("node = 7") << QByteArray("node = 300");
        QTest::newRow("node 101") << QByteArray("node = 7") << QByteArray("node = 101");
        QTest::newRow("baud rate 0") << QByteArray("baudrate = 9600") << QByteArray("baudrate = 0");
        QTest::newRow("baud rate off the list") << QByteArray("baudrate = 9600") << QByteArray("baudrate = 4800");
        QTest::newRow("unknown logging variable") << QByteArray("GHI,IRR2") << QByteArray("GHI,NOPE");
        // The serial number names the record's files: never another one, never a path.
        QTest::newRow("another serial number") << QByteArray("serialNo = 1234") << QByteArray("serialNo = 4321");
        QTest::newRow("serial number with a path") << QByteArray("serialNo = 1234")
                                                   << QByteArray("serialNo = ../../1234");
        QTest::newRow("serial number with NUL") << QByteArray("serialNo = 1234") << QByteArray("serialNo = 12\0" "34", 16);
    }
    void loadFailures()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        if (!from.isEmpty())
            writeAll(t.settingsFilePath(), QByteArray(kSavedModelA).replace(from, to));
        QCOMPARE(t.loadSettings(), true);
        QCOMPARE(logLines(dir.path()), 1);
        QVERIFY(readAll(dir.path() + QStringLiteral("/errorLog.log")).contains("SettingsError, line "));
    }

    void reInitReturnsToFactorySettings()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        t.comm.baudrate = 115200;
        t.comm.parity = Parity::None;
        t.comm.stopbits = 2;
        t.comm.node = 9;
        t.reInit();
        const QByteArray file = readAll(t.settingsFilePath());
        QVERIFY(file.contains("\nbaudrate = 19200\nparity = Even\nstopbits = 1\nnode = 1\n"));
        QCOMPARE(t.commThread->comm.baudrate, 19200);
        QCOMPARE(t.commThread->comm.parity, Parity::Even);
    }

    void saveFailureIsLogged()
    {
        ProgramDir dir;
        TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path());
        QDir(dir.path()).rmdir(QStringLiteral("Settings")); // fails: the folder holds settings.txt
        QFile::remove(dir.path() + QStringLiteral("/Settings/settings.txt"));
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("Settings")));
        t.comm.comport = QStringLiteral("/dev/ttyS9");
        const QString problem = t.saveSettings();
        QCOMPARE(logLines(dir.path()), 1);
        QVERIFY(!problem.isEmpty());
        // The workers still get the settings the record now holds.
        QCOMPARE(t.commThread->comm.comport, QStringLiteral("/dev/ttyS9"));
        QCOMPARE(t.updateFirmwareThread->comm.comport, QStringLiteral("/dev/ttyS9"));
    }
};

QTEST_MAIN(TestTorva)
#include "tst_torva.moc"
