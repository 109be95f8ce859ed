#include "comm/commthread.h"
#include "comm/decode.h"
#include "comm/registermap.h"

#include <QTest>

#include <limits>

#include <vector>

using namespace veska;

namespace {

std::vector<std::uint16_t> blockWith(int size, std::initializer_list<std::pair<int, std::uint16_t>> words)
{
    std::vector<std::uint16_t> block(std::size_t(size), 0);
    for (const auto &[address, value] : words)
        block[std::size_t(address)] = value;
    return block;
}

QString decodeA(const QString &key, std::initializer_list<std::pair<int, std::uint16_t>> words)
{
    const RegisterEntry *entry = TX7RegisterDictionary().find(key);
    Q_ASSERT(entry);
    const auto block = blockWith(90, words);
    return decodeKey(*entry, false, block);
}

} // namespace

class TestDecode : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        TX7RegisterDictionary().restoreInitialReadFlags();
        TX4RegisterDictionary().restoreInitialReadFlags();
    }

    void mapsHaveTheirKeysInOrder()
    {
        const RegisterMap &a = TX7RegisterDictionary();
        const RegisterMap &b = TX4RegisterDictionary();
        QCOMPARE(int(a.entries().size()), 71);
        QCOMPARE(int(b.entries().size()), 36);
        QCOMPARE(a.blockSize(), 90);
        QCOMPARE(b.blockSize(), 64);
        // "set_cal" (88) stands before "demo_mode" (87).
        const auto &ea = a.entries();
        QCOMPARE(ea[ea.size() - 3].key, QStringLiteral("set_cal"));
        QCOMPARE(ea[ea.size() - 2].key, QStringLiteral("demo_mode"));
        QCOMPARE(ea.back().key, QStringLiteral("bandOffset"));
        QVERIFY(!a.find(QStringLiteral("pyr1_RH"))->isSigned);
        QVERIFY(a.find(QStringLiteral("pyr2_RH"))->isSigned);
        QCOMPARE(b.find(QStringLiteral("pyr2_irradiance"))->address, 64);
        QVERIFY(!b.isRead(QStringLiteral("STATUS_FLAGS")));
        QCOMPARE(&registerMapForName(QStringLiteral("TX4-Arvo")), &b);
        QCOMPARE(&registerMapForName(QStringLiteral("TX-7RX Arvo")), &a);
        QCOMPARE(&registerMapForName(QStringLiteral("TX-7RXArvo")), &a);
        QCOMPARE(&registerMapForName(QStringLiteral("anything")), &a);
    }

    void modelAWords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("GHI sentinel signed") << "GHI" << 55537 << "N/A";
        QTest::newRow("bandAngle sentinel unsigned") << "bandAngle" << 55537 << "N/A";
        QTest::newRow("GPS_SATS 65535") << "GPS_SATS" << 65535 << "N/A";
        QTest::newRow("manGPS_lat 65535 is -1") << "manGPS_lat" << 65535 << "-1";
        QTest::newRow("GHI 1230") << "GHI" << 1230 << "123.0";
        QTest::newRow("GHI 65526") << "GHI" << 65526 << "-1.0";
        QTest::newRow("latitude 4567") << "latitude" << 4567 << "45.67";
        QTest::newRow("latitude negative") << "latitude" << 65536 - 57 << "-0.57";
        QTest::newRow("scale 1 word") << "baudrate" << 19200 << "19200";
        QTest::newRow("parity code") << "parityStopbits" << 513 << "513";
        QTest::newRow("pyr1_RH unsigned") << "pyr1_RH" << 40000 << "4000.0";
        QTest::newRow("pyr2_RH signed") << "pyr2_RH" << 65535 << "-0.1";
        QTest::newRow("zero") << "GHI" << 0 << "0.0";
        QTest::newRow("read flag off") << "IRR2" << 1234 << "N/A";
    }
    void modelAWords()
    {
        QFETCH(QString, key);
        QFETCH(int, word);
        QFETCH(QString, text);
        const int address = TX7RegisterDictionary().find(key)->address;
        QCOMPARE(decodeA(key, {{address, std::uint16_t(word)}}), text);
    }

    void timeStamp_data()
    {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << 0 << "N/A";
        QTest::newRow("march 2024") << 0x270D << 0x65E7 << "03/05/2024 14:07:09";
        QTest::newRow("one second") << 1 << 0 << "01/01/1970 00:00:01";
    }
    void timeStamp()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QString, text);
        QCOMPARE(decodeA(QStringLiteral("timeStamp"), {{5, std::uint16_t(low)}, {6, std::uint16_t(high)}}), text);
        // The time stamp decodes whatever its read flag says.
        TX7RegisterDictionary().setRead(QStringLiteral("timeStamp"), false);
        QCOMPARE(decodeA(QStringLiteral("timeStamp"), {{5, std::uint16_t(low)}, {6, std::uint16_t(high)}}), text);
    }

    void modelBFloats()
    {
        RegisterMap &b = TX4RegisterDictionary();
        auto block = blockWith(64, {{32, 0x0000}, {33, 0x3FC0}, // sensitivity 1.5
                                    {0, 105}, {46, 19200}, {14, 0x270D}, {15, 0x65E7}});
        const auto ghi = floatToRegisters(812.3456f);
        block[4] = ghi[0];
        block[5] = ghi[1];
        const auto tilt = floatToRegisters(-0.004f);
        block[24] = tilt[0];
        block[25] = tilt[1];
        ReadValues values = allNotAvailable(b);
        decodeBlock(b, block, values);
        QCOMPARE(values.value(QStringLiteral("sensitivity")), QStringLiteral("1.5"));
        QCOMPARE(values.value(QStringLiteral("GHI")), QStringLiteral("812.35"));
        QCOMPARE(values.value(QStringLiteral("pyr1_tiltX")), QStringLiteral("0.0"));
        QCOMPARE(values.value(QStringLiteral("firmwareVersion")), QStringLiteral("105"));
        QCOMPARE(values.value(QStringLiteral("baudrate")), QStringLiteral("19200"));
        QCOMPARE(values.value(QStringLiteral("timeStamp")), QStringLiteral("03/05/2024 14:07:09"));
        // Beyond the 64-register block; and not read.
        QCOMPARE(values.value(QStringLiteral("pyr2_irradiance")), QStringLiteral("N/A"));
        QCOMPARE(values.value(QStringLiteral("STATUS_FLAGS")), QStringLiteral("N/A"));
        QCOMPARE(values.value(QStringLiteral("AO")), QStringLiteral("N/A"));
        // No sentinel applies to model B: a word 65535 is just that.
        block[18] = 65535;
        decodeBlock(b, block, values);
        QCOMPARE(values.value(QStringLiteral("GPS_SATS")), QStringLiteral("65535"));
        int notAvailable = 0;
        for (const RegisterEntry &e : b.entries())
            notAvailable += values.value(e.key) == kNotAvailable;
        QCOMPARE(notAvailable, 5); // AO, resetAll, update, STATUS_FLAGS (not read), pyr2_irradiance
    }

    void floatBytes()
    {
        QCOMPARE(registersTo32Float(0x0000, 0x3FC0), 1.5f);
        const auto words = floatToRegisters(1.5f);
        QCOMPARE(words[0], std::uint16_t(0x0000));
        QCOMPARE(words[1], std::uint16_t(0x3FC0));
        const auto pi = floatToRegisters(3.14159274f); // 0x40490FDB
        QCOMPARE(pi[0], std::uint16_t(0x0FDB));
        QCOMPARE(pi[1], std::uint16_t(0x4049));
        QCOMPARE(unsignedToSigned(32767), 32767);
        QCOMPARE(unsignedToSigned(32768), -32768);
        QCOMPARE(unsignedToSigned(65535), -1);
    }

    void shortBlockLeavesKeysNotAvailable()
    {
        const auto block = blockWith(40, {{7, 1230}});
        ReadValues values = allNotAvailable(TX7RegisterDictionary());
        decodeBlock(TX7RegisterDictionary(), block, values);
        QCOMPARE(values.value(QStringLiteral("GHI")), QStringLiteral("123.0"));
        QCOMPARE(values.value(QStringLiteral("baudrate")), QStringLiteral("N/A"));
    }

    void writeEncoding_data()
    {
        QTest::addColumn<bool>("modelB");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("address");
        QTest::addColumn<QList<int>>("words"); // empty: refused
        QTest::newRow("word") << false << "update" << QVariant(1) << 64 << QList<int>{1};
        QTest::newRow("signed negative word") << false << "manGPS_lat" << QVariant(-45) << 85 << QList<int>{65536 - 45};
        QTest::newRow("unsigned negative refused") << false << "baudrate" << QVariant(-1) << 65 << QList<int>{};
        QTest::newRow("too large refused") << false << "baudrate" << QVariant(70000) << 65 << QList<int>{};
        QTest::newRow("fraction refused for a word") << false << "NODE_ID" << QVariant(1.5) << 67 << QList<int>{};
        QTest::newRow("whole real accepted for a word") << false << "NODE_ID" << QVariant(3.0) << 67 << QList<int>{3};
        QTest::newRow("text number") << false << "NODE_ID" << QVariant(QStringLiteral("7")) << 67 << QList<int>{7};
        QTest::newRow("unknown key refused") << false << "nosuch" << QVariant(1) << 0 << QList<int>{};
        QTest::newRow("model B float") << true << "sensitivity" << QVariant(1.5) << 32 << QList<int>{0x0000, 0x3FC0};
        QTest::newRow("model B word") << true << "update" << QVariant(1) << 16 << QList<int>{1};
        // The float the register would hold is checked, not the double typed.
        QTest::newRow("1e39 is +inf as a float") << true << "sensitivity" << QVariant(QStringLiteral("1e39")) << 32
                                                 << QList<int>{};
        QTest::newRow("-1e39 is -inf as a float") << true << "sensitivity" << QVariant(-1e39) << 32 << QList<int>{};
        QTest::newRow("1e-50 is 0 as a float") << true << "sensitivity" << QVariant(QStringLiteral("1e-50")) << 32
                                               << QList<int>{};
        QTest::newRow("1e-40 is subnormal") << true << "sensitivity" << QVariant(1e-40) << 32 << QList<int>{};
        QTest::newRow("zero stays zero") << true << "sensitivity" << QVariant(0.0) << 32 << QList<int>{0, 0};
        QTest::newRow("largest float") << true << "sensitivity" << QVariant(double(std::numeric_limits<float>::max())) << 32
                                       << QList<int>{0xffff, 0x7f7f};
    }
    void writeEncoding()
    {
        QFETCH(bool, modelB);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, address);
        QFETCH(QList<int>, words);
        const RegisterMap &map = modelB ? TX4RegisterDictionary() : TX7RegisterDictionary();
        int at = -1;
        if (words.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::exception, commThread::encodeWrite(map, {key, value}, at));
            return;
        }
        const auto got = commThread::encodeWrite(map, {key, value}, at);
        QCOMPARE(at, address);
        QCOMPARE(int(got.size()), words.size());
        for (int i = 0; i < words.size(); ++i)
            QCOMPARE(int(got[std::size_t(i)]), words[i]);
    }
};

QTEST_APPLESS_MAIN(TestDecode)
#include "tst_decode.moc"
