// The batches of the installation guide, the calibration and the factory
// reset, as pure functions of the unit's mode.
#include "procedures/procedurelogic.h"

#include <QTest>

using namespace veska;

// Checks the batches of name and value pairs that the installation guide, the calibration guide
// and the factory reset write to a unit, and the decisions about when they are written. The
// functions are given the mode and angles as texts and return a batch, or nothing where no write
// is due. pairs() builds the expected batch and show() turns both sides into one line of text, so
// a comparison covers names, values, order and repeated pairs. No unit, window or event loop takes
// part.
Q_DECLARE_METATYPE(veska::WriteArray)

namespace {

WriteArray pairs(std::initializer_list<std::pair<const char *, int>> list)
{
    WriteArray a;
    for (const auto &[k, v] : list)
        a.append({QString::fromLatin1(k), v});
    return a;
}

// Gives "nothing" for a missing batch and an empty text for a batch without pairs, so the two
// cannot be mistaken for each other. A plain WriteArray converts to the optional by itself.
QString show(const std::optional<WriteArray> &a)
{
    if (!a)
        return QStringLiteral("nothing");
    QStringList out;
    for (const WritePair &p : *a)
        out << p.first + QLatin1Char('=') + p.second.toString();
    return out.join(QLatin1Char(' '));
}

// "update" stands twice, once after the new mode and once after "work_mode". Because the text
// keeps order and repeats, losing either one fails the comparison.
const WriteArray kToTSB = pairs({{"new_rsb_mode", 2}, {"set_rsb_mode", 1}, {"update", 1}, {"work_mode", 2}, {"update", 1}});
const WriteArray kToRSB = pairs({{"new_rsb_mode", 1}, {"set_rsb_mode", 1}, {"update", 1}, {"work_mode", 1}, {"update", 1}});

} // namespace

class TestProcedureLogic : public QObject {
    Q_OBJECT
private slots:
    void installationStartsInTSB() { QCOMPARE(show(installationStartWriteArray()), show(kToTSB)); }

