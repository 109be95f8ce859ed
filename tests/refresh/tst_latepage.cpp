// A system's page made only when it is first opened: after a live unit's
// refreshes, through a lost and found connection, the page opened late shows
// what a page made at start shows after the same refreshes, field by field.
#include "waits.h"
#include "app/mainwindow.h"
#include "app/sidemenu.h"
#include "dashboard/dashboardcontroller.h"
#include "comm/writequeue.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "shell/systemregistry.h"
#include "widgets/customwidgets.h"
#include "widgets/stackedwidget.h"

#include "programdir.h"
#include "simharness.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// Every widget of the page, in the page's own order, with what it shows:
// its text, choice, check, whether it is on and shown, and its style.
QStringList pageLook(const QWidget &page)
{
    QStringList look;
    const QList<QWidget *> all = page.findChildren<QWidget *>();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QWidget *w = all[i];
        QString what = QStringLiteral("%1 %2 %3").arg(i).arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
        if (const auto *l = qobject_cast<const QLabel *>(w))
            what += QStringLiteral(" text=") + l->text();
        else if (const auto *e = qobject_cast<const QLineEdit *>(w))
            what += QStringLiteral(" text=") + e->text();
        else if (const auto *b = qobject_cast<const QAbstractButton *>(w))
            what += QStringLiteral(" text=%1 checked=%2").arg(b->text()).arg(b->isChecked());
        else if (const auto *c = qobject_cast<const QComboBox *>(w))
            what += QStringLiteral(" choice=%1 %2").arg(c->currentIndex()).arg(c->currentText());
        what += QStringLiteral(" enabled=%1 hidden=%2 style=%3").arg(w->isEnabled()).arg(w->isHidden()).arg(w->styleSheet());
        look.append(what);
    }
    return look;
}

void compareLooks(const QStringList &late, const QStringList &early)
{
    if (late.size() != early.size())
        for (const QString &w : late)
            if (!early.contains(w))
                qWarning("only on the late page: %s", qPrintable(w.left(200)));
    QCOMPARE(late.size(), early.size());
    for (qsizetype i = 0; i < late.size(); ++i)
        QCOMPARE(late[i], early[i]);
}

} // namespace

