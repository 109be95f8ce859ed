#include "shell/shellstate.h"

#include <QTest>

using namespace veska;

class TestShellState : public QObject {
    Q_OBJECT
private slots:
    void tiers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("stand4");
        QTest::addColumn<QString>("menuWidth");
        QTest::addColumn<int>("graph");
        QTest::newRow("1920") << 1920 << 70 << 35 << "200px;" << 460;
        QTest::newRow("1600") << 1600 << 62 << 30 << "200px;" << 400;
        QTest::newRow("1599") << 1599 << 56 << 28 << "180px;" << 400;
        QTest::newRow("1366") << 1366 << 56 << 28 << "180px;" << 400;
        QTest::newRow("1365") << 1365 << 50 << 28 << "180px;" << 400;
        QTest::newRow("1280") << 1280 << 50 << 28 << "180px;" << 400;
        QTest::newRow("1279 wider column") << 1279 << 64 << 28 << "180px;" << 400;
    }
    void tiers()
    {
        QFETCH(int, width);
        QFETCH(int, column);
        QFETCH(int, stand4);
        QFETCH(QString, menuWidth);
        QFETCH(int, graph);
        const ScreenTier t = screenTierFor(width);
        QCOMPARE(t.designColumnSize, column);
        QCOMPARE(t.stand4SpacerSize, stand4);
        QCOMPARE(t.menuWidth, menuWidth);
        QCOMPARE(t.dashGraphHeight, graph);
        QVERIFY(makeMenuStyles(t.menuWidth).menuWgtStyle.contains(QStringLiteral("min-width: ") + menuWidth));
    }

    void letterPixelWidth()
    {
        QCOMPARE(letterPixelWidthFor(1600), 7.75);
        QCOMPARE(letterPixelWidthFor(1920), 9.3);
    }

    void initialState()
    {
        const MainWindowState s;
        QCOMPARE(s.timeCount, 12);
        QVERIFY(s.manualAngleValid);
        QCOMPARE(s.editingFlagsDict.size(), 6);
        QCOMPARE(s.editingTimersDict.value(QStringLiteral("pyr2_node_addr"), -1), 0);
        QCOMPARE(s.baudrates.last(), QStringLiteral("115200"));
        QCOMPARE(storedVariableOptions().size(), 29);
        QCOMPARE(curveColourTable().size(), 12);
        QCOMPARE(curveColourTable()[6].hash, QStringLiteral("#8F7CF8"));
        QCOMPARE(curveColourTable()[11].iconFile, QStringLiteral("ColorSquare12.png"));
    }

    // Ticks on which the cycle is logged, heartbeat by heartbeat.
    static QList<int> loggedTicks(MainWindowState &s, const QString &mode, const QString &model, int ticks,
                                  int modeChangeBefore = -1)
    {
        QList<int> logged;
        for (int tick = 1; tick <= ticks; ++tick) {
            if (tick == modeChangeBefore)
                s.modeChangeFlag = true;
            s.timeCount += 1;
            scheduleLogTick(s, mode, modelFromText(model).value_or(Model::A));
            wrapTimeCount(s);
            if (s.DNI_update)
                logged << tick;
        }
        return logged;
    }

    void rsbLogsOnTheThirdTickThenEveryFifteenth()
    {
        MainWindowState s;
        QCOMPARE(loggedTicks(s, QStringLiteral("RSB"), QStringLiteral("TX-7RX Arvo"), 40), QList<int>({3, 18, 33}));
        MainWindowState b;
        QCOMPARE(loggedTicks(b, QStringLiteral("TSB"), QStringLiteral("TX4-Arvo"), 20), QList<int>({3, 18}));
    }

    void otherModesLogEveryTick()
    {
        MainWindowState s;
        QCOMPARE(loggedTicks(s, QStringLiteral("TSB"), QStringLiteral("TX-7RX Arvo"), 4), QList<int>({1, 2, 3, 4}));
    }

    void modeChangeLogsNextTickAndRestartsTheCount()
    {
        MainWindowState s;
        // Mode change raised before tick 8: tick 8 logs, then 15 ticks later.
        QCOMPARE(loggedTicks(s, QStringLiteral("RSB"), QStringLiteral("TX-7RX Arvo"), 30, 8), QList<int>({3, 8, 23}));
    }
};

QTEST_APPLESS_MAIN(TestShellState)
#include "tst_shellstate.moc"
