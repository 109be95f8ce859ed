/*
 * Checks the "key = value" text format from three sides: parsing a string, a round trip through a
 * file, and the failures, which arrive as SettingsError. parse_data supplies the rows that parse
 * runs through one at a time, each looking up a single key. Reading accepts many spellings of a
 * line, while writing is held to one exact form.
 */
#include "core/errors.h"
#include "core/settingsfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // "<absent>" when the key must not be there
        QTest::newRow("plain") << "baudrate = 19200\n" << "baudrate" << "19200";
        QTest::newRow("CR LF") << "node = 1\r\nparity = Even\r\n" << "parity" << "Even";
        QTest::newRow("empty value") << "loggingVariables =\n" << "loggingVariables" << "";
        QTest::newRow("value keeps its blanks") << "model = TX-7RX Arvo\n" << "model" << "TX-7RX Arvo";
        // The first equals sign splits the line, so the second one stays in the value "b = c".
        QTest::newRow("value with equals sign") << "a = b = c\n" << "a" << "b = c";
        QTest::newRow("later line wins") << "node = 1\nnode = 7\n" << "node" << "7";
        QTest::newRow("line without '=' ignored") << "node 1\n" << "node" << "<absent>";
        // A blank inside the key is kept; the blanks next to the equals sign are not part of it.
        QTest::newRow("key up to the first ' ='") << "x y = 3\n" << "x y" << "3";
        QTest::newRow("no final line end") << "timeDisplay = UTC" << "timeDisplay" << "UTC";
        // Hand-edited lines: blanks around "=" are optional.
        QTest::newRow("no blank after equals") << "instrumentList =TX-7RXArvo\n" << "instrumentList" << "TX-7RXArvo";
        QTest::newRow("no blanks at all") << "node=7\n" << "node" << "7";
        QTest::newRow("extra blanks") << "node   =    7\n" << "node" << "7";
        QTest::newRow("tab after equals") << "node =\t7\n" << "node" << "7";
        QTest::newRow("empty value, trailing blank") << "loggingVariables = \n" << "loggingVariables" << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const SettingsTable table = parseSettingsText(text);
        // The marker serves twice. As the expected value it asks that the key be missing; as the
        // default of value() it makes a missing key fail where an empty value is expected.
        if (value == QLatin1String("<absent>"))
            QVERIFY(!table.contains(key));
        else
            QCOMPARE(table.value(key, QStringLiteral("<absent>")), value);
    }

    void writeThenRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.txt"));
        writeSettingsFile(path, {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QString()}});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // An empty value ends its line right after the equals sign, with no trailing blank.
        QCOMPARE(f.readAll(), QByteArray("a = 1\nb =\n"));
        const SettingsTable t = readSettingsFile(path);
        QCOMPARE(t.value(QStringLiteral("a")), QStringLiteral("1"));
        // The default "x" tells a key that was read with an empty value from a key that was lost.
        QCOMPARE(t.value(QStringLiteral("b"), QStringLiteral("x")), QString());
    }

    void failuresThrow()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(SettingsError, readSettingsFile(dir.filePath(QStringLiteral("missing.txt"))));
        QVERIFY_THROWS_EXCEPTION(SettingsError,
                                 writeSettingsFile(dir.filePath(QStringLiteral("no/such/dir/s.txt")), {}));
        // The table is empty, so the required key cannot be found.
        QVERIFY_THROWS_EXCEPTION(SettingsError, requiredValue({}, QStringLiteral("node"), QStringLiteral("f")));
    }
};

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
