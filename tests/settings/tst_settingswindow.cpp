// The instrument page inside the main window: built for the registered
// system, its communication boxes preset from the record, reached through
// the menu, and its info panels closed by a release elsewhere in the window.
#include "app/mainwindow.h"
#include "app/sidemenu.h"

#include "instrument/torva.h"
#include "instrumentpage/infopanels.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/pagelogic.h"
#include "widgets/stackedwidget.h"

#include "programdir.h"

#include <QTest>

using namespace veska;

namespace {

// A program directory with one registered model A system on a port that
// does not exist: node 12, 57600 baud, odd parity, two stop bits.
struct ProgramDir : test::ProgramDirectory {
    ProgramDir()
    {
        const QString name = registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"),
                                            path() + QStringLiteral("/no-such-port"), Parity::Odd);
        TORVA t(name, QStringLiteral("1234"), path());
        t.loadSettings();
        t.comm.node = 12;
        t.comm.baudrate = 57600;
        t.comm.stopbits = 2;
        t.saveSettings();
    }
};

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void pageBuiltAndPresetForTheFirstSystem()
    {
        ProgramDir dir;
        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QCOMPARE(w.registry.arrayOfInstPages().size(), 1);
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QVERIFY(page);
        QVERIFY(!page->modelB);
        QCOMPARE(page->communication->MODBUS_CB->currentIndex(), 11);
        QCOMPARE(page->communication->Baudrate_CB->currentText(), QStringLiteral("57600"));
        QCOMPARE(page->communication->Parity_CB->currentIndex(), 2);
        QCOMPARE(page->communication->stopBits_CB->currentIndex(), 1);
        // The presets are the page's own selections.
        QCOMPARE(page->communication->BaudrateReading_Lbl->text(), QString());
        QCOMPARE(page->communication->comport_CB->currentText(), CommunicationSection::kNoPortChoice);
        QCOMPARE(w.settingsController->firstPage(), page);
    }

    // An angle out of range shows the red bottom line, the valid look's shape,
    // and SET is off until it is valid.
    void manualAngleLooks()
    {
        ProgramDir dir;
        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QVERIFY(page);
        page->mode->mode_manual_RB->setChecked(true);
        page->mode->mode_manualAngle_LE->setText(QStringLiteral("181"));
        QCOMPARE(page->mode->mode_manualAngle_LE->styleSheet(), invalidLineInputStyle());
        QVERIFY(!page->mode->mode_manualAngle_LE->styleSheet().contains(QLatin1String("border: 1px solid red")));
        QVERIFY(!page->mode->beginMode_Btn->isEnabled());
        page->mode->mode_manualAngle_LE->setText(QStringLiteral("90"));
        QCOMPARE(page->mode->mode_manualAngle_LE->styleSheet(), validInputStyle());
    }

    void menuSwitchesToThePageAndAReleaseOutsideClosesItsPanel()
    {
        ProgramDir dir;
        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QVERIFY(w.connectBtn);
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.set_UTC_Time_Timer->stop();
        w.state.skipFlag = true;
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        w.resize(1920, 1080);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QTest::mouseClick(w.menu->inst1Btn, Qt::LeftButton);
        QCOMPARE(w.stack2->currentIndex(), 1);
        QTRY_VERIFY(page->isVisible());

        page->mode->showModeInfoWindow();
        QVERIFY(page->mode->modeInfo_Showing);
        // A release on a plain label of the page reaches the window.
        QWidget *label = page->communication->CommStatus_LE;
        QTest::mouseRelease(label, Qt::LeftButton, {}, label->rect().center());
        QTRY_VERIFY(!page->mode->modeInfo_Showing);
        QVERIFY(!page->mode->modeInfoWidget->isVisible());

        page->mode->showEdgeAngleExplanation();
        // A release inside the panel leaves it open.
        QWidget *inside = page->mode->edgeAngleInfoWidget->findChildren<QLabel *>().last();
        QTest::mouseRelease(inside, Qt::LeftButton, {}, inside->rect().center());
        QVERIFY(page->mode->RSB_edgeAngleInfo_Showing);
        w.settingsController->closePanelsOutside(w.mapToGlobal(QPoint(3, 3)));
        QVERIFY(!page->mode->RSB_edgeAngleInfo_Showing);
    }

    void noPageNoPanels()
    {
        test::ProgramDirectory tmp; // no preferences of its own: the default, no system
        MainWindow w(1920, 1080, {tmp.path(), {}});
        QVERIFY(w.registry.arrayOfInstPages().isEmpty());
        QVERIFY(!w.settingsController->firstPage());
        w.settingsController->closePanelsOutside(QPoint(1, 1));
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
