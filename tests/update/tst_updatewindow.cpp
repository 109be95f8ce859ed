// The update check of the start-up sequence in the main window, against the
// local cloud server named by the installation's veska.conf.
#include "cloudserver.h"
#include "programdir.h"
#include "app/mainwindow.h"
#include "app/header.h"
#include "onboarding/onboardingcontroller.h"
#include "update/updatecontroller.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

class tst_updatewindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { OnboardingController::setModalForTests(false); }
    void startupCheckFillsHeaderLabel();
};

void tst_updatewindow::startupCheckFillsHeaderLabel()
{
    test::CloudServer server;
    QVERIFY(server.isListening());
    server.putFile("/VersionNotes.txt", "1.0.1.0\r\nFaster start");
    test::ProgramDirectory dir;
    QVERIFY(dir.isValid());
    // The port path does not exist, so the check has to finish without a device.
    dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path() + QStringLiteral("/no-such-port"),
                       Parity::None);
    QTemporaryDir exe;
    QFile conf(exe.filePath("veska.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // %4 occurs twice, so one server address fills both URLs.
    conf.write(QStringLiteral("[Cloud]\nappKey=%1\nappSecret=%2\nrefreshToken=%3\napiUrl=%4\ncontentUrl=%4\n")
                   .arg(server.appKey, server.appSecret, server.refreshToken, server.url().toString())
                   .toUtf8());
    // Closing writes the buffered text to disk before the window gets the path.
    conf.close();
    InstallationSettings installation{dir.path(), {}};
    installation.settingsPath = exe.filePath("veska.conf");

    MainWindow w(1920, 1080, installation);
    QVERIFY(w.connectBtn);
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    QVERIFY(w.header);
    // The label changes after network replies, so the test keeps processing events for up to 15
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w.header->updateHeader_Lbl->text(), QString("Software Update Available!"), 15000);
    QTest::mouseClick(w.header->updateHeader_Lbl, Qt::LeftButton);
    updateInfoPopup *popup = w.updateController->SUpdatePopup();
    QVERIFY2(popup, "the header label opened no information popup");
    QCOMPARE(popup->title_Lbl->text(), QString("Veska Version: 1.0.1.0"));
    QCOMPARE(popup->note_Lbls.value(0)->text(), QString("Faster start"));
    w.updateController->SUP_close();
}

QTEST_MAIN(tst_updatewindow)
#include "tst_updatewindow.moc"
