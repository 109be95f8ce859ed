// Grabs both models' instrument pages at 1920 x 1080 to PNG files for a look:
// top, middle and bottom of the scroll area, and the model A page with each
// info panel open, and the whole scroll content in one picture (for comparing
// two builds pixel by pixel). Usage: shots_instrumentpage [OUT_DIR [WIDTH HEIGHT]]
// (default /tmp/settings-shots, a 1920 x 1080 screen)
#include "instrumentpage/instrumentpage.h"

#include "instrument/torva.h"
#include "shell/shellstate.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

void grabAt(instrumentPage &page, int value, const QString &file)
{
    page.settingsScrollArea->verticalScrollBar()->setValue(value);
    QTest::qWait(100);
    page.grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/settings-shots");
    QDir().mkpath(out);
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 1920;
    const int height = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1080;
    const ScreenTier tier = screenTierFor(width);
    QTemporaryDir records;
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));

    for (const QString &model : {QStringLiteral("TX-7RX Arvo"), QStringLiteral("TX4-Arvo")}) {
        TORVA record(model, QStringLiteral("1234"), records.path());
        record.model = model;
        record.firmwareVersion = QStringLiteral("2.15");
        record.comm.comport = QStringLiteral("/dev/ttyUSB0");
        // A fixed folder: two runs give the same picture.
        record.dataFilepath = QStringLiteral("/home/user/Veska/Data/%1_1234/").arg(model);
        instrumentPage page(record, tier.stand2PadSize, tier.stand4SpacerSize, tier.designColumnSize,
                            {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
        // The part of the window right of the menu and below the header.
        page.resize(width - tier.menuWidth.chopped(3).toInt(), height - 100);
        page.show();
        QTest::qWait(300);
        const QString tag = model == QLatin1String("TX4-Arvo") ? QStringLiteral("modelB") : QStringLiteral("modelA");
        QScrollBar *bar = page.settingsScrollArea->verticalScrollBar();
        page.settingsContent->grab().save(out + QStringLiteral("/%1-full.png").arg(tag));
        grabAt(page, 0, out + QStringLiteral("/%1-top.png").arg(tag));
        grabAt(page, bar->maximum() / 2, out + QStringLiteral("/%1-middle.png").arg(tag));
        grabAt(page, bar->maximum(), out + QStringLiteral("/%1-bottom.png").arg(tag));
        PageSection::showNote(page.torvaSettings->resetNote_Lbl, QStringLiteral("The TORVA was reset to its factory settings "
                                                                   "(19200 baud, even parity, 1 stop bit, node 1)."));
        const int resetTop = page.torvaSettings->beginReset_Btn->mapTo(page.settingsContent, QPoint(0, 0)).y();
        grabAt(page, resetTop - 300, out + QStringLiteral("/%1-resetDone.png").arg(tag));
        PageSection::showNote(page.torvaSettings->resetNote_Lbl, {});
        if (!page.modelB) {
            const int modeTop = page.mode->mapTo(page.settingsContent, QPoint(0, 0)).y();
            bar->setValue(modeTop - 200);
            page.mode->currentMode_LE->setText(QStringLiteral("TSB"));
            page.mode->currentAngle_Lbl->setText(QStringLiteral("Current Band Angle:"));
            page.mode->currentAngle_LE->setText(QStringLiteral("123"));
            QTest::qWait(100);
            page.grab().save(out + QStringLiteral("/modelA-bandAngle.png"));
            page.mode->currentMode_LE->setText(QStringLiteral("RSB"));
            page.mode->currentAngle_Lbl->setText(QStringLiteral("Current Offset:"));
            page.mode->currentAngle_LE->setText(QStringLiteral("10"));
            QTest::qWait(100);
            page.grab().save(out + QStringLiteral("/modelA-offset.png"));
            page.mode->showModeInfoWindow();
            QTest::qWait(100);
            page.grab().save(out + QStringLiteral("/modelA-modeInfo.png"));
            page.mode->showEdgeAngleExplanation();
            QTest::qWait(100);
            page.grab().save(out + QStringLiteral("/modelA-edgeAngleInfo.png"));
        }
    }
    return 0;
}
