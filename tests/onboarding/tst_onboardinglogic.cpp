// The decisions of finding and adding a system, without window, port or thread.
#include "discovery/onboardinglogic.h"

#include "comm/listenthread.h"
#include "core/errors.h"

#include <QTest>

using namespace veska;

// Pins down the decisions made while a unit is searched for and registered: which model a code
// means, which line settings its raw texts give, whether a port and node may be registered again,
// and how a search ends. A slot ending in _data fills a table, and Qt Test then runs the slot of
// the same name without the suffix once per row, fetching columns by name and type. The functions
// under test get their whole input as arguments, so the slots share no state.
class TestOnboardingLogic : public QObject {
    Q_OBJECT
private slots:
    void recogniseModel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("supported");
        QTest::newRow("3") << "3" << "TX-7RX Arvo" << "/TX7Arvo.jpg" << true;
        // The code is searched for a part, not compared whole: "13" and "9003" match through "3",
        // and "19002" further down through "9002".
        QTest::newRow("13 contains 3") << "13" << "TX-7RX Arvo" << "/TX7Arvo.jpg" << true;
        QTest::newRow("9003 contains 3") << "9003" << "TX-7RX Arvo" << "/TX7Arvo.jpg" << true;
        QTest::newRow("9002") << "9002" << "TX4-Arvo" << "/TX4Arvo.png" << true;
        QTest::newRow("19002") << "19002" << "TX4-Arvo" << "/TX4Arvo.png" << true;
        // Any other code: said to be unsupported, never a model name of its own.
        QTest::newRow("5") << "5" << "Not supported (5)" << "/blank.png" << false;
        // An empty code is no error here; it takes the unsupported case with nothing between the
        // brackets.
        QTest::newRow("empty") << "" << "Not supported ()" << "/blank.png" << false;
    }
    void recogniseModel()
    {
        QFETCH(QString, code);
        QFETCH(QString, model);
        QFETCH(QString, image);
        QFETCH(bool, supported);
        // The qualifier is needed: inside this slot the plain name finds the slot itself, which
        // hides the free function and takes no argument.
        const RecognisedModel r = veska::recogniseModel(code);
        QCOMPARE(r.model, model);
        QCOMPARE(r.image, image);
        QCOMPARE(r.supported, supported);
    }

    void listenSettings_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<int>("wantNode");
        QTest::addColumn<int>("wantBaud");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stopbits");
        // The codes of this table follow parity * 256 + stop bits, with 0 for None, 1 for Odd and
        // 2 for Even: 513 = 2 * 256 + 1 gives Even and 1, 258 = 1 * 256 + 2 gives Odd and 2.
        QTest::newRow("factory") << "1" << "513" << "19200" << 1 << 19200 << "Even" << "1";
        // A Modbus register has 16 bits and ends at 65535, so 115200 does not fit. It is kept as
        // 11520 and has to come back with its last zero; the other rates pass unchanged.
        QTest::newRow("115200 kept as 11520") << "3" << "1" << "11520" << 3 << 115200 << "None" << "1";
        QTest::newRow("none 2") << "9" << "2" << "9600" << 9 << 9600 << "None" << "2";
        QTest::newRow("odd 1") << "247" << "257" << "38400" << 247 << 38400 << "Odd" << "1";
        QTest::newRow("odd 2") << "5" << "258" << "57600" << 5 << 57600 << "Odd" << "2";
        QTest::newRow("even 2") << "5" << "514" << "9600" << 5 << 9600 << "Even" << "2";
    }
    void listenSettings()
    {
        QFETCH(QString, node);
        QFETCH(QString, code);
        QFETCH(QString, baud);
        const ListenSettings s = listenSettingsFrom(node, code, baud);
        // QTEST compares with the named column of the current row, so the expected values need no
        // QFETCH. The want prefix keeps them apart from the raw input columns.
        QTEST(s.node, "wantNode");
        QTEST(s.baudrate, "wantBaud");
        QTEST(s.parity, "parity");
        QTEST(s.stopbits, "stopbits");
    }

    void listenSettingsThatNoUnitHas_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("baud");
        QTest::newRow("code outside the table") << "1" << "7" << "19200";
        QTest::newRow("code N/A") << "1" << "N/A" << "19200";
        QTest::newRow("code empty") << "1" << "" << "19200";
        // Node 0 is the broadcast address in Modbus and belongs to no single unit, so it must
        // throw just like a text that is no number.
        QTest::newRow("node 0") << "0" << "513" << "19200";
        QTest::newRow("node not a number") << "x" << "513" << "19200";
        QTest::newRow("baud 0") << "1" << "513" << "0";
        QTest::newRow("baud missing") << "1" << "513" << "";
    }
    void listenSettingsThatNoUnitHas()
    {
        QFETCH(QString, node);
        QFETCH(QString, code);
        QFETCH(QString, baud);
        QVERIFY_THROWS_EXCEPTION(CodeError, listenSettingsFrom(node, code, baud));
    }

    void manualSettings_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("wantBaud");
        QTest::addColumn<int>("wantParity");
        QTest::addColumn<int>("wantStop");
        QTest::addColumn<int>("wantNode");
        QTest::newRow("9600 NONE 1 1") << "9600" << "NONE" << "1" << "1" << 9600 << int(Parity::None) << 1 << 1;
        QTest::newRow("115200 EVEN 2 99") << "115200" << "EVEN" << "2" << "99" << 115200 << int(Parity::Even) << 2 << 99;
        QTest::newRow("ODD") << "19200" << "ODD" << "1" << "7" << 19200 << int(Parity::Odd) << 1 << 7;
    }
    void manualSettings()
    {
        QFETCH(QString, baud);
        QFETCH(QString, parity);
        QFETCH(QString, stop);
        QFETCH(QString, node);
        const CommSettings s = manualCommSettings(QStringLiteral("COM5"), baud, parity, stop, node);
        QCOMPARE(s.comport, QStringLiteral("COM5"));
        QTEST(s.baudrate, "wantBaud");
        QTEST(int(s.parity), "wantParity");
        QTEST(s.stopbits, "wantStop");
        QTEST(s.node, "wantNode");
    }

    void listenTextsToLineSettings()
    {
        // The braces fill the fields in the order node, baud rate, parity, stop bits. Node and
        // rate are both integers, so swapping these two fields in the struct would still compile
        // and only fail in the comparisons below.
        const CommSettings s = listenCommSettings(QStringLiteral("COM3"), {7, 115200, QStringLiteral("Odd"), QStringLiteral("2")});
        QCOMPARE(s.parity, Parity::Odd);
        QCOMPARE(s.stopbits, 2);
        QCOMPARE(s.baudrate, 115200);
        QCOMPARE(s.node, 7);
        QCOMPARE(listenCommSettings({}, {1, 9600, QStringLiteral("None"), QStringLiteral("1")}).parity, Parity::None);
    }

    // One line and node is one unit: a second registration there is refused,
    // the same node on another line, or another node on the line, is not.
    void registrationRefusal_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("node");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same serial port and node") << "COM3" << 1 << true;
        QTest::newRow("same serial port, other node") << "COM3" << 2 << false;
        QTest::newRow("other serial port") << "COM4" << 1 << false;
        QTest::newRow("same gateway") << "tcp://127.0.0.1:1502" << 5 << true;
        // Host names match without regard to case, so this meets the registered localhost at node
        // 7. The refusal must still quote the port as the candidate spells it, because the check
        // below searches for that text with case.
        QTest::newRow("same gateway, host case") << "tcp://LOCALHOST:1502" << 7 << true;
        QTest::newRow("same gateway, other node") << "tcp://127.0.0.1:1502" << 6 << false;
        QTest::newRow("other framing") << "rtu+tcp://127.0.0.1:1502" << 5 << false;
        QTest::newRow("other gateway port") << "tcp://127.0.0.1:1503" << 5 << false;
        // "None" with node 1 is in the registered list too, yet it is not refused: units without a
        // port share no line and cannot collide.
        QTest::newRow("no port") << "None" << 1 << false;
    }
    void registrationRefusal()
    {
        QFETCH(QString, port);
        QFETCH(int, node);
        QFETCH(bool, refused);
        auto at = [](const char *p, int n) {
            CommSettings s = CommSettings::factory(QString::fromLatin1(p));
            s.node = n;
            return s;
        };
        const QList<CommSettings> registered{at("COM3", 1), at("tcp://127.0.0.1:1502", 5),
                                             at("tcp://localhost:1502", 7), at("None", 1)};
        CommSettings candidate = CommSettings::factory(port);
        candidate.node = node;
        const QString refusal = veska::registrationRefusal(registered, candidate);
        QCOMPARE(!refusal.isEmpty(), refused);
        if (refused)
            QVERIFY2(refusal.contains(port) && refusal.contains(QString::number(node)), qPrintable(refusal));
    }

    void portsAndTiles()
    {
        QCOMPARE(portsToCheck({"COM1", "COM3", "COM5"}, {"COM3", "None"}), QStringList({"COM1", "COM5"}));
        QCOMPARE(portsToCheck({"COM3"}, {"COM3"}), QStringList());
        // Tiles count from 1 and true marks an occupied one, which leaves 0 to say that none is
        // empty. In {true, false, true, false} the first false has index 1, so the answer is tile
        // 2.
        QCOMPARE(firstEmptyTile({false, false, false, false}), 1);
        QCOMPARE(firstEmptyTile({true, false, true, false}), 2);
        QCOMPARE(firstEmptyTile({true, true, true, true}), 0);
        QCOMPARE(storedPort(QStringLiteral("- Select -")), QStringLiteral("None"));
        QCOMPARE(storedPort(QStringLiteral("COM4")), QStringLiteral("COM4"));
        // The space inside the model name is dropped, and the closing slash lets a file name be
        // appended directly.
        QCOMPARE(dataFolderFor(QStringLiteral("/p"), QStringLiteral("TX-7RX Arvo"), QStringLiteral("12")),
                 QStringLiteral("/p/Data/TX-7RXArvo_12/"));
    }

    void searchEnds()
    {
        QCOMPARE(searchEnd(true, QStringLiteral("auto")), SearchEnd::Results);
        QCOMPARE(searchEnd(true, QStringLiteral("manual")), SearchEnd::Results);
        // Without a find the mode decides: manual and listen end in NoInstruments, auto and an
        // empty mode in PowerCycle. After a find the mode makes no difference.
        QCOMPARE(searchEnd(false, QStringLiteral("auto")), SearchEnd::PowerCycle);
        QCOMPARE(searchEnd(false, QString()), SearchEnd::PowerCycle);
        QCOMPARE(searchEnd(false, QStringLiteral("manual")), SearchEnd::NoInstruments);
        QCOMPARE(searchEnd(false, QStringLiteral("listen")), SearchEnd::NoInstruments);
    }

    void listenAddressesFollowTheModelCode()
    {
        // Code 3 has its three settings side by side at 65 to 67, but 9002 has them at 46, 47 and
        // 50, so the node address cannot be worked out from the baud rate address.
        const SettingsAddresses a = settingsAddressesForModelCode(QStringLiteral("3"));
        QCOMPARE(a.baudrate, 65);
        QCOMPARE(a.parityStopbits, 66);
        QCOMPARE(a.node, 67);
        const SettingsAddresses b = settingsAddressesForModelCode(QStringLiteral("9002"));
        QCOMPARE(b.baudrate, 46);
        QCOMPARE(b.parityStopbits, 47);
        QCOMPARE(b.node, 50);
        // A code of no supported model does not throw; it gets the node address of code 3.
        QCOMPARE(settingsAddressesForModelCode(QStringLiteral("5")).node, 67);
    }
};

QTEST_MAIN(TestOnboardingLogic)
#include "tst_onboardinglogic.moc"
