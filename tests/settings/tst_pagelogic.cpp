// The instrument page's pure rules: stored-variables text, number field
// check, start-up positions of the communication boxes.
#include "instrumentpage/pagelogic.h"

#include "comm/registermap.h"
#include "instrument/torva.h"
#include "shell/shellstate.h"

#include <QTest>

using namespace veska;

// The tested rules are free functions, so no window or unit is involved. QTest calls a slot's
// _data() partner first, then the slot once for each row it added, and QFETCH takes the row's
// values by column name. A renamed column must therefore change in both places, and each row must
// stream its values in the order of the addColumn calls. modelBLacksTwelveOptions has no table and
// runs once.
class TestPageLogic : public QObject {
    Q_OBJECT
private slots:
    // The rule joins the keys with ", ", keeps at most 50 characters and adds "..." only when
    // something was cut.
    void storedVariablesText_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one") << QStringList{QStringLiteral("GHI")} << QStringLiteral("GHI");
        // 4 + 2 + 44 = 50 characters: shown whole.
        const QString key44(44, QLatin1Char('x'));
        QTest::newRow("exactly 50") << QStringList{QStringLiteral("ABCD"), key44}
                                    << QStringLiteral("ABCD, ") + key44;
        // "ABCDE, " is 7 characters, and 7 + 44 = 51 is one too many: the last x goes and the
        // three dots follow, which shows 53 characters for a text of 51.
        QTest::newRow("51 cut") << QStringList{QStringLiteral("ABCDE"), key44}
                                << (QStringLiteral("ABCDE, ") + key44).left(50) + QStringLiteral("...");
        // The cut counts characters, not keys. The first six keys with their separators take 47
        // characters, so only "pyr" of the seventh still fits before the dots.
        QTest::newRow("defaults") << QStringList{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI"),
                                                 QStringLiteral("pyr1_temp"), QStringLiteral("pyr1_RH"),
                                                 QStringLiteral("pyr1_tiltX"), QStringLiteral("pyr1_tiltY")}
                                  << QStringLiteral("GHI, DNI, DHI, pyr1_temp, pyr1_RH, pyr1_tiltX, pyr...");
    }
    void storedVariablesText()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, shown);
        // The slot has the same name as the function under test. Without veska:: the name would
        // find this member, which takes no arguments. The slots for the number check and the box
        // positions need the qualifier for the same reason.
        QCOMPARE(veska::storedVariablesText(keys), shown);
        // 53 is the 50 characters kept plus the three dots, the longest text the field ever gets.
        QVERIFY(shown.size() <= 53);
    }

    // The limits stream as maximum before minimum, in the order of the function's parameters. A
    // row written the other way round would give an empty range.
    void floatInputInvalid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("maxVal");
        QTest::addColumn<double>("minVal");
        // These two pick the part of the text to check. With second at -1 the part runs to the end
        // of the text, so 0 and -1 check the whole field.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("zeroAlwaysValid");
        QTest::addColumn<bool>("invalid");
        // The band angle offset: 0, or 5 to 15.
        QTest::newRow("offset 0") << "0" << 15.0 << 5.0 << 0 << -1 << true << false;
        // The exception for zero goes by the number and not by the text "0", so other ways to
        // write zero pass as well.
        QTest::newRow("offset 0.0") << "0.0" << 15.0 << 5.0 << 0 << -1 << true << false;
        QTest::newRow("offset 5") << "5" << 15.0 << 5.0 << 0 << -1 << true << false;
        QTest::newRow("offset 15") << "15" << 15.0 << 5.0 << 0 << -1 << true << false;
        QTest::newRow("offset 4.9") << "4.9" << 15.0 << 5.0 << 0 << -1 << true << true;
        QTest::newRow("offset 15.1") << "15.1" << 15.0 << 5.0 << 0 << -1 << true << true;
        // An empty field is not taken as 0, even where 0 is allowed.
        QTest::newRow("offset empty") << "" << 15.0 << 5.0 << 0 << -1 << true << true;
        QTest::newRow("offset letters") << "abc" << 15.0 << 5.0 << 0 << -1 << true << true;
        // Negative zero compares equal to 0, so it falls under the same exception although it is
        // below the minimum of 5.
        QTest::newRow("offset -0") << "-0" << 15.0 << 5.0 << 0 << -1 << true << false;
        // 0 is the offset's own exception, not the other fields'.
        QTest::newRow("other field 0") << "0" << 15.0 << 5.0 << 0 << -1 << false << true;
        // NaN compares false with both limits, so a test for "below minimum or above maximum"
        // alone would let it through.
        QTest::newRow("nan") << "nan" << 90.0 << -90.0 << 0 << -1 << false << true;
        // The limits are wide enough for nearly any finite double, so what is refused here is
        // infinity itself.
        QTest::newRow("inf") << "inf" << 1e300 << -1e300 << 0 << -1 << false << true;
        QTest::newRow("latitude -90") << "-90" << 90.0 << -90.0 << 0 << -1 << false << false;
        QTest::newRow("latitude 90.01") << "90.01" << 90.0 << -90.0 << 0 << -1 << false << true;
        QTest::newRow("spaces around") << " 7 " << 15.0 << 5.0 << 0 << -1 << false << false;
        // Parts of a field: text[first, second).
        QTest::newRow("month 12") << "12/31/2024" << 12.0 << 1.0 << 0 << 2 << false << false;
        QTest::newRow("month 13") << "13/01/2024" << 12.0 << 1.0 << 0 << 2 << false << true;
        // Characters 3 and 4 of "12/31/2024" are "31", the largest day allowed. The slash at 5 is
        // already outside.
        QTest::newRow("day 31") << "12/31/2024" << 31.0 << 1.0 << 3 << 5 << false << false;
        QTest::newRow("year to end") << "12/31/2024" << 9999.0 << 0.0 << 6 << -1 << false << false;
        // With both ends at 3 the part holds no character, and an empty part is invalid just like
        // an empty field.
        QTest::newRow("empty part") << "12//2024" << 31.0 << 1.0 << 3 << 3 << false << true;
        // The part starts at 5 in a text of 2 characters. The answer has to be "invalid", not a
        // read beyond the text.
        QTest::newRow("part past the end") << "12" << 31.0 << 1.0 << 5 << 9 << false << true;
    }
    void floatInputInvalid()
    {
        QFETCH(QString, text);
        QFETCH(double, maxVal);
        QFETCH(double, minVal);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, zeroAlwaysValid);
        QFETCH(bool, invalid);
        QCOMPARE(veska::floatInputInvalid(text, maxVal, minVal, first, second, zeroAlwaysValid), invalid);
    }

    // The expected list holds the positions in the order node, baud rate, parity, stop bits. Only
    // the baud rates are handed in as a list; the other positions follow from the value itself.
    void commChoiceIndexes_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<QList<int>>("indexes");
        // Node addresses start at 1 and positions at 0, so node 1 is at 0. 19200 is the second
        // rate, Even comes after None, and 1 stop bit is the first choice.
        QTest::newRow("factory") << 1 << 19200 << int(Parity::Even) << 1 << QList<int>{0, 1, 1, 0};
        QTest::newRow("none 2") << 100 << 9600 << int(Parity::None) << 2 << QList<int>{99, 0, 0, 1};
        QTest::newRow("odd 115200") << 42 << 115200 << int(Parity::Odd) << 1 << QList<int>{41, 4, 2, 0};
        // A value no box offers gives -1, which a QComboBox takes as "nothing selected". Each
        // value is looked up by itself: Even still gets its position 1 beside three that fail.
        QTest::newRow("not offered") << 0 << 14400 << int(Parity::Even) << 3 << QList<int>{-1, -1, 1, -1};
    }
    void commChoiceIndexes()
    {
        QFETCH(int, node);
        QFETCH(int, baudrate);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        QFETCH(QList<int>, indexes);
        const QStringList baudrates{"9600", "19200", "38400", "57600", "115200"};
        const CommChoiceIndexes c = veska::commChoiceIndexes(node, baudrate, Parity(parity), stopbits, baudrates);
        // The extra parentheses keep the commas inside the braces from splitting the list into
        // several macro arguments.
        QCOMPARE((QList<int>{c.node, c.baudrate, c.parity, c.stopbits}), indexes);
    }
    // readOn and readOff name the keys whose read flag the save sets or clears. A key in neither
    // list must not turn up in the change at all.
    void storedVariablesSave_data()
    {
        QTest::addColumn<bool>("modelB");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("readOn");
        QTest::addColumn<QStringList>("readOff");
        // These are the model A keys whose reading is switched off when they are unchecked. The
        // other options simply keep their flag.
        const QStringList optionalA = QStringLiteral("DHI_GC,DNI_GC,transposed_Irr,IRR2,IRR3,IRR4,IRR5,GPS_HDOP,GPS_VDOP")
                                          .split(QLatin1Char(','));
        // Only DNI is checked. GHI is left out of the log but appears in neither flag list, while
        // all nine optional keys are switched off.
        QTest::newRow("A: GHI unchecked stays read, IRR2 unchecked is not")
            << false << QStringList{QStringLiteral("DNI")} << QStringList{QStringLiteral("DNI")}
            << QStringList{QStringLiteral("DNI")} << optionalA;
        QStringList offButIrr2 = optionalA;
        offButIrr2.removeAll(QStringLiteral("IRR2"));
        // IRR2 is checked ahead of GHI, yet the expected log has GHI first: the result follows the
        // order of the options.
        QTest::newRow("A: IRR2 checked is read")
            << false << QStringList{QStringLiteral("IRR2"), QStringLiteral("GHI")}
            << QStringList{QStringLiteral("GHI"), QStringLiteral("IRR2")}
            << QStringList{QStringLiteral("GHI"), QStringLiteral("IRR2")} << offButIrr2;
        QTest::newRow("A: nothing checked") << false << QStringList() << QStringList() << QStringList() << optionalA;
        // Model B lacks the optional keys: they change no flag and never fail.
        QTest::newRow("B: missing keys change no flag")
            << true << QStringList{QStringLiteral("IRR2"), QStringLiteral("bandAngle"), QStringLiteral("pyr2_temp")}
            << QStringList{QStringLiteral("IRR2"), QStringLiteral("pyr2_temp"), QStringLiteral("bandAngle")}
            << QStringList{QStringLiteral("pyr2_temp")} << QStringList();
    }
    void storedVariablesSave()
    {
        QFETCH(bool, modelB);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, readOn);
        QFETCH(QStringList, readOff);
        const QStringList &options = storedVariableOptions();
        // One state for each option, at the same position. The function is given no other link
        // between a box and its key.
        QList<bool> states;
        for (const QString &key : options)
            states << checked.contains(key);
        const RegisterMap &map = modelB ? TX4RegisterDictionary() : TX7RegisterDictionary();
        const StoredVariablesChange c =
            storedVariablesChange(options, states, map, TORVA::essentialKeys(modelB ? Model::B : Model::A));
        // The expected list is put into option order here, so a row may name its keys in any
        // order. A key that is no option would drop out of the expectation unnoticed.
        QStringList expectedLogged;
        for (const QString &key : options)
            if (logged.contains(key))
                expectedLogged << key;
        QCOMPARE(c.loggingVariables, expectedLogged);
        QStringList on, off;
        // Flags are split by value and both sides sorted, so the order in which the function
        // reports them does not matter, while an extra or missing key fails.
        for (const auto &[key, read] : c.readFlags)
            (read ? on : off) << key;
        on.sort();
        off.sort();
        QStringList expectOn = readOn, expectOff = readOff;
        expectOn.sort();
        expectOff.sort();
        QCOMPARE(on, expectOn);
        QCOMPARE(off, expectOff);
    }

    // The count ties the option list to both register maps. Adding an option that model B lacks,
    // or a register for one of the twelve, changes it.
    void modelBLacksTwelveOptions()
    {
        QCOMPARE(unavailableOptions(storedVariableOptions(), TX4RegisterDictionary()).size(), 12);
        QVERIFY(unavailableOptions(storedVariableOptions(), TX7RegisterDictionary()).isEmpty());
    }
};

// No application object is created, so a rule tested here must not need widgets or an event loop.
QTEST_APPLESS_MAIN(TestPageLogic)
#include "tst_pagelogic.moc"