class TestLatePage : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { MainWindow::setHeartbeatForTests(std::chrono::milliseconds(MainWindow::kHeartbeatMs)); }

    // A page is made once, when first asked for, and told; a system whose
    // page was never made goes without one.
    void aPageIsMadeOnceWhenFirstAskedFor()
    {
        ProgramDirectory dir;
        SystemRegistry registry;
        int made = 0;
        QList<int> told;
        registry.setPageMaker([&made](TORVA &) {
            ++made;
            return new QWidget;
        });
        connect(&registry, &SystemRegistry::pageBuilt, this, [&told](int index, QWidget *) { told << index; });
        registry.add(std::make_unique<TORVA>(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1"), dir.path()), nullptr);
        registry.add(std::make_unique<TORVA>(QStringLiteral("TX4-Arvo"), QStringLiteral("2"), dir.path()), nullptr);
        QCOMPARE(made, 0);
        QVERIFY(!registry.builtPage(0));
        QWidget *page = registry.page(1);
        QVERIFY(page);
        QCOMPARE(registry.page(1), page);
        QCOMPARE(registry.builtPage(1), page);
        QVERIFY(!registry.builtPage(0));
        QVERIFY(!registry.page(2));
        QVERIFY(!registry.page(-1));
        QCOMPARE(made, 1);
        QCOMPARE(told, QList<int>{1});

        QList<QWidget *> removedPages;
        connect(&registry, &SystemRegistry::removed, this,
                [&removedPages](int, QWidget *gone) { removedPages << gone; });
        registry.remove(0);
        registry.remove(0);
        QCOMPARE(removedPages, (QList<QWidget *>{nullptr, page}));
        QCOMPARE(made, 1);
    }

    void pageOpenedLateShowsWhatAPageMadeAtStartShows_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("simModel");
        QTest::newRow("TX-7RX Arvo") << "TX-7RX Arvo" << "A";
        QTest::newRow("TX4-Arvo") << "TX4-Arvo" << "B";
    }
    void pageOpenedLateShowsWhatAPageMadeAtStartShows()
    {
        // Polls closer together than the real heartbeat: only their order counts here.
        MainWindow::setHeartbeatForTests(250ms);
        QFETCH(QString, model);
        QFETCH(QString, simModel);
        SimOptions o;
        o.model = simModel;
        o.serial = 4242;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        ProgramDirectory dir;
        dir.registerSystem(model, QStringLiteral("4242"), sim.portPath());

        // The live window, its page not made: each refresh is kept as it came.
        std::vector<StationSnapshot> shown;
        QStringList late;
        {
            MainWindow w(1920, 1080, {dir.path(), {}});
            test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
            connect(w.registry.firstStation(), &Station::refreshed, this,
                    [&shown](const StationSnapshot &s) { shown.push_back(s); });
            QTest::mouseClick(w.connectBtn, Qt::LeftButton);
            const auto connectedRefreshes = [&shown] {
                return std::count_if(shown.begin(), shown.end(), [](const StationSnapshot &s) {
                    return s.connection == ConnectionState::Connected;
                });
            };
            QVERIFY(waitFor([&] { return connectedRefreshes() >= 3; }, 20000));
            if (simModel == QLatin1String("A")) {
                // The second pyranometer switched on and off at the unit: the
                // refresh sets the page's toggle each way.
                for (const char *on : {"1", "0", "1"}) {
                    QCOMPARE(sim.command(QStringLiteral("set PYR2_ENABLED ") + QLatin1String(on)), QStringLiteral("OK"));
                    const auto seen = connectedRefreshes();
                    QVERIFY(waitFor([&] { return connectedRefreshes() >= seen + 2; }, 15000));
                }
            }
            // The unit goes silent and comes back: the page is blanked, then filled again.
            commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
            QVERIFY(waitFor([&] { return !worker.isRunning(); }, 15000));
            worker.setTimingForTests(0ms, 0ms, 200ms);
            sim.command(QStringLiteral("silent on"));
            QVERIFY(waitFor([&] { return shown.back().connection == ConnectionState::Disconnected; }, 15000));
            sim.command(QStringLiteral("silent off"));
            const auto before = connectedRefreshes();
            QVERIFY(waitFor([&] { return connectedRefreshes() >= before + 2; }, 15000));
            w.set_UTC_Time_Timer->stop();
            QVERIFY(waitFor([&] { return !worker.isRunning(); }, 15000));
            QTest::qWait(50); // the last poll's refresh is delivered

            QVERIFY2(!w.registry.builtPage(0), "the page was made before it was opened");
            QVERIFY(w.dashboardController->keptWrites() > 0);
            QTest::mouseClick(w.menu->inst1Btn, Qt::LeftButton);
            auto *page = qobject_cast<instrumentPage *>(w.registry.builtPage(0));
            QVERIFY(page);
            QCOMPARE(w.stack2->currentWidget(), page);
            QCOMPARE(w.dashboardController->keptWrites(), std::size_t(0));
            QCOMPARE(page->communication->CommStatus_LE->text(), QStringLiteral("Connected"));
            QCOMPARE(page->communication->instSerialNo_LE->text(), QStringLiteral("4242"));
            late = pageLook(*page);
            // The toggle's changes were the refresh's, not the user's.
            QVERIFY(!w.state.changingPyr2Check);
            QVERIFY(!w.registry.first()->writeQueue->batchPending());
            w.close();
        }

        // A window whose page is made at start, given the same refreshes.
        MainWindow e(1920, 1080, {dir.path(), {}});
        auto *early = qobject_cast<instrumentPage *>(e.registry.firstPage());
        QVERIFY(early);
        QTest::mouseClick(e.connectBtn, Qt::LeftButton);
        e.set_UTC_Time_Timer->stop();
        // Its own polls change nothing here.
        e.registry.firstStation()->blockSignals(true);
        // Its first poll (and any clock write) over, as the live window's were.
        TORVA &record = *e.registry.first();
        QVERIFY(waitFor([&] { return !record.commThread->isRunning() && !record.writeQueue->batchPending(); }, 15000));
        QTest::qWait(50);
        for (const StationSnapshot &s : shown) {
            // As the station's rules mark a toggle they set.
            if (s.refresh.pyr2ToggleChecked)
                e.state.changingPyr2Check = true;
            e.dashboardController->showSnapshot(record, s);
        }
        QVERIFY(!record.writeQueue->batchPending());
        QTest::mouseClick(e.menu->inst1Btn, Qt::LeftButton);
        QCOMPARE(e.stack2->currentWidget(), early);
        compareLooks(late, pageLook(*early));
        QVERIFY(!e.state.changingPyr2Check);
        e.close();
    }
};

QTEST_MAIN(TestLatePage)
#include "tst_latepage.moc"
