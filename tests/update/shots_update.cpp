// Grabs the update screens to PNG files for a look: both information popups,
// the install popup, the refusal notice and the page's UPDATES section while a
// download runs. Usage: shots_update [OUT_DIR] (default /tmp/update-shots)
#include "update/updatepopups.h"

#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "widgets/kitpaths.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

// For the popups only: adjustSize() shrinks a widget to its contents, which would undo the fixed
// size given to the page. The wait runs the event loop so that layout and painting are done before
// the picture is taken.
void grab(QWidget &w, const QString &file)
{
    w.adjustSize();
    w.show();
    QTest::qWait(100);
    w.grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/update-shots");
    QDir().mkpath(out);
    // Set before the first popup is built, so that all screens are made with the build's staged
    // directory in place.
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));

    // The last note contains markup, so the picture shows whether notes appear as literal text.
    updateInfoPopup software(QStringLiteral("Veska Version: 1.0.1.0"),
                             {QStringLiteral("- Faster start on large data folders"),
                              QStringLiteral("- New colours for the trend graph"), QStringLiteral("<b>plain text</b>")});
    grab(software, out + QStringLiteral("/info-software.png"));
    updateInfoPopup firmware(QStringLiteral("Firmware Version: 1.0.5"), {QStringLiteral("- Band timing fix")});
    grab(firmware, out + QStringLiteral("/info-firmware.png"));
    updateSoftwarePopup install(QStringLiteral("1.0.1.0"));
    grab(install, out + QStringLiteral("/install.png"));
    updateNoticePopup notice(QStringLiteral("The installer was not started because its signature does not match the "
                                            "trusted signing key."));
    grab(notice, out + QStringLiteral("/notice.png"));

    // Declared before the record and the page, so the folder outlives both and is removed when
    // main() returns.
    QTemporaryDir records;
    TORVA record(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), records.path());
    record.model = QStringLiteral("TX-7RX Arvo");
    record.firmwareVersion = QStringLiteral("104");
    instrumentPage page(record, QStringLiteral("25px;"), 35, 70, {});
    page.resize(1600, 900);
    // No update check or download runs here: the widgets are filled by hand, the software row as a
    // download in progress and the firmware row as a failed one.
    page.updates->availableSUpdates_LE->setText(QStringLiteral("1.0.1.0"));
    page.updates->updateS_RefreshInfo_Btn->setIcon(QIcon(imagePath(QStringLiteral("infoBtnImg.png"))));
    page.updates->update_dl_Btn->show();
    page.updates->downloadingSUpdates_Lbl->setText(QStringLiteral("Downloading... 42%"));
    page.updates->availableFUpdates_LE->setText(QStringLiteral("105"));
    page.updates->updateF_RefreshInfo_Btn->setIcon(QIcon(imagePath(QStringLiteral("infoBtnImg.png"))));
    page.updates->update_Fdl_Btn->show();
    // Appended to the existing style sheet, as setStyleSheet() replaces the whole text and would
    // drop the label's other rules.
    page.updates->downloadingFUpdates_Lbl->setStyleSheet(page.updates->downloadingFUpdates_Lbl->styleSheet()
                                                + QStringLiteral(" QLabel { color: #F05461; }"));
    page.updates->downloadingFUpdates_Lbl->setText(QStringLiteral("Download Error"));
    page.show();
    QTest::qWait(100);
    // The scroll range is known only after the page was shown and laid out, hence the wait before
    // this line. The one after it lets the scrolled view paint.
    page.settingsScrollArea->verticalScrollBar()->setValue(page.settingsScrollArea->verticalScrollBar()->maximum());
    QTest::qWait(100);
    page.grab().save(out + QStringLiteral("/page-updates.png"));
    return 0;
}
