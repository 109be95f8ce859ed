// The setting popups offscreen: the stored variables' names and keys, the
// status flags' room for their title.
#include "settings/settingspopups.h"

#include "core/logschedule.h"
#include "widgets/customwidgets.h"

#include <QSet>
#include <QTest>

using namespace veska;

// Builds each popup on its own, shows it and compares its widgets with what the settings code
// gives for the same keys. The stored variables test walks the option list and the popup's box
// array by one shared index, then finds single boxes by object name. When the environment variable
// VESKA_SHOTS names a folder, each test also saves a picture of its popup there.
class TestSettingsPopups : public QObject {
    Q_OBJECT
private slots:
    // The boxes carry the dashboard's names, the file keeps the keys; an
    // option the model does not measure says so.
    void storedVariablesShowNamesAndKeepKeys()
    {
        const QStringList &options = storedVariableOptions();
        // The second list holds the keys that start checked, the third the keys the model does not
        // measure, as the checks on pyr1_temp and pyr2_RH below show.
        storedVariablesPopupWindow p(options, {QStringLiteral("pyr1_temp")}, {QStringLiteral("pyr2_RH")});
        QCOMPARE(p.arrayOfSVCBs.size(), options.size());
        QSet<QString> names;
        for (qsizetype i = 0; i < options.size(); ++i) {
            SVcheckbox *box = p.arrayOfSVCBs[i];
            QCOMPARE(box->objectName(), options[i] + QStringLiteral("_SVCB"));
            QCOMPARE(box->text(), storedVariableName(options[i]));
            names.insert(box->text());
        }
        // Widget widths are settled only once the popup is shown and sized, so this must come
        // before the width checks.
        p.show();
        p.adjustSize();
        for (SVcheckbox *box : p.arrayOfSVCBs) // no name is cut
            QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(box->text()) + 28, qPrintable(QStringLiteral("%1: %2 %3 %4").arg(box->text()).arg(box->width()).arg(box->minimumWidth()).arg(box->fontMetrics().horizontalAdvance(box->text()))));
        QCOMPARE(names.size(), options.size()); // no two alike
        // A key with an underscore or a lower case first letter counts as raw; other keys may be
        // shown as they are. front() needs a key that is not empty.
        for (const QString &key : options)
            if (key.contains(QLatin1Char('_')) || key.front().isLower())
                QVERIFY2(storedVariableName(key) != key, qPrintable(key)); // no raw key is shown
        SVcheckbox *temp = p.findChild<SVcheckbox *>(QStringLiteral("pyr1_temp_SVCB"));
        QCOMPARE(temp->text(), QStringLiteral("Pyranometer 1 Temperature"));
        QVERIFY(temp->isChecked());
        SVcheckbox *rh = p.findChild<SVcheckbox *>(QStringLiteral("pyr2_RH_SVCB"));
        QVERIFY(!rh->isEnabled());
        QCOMPARE(rh->toolTip(), QStringLiteral("This model does not measure Pyranometer 2 RH."));
        QCOMPARE(storedVariableName(QStringLiteral("unknown_key")), QStringLiteral("unknown_key"));
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty()) {
            p.adjustSize();
            p.grab().save(folder + QStringLiteral("/stored-variables.png"));
        }
    }

    void statusFlagsTitleFits()
    {
        statusFlagsPopupWindow p(QStringLiteral("No GPS, No Calibration"));
        p.show();
        p.adjustSize();
        QVERIFY2(p.title_Lbl->width() >= p.title_Lbl->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(p.title_Lbl->width()).arg(p.title_Lbl->sizeHint().width())));
        QVERIFY(p.title_Lbl->geometry().left() >= 20);
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            p.grab().save(folder + QStringLiteral("/status-flags.png"));
    }
};

QTEST_MAIN(TestSettingsPopups)
#include "tst_settingspopups.moc"
