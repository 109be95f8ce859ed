/*
 * Checks how the preferences are loaded, limited and written. preferencesInit takes a folder,
 * tries its settings file and then its default file, returns which one supplied the values, and
 * logs each failure in that folder. The loaded values sit in one object for the whole process,
 * reached through globalPreferences(), so a test must call preferencesInit before looking at them.
 * Limiting the systems and writing the file are tested by direct calls that leave this object out.
 */
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

// Truncates an existing file, which listItemsAreTrimmed relies on when it loads a second text from
// the same folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Counts line ends, so each logged failure is expected to be one line. An absent log counts as 0,
// which is what a load without errors should leave.
int logLines(const QString &dir)
{
    QFile f(dir + QStringLiteral("/errorLog.log"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

// Has all four keys. The "missing key" row below lacks graphFileDate, and that alone makes the
// settings file fail and this text take over.
const QByteArray kDefault = "instrumentList = None\nserialNoList = None\ntimeDisplay = UTC\ngraphFileDate = 01/01/2026\n";

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void readsSettingsFile()
    {
        QTemporaryDir dir;
        // The lines end in CR LF; the exact comparisons below would fail if a carriage return
        // stayed on the last item of a list or on a value.
        writeFile(preferencesPath(dir.path()),
                  "instrumentList = TX-7RXArvo,TX4-Arvo\r\nserialNoList = 1234,77\r\ntimeDisplay = Local\r\n"
                  "graphFileDate = 12/20/2026\r\n");
        QCOMPARE(preferencesInit(dir.path()), PreferencesSource::Settings);
        const GlobalPreferences &p = globalPreferences();
        QCOMPARE(p.instrumentList, QStringList({QStringLiteral("TX-7RXArvo"), QStringLiteral("TX4-Arvo")}));
        QCOMPARE(p.serialNoList, QStringList({QStringLiteral("1234"), QStringLiteral("77")}));
        QCOMPARE(p.timeDisplay, QStringLiteral("Local"));
        QCOMPARE(p.graphFileDate, QStringLiteral("12/20/2026"));
        QCOMPARE(logLines(dir.path()), 0);
    }

    void listItemsAreTrimmed()
    {
        QTemporaryDir dir;
        // Blanks are missing or extra around "=" and the commas. The date "x" is accepted too,
        // because graphFileDate is kept as text and not checked.
        writeFile(preferencesPath(dir.path()),
                  "instrumentList =TX-7RXArvo, TX4-Arvo\nserialNoList= 1234 ,77\ntimeDisplay = UTC\n"
                  "graphFileDate = x\n");
        QCOMPARE(preferencesInit(dir.path()), PreferencesSource::Settings);
        QCOMPARE(globalPreferences().instrumentList,
                 QStringList({QStringLiteral("TX-7RXArvo"), QStringLiteral("TX4-Arvo")}));
        QCOMPARE(globalPreferences().serialNoList, QStringList({QStringLiteral("1234"), QStringLiteral("77")}));
        // "None" stands for an empty list, with or without blanks around it, and must not turn
        // into a list with one item of that name.
        writeFile(preferencesPath(dir.path()),
                  "instrumentList = None \nserialNoList =None\ntimeDisplay = UTC\ngraphFileDate = x\n");
        QCOMPARE(preferencesInit(dir.path()), PreferencesSource::Settings);
        QVERIFY(globalPreferences().instrumentList.isEmpty());
        QVERIFY(globalPreferences().serialNoList.isEmpty());
    }

    void extraSystemsAreDropped_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("logged");
        // Five names are enough only while kSystemSlots is at most four: from five on, mid() could
        // not deliver the extra name that "one too many" needs.
        const QStringList five{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                               QStringLiteral("E")};
        QTest::newRow("none") << QStringList() << QStringList() << 0 << false;
        QTest::newRow("one") << five.mid(0, 1) << five.mid(0, 1) << 1 << false;
        QTest::newRow("as many as the slots") << five.mid(0, kSystemSlots) << five.mid(0, kSystemSlots)
                                              << kSystemSlots << false;
        QTest::newRow("one too many") << five.mid(0, kSystemSlots + 1) << five.mid(0, kSystemSlots + 1)
                                      << kSystemSlots << true;
        QTest::newRow("five") << five << five << kSystemSlots << true;
        // The single name fits, yet a text is expected, because surplus serial numbers count as
        // well.
        QTest::newRow("more serial numbers") << five.mid(0, 1) << five << 1 << true;
    }
    void extraSystemsAreDropped()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, serials);
        QFETCH(int, kept);
        QFETCH(bool, logged);
        // keepSupportedSystems shortens both lists in place, so the original names are copied for
        // the comparisons.
        const QStringList before = names;
        const QString text = keepSupportedSystems(names, serials);
        QCOMPARE(names, before.mid(0, kept));
        QVERIFY(serials.size() <= kSystemSlots);
        QCOMPARE(!text.isEmpty(), logged);
        // The last name is among those dropped when there are too many, so the text must mention
        // it. The row with surplus serial numbers has just one name and skips this.
        if (logged && before.size() > kSystemSlots)
            QVERIFY2(text.contains(before.last()), qPrintable(text));
    }

    void fallsBackToDefault_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no file
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("missing key") << QByteArray("instrumentList = None\nserialNoList = None\ntimeDisplay = UTC\n");
    }
    void fallsBackToDefault()
    {
        QFETCH(QByteArray, settings);
        QTemporaryDir dir;
        writeFile(defaultPreferencesPath(dir.path()), kDefault);
        if (!settings.isEmpty())
            writeFile(preferencesPath(dir.path()), settings);
        QCOMPARE(preferencesInit(dir.path()), PreferencesSource::Default);
        QVERIFY(globalPreferences().instrumentList.isEmpty());
        QCOMPARE(globalPreferences().timeDisplay, QStringLiteral("UTC"));
        // One line for the settings file that failed; loading the default file adds none.
        QCOMPARE(logLines(dir.path()), 1);
    }

    void neitherFileReadable()
    {
        QTemporaryDir dir;
        QCOMPARE(preferencesInit(dir.path()), PreferencesSource::None);
        // Both files are absent here, and each failed attempt logs its own line.
        QCOMPARE(logLines(dir.path()), 2);
    }

    void writesFourLinesWithoutSpacesOrQuotes()
    {
        QTemporaryDir dir;
        // Made up front, so the test does not depend on writePreferencesFile creating the folder.
        QDir().mkpath(dir.filePath(QStringLiteral("Settings")));
        GlobalPreferences p;
        p.instrumentList = {QStringLiteral("TX-7RX Arvo")};
        p.serialNoList = {QStringLiteral("12'34")};
        p.timeDisplay = QStringLiteral("UTC");
        p.graphFileDate = QStringLiteral("kept as read");
        writePreferencesFile(preferencesPath(dir.path()), p);
        QFile f(preferencesPath(dir.path()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Blanks and quotes go from the list items, so "TX-7RX Arvo" becomes TX-7RXArvo and 12'34
        // becomes 1234, while the date keeps its blanks.
        QCOMPARE(f.readAll(), QByteArray("instrumentList = TX-7RXArvo\nserialNoList = 1234\ntimeDisplay = UTC\n"
                                         "graphFileDate = kept as read\n"));

        // Empty lists are written as "None" and must read back as empty, so a saved file loads
        // with the same meaning.
        writePreferencesFile(preferencesPath(dir.path()), GlobalPreferences{{}, {}, QStringLiteral("Local"), {}});
        QCOMPARE(readPreferencesFile(preferencesPath(dir.path())).instrumentList, QStringList());
        QFile again(preferencesPath(dir.path())); // written afresh: a new file
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(again.readAll().startsWith("instrumentList = None\nserialNoList = None\n"));
    }
};

QTEST_APPLESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
