// Grabs the edit modes of the instrument page, the stored-variables popup
// (both models) and the status-flags popup to PNG files for a look.
// Usage: shots_settingsedits [OUT_DIR] (default /tmp/edits-shots)
#include "app/mainwindow.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "settings/settingscontroller.h"

#include "programdir.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>

using namespace veska;

namespace {

// Puts the section's top 80 pixels below the top of the view: a section at 500 in the content
// scrolls the bar to 420. The bar limits the value to its own range, so a section near either end
// lands elsewhere in the view. The picture is of the whole page, not just the section.
void grabSection(instrumentPage &page, QWidget *section, const QString &file)
{
    const int top = section->mapTo(page.settingsContent, QPoint(0, 0)).y();
    page.settingsScrollArea->verticalScrollBar()->setValue(top - 80);
    QTest::qWait(150);
    page.grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/edits-shots");
    QDir().mkpath(out);
    // The code below calls a popup and then grabs it on the following lines, so those calls have
    // to return while the popup is still open.
    SettingsController::setModalForTests(false);
    for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768)}) {
        // A system behind a gateway: its address kept, the serial settings disabled with the reason.
        test::ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), QStringLiteral("rtu+tcp://127.0.0.1:1000"));
        // In its place in the window, under the window's style.
        MainWindow w(screen.width(), screen.height(), {dir.path(), {}});
        w.resize(screen);
        w.show();
        w.connectBtn->click();
        // Stopped before the waits below run the event loop, so that a tick does not come in while
        // the page is being prepared and grabbed.
        w.set_UTC_Time_Timer->stop();
        w.instPageInit(1);
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QTest::qWait(600);
        w.settingsController->editCommSettings();
        QTest::qWait(150);
        w.grab().save(out + QStringLiteral("/network-comm-edit-%1.png").arg(screen.width()));
        // The same call enters and leaves the edit mode, so this second one closes what was opened
        // above.
        w.settingsController->editCommSettings();
        // The communication thread has to end before the loop body does, because the window is
        // destroyed there and the program directory right after it.
        w.registry.arrayOfInstruments().front()->commThread->wait();
        Q_UNUSED(page);
    }
    for (const QString &model : {QStringLiteral("TX-7RX Arvo"), QStringLiteral("TX4-Arvo")}) {
        test::ProgramDirectory dir;
        dir.registerSystem(model, QStringLiteral("1234"), dir.path() + QStringLiteral("/no-port"));
        // This window is not shown; the page is sized and grabbed by itself, at the room it would
        // have in a 1920 x 1080 window.
        MainWindow w(1920, 1080, {dir.path(), {}});
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        SettingsController &sc = *w.settingsController;
        const QString tag = page->modelB ? QStringLiteral("modelB") : QStringLiteral("modelA");
        page->resize(1920 - 200, 1080 - 100);
        page->show();
        QTest::qWait(300);

        // The communication rows before and right after entering the edit, as the user sees them.
        page->grab().save(out + QStringLiteral("/%1-comm-view.png").arg(tag));
        sc.editCommSettings();
        QTest::qWait(150);
        page->grab().save(out + QStringLiteral("/%1-comm-edit-opened.png").arg(tag));
        // Closes the edit again, and the next call reopens it, so the pictures with notes start
        // from a freshly entered edit mode.
        sc.editCommSettings();
        QTest::qWait(150);

        sc.editCommSettings();
        page->communication->comport_CB->setCurrentIndex(0);
        // The notes are put on the page directly with sample texts, so no failed save is needed to
        // get them into the picture.
        PageSection::showNote(page->communication->commNote_Lbl,
                                 QObject::tr("The port is not sent to the unit; change it while disconnected."));
        // Opened while the communication edit is still open, so one picture holds both edits; on
        // model B the sensitivity edit joins them.
        sc.editNodeAddress(QStringLiteral("GHI"));
        PageSection::showNote(page->communication->GHI_NodeNote_Lbl,
                                 QObject::tr("The other pyranometer already uses node address %1.").arg(3));
        if (page->modelB) {
            sc.editSensitivity();
            page->communication->sensitivity_LE->setText(QStringLiteral("1.5"));
        }
        grabSection(*page, page->communication, out + QStringLiteral("/%1-comm-edit.png").arg(tag));
        // Closes the first pyranometer's edit before the second one's is opened, so the next
        // picture shows only the latter of the two.
        sc.editNodeAddress(QStringLiteral("GHI"));
        sc.editNodeAddress(QStringLiteral("EXT"));
        const int pyrTop = page->communication->pyr2_Node_Lbl->mapTo(page->settingsContent, QPoint(0, 0)).y();
        page->settingsScrollArea->verticalScrollBar()->setValue(pyrTop - 300);
        QTest::qWait(150);
        page->grab().save(out + QStringLiteral("/%1-pyr-node-edit.png").arg(tag));

        if (!page->modelB) {
            page->mode->mode_manual_RB->setChecked(true);
            page->mode->mode_manualAngle_LE->setText(QStringLiteral("181"));
            page->customGps->dateInput_LE->setText(QStringLiteral("1/1/24"));
            sc.beginManualGPS();
            grabSection(*page, page->mode, out + QStringLiteral("/modelA-mode.png"));
            grabSection(*page, page->customGps, out + QStringLiteral("/modelA-custom-gps.png"));
            // Month 2 and day 30 each lie within the usual 1 to 12 and 1 to 31, but February has
            // no such day; only a check of the whole date can tell.
            page->customGps->dateInput_LE->setText(QStringLiteral("2/30/2026"));
            sc.beginManualGPS();
            grabSection(*page, page->customGps, out + QStringLiteral("/modelA-custom-gps-no-such-day.png"));
            // The flags are written straight into the window's state before the popup is asked
            // for, three of them in one comma-separated text, so no unit has to report them.
            w.state.STATUS_FLAGS = QStringLiteral("No GPS, No Calibration, Offset Error");
            sc.statusFlagsPopup();
            QTest::qWait(150);
            // The popup is grabbed through its accessor while it is open and closed only
            // afterwards.
            sc.statusFlagsPopupShown()->grab().save(out + QStringLiteral("/statusFlagsPopup.png"));
            sc.statusFlags_close();
        }
        sc.storedVariablesPopup();
        QTest::qWait(150);
        sc.storedVariablesPopupShown()->grab().save(out + QStringLiteral("/%1-storedVariablesPopup.png").arg(tag));
        sc.storedVariables_close();
    }
    return 0;
}
