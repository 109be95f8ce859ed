// The bootloader's frames, CRC-32, chunking, status table and reply rule.
#include "bootloader/bootloader.h"

#include <QTest>

using namespace veska::bootloader;

namespace {

QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

} // namespace

class TestBootloader : public QObject {
    Q_OBJECT
private slots:
    void crcCheckValue()
    {
        QCOMPARE(crc32(QByteArrayLiteral("abc")), 0x9C518B2Cu);
        // No final XOR: the empty input leaves the start value.
        QCOMPARE(crc32(QByteArray()), 0xFFFFFFFFu);
    }

    void fixedFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("get version") << getVersionFrame() << hexBytes("0551E7E9AB7C");
        QTest::newRow("erase") << eraseFrame() << hexBytes("07560206868B9E13");
        QTest::newRow("reset") << resetFrame() << hexBytes("055D8372A749");
    }
    void fixedFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    void memoryWriteFrameOf128Bytes()
    {
        QByteArray payload;
        for (int i = 0; i < 128; ++i)
            payload.append(char(i * 7 + 3));
        const QByteArray f = memoryWriteFrame(0x08008000, payload);
        QCOMPARE(f.size(), 139);
        QCOMPARE(f.left(7).toHex(' '), QByteArray("8a 57 00 80 00 08 80"));
        QCOMPARE(f.mid(7, 128), payload);
        const std::uint32_t crc = crc32(f.constData(), 135);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(std::uint8_t(f[135 + i]), std::uint8_t(crc >> (8 * i)));
    }

    void memoryWriteFrameOfOneByte()
    {
        const QByteArray f = memoryWriteFrame(0x08008080, QByteArray(1, char(0xAB)));
        QCOMPARE(f.size(), 12);
        QCOMPARE(f.left(8).toHex(' '), QByteArray("0b 57 80 80 00 08 01 ab"));
    }

    void chunking_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<QList<quint32>>("addresses");
        QTest::addColumn<QList<int>>("percents");
        QTest::newRow("300") << qint64(300) << QList<int>{128, 128, 44}
                             << QList<quint32>{0x08008000, 0x08008080, 0x08008100} << QList<int>{42, 85, 100};
        QTest::newRow("129") << qint64(129) << QList<int>{128, 1} << QList<quint32>{0x08008000, 0x08008080}
                             << QList<int>{99, 100};
        QTest::newRow("128") << qint64(128) << QList<int>{128} << QList<quint32>{0x08008000} << QList<int>{100};
        QTest::newRow("1") << qint64(1) << QList<int>{1} << QList<quint32>{0x08008000} << QList<int>{100};
        QTest::newRow("empty") << qint64(0) << QList<int>{} << QList<quint32>{} << QList<int>{};
    }
    void chunking()
    {
        QFETCH(qint64, size);
        QFETCH(QList<int>, lengths);
        QFETCH(QList<quint32>, addresses);
        QFETCH(QList<int>, percents);
        const std::vector<Chunk> plan = chunkPlan(size);
        QCOMPARE(qsizetype(plan.size()), lengths.size());
        qint64 offset = 0;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            const Chunk &c = plan[std::size_t(i)];
            QCOMPARE(c.offset, offset);
            QCOMPARE(c.length, lengths[i]);
            QCOMPARE(c.address, addresses[i]);
            QCOMPARE(c.percent, percents[i]);
            offset += c.length;
        }
    }

    // Integer percentages: sent * 100 / size, where floating point gives one less.
    void percentagesAreExact()
    {
        for (qint64 size : {qint64(6400), qint64(12345), qint64(256 * 1024), qint64(480 * 1024)}) {
            for (const Chunk &c : chunkPlan(size))
                QCOMPARE(c.percent, int((c.offset + c.length) * 100 / size));
            QCOMPARE(chunkPlan(size).back().percent, 100);
        }
        // Sizes where sent / size * 100 in doubles falls just below the whole
        // number (6400 bytes: 3712 sent is 58%, not 57%).
        bool found = false;
        for (qint64 size = 129; size <= 6400 && !found; ++size)
            for (const Chunk &c : chunkPlan(size)) {
                const qint64 sent = c.offset + c.length;
                if (int(double(sent) / double(size) * 100) != c.percent) {
                    QCOMPARE(c.percent, int(sent * 100 / size));
                    found = true;
                    break;
                }
            }
        QVERIFY2(found, "no size shows the floating-point rounding");
    }

    void progressTexts()
    {
        QCOMPARE(progressText(42), QStringLiteral("Writing complete: 42%"));
    }

    void statusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("erase");
        QTest::addColumn<QString>("write");
        QTest::newRow("0") << 0 << "Erase Complete. Beginning Memory Write." << "";
        QTest::newRow("1") << 1 << "Erase Error" << "Write Error";
        QTest::newRow("2") << 2 << "Erase Error: Busy" << "Write Error: Busy";
        QTest::newRow("3") << 3 << "Erase Error: Timeout" << "Write Error: Timeout";
        QTest::newRow("4") << 4 << "Erase Error: Invalid Sector" << "Write Error: Invalid Sector";
        QTest::newRow("5") << 5 << "Erase Error: Unknown" << "Write Error: Unknown";
        QTest::newRow("255") << 255 << "Erase Error: Unknown" << "Write Error: Unknown";
    }
    void statusTable()
    {
        QFETCH(int, status);
        QFETCH(QString, erase);
        QFETCH(QString, write);
        QCOMPARE(statusText(Step::Erase, status), erase);
        QCOMPARE(statusText(Step::Write, status), write);
    }

    // Strict: only 0xA5, count 1 and the byte it announces pass; silence
    // after an erase or a write has its own text, everything else is a read error.
    void acknowledgementRule_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("failure");
        const int V = int(Step::Version), E = int(Step::Erase), W = int(Step::Write);
        QTest::newRow("version ok") << V << hexBytes("A501") << hexBytes("31") << int(Reply::Accepted) << "";
        QTest::newRow("version zero byte") << V << hexBytes("A501") << hexBytes("00") << int(Reply::Accepted) << "";
        QTest::newRow("version silent") << V << QByteArray() << QByteArray() << int(Reply::NoReply) << "Read Error";
        QTest::newRow("version no A5") << V << hexBytes("1F01") << QByteArray() << int(Reply::Malformed) << "Read Error";
        QTest::newRow("version byte missing") << V << hexBytes("A501") << QByteArray() << int(Reply::Malformed)
                                              << "Read Error";
        QTest::newRow("version one byte") << V << hexBytes("A5") << QByteArray() << int(Reply::Malformed) << "Read Error";
        QTest::newRow("erase ok") << E << hexBytes("A501") << hexBytes("00") << int(Reply::Accepted) << "";
        QTest::newRow("erase timeout") << E << hexBytes("A501") << hexBytes("03") << int(Reply::Refused)
                                       << "Erase Error: Timeout";
        QTest::newRow("erase silent") << E << QByteArray() << QByteArray() << int(Reply::NoReply)
                                      << "Erase Error: No Reply";
        QTest::newRow("erase status missing") << E << hexBytes("A501") << QByteArray() << int(Reply::Malformed)
                                              << "Read Error";
        QTest::newRow("erase count 2") << E << hexBytes("A502") << hexBytes("0000") << int(Reply::Malformed)
                                       << "Read Error";
        QTest::newRow("erase count 0") << E << hexBytes("A500") << QByteArray() << int(Reply::Malformed) << "Read Error";
        QTest::newRow("write ok") << W << hexBytes("A501") << hexBytes("00") << int(Reply::Accepted) << "";
        QTest::newRow("write refused") << W << hexBytes("A501") << hexBytes("01") << int(Reply::Refused)
                                       << "Write Error";
        QTest::newRow("write busy") << W << hexBytes("A501") << hexBytes("02") << int(Reply::Refused)
                                    << "Write Error: Busy";
        QTest::newRow("write unknown") << W << hexBytes("A501") << hexBytes("09") << int(Reply::Refused)
                                       << "Write Error: Unknown";
        QTest::newRow("write silent") << W << QByteArray() << QByteArray() << int(Reply::NoReply)
                                      << "Write Error: No Reply";
        QTest::newRow("write NAK") << W << hexBytes("7F01") << QByteArray() << int(Reply::Malformed) << "Read Error";
    }
    void acknowledgementRule()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, rest);
        QFETCH(int, kind);
        QFETCH(QString, failure);
        const Reply r = decodeReply(Step(step), header, rest);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(failureText(Step(step), r), failure);
    }

    void imageSizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte") << qint64(1) << false;
        QTest::newRow("one word short of the core vectors") << kMinImageSize - 4 << false;
        QTest::newRow("the core vectors") << kMinImageSize << true;
        QTest::newRow("whole area") << kDefaultApplicationSize << true;
        QTest::newRow("one byte more") << kDefaultApplicationSize + 1 << false;
    }
    void imageSizes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QCOMPARE(imageSizeAccepted(size, kDefaultApplicationSize), accepted);
    }

    void applicationAreaEndsAtSector8()
    {
        QCOMPARE(kApplicationBase + quint32(kDefaultApplicationSize), 0x08080000u);
    }
};

QTEST_APPLESS_MAIN(TestBootloader)
#include "tst_bootloader.moc"
