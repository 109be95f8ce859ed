// The exact register writes of every setting edit, and the entries that
// write nothing.
#include "instrument/writelists.h"

#include "comm/modbussession.h"
#include "comm/registermap.h"
#include "core/errors.h"

#include <QTest>

using namespace veska;

// Feeds setting edits to the list builders and compares the register writes, flattened to text,
// with the exact keys, values and order expected. Communication edits pass through commChanges and
// then commChangeWriteArray; other edits have their own builders, which give either a plain
// WriteArray or a WriteList with a verdict. Where addresses matter, the pairs are also encoded
// against the register map of one of the two models. The tests share no state and can run in any
// order. The macro registers CommSettings with Qt's metatypes so that it can be the type of a test
// data column.
Q_DECLARE_METATYPE(veska::CommSettings)

namespace {

// "key=value key=value" for a compact expected column.
QString text(const WriteArray &w)
{
    // An empty list gives an empty string, which the tables use as the mark for nothing written.
    QStringList parts;
    for (const WritePair &p : w)
        parts << p.first + QLatin1Char('=') + p.second.toString();
    return parts.join(QLatin1Char(' '));
}

// Leaves comport at its default, so a test that depends on the port must set it afterwards or use
// on().
CommSettings comm(int node, int baud, Parity parity, int stop)
{
    CommSettings s;
    s.node = node;
    s.baudrate = baud;
    s.parity = parity;
    s.stopbits = stop;
    return s;
}

// Parity and stop bits are fixed at even and 1, so records made here differ only in port, node and
// baud rate.
CommSettings on(const char *port, int node, int baud = 19200)
{
    CommSettings s = comm(node, baud, Parity::Even, 1);
    s.comport = QString::fromLatin1(port);
    return s;
}

// Addresses as the unit's map gives them, in list order.
QString addresses(const RegisterMap &map, const WriteArray &w)
{
    QStringList out;
    for (const WritePair &p : w) {
        int address = 0;
        // encodeWrite hands the address back through its last argument; the encoded words it
        // returns are not needed here.
        commThread::encodeWrite(map, p, address);
        out << QString::number(address);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. Rename both
// together, or the QFETCH calls find no data.
class TestWriteLists : public QObject {
    Q_OBJECT
private slots:
    void failedBatchText_data()
    {
        QTest::addColumn<WriteArray>("pairs");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        // The failure text starts with the error type, line and source file. The expected message
        // keeps only the part from "writing" on, so the user does not see that prefix.
        const QString refused = QStringLiteral("CommError, line 57, in modbussession.cpp, writing \"sensitivity\": "
                                               "Slave device or server failure");
        QTest::newRow("sensitivity")
            << WriteArray{{QStringLiteral("sensitivity"), 12.5}, {QStringLiteral("update"), 1}} << refused
            << QStringLiteral("Not changed: Sensitivity.\nThe TORVA did not take the write: writing \"sensitivity\": "
                              "Slave device or server failure");
        // All three GPS keys map to one name, which must appear once. With an empty failure text
        // the sentence ends in a full stop instead of a colon and a cause.
        QTest::newRow("custom GPS named once")
            << WriteArray{{QStringLiteral("manGPSYear"), 2026}, {QStringLiteral("manGPSMonth"), 3},
                          {QStringLiteral("Manual_GPS_mode"), 1}, {QStringLiteral("update"), 1}}
            << QString() << QStringLiteral("Not changed: Custom GPS.\nThe TORVA did not take the write.");
        // One key can stand for two settings: parityStopbits is named as Parity and Stop Bits. The
        // closing update pair is not named at all.
        QTest::newRow("communication")
            << WriteArray{{QStringLiteral("baudrate"), 3}, {QStringLiteral("parityStopbits"), 513},
                          {QStringLiteral("update"), 1}}
            << QStringLiteral("no answer")
            << QStringLiteral("Not changed: Baud Rate, Parity and Stop Bits.\nThe TORVA did not take the write: no answer");
        QTest::newRow("unknown key shown as it is")
            << WriteArray{{QStringLiteral("odd_key"), 1}} << QString()
            << QStringLiteral("Not changed: odd_key.\nThe TORVA did not take the write.");
    }
    void failedBatchText()
    {
        QFETCH(WriteArray, pairs);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        // The namespace is needed: inside this slot the plain name would find the slot itself,
        // which takes no arguments.
        QCOMPARE(veska::failedBatchText(pairs, failure), text);
    }

    // A gateway owns the serial line's settings: only the node goes to the unit.
    void networkPortChangesOnlyTheNode()
    {
        // All four values differ, yet only the node may be reported. The record's port decides
        // this, since comm() sets no port on the chosen settings.
        const CommChanges c = commChanges(on("rtu+tcp://127.0.0.1:4001", 1), comm(3, 9600, Parity::None, 2));
        QCOMPARE(c.changeArray, QStringList{QStringLiteral("node")});
        QCOMPARE(c.valueArray, QList<int>{3});
        // With the node equal as well, differing baud rate, parity and stop bits count as no
        // change at all.
        QVERIFY(!commChanges(on("tcp://h:502", 1), comm(1, 9600, Parity::Odd, 2)).any());
    }

    // Changes on a line another system shares.
    void sharedLineRefusal_data()
    {
        // The record is node 1 on COM3 and the other system is node 2. refusalPart is a piece of
        // the expected message; an empty one means the change must be allowed.
        QTest::addColumn<CommSettings>("chosen");
        QTest::addColumn<bool>("otherOnTheLine");
        QTest::addColumn<QString>("refusalPart");
        QTest::newRow("baud, shared") << comm(1, 9600, Parity::Even, 1) << true << "line settings cannot change";
        QTest::newRow("parity, shared") << comm(1, 19200, Parity::None, 1) << true << "line settings cannot change";
        QTest::newRow("free node, shared") << comm(3, 19200, Parity::Even, 1) << true << "";
        QTest::newRow("taken node, shared") << comm(2, 19200, Parity::Even, 1) << true << "Node 2 is taken";
        // The same edit as in the first row passes once the other system is on COM4, so the
        // refusal depends on the shared port and not on the baud rate.
        QTest::newRow("baud, alone") << comm(1, 9600, Parity::Even, 1) << false << "";
        QTest::newRow("taken node elsewhere") << comm(2, 19200, Parity::Even, 1) << false << "";
    }
    void sharedLineRefusal()
    {
        QFETCH(CommSettings, chosen);
        QFETCH(bool, otherOnTheLine);
        QFETCH(QString, refusalPart);
        const CommSettings record = on("COM3", 1);
        const QList<CommSettings> others{on(otherOnTheLine ? "COM3" : "COM4", 2)};
        // The rows are made by comm(), which sets no port. Without this line the chosen settings
        // would not be on the record's line.
        chosen.comport = record.comport;
        const QString refusal = veska::sharedLineRefusal(commChanges(record, chosen), record, chosen, others);
        // Every string contains the empty string, so an allowed change needs its own check;
        // contains() would pass whatever the refusal said.
        if (refusalPart.isEmpty())
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains(refusalPart), qPrintable(refusal));
    }

    void commChange_data()
    {
        QTest::addColumn<CommSettings>("chosen");
        QTest::addColumn<QString>("pairs");
        const CommSettings rec = comm(1, 19200, Parity::Even, 1);
        // 115200 is more than 65535, the most a 16-bit Modbus register holds, and is written as a
        // tenth, 11520. The next row shows that 57600, which fits, goes out unchanged.
        QTest::newRow("baud 115200") << comm(1, 115200, Parity::Even, 1) << "baudrate=11520 update=1";
        QTest::newRow("baud 57600 as is") << comm(1, 57600, Parity::Even, 1) << "baudrate=57600 update=1";
        // Parity and stop bits share one register, so changing either one writes both: here the
        // unchanged even parity goes out again with the new stop bits.
        QTest::newRow("stop bits only") << comm(1, 19200, Parity::Even, 2) << "parityStopbits=514 update=1";
        QTest::newRow("parity odd") << comm(1, 19200, Parity::Odd, 1) << "parityStopbits=257 update=1";
        QTest::newRow("parity none, 2 stop bits") << comm(1, 19200, Parity::None, 2)
                                                  << "parityStopbits=2 update=1";
        // The order is fixed as node, baud rate, parity and stop bits, with a single update at the
        // end however many settings changed.
        QTest::newRow("node, baud, parity in order")
            << comm(7, 9600, Parity::None, 1) << "NODE_ID=7 baudrate=9600 parityStopbits=1 update=1";
        QTest::newRow("nothing changed") << rec << "";
    }
    void commChange()
    {
        QFETCH(CommSettings, chosen);
        QFETCH(QString, pairs);
        const CommChanges c = commChanges(comm(1, 19200, Parity::Even, 1), chosen);
        QCOMPARE(c.any(), !pairs.isEmpty());
        // The write list is built only when something changed; the row without changes ends at the
        // any() check.
        if (c.any())
            QCOMPARE(text(commChangeWriteArray(c.changeArray, c.valueArray)), pairs);
    }

    void commChangeMarks()
    {
        // The four marks stay separate, so stop bits alone are marked here, while changeArray
        // names the shared register with the single entry paritySB.
        const CommChanges c = commChanges(comm(1, 19200, Parity::Even, 1), comm(1, 19200, Parity::Even, 2));
        QVERIFY(!c.node && !c.baudrate && !c.parity && c.stopbits);
        QCOMPARE(c.changeArray, QStringList{QStringLiteral("paritySB")});
    }

    void paritySBCodesAgreeWithTheTable()
    {
        // The code is the parity times 256 plus the stop bits, with none as 0, odd as 1 and even
        // as 2: even with 1 stop bit is 2 * 256 + 1 = 513. The first entry spells out std::tuple
        // so that the list's element type can be deduced; the bare braces after it convert to that
        // type.
        for (const auto &[p, stop, code] : {std::tuple{Parity::None, 1, 1}, {Parity::None, 2, 2},
                                            {Parity::Odd, 1, 257}, {Parity::Odd, 2, 258},
                                            {Parity::Even, 1, 513}, {Parity::Even, 2, 514}})
            QCOMPARE(parityStopbitsCode(p, stop), code);
    }

    void failedCommBatchIsWrittenBackWithoutUpdate_data()
    {
        // written counts the pairs, from the front of the list, that went through before the
        // failure. It stops at 3 because update is the fourth and last pair.
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("restore");
        QTest::newRow("nothing went through") << 0 << "";
        QTest::newRow("node went through") << 1 << "NODE_ID=1";
        QTest::newRow("node and baud") << 2 << "NODE_ID=1 baudrate=19200";
        QTest::newRow("all but update") << 3 << "NODE_ID=1 baudrate=19200 parityStopbits=513";
    }
    void failedCommBatchIsWrittenBackWithoutUpdate()
    {
        QFETCH(int, written);
        QFETCH(QString, restore);
        const CommSettings old = comm(1, 19200, Parity::Even, 1);
        // Node, baud rate and parity all change, so the list sent is NODE_ID=5 baudrate=11520
        // parityStopbits=257 update=1. With written at 2, the first two keys go back with their
        // old values, 1 and 19200.
        const CommChanges c = commChanges(old, comm(5, 115200, Parity::Odd, 1));
        const WriteArray sent = commChangeWriteArray(c.changeArray, c.valueArray);
        QCOMPARE(text(commRestoreWriteArray(sent, written, old)), restore);
    }

    void modelAddresses_data()
    {
        QTest::addColumn<bool>("modelB");
        QTest::addColumn<QString>("expected");
        // node, baud, parity/stop bits, pyranometer 1 node, update
        QTest::newRow("TX-7RX Arvo") << false << "67 65 66 69 64";
        QTest::newRow("TX4-Arvo") << true << "50 46 47 54 16";
    }
    void modelAddresses()
    {
        QFETCH(bool, modelB);
        QFETCH(QString, expected);
        // Both models take the same keys; only the map turns them into different addresses, such
        // as update at 64 on one and at 16 on the other.
        const RegisterMap &map = modelB ? TX4RegisterDictionary() : TX7RegisterDictionary();
        const CommChanges c = commChanges(comm(1, 19200, Parity::Even, 1), comm(2, 9600, Parity::Odd, 1));
        WriteArray w = commChangeWriteArray(c.changeArray, c.valueArray);
        // Drops the closing update, because the pyranometer list appended next brings its own.
        // That leaves five addresses, matching the expected column.
        w.removeLast();
        w << nodeAddressWriteList(QStringLiteral("GHI"), 9, QStringLiteral("3"), QStringLiteral("4")).pairs;
        QCOMPARE(addresses(map, w), expected);
    }

    void modelBSensitivityIsAFloatAt32()
    {
        const WriteList w = sensitivityWriteList(QStringLiteral("12.5"), QStringLiteral("10.0"));
        QVERIFY(w.writes());
        QCOMPARE(addresses(TX4RegisterDictionary(), w.pairs), QStringLiteral("32 16"));
        int address = 0;
        const auto words = commThread::encodeWrite(TX4RegisterDictionary(), w.pairs[0], address);
        // A float takes two 16-bit registers, so one pair encodes to two words although only its
        // first address, 32, is reported.
        QCOMPARE(words.size(), std::size_t(2));
        QCOMPARE(text(w.pairs), QStringLiteral("sensitivity=12.5 update=1"));
    }

    void nodeAddress_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("pairs");
        // The verdicts travel as int, and the test casts the result's verdict the same way before
        // comparing.
        const int W = int(WriteList::Verdict::Write), N = int(WriteList::Verdict::Nothing),
                  I = int(WriteList::Verdict::Invalid);
        QTest::newRow("pyranometer 2 changed") << "EXT" << 12 << "2" << "1" << W << "pyr2_node_addr=12 update=1";
        QTest::newRow("pyranometer 1 changed") << "GHI" << 3 << "1" << "2" << W << "pyr1_node_addr=3 update=1";
        QTest::newRow("unchanged") << "EXT" << 2 << "2" << "1" << N << "";
        // N/A is not a number and cannot equal the choice, so an address may be set before any
        // reading has arrived. Sensitivity, further down, does the opposite.
        QTest::newRow("not read yet") << "GHI" << 4 << "N/A" << "N/A" << W << "pyr1_node_addr=4 update=1";
        // Address 1 already belongs to the other pyranometer, and two devices on one line must not
        // share an address. The edit is refused with a reason and no pairs.
        QTest::newRow("the other pyranometer's") << "EXT" << 1 << "2" << "1" << I << "";
    }
    void nodeAddress()
    {
        QFETCH(QString, type);
        QFETCH(int, chosen);
        QFETCH(QString, reading);
        QFETCH(QString, other);
        QFETCH(int, verdict);
        QFETCH(QString, pairs);
        const WriteList w = nodeAddressWriteList(type, chosen, reading, other);
        QCOMPARE(int(w.verdict), verdict);
        QCOMPARE(text(w.pairs), pairs);
        if (w.verdict == WriteList::Verdict::Invalid)
            QVERIFY(!w.reason.isEmpty());
    }

    void sensitivity_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<int>("verdict");
        const int W = int(WriteList::Verdict::Write), N = int(WriteList::Verdict::Nothing),
                  I = int(WriteList::Verdict::Invalid);
        // These four rows fix the range with both ends included: 2 and 99 are written, 1.99 and
        // 99.01 are refused.
        QTest::newRow("2") << "2" << "10.0" << W;
        QTest::newRow("99") << "99" << "10.0" << W;
        QTest::newRow("1.99") << "1.99" << "10.0" << I;
        QTest::newRow("99.01") << "99.01" << "10.0" << I;
        QTest::newRow("letters") << "abc" << "10.0" << I;
        QTest::newRow("empty") << "" << "10.0" << I;
        // The comparison is between numbers, not texts: 10 equals 10.0, so nothing is written.
        QTest::newRow("equal to the reading") << "10" << "10.0" << N;
        // Without a numeric reading there is nothing to compare with, so even a valid entry writes
        // nothing; it is not marked invalid either.
        QTest::newRow("no reading yet") << "12" << "N/A" << N;
        QTest::newRow("reading updating") << "12" << "Updating..." << N;
    }
    void sensitivity()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reading);
        QFETCH(int, verdict);
        QCOMPARE(int(sensitivityWriteList(typed, reading).verdict), verdict);
    }

    void pyr2Toggle()
    {
        QCOMPARE(text(pyr2WriteArray(true)), QStringLiteral("PYR2_ENABLED=1 update=1"));
        QCOMPARE(text(pyr2WriteArray(false)), QStringLiteral("PYR2_ENABLED=0 update=1"));
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("pairs"); // "" = nothing written
        // The steps shared by the RSB rows: new_rsb_mode is set and confirmed by set_rsb_mode and
        // update, then work_mode follows with an update of its own. The offset goes in front, so
        // it is written before the mode changes.
        const QString toRsb = QStringLiteral("new_rsb_mode=1 set_rsb_mode=1 update=1 work_mode=1 update=1");
        QTest::newRow("RSB offset 0") << "RSB" << "0" << "bandOffset=0 " + toRsb;
        QTest::newRow("RSB offset 5") << "RSB" << "5" << "bandOffset=5 " + toRsb;
        QTest::newRow("RSB offset 15") << "RSB" << "15" << "bandOffset=15 " + toRsb;
        // 0 is accepted on its own while 4 is not: the offsets run from 5 to 15 beside the single
        // value 0, and 7.5 shows that they must be whole.
        QTest::newRow("RSB offset 4") << "RSB" << "4" << "";
        QTest::newRow("RSB offset 16") << "RSB" << "16" << "";
        QTest::newRow("RSB offset 7.5 refused") << "RSB" << "7.5" << "";
        QTest::newRow("RSB offset letters") << "RSB" << "x" << "";
        QTest::newRow("RSB offset empty") << "RSB" << "" << "";
        QTest::newRow("TSB") << "TSB" << ""
                             << "new_rsb_mode=2 set_rsb_mode=1 update=1 work_mode=2 update=1";
        // The angle is written in tenths of a degree, 180 as 1800. This list ends in setAngle, not
        // in a second update with work_mode as the other modes do.
        QTest::newRow("manual 180") << "Manual" << "180"
                                    << "new_rsb_mode=5 set_rsb_mode=1 update=1 manualAngle=1800 setAngle=1";
        QTest::newRow("manual 0") << "Manual" << "0"
                                  << "new_rsb_mode=5 set_rsb_mode=1 update=1 manualAngle=0 setAngle=1";
        // 90.25 times ten is 902.5, which is rounded up to 903; cutting it off would give 902.
        QTest::newRow("manual 90.25 to tenths") << "Manual" << "90.25"
                                                << "new_rsb_mode=5 set_rsb_mode=1 update=1 manualAngle=903 setAngle=1";
        QTest::newRow("manual 181") << "Manual" << "181" << "";
        QTest::newRow("manual -1") << "Manual" << "-1" << "";
        QTest::newRow("manual letters") << "Manual" << "ab" << "";
    }
    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, entry);
        QFETCH(QString, pairs);
        WriteList w;
        if (mode == QLatin1String("RSB"))
            w = rsbModeWriteList(entry);
        else if (mode == QLatin1String("TSB"))
            w = WriteList::write(tsbModeWriteArray());
        else
            w = manualModeWriteList(entry);
        // A refused entry must also leave the pairs empty, so that nothing can be sent by a caller
        // that looks only at the list.
        QCOMPARE(w.writes(), !pairs.isEmpty());
        QCOMPARE(text(w.pairs), pairs);
        // What is made is whole: every pair encodes for the unit.
        checkWriteArray(TX7RegisterDictionary(), w.pairs);
    }

    void customGpsChecks_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        // Each part is judged on its own: a bad date turns only the first digit to 0 and leaves
        // the time and coordinates valid.
        QTest::addColumn<QString>("valid"); // date time lat lon as 1/0
        QTest::newRow("good") << "6/21/2024" << "12:30" << "46.06" << "14.51" << "1111";
        // A date the calendar does not have is refused before anything is sent.
        QTest::newRow("day 30 of month 2") << "2/30/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("29 February of a leap year") << "2/29/2024" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("29 February of 2026") << "2/29/2026" << "00:00" << "0" << "0" << "0111";
        // 2100 is divisible by 100 but not by 400, so it is no leap year; 2000 in the next row is
        // divisible by 400 and is one.
        QTest::newRow("29 February of 2100") << "2/29/2100" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("29 February of 2000") << "2/29/2000" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("31 April") << "4/31/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("30 April") << "4/30/2024" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("31 December") << "12/31/2024" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("month 13") << "13/1/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("month 0") << "0/1/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("month 2.5") << "2.5/1/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("day 32") << "1/32/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("year 24") << "1/1/24" << "00:00" << "0" << "0" << "0111";
        // The first and last years accepted; 24 and 2106 around them are refused, and a two-digit
        // year is not expanded.
        QTest::newRow("year 1970") << "1/1/1970" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("year 2105") << "1/1/2105" << "00:00" << "0" << "0" << "1111";
        QTest::newRow("year 2106") << "1/1/2106" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("one slash") << "1/2024" << "00:00" << "0" << "0" << "0111";
        QTest::newRow("hour 24") << "1/1/2024" << "24:00" << "0" << "0" << "1011";
        QTest::newRow("minute 60") << "1/1/2024" << "23:60" << "0" << "0" << "1011";
        QTest::newRow("no colon") << "1/1/2024" << "2300" << "0" << "0" << "1011";
        QTest::newRow("latitude 90.01") << "1/1/2024" << "00:00" << "90.01" << "0" << "1101";
        QTest::newRow("longitude -180.5") << "1/1/2024" << "00:00" << "0" << "-180.5" << "1110";
        QTest::newRow("letters") << "a/b/c" << "x:y" << "n" << "e" << "0000";
        QTest::newRow("empty") << "" << "" << "" << "" << "0000";
    }
    void customGpsChecks()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(QString, valid);
        const CustomGps g = checkCustomGps(date, time, lat, lon);
        // The four flags become one text such as 0111, so a failed compare shows at once which
        // part was judged wrongly.
        const QString got = QString::number(int(g.dateValid)) + QString::number(int(g.timeValid))
                            + QString::number(int(g.latitudeValid)) + QString::number(int(g.longitudeValid));
        QCOMPARE(got, valid);
    }

    void customGpsDateThatDoesNotExistSaysWhy_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("reason");
        QTest::newRow("2/30/2026") << "2/30/2026" << "There is no 30 February 2026: February 2026 has 28 days.";
        QTest::newRow("2/29/2026") << "2/29/2026" << "There is no 29 February 2026: February 2026 has 28 days.";
        QTest::newRow("2/30/2024") << "2/30/2024" << "There is no 30 February 2024: February 2024 has 29 days.";
        QTest::newRow("9/31/2025") << "9/31/2025" << "There is no 31 September 2025: September 2025 has 30 days.";
        // The year's own reason comes first: its month has no length yet.
        QTest::newRow("2/30/24") << "2/30/24" << "The year must be from 1970 to 2105.";
    }
    void customGpsDateThatDoesNotExistSaysWhy()
    {
        QFETCH(QString, date);
        QFETCH(QString, reason);
        // Time and coordinates are valid here, so the reason can come only from the date.
        const CustomGps g = checkCustomGps(date, QStringLiteral("0:0"), QStringLiteral("0"), QStringLiteral("0"));
        QVERIFY(!g.dateValid);
        QCOMPARE(g.reason, reason);
    }

    void customGpsYearOutsideTheUnitsRangeSaysWhy()
    {
        QVERIFY(checkCustomGps(QStringLiteral("1/1/24"), QStringLiteral("0:0"), QStringLiteral("0"),
                               QStringLiteral("0"))
                    .reason.contains(QLatin1String("1970")));
        // A month that does not exist makes the date invalid but gives no reason. Callers must go
        // by dateValid and not take an empty reason for a valid date.
        QVERIFY(checkCustomGps(QStringLiteral("13/1/2024"), QStringLiteral("0:0"), QStringLiteral("0"),
                               QStringLiteral("0"))
                    .reason.isEmpty());
    }

    void customGpsLists_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("tail");
        // Eight GPS pairs come first in every list. These three modes add one update, making nine;
        // the other rows add the five pairs that switch to RSB, making thirteen.
        QTest::newRow("RSB: nine pairs") << "RSB" << "update=1";
        QTest::newRow("TSB: nine pairs") << "TSB" << "update=1";
        QTest::newRow("Manual: nine pairs") << "Manual" << "update=1";
        QTest::newRow("Calibration: thirteen, ends in RSB")
            << "Calibration" << "new_rsb_mode=1 set_rsb_mode=1 update=1 work_mode=1 update=1";
        // An empty mode means it is not known yet, and it gets the long list just as Calibration
        // does.
        QTest::newRow("not read yet: thirteen") << "" << "new_rsb_mode=1 set_rsb_mode=1 update=1 work_mode=1 update=1";
    }
    void customGpsLists()
    {
        QFETCH(QString, mode);
        QFETCH(QString, tail);
        // The coordinates are written in hundredths of a degree and rounded: -45.678 gives -4567.8
        // and so -4568, and 179.999 gives 17999.9 and so 18000.
        const CustomGps g = checkCustomGps(QStringLiteral("2/29/2024"), QStringLiteral("7:05"),
                                           QStringLiteral("-45.678"), QStringLiteral("179.999"));
        QVERIFY(g.valid());
        const WriteArray w = customGpsWriteArray(g, mode);
        QCOMPARE(text(w), QStringLiteral("manGPSDay=29 manGPSMonth=2 manGPSYear=2024 manGPSHour=7 manGPSMinute=5 "
                                         "manGPS_lat=-4568 manGPS_long=18000 Manual_GPS_mode=1 ")
                              + tail);
        checkWriteArray(TX7RegisterDictionary(), w);
        // Only the first eight addresses are compared, since the rest depend on the mode. Day,
        // month and year are written in that order although their addresses run downwards, 82, 81,
        // 80.
        QCOMPARE(addresses(TX7RegisterDictionary(), w).section(QLatin1Char(' '), 0, 7),
                 QStringLiteral("82 81 80 83 84 85 86 79"));
    }

    void customGpsLongListWhateverTheMode()
    {
        const CustomGps g = checkCustomGps(QStringLiteral("1/1/2024"), QStringLiteral("0:0"), QStringLiteral("0"),
                                           QStringLiteral("0"));
        QCOMPARE(customGpsLongWriteArray(g).size(), 13);
        // Engine Off is not one of the three modes with the short list, so customGpsWriteArray
        // must give the same thirteen pairs as the long list asked for directly.
        QCOMPARE(customGpsLongWriteArray(g), customGpsWriteArray(g, QStringLiteral("Engine Off")));
        QCOMPARE(text(stopCustomGpsWriteArray()), QStringLiteral("Manual_GPS_mode=0 update=1"));
    }

    void wholeListIsCheckedBeforeAnythingIsSent()
    {
        // A value the unit cannot take anywhere in the list refuses the list.
        WriteArray w = modeChangeWriteArray(kModeRSB);
        // The bad pair stands last, behind pairs that are all valid. manualAngle must be whole
        // tenths, so 902.5 cannot be encoded, and the check has to reach the end of the list to
        // find it.
        w << WritePair(QStringLiteral("manualAngle"), 902.5);
        QVERIFY_THROWS_EXCEPTION(CommError, checkWriteArray(TX7RegisterDictionary(), w));
        // Model B has no mode registers.
        QVERIFY_THROWS_EXCEPTION(CommError, checkWriteArray(TX4RegisterDictionary(), tsbModeWriteArray()));
        // The counterpart to the two throws: a list model B can take must pass, and an exception
        // here would fail the test.
        checkWriteArray(TX4RegisterDictionary(), sensitivityWriteList(QStringLiteral("5"), QStringLiteral("3")).pairs);
    }
};

// Runs the tests without creating an application object, so a test that needs widgets or an event
// loop does not belong in this class.
QTEST_APPLESS_MAIN(TestWriteLists)
#include "tst_writelists.moc"
