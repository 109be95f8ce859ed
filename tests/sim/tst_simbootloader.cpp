// The simulator's bootloader from the unit's side: frames in, answers out.
// The frames are written out by hand here, so neither side's CRC code checks itself.
#include "bootloader.h"

#include <QTest>

using torva::Bootloader;

namespace {

std::vector<std::uint8_t> bytes(const char *hex)
{
    const QByteArray b = QByteArray::fromHex(QByteArray(hex));
    return {b.begin(), b.end()};
}

// The frame and its CRC-32 by the bit rule, written here apart from both sides.
std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> f)
{
    // The first byte of f must already count what follows it, the four CRC bytes included: 05 51
    // plus its CRC is six bytes, five of them after the 05.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : f) {
        crc ^= b;
        // 32 shifts, not 8: a byte goes in at the low end of the register and is worked through as
        // a whole 32-bit word.
        for (int i = 0; i < 32; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The CRC goes out low byte first.
    for (int i = 0; i < 4; ++i)
        f.push_back(std::uint8_t(crc >> (8 * i)));
    return f;
}

// Joins the answers of one feed() as spaced hex; no answer gives an empty array. The state stays
// in boot, so successive calls continue one session.
QByteArray answers(Bootloader &boot, const std::vector<std::uint8_t> &in)
{
    std::vector<Bootloader::Answer> out;
    boot.feed(in.data(), in.size(), out);
    QByteArray all;
    for (const auto &a : out)
        all.append(reinterpret_cast<const char *>(a.bytes.data()), qsizetype(a.bytes.size()));
    return all.toHex(' ');
}


} // namespace

class TestSimBootloader : public QObject {
    Q_OBJECT
private slots:
    void fixedFrames()
    {
        Bootloader boot;
        QCOMPARE(answers(boot, bytes("0551E7E9AB7C")), QByteArray("a5 01 31"));
        QCOMPARE(answers(boot, bytes("07560206868B9E13")), QByteArray("a5 01 00"));
        QVERIFY(!boot.applicationValid());
        QCOMPARE(answers(boot, bytes("055D8372A749")), QByteArray()); // reset: no answer
        QVERIFY(boot.takeReset());
        QVERIFY(!boot.applicationValid()); // nothing written since the erase
    }

    void badCrcIsRefused()
    {
        Bootloader boot;
        // The good frame of fixedFrames() with its last byte one higher. It is answered with
        // status 01, not met with silence.
        QCOMPARE(answers(boot, bytes("0551E7E9AB7D")), QByteArray("a5 01 01"));
    }

    void frameInPieces()
    {
        Bootloader boot;
        QCOMPARE(answers(boot, bytes("0551E7")), QByteArray());
        QCOMPARE(answers(boot, bytes("E9AB7C")), QByteArray("a5 01 31"));
        // Silence drops a partial frame.
        QCOMPARE(answers(boot, bytes("0551")), QByteArray());
        // Without this the old 05 51 would take the next four bytes as its own CRC, and 05 51 05
        // 51 E7 E9 would fail the check.
        boot.silence();
        QCOMPARE(answers(boot, bytes("0551E7E9AB7C")), QByteArray("a5 01 31"));
    }

    void eraseOutsideTheApplicationIsInvalidSector_data()
    {
        // Each row changes one byte of the 02 06 that the other tests erase with.
        QTest::addColumn<QByteArray>("params");
        QTest::newRow("bootloader sectors") << QByteArray::fromHex("0006");
        QTest::newRow("past the flash") << QByteArray::fromHex("0207");
    }
    void eraseOutsideTheApplicationIsInvalidSector()
    {
        QFETCH(QByteArray, params);
        Bootloader boot;
        QCOMPARE(answers(boot, withCrc({7, 0x56, std::uint8_t(params[0]), std::uint8_t(params[1])})),
                 QByteArray("a5 01 04"));
        QVERIFY(boot.applicationValid()); // nothing was erased
    }

    void writesLandAndOnlyOnErasedFlash()
    {
        Bootloader boot;
        // One data byte per frame, address low byte first. The 11 is command 1, address 4, count
        // 1, value 1 and CRC 4.
        const auto write = [](std::uint32_t address, std::uint8_t value) {
            return withCrc({11, 0x57, std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
                            std::uint8_t(address >> 24), 1, value});
        };
        QCOMPARE(answers(boot, bytes("07560206868B9E13")), QByteArray("a5 01 00"));
        QCOMPARE(answers(boot, write(0x08008080, 0xAB)), QByteArray("a5 01 00"));
        QCOMPARE(answers(boot, write(0x08008080, 0x00)), QByteArray("a5 01 01")); // not erased
        QCOMPARE(answers(boot, write(0x08004000, 0x00)), QByteArray("a5 01 04")); // the bootloader's sector
        QCOMPARE(answers(boot, write(0x08080000, 0x00)), QByteArray("a5 01 04")); // past the area
        const std::vector<std::uint8_t> image = boot.image();
        // The image starts at 0x08008000 and ends with the last byte written: offset 0x80 makes
        // 0x81 bytes. The refused writes left no trace in it, and the gap before the byte reads as
        // erased FF.
        QCOMPARE(image.size(), std::size_t(0x81));
        QCOMPARE(image[0x80], std::uint8_t(0xAB));
        QCOMPARE(image[0], std::uint8_t(0xFF));
        QCOMPARE(answers(boot, bytes("055D8372A749")), QByteArray());
        QVERIFY(boot.takeReset());
        // One byte written since the erase is enough here, where fixedFrames() with none stays
        // invalid.
        QVERIFY(boot.applicationValid());
    }

    void injectedStatusesAndSilence()
    {
        Bootloader boot;
        // The injected value comes back as the status byte of the answer.
        boot.eraseStatus = 3;
        QCOMPARE(answers(boot, bytes("07560206868B9E13")), QByteArray("a5 01 03"));
        QVERIFY(boot.applicationValid()); // a failed erase erased nothing
        boot.silent = true;
        QCOMPARE(answers(boot, bytes("0551E7E9AB7C")), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestSimBootloader)
#include "tst_simbootloader.moc"
