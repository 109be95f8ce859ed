// The simulator's own CRC and request framing, without a port.
#include "crc16.h"
#include "rtuframer.h"

#include <QTest>

using torva::RtuFramer;

namespace {

QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Returns the events of this one feed(). Bytes that don't yet settle stay in f, so calls with the
// same framer continue one stream.
std::vector<RtuFramer::Event> feedAll(RtuFramer &f, const QByteArray &bytes)
{
    std::vector<RtuFramer::Event> out;
    f.feed(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()), out);
    return out;
}

QByteArray bytesOf(const RtuFramer::Event &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.bytes.data()), static_cast<qsizetype>(e.bytes.size()));
}

} // namespace

class SimFramingTest : public QObject {
    Q_OBJECT
private slots:
    void crcMatchesKnownFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("read 90") << fromHex("01 03 00 00 00 5A C5 F1");
        QTest::newRow("read 64") << fromHex("01 03 00 00 00 40 44 3A");
        QTest::newRow("float write") << fromHex("01 10 00 20 00 02 04 00 00 3F C0 E0 17");
        QTest::newRow("exception 2") << fromHex("01 83 02 C0 F1");
    }
    void crcMatchesKnownFrames()
    {
        QFETCH(QByteArray, frame);
        const auto *p = reinterpret_cast<const std::uint8_t *>(frame.constData());
        QVERIFY(torva::crcValid(p, static_cast<std::size_t>(frame.size())));
        QByteArray broken = frame;
        // One flipped bit, with the CRC bytes left alone. A CRC catches any single-bit error, so
        // the check must fail for every row.
        broken[2] = static_cast<char>(broken[2] ^ 0x01);
        QVERIFY(!torva::crcValid(reinterpret_cast<const std::uint8_t *>(broken.constData()), static_cast<std::size_t>(broken.size())));
    }

    // Frames arrive split, glued to noise or to each other; each is found once.
    void framesAreCut_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("frames");
        // Counts noise events, not bytes: the four stray bytes of "noise before" make one event.
        QTest::addColumn<int>("noise");
        const QByteArray read = fromHex("01 03 00 00 00 5A C5 F1");
        const QByteArray write = fromHex("01 10 00 20 00 02 04 00 00 3F C0 E0 17");
        QTest::newRow("whole") << QList<QByteArray>{read} << QList<QByteArray>{read} << 0;
        // The 13 bytes of the write come as 13 chunks, so the framer has to wait at every possible
        // cut.
        QTest::newRow("byte by byte") << [&] {
            QList<QByteArray> l;
            for (char c : write)
                l << QByteArray(1, c);
            return l;
        }() << QList<QByteArray>{write} << 0;
        QTest::newRow("noise before") << QList<QByteArray>{fromHex("FF 00 13 37") + read} << QList<QByteArray>{read} << 1;
        QTest::newRow("two glued") << QList<QByteArray>{read + write} << QList<QByteArray>{read, write} << 0;
        // The five bytes of the broken request must be given up as one piece of noise without
        // taking the start of the whole one with them.
        QTest::newRow("half then whole") << QList<QByteArray>{read.left(5), read} << QList<QByteArray>{read} << 1;
        // The cut falls just before the byte count, the seventh byte, so the first chunk doesn't
        // yet tell how long the frame is.
        QTest::newRow("write split in header") << QList<QByteArray>{write.left(6), write.mid(6)} << QList<QByteArray>{write} << 0;
    }
    void framesAreCut()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, noise);
        RtuFramer f;
        QList<QByteArray> got;
        int noiseSeen = 0;
        for (const QByteArray &c : chunks)
            for (const auto &e : feedAll(f, c))
                e.kind == RtuFramer::Event::Frame ? void(got << bytesOf(e)) : void(++noiseSeen);
        QCOMPARE(got, frames);
        QCOMPARE(noiseSeen, noise);
        // No silence() is called here: the frames must come out by their length and CRC alone and
        // leave nothing behind.
        QVERIFY(f.empty());
    }

    // The frames found never depend on how the reads cut the stream: a frame
    // inside another that ends first is taken first, and nothing longer than
    // an RTU frame is a frame, whatever its CRC.
    void readsCutTheSameFrames_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("frames");
        const QByteArray read = fromHex("01 03 00 00 00 5A C5 F1");
        // A write of five registers whose ten data bytes are a complete read request and two more
        // bytes. The read ends at byte 15 of the stream, the write at byte 19, so the read is
        // taken.
        QByteArray outer = fromHex("01 10 00 00 00 05 0A") + read + fromHex("AB CD");
        // 7 header bytes, 255 data bytes and 2 for the CRC make 264, over the 256 that an RTU
        // frame may have.
        QByteArray overLong = fromHex("02 10 00 00 00 80 FF") + QByteArray(255, '\xA5');
        // Both get a correct CRC, low byte first, so a bad checksum can't be what keeps them from
        // being taken as frames.
        for (QByteArray *f : {&outer, &overLong}) {
            const std::uint16_t crc = torva::crc16(reinterpret_cast<const std::uint8_t *>(f->constData()), static_cast<std::size_t>(f->size()));
            f->append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
        }
        QCOMPARE(overLong.size(), 264);
        QTest::newRow("a read inside a write") << outer << QList<QByteArray>{read};
        QTest::newRow("a write longer than a frame") << overLong << QList<QByteArray>{};
        QTest::newRow("over-long write, then a read") << overLong + read << QList<QByteArray>{read};
    }
    void readsCutTheSameFrames()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, frames);
        // From single bytes to the whole stream in one read; the list of frames must come out the
        // same for each step.
        for (int step : {1, 3, 7, int(stream.size())}) {
            RtuFramer f;
            std::vector<RtuFramer::Event> events;
            for (int at = 0; at < stream.size(); at += step) {
                const auto part = feedAll(f, stream.mid(at, step));
                events.insert(events.end(), part.begin(), part.end());
            }
            // Settles what is still waiting in the buffer, so that a frame held back until the end
            // is counted too.
            f.silence(events);
            QList<QByteArray> got;
            for (const auto &e : events)
                if (e.kind == RtuFramer::Event::Frame)
                    got << bytesOf(e);
            QVERIFY2(got == frames, qPrintable(QStringLiteral("reads of %1 bytes").arg(step)));
        }
    }

    void silenceSettlesTheBuffer()
    {
        RtuFramer f;
        std::vector<RtuFramer::Event> out;
        // A function without fixed length (17, report server id) is a frame on silence.
        QVERIFY(feedAll(f, fromHex("01 11 C0 2C")).empty());
        f.silence(out);
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(out[0].kind, RtuFramer::Event::Frame);
        // A half request is noise.
        out.clear();
        // Four bytes of a function with a known length: the framer waits for the rest, and the
        // silence shows that it won't come.
        feedAll(f, fromHex("01 03 00 00"));
        f.silence(out);
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(out[0].kind, RtuFramer::Event::Noise);
        QVERIFY(f.empty());
    }

    void longNoiseIsBounded()
    {
        RtuFramer f;
        QByteArray noise(2000, '\0');
        // A fixed pattern, 0B 30 55 and so on. As 37 is odd, it runs through all 256 byte values
        // before it repeats.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 37 + 11) & 0xFF);
        int noiseBytes = 0;
        for (const auto &e : feedAll(f, noise))
            noiseBytes += static_cast<int>(e.bytes.size());
        std::vector<RtuFramer::Event> out;
        f.silence(out);
        for (const auto &e : out)
            noiseBytes += static_cast<int>(e.bytes.size());
        // Over the feed and the silence together, no more bytes may be reported than went in, so
        // none is handed out twice.
        QVERIFY(noiseBytes <= noise.size());
        const QByteArray read = fromHex("01 03 00 00 00 5A C5 F1");
        // The silence above has settled the old bytes, so the request must come out as the one
        // event, with no leftover noise before it.
        const auto events = feedAll(f, read);
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(bytesOf(events[0]), read);
    }
};

QTEST_APPLESS_MAIN(SimFramingTest)
#include "tst_simframing.moc"
