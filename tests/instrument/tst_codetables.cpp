#include "core/errors.h"
#include "instrument/torva_dicts.h"

#include <QTest>

using namespace veska;

class TestCodeTables : public QObject {
    Q_OBJECT
private slots:
    void statusFlags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << "0" << "No Flags";
        QTest::newRow("1") << "1" << "Reserved";
        QTest::newRow("6") << "6" << "No GPS, No Calibration";
        QTest::newRow("11") << "11" << "Reserved, No GPS, Offset Error";
        QTest::newRow("24") << "24" << "Offset Error, No Motor";
        QTest::newRow("31") << "31" << "Reserved, No GPS, No Calibration, Offset Error, No Motor";
        QTest::newRow("N/A") << "N/A" << "N/A";
    }
    void statusFlags()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QVERIFY(StatusFlag_Dict.contains(code));
        QCOMPARE(StatusFlag_Dict.at(code), text);
    }

    void outsideTheTablesIsReported_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("code");
        QTest::newRow("flags 32") << 0 << "32";
        QTest::newRow("flags negative") << 0 << "-1";
        QTest::newRow("flags leading zero") << 0 << "06";
        QTest::newRow("flags empty") << 0 << "";
        QTest::newRow("parity 512") << 1 << "512";
        QTest::newRow("parity 3") << 1 << "3";
        QTest::newRow("mode 6") << 2 << "6";
        QTest::newRow("mode text") << 2 << "RSB";
    }
    void outsideTheTablesIsReported()
    {
        QFETCH(int, table);
        QFETCH(QString, code);
        switch (table) {
        case 0:
            QVERIFY(!StatusFlag_Dict.contains(code));
            QVERIFY_THROWS_EXCEPTION(CodeError, StatusFlag_Dict.at(code));
            break;
        case 1:
            QVERIFY(!paritySB_Dict.contains(code));
            QVERIFY_THROWS_EXCEPTION(CodeError, paritySB_Dict.at(code));
            break;
        default:
            QVERIFY(!rsbModeDict.contains(code));
            QVERIFY_THROWS_EXCEPTION(CodeError, rsbModeDict.at(code));
        }
    }

    void parityStopBits_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stop");
        QTest::newRow("1") << "1" << "None" << "1";
        QTest::newRow("2") << "2" << "None" << "2";
        QTest::newRow("257") << "257" << "Odd" << "1";
        QTest::newRow("258") << "258" << "Odd" << "2";
        QTest::newRow("513") << "513" << "Even" << "1";
        QTest::newRow("514") << "514" << "Even" << "2";
    }
    void parityStopBits()
    {
        QFETCH(QString, code);
        QFETCH(QString, parity);
        QFETCH(QString, stop);
        QCOMPARE(paritySB_Dict.at(code).parity, parity);
        QCOMPARE(paritySB_Dict.at(code).stopbits, stop);
        QCOMPARE(paritySB_Dict.codeOf(parity, stop), code.toInt());
    }

    void notAvailableEverywhere()
    {
        QCOMPARE(paritySB_Dict.at(QStringLiteral("N/A")).parity, QStringLiteral("N/A"));
        QCOMPARE(paritySB_Dict.at(QStringLiteral("N/A")).stopbits, QStringLiteral("N/A"));
        QCOMPARE(rsbModeDict.at(QStringLiteral("N/A")), QStringLiteral("N/A"));
        // "N/A" is never the answer to a real choice.
        QVERIFY_THROWS_EXCEPTION(CodeError, rsbModeDict.codeOf(QStringLiteral("N/A")));
        QVERIFY_THROWS_EXCEPTION(CodeError, paritySB_Dict.codeOf(QStringLiteral("N/A"), QStringLiteral("N/A")));
    }

    void modes()
    {
        const QStringList names{QStringLiteral("Insufficient Sats"), QStringLiteral("RSB"), QStringLiteral("TSB"),
                                QStringLiteral("Calibration"), QStringLiteral("Engine Off"), QStringLiteral("Manual")};
        for (int code = 0; code < names.size(); ++code) {
            QCOMPARE(rsbModeDict.at(QString::number(code)), names[code]);
            QCOMPARE(rsbModeDict.codeOf(names[code]), code);
        }
        QVERIFY_THROWS_EXCEPTION(CodeError, rsbModeDict.codeOf(QStringLiteral("manual")));
    }
};

QTEST_APPLESS_MAIN(TestCodeTables)
#include "tst_codetables.moc"
