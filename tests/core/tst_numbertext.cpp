/*
 * Checks the conversions between numbers and text: writing a double in plain decimal form,
 * rounding to two places, and parsing a whole number. Each _data slot lists inputs with their
 * expected results, and the slot of the same name passes every row to one function. The calls need
 * no files and no application object.
 */
#include "core/numbertext.h"

#include <QTest>

#include <limits>

using namespace veska;

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void realText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole real keeps a point") << 12.0 << "12.0";
        QTest::newRow("negative fraction") << -0.57 << "-0.57";
        QTest::newRow("two places") << 45.67 << "45.67";
        QTest::newRow("one place") << 123.4 << "123.4";
        QTest::newRow("zero") << 0.0 << "0.0";
        // A plain conversion would carry the sign bit into the text as "-0.0".
        QTest::newRow("negative zero shows as zero") << -0.0 << "0.0";
        QTest::newRow("large stays plain") << 1.0e17 << "100000000000000000.0";
        QTest::newRow("sentinel size") << 5553.7 << "5553.7";
        // Plain forms longer than a short buffer: a file's values can be any double.
        QTest::newRow("1e100") << 1.0e100
                               << "10000000000000000159028911097599180468360808563945281389781327557747838772170381060"
                                  "813469985856815104.0";
        // The 1 stands at the 100th decimal place, so 99 zeros come before it.
        QTest::newRow("-1e-100") << -1.0e-100 << QString("-0." + QString(99, QLatin1Char('0')) + '1');
        QTest::newRow("largest double")
            << std::numeric_limits<double>::max()
            << QString::fromLatin1(QByteArray::number(std::numeric_limits<double>::max(), 'f', 0) + ".0");
        // The smallest double is about 4.94e-324; the single digit 5 already identifies it, at the
        // 324th place after 323 zeros.
        QTest::newRow("smallest double") << std::numeric_limits<double>::denorm_min()
                                         << QString("0." + QString(323, QLatin1Char('0')) + '5');
    }
    void realText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The veska:: prefix is required: inside the class the slot of the same name hides the
        // free function.
        QCOMPARE(veska::realText(value), text);
    }

    void roundTo2_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("down") << 1.234 << 1.23;
        QTest::newRow("up") << 1.236 << 1.24;
        // The nearest double to 2.675 lies slightly below it, so 2.67 is correct.
        QTest::newRow("binary below the tie") << 2.675 << 2.67;
        // 0.125 is exact in binary, a true tie, and goes to the even digit 2.
        QTest::newRow("exact tie to even") << 0.125 << 0.12;
        QTest::newRow("negative") << -0.5749 << -0.57;
        // Widening 1.1f gives about 1.10000002, and rounding removes that tail.
        QTest::newRow("float from the unit") << double(1.1f) << 1.1;
    }
    void roundTo2()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(veska::roundTo2(value), rounded);
    }

    void parseInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "19200" << true << qint64(19200);
        QTest::newRow("negative") << "-3" << true << qint64(-3);
        QTest::newRow("blanks around") << " 7 " << true << qint64(7);
        QTest::newRow("letters") << "19k2" << false << qint64(0);
        QTest::newRow("real") << "1.5" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }
    void parseInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        std::int64_t out = 0;
        QCOMPARE(veska::parseInteger(text, out), ok);
        // The number counts only on success; zeros in the failing rows are fillers.
        if (ok)
            QCOMPARE(qint64(out), value);
    }
};

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
