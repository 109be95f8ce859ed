// The update flow's rules: the UPDATE button, the status texts, the popup lines.
#include "bootloader/firmwareflow.h"
#include "bootloader/firmwareupdatethread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska::firmwareflow;

class TestFirmwareFlow : public QObject {
    Q_OBJECT
private slots:
    void updateButton()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(updateButtonEnabled(file, false));
        QVERIFY(!updateButtonEnabled(file, true)); // a flash is running
        QVERIFY(!updateButtonEnabled(QString(), false));
        QVERIFY(!updateButtonEnabled(dir.filePath(QStringLiteral("missing.bin")), false));
        QVERIFY(!updateButtonEnabled(dir.path(), false)); // a folder is no image
    }

    void statusLines_data()
    {
        QTest::addColumn<bool>("errorFlag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("progress") << false << "Writing complete: 42%" << "Status: Writing complete: 42%" << false;
        QTest::newRow("connecting") << false << "Connecting..." << "Status: Connecting..." << false;
        QTest::newRow("done") << false << "Update Complete" << "Status: Update Complete" << false;
        QTest::newRow("no update mode") << true << "Connecting..."
                                        << "Error: Connecting.... Power cycle and try again." << true;
        QTest::newRow("erase") << true << "Erase Error: Timeout"
                               << "Error: Erase Error: Timeout. Power cycle and try again." << true;
        QTest::newRow("bad file") << true << "There was an issue with the update file."
                                  << "Error: There was an issue with the update file." << true;
    }
    void statusLines()
    {
        QFETCH(bool, errorFlag);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(bool, red);
        const StatusLine line = statusLine(errorFlag, message);
        QCOMPARE(line.text, text);
        QCOMPARE(line.red, red);
    }

    void completion()
    {
        QVERIFY(isComplete(false, QStringLiteral("Update Complete")));
        QVERIFY(!isComplete(true, QStringLiteral("Update Complete")));
        QVERIFY(!isComplete(false, QStringLiteral("Writing complete: 100%")));
        QCOMPARE(completedLine(veska::Model::A).text,
                 QStringLiteral("Power off the Torva. Reconnect the cable to the RSB and power back on."));
        QCOMPARE(completedLine(veska::Model::B).text, QStringLiteral("Status: Update Complete"));
    }

    void warning()
    {
        QCOMPARE(warningLines(veska::Model::A), (QStringList{QStringLiteral("Please disconnect the cord that"),
                                                   QStringLiteral("connects the Torva to the RSB."),
                                                   QStringLiteral("Then press continue.")}));
        QCOMPARE(warningLines(veska::Model::B), (QStringList{QStringLiteral("Are you sure you want to"),
                                                  QStringLiteral("proceed with the update?")}));
    }

    void percent_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("percent"); // -1: not a progress report
        QTest::newRow("0") << "Writing complete: 0%" << 0;
        QTest::newRow("57") << "Writing complete: 57%" << 57;
        QTest::newRow("100") << "Writing complete: 100%" << 100;
        QTest::newRow("erase") << "Erasing Flash" << -1;
        QTest::newRow("no number") << "Writing complete: %" << -1;
        QTest::newRow("over") << "Writing complete: 101%" << -1;
    }
    void percent()
    {
        QFETCH(QString, message);
        QFETCH(int, percent);
        QCOMPARE(progressPercent(message).value_or(-1), percent);
    }

    // Which failures may have left the unit erased and waiting in its bootloader.
    void leftInItsBootloader_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("left");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("update mode not entered") << veska::firmwareUpdateThread::kConnecting << false;
        QTest::newRow("bad file") << veska::firmwareUpdateThread::kFileIssue << false;
        QTest::newRow("file too large") << veska::firmwareUpdateThread::fileTooLargeText(480 * 1024) << false;
        QTest::newRow("network port") << veska::firmwareUpdateThread::kNetworkPort << false;
        QTest::newRow("read error") << QStringLiteral("Read Error") << true;
        QTest::newRow("erase error") << QStringLiteral("Erase Error: Timeout") << true;
        QTest::newRow("write error") << QStringLiteral("Write Error") << true;
    }
    void leftInItsBootloader()
    {
        QFETCH(QString, failure);
        QFETCH(bool, left);
        QCOMPARE(leftInBootloader(failure), left);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFlow)
#include "tst_firmwareflow.moc"