    // Leaving the installation guide, by the mode at BEGIN.
    void installationRestore_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("angleShown");
        QTest::addColumn<QString>("angleField");
        QTest::addColumn<QString>("expected");
        const QString none = QStringLiteral("nothing");
        QTest::newRow("RSB") << "RSB" << "5" << "" << show(kToRSB);
        QTest::newRow("Manual, band angle shown")
            << "Manual" << "45" << "120"
            << show(pairs({{"new_rsb_mode", 5}, {"set_rsb_mode", 1}, {"update", 1}, {"manualAngle", 450}, {"setAngle", 1}}));
        // The angle shown comes first and the field is the fallback when it is unusable: above, 45
        // wins over 120, here N/A gives way to 12.5. The batch carries tenths of a degree, so 12.5
        // is written as 125.
        QTest::newRow("Manual, angle N/A: the field's")
            << "Manual" << "N/A" << "12.5"
            << show(pairs({{"new_rsb_mode", 5}, {"set_rsb_mode", 1}, {"update", 1}, {"manualAngle", 125}, {"setAngle", 1}}));
        QTest::newRow("Manual, 180 kept") << "Manual" << "180" << ""
            << show(pairs({{"new_rsb_mode", 5}, {"set_rsb_mode", 1}, {"update", 1}, {"manualAngle", 1800}, {"setAngle", 1}}));
        // 270 is rejected, not cut down to 180, which is still accepted above. With no usable
        // angle the mode is not written either.
        QTest::newRow("Manual, no valid angle anywhere") << "Manual" << "270" << "abc" << none;
        // The guide has already put the unit into TSB at its start, so there is nothing to bring
        // back.
        QTest::newRow("TSB") << "TSB" << "" << "" << none;
        QTest::newRow("mode still empty") << "" << "" << "" << none;
        QTest::newRow("N/A") << "N/A" << "" << "" << none;
        QTest::newRow("Calibration") << "Calibration" << "" << "" << none;
        QTest::newRow("Engine Off") << "Engine Off" << "" << "" << none;
        QTest::newRow("Insufficient Sats") << "Insufficient Sats" << "" << "" << none;
    }
    void installationRestore()
    {
        QFETCH(QString, mode);
        QFETCH(QString, angleShown);
        QFETCH(QString, angleField);
        QFETCH(QString, expected);
        QCOMPARE(show(installationRestoreWriteArray(installationRestoreFor(mode, angleShown, angleField))), expected);
    }

    void calibrationBatches()
    {
        QCOMPARE(show(calibrationModeWriteArray()), show(pairs({{"new_rsb_mode", 3}, {"set_rsb_mode", 1}, {"update", 1}})));
        QCOMPARE(show(saveBandPositionWriteArray()), show(pairs({{"set_cal", 1}})));
        QCOMPARE(show(factoryResetWriteArray()), show(pairs({{"resetAll", 1}, {"update", 1}})));
    }

    // The restore batch from lastMode: no "work_mode"; nothing without a code.
    void calibrationRestore_data()
    {
        QTest::addColumn<QString>("lastMode");
        QTest::addColumn<QString>("expected");
        // Only the mode code differs between these batches: 1 for RSB, 2 for TSB, 4 for Engine
        // Off, 5 for Manual. Manual gets no angle pairs here, in contrast to the installation
        // guide.
        auto three = [](int c) { return show(pairs({{"new_rsb_mode", c}, {"set_rsb_mode", 1}, {"update", 1}})); };
        QTest::newRow("RSB") << "RSB" << three(1);
        QTest::newRow("TSB") << "TSB" << three(2);
        QTest::newRow("Engine Off") << "Engine Off" << three(4);
        QTest::newRow("Manual") << "Manual" << three(5);
        QTest::newRow("N/A") << "N/A" << "nothing";
        QTest::newRow("empty") << "" << "nothing";
        // The mode text has to match whole; one that merely begins with RSB gives no code and so
        // no batch.
        QTest::newRow("RSB with offset text") << "RSB    Offset: 5" << "nothing";
    }
    void calibrationRestore()
    {
        QFETCH(QString, lastMode);
        QFETCH(QString, expected);
        QCOMPARE(show(calibrationRestoreWriteArray(lastMode)), expected);
    }

    // "Next" waits for a mode the guide can write back.
    void calibrationMayStart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("may");
        // These four are the modes for which calibrationRestore finds a code. A mode added to one
        // list needs its counterpart in the other, or the guide could start from a mode it cannot
        // write back.
        for (const char *m : {"RSB", "TSB", "Manual", "Engine Off"})
            QTest::newRow(m) << QString::fromLatin1(m) << true;
        for (const char *m : {"", "N/A", "Calibration", "Insufficient Sats", "Updating..."})
            QTest::newRow(*m ? m : "empty") << QString::fromLatin1(m) << false;
    }
    void calibrationMayStart()
    {
        QFETCH(QString, mode);
        QFETCH(bool, may);
        QCOMPARE(veska::calibrationMayStart(mode), may);
    }

    // Leaving the calibration guide: which paths write the restore.
    void calibrationClose_data()
    {
        QTest::addColumn<bool>("calbMode");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("unitMode");
        QTest::addColumn<bool>("restores");
        // In these rows the restore is written when calbMode is set or the unit still shows
        // Calibration. Either is enough: the third row has only the flag, the last only the unit's
        // mode, even after a save.
        QTest::newRow("Close on page 1") << false << false << "RSB" << false;
        QTest::newRow("Close on page 3 after RSB") << true << false << "Calibration" << true;
        QTest::newRow("Close before the unit showed calibration") << true << false << "RSB" << true;
        QTest::newRow("Next, Next, Save, Finish") << false << true << "RSB" << false;
        QTest::newRow("Finish, unit still in calibration") << false << true << "Calibration" << true;
    }
    void calibrationClose()
    {
        QFETCH(bool, calbMode);
        QFETCH(bool, saved);
        QFETCH(QString, unitMode);
        QFETCH(bool, restores);
        QCOMPARE(calibrationCloseRestores(calbMode, saved, unitMode), restores);
    }

    void resetAcknowledgedByItsFirstPair_data()
    {
        QTest::addColumn<int>("pairsWritten");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("refused at resetAll") << 0 << false;
        // The reset batch is "resetAll" followed by "update", so a count of 1 means that the reset
        // itself was taken and just the second write is missing.
        QTest::newRow("resetAll taken, update lost") << 1 << true;
        QTest::newRow("both") << 2 << true;
    }
    void resetAcknowledgedByItsFirstPair()
    {
        QFETCH(int, pairsWritten);
        QFETCH(bool, acknowledged);
        QCOMPARE(factoryResetAcknowledged(pairsWritten), acknowledged);
    }

    void settingsCopyLiesBesideTheFile()
    {
        const QDateTime when(QDate(2026, 12, 21), QTime(4, 5, 6));
        // The suffix goes between the name and its extension, and the time parts are padded to two
        // digits: 4, 5 and 6 become 040506.
        QCOMPARE(settingsCopyPath(QStringLiteral("/p/Settings/TX-7RXArvo_123.txt"), when),
                 QStringLiteral("/p/Settings/TX-7RXArvo_123_before-reset_20261221-040506.txt"));
    }
};

// No application object is created, which is enough as long as the tested functions need no event
// loop or widgets.
QTEST_APPLESS_MAIN(TestProcedureLogic)
#include "tst_procedurelogic.moc"
