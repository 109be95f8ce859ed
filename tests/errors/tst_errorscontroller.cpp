// The error popup, the log viewer, the header's icon and the contact popup,
// offscreen and driven by clicks.
#include "errors/errorscontroller.h"
#include "errors/report.h"

#include "core/errorlog.h"
#include "shell/shellstate.h"
#include "instrument/torva.h"
#include "shell/systemregistry.h"

#include "programdir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include "waits.h"

#include <QTest>
#include <QTimer>

#include <QSet>
#include <QThread>

#include <memory>

#include <zip.h>

using namespace veska;
using namespace Qt::StringLiterals;

namespace {

// One controller over an installed program directory, with its own flags
// and header icon.
struct Rig {
    test::ProgramDirectory dir;
    ErrorLog log{dir.path()};
    SystemRegistry registry;
    MainWindowState state;
    bool &blinkingFlag = state.blinkingFlag;
    bool &errorON = state.errorON;
    bool &errorPopupShowing = state.errorPopupShowing;
    QPushButton icon;
    QString conf = dir.path() + u"/veska.conf"_s;
    ErrorsController c{registry, state,
                       ErrorsContext{log, InstallationSettings{dir.path(), {}, {}, conf}, u"1.0.0.0"_s, QSize(1280, 800)},
                       nullptr};

    Rig() { c.setErrorIcon(&icon); }

    // What errorCatch does with a failure.
    void failureLogged(const QString &text)
    {
        log.error(text);
        blinkingFlag = true;
    }
    void writeLog(const QByteArray &bytes)
    {
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    qint64 logSize() const { return QFileInfo(log.path()).size(); }
    QString listRow(int row) const
    {
        ErrorLogModel *m = c.errorLogModel();
        return m ? m->data(m->index(row), Qt::DisplayRole).toString() : QString();
    }
    int listRows() const { return c.errorLogModel() ? c.errorLogModel()->rowCount() : -1; }
    QString status() const { return c.errorNotifications()->errorLogStatus_Lbl->text(); }
    void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // "Clear" and, over a log with lines, "Confirm".
    void clearAndConfirm()
    {
        click(c.errorNotifications()->clearErrorLog_Btn);
        if (listRows() > 0)
            click(c.errorNotifications()->clearErrorLog_Btn);
    }
};

QStringList zipNames(const QString &path)
{
    QStringList names;
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    return names;
}

QList<bool> ticks(Rig &rig, int n)
{
    QList<bool> on;
    for (int i = 0; i < n; ++i) {
        rig.c.blinkErrorIcon();
        on << rig.errorON;
    }
    return on;
}

} // namespace

class TestErrorsController : public QObject {
    Q_OBJECT
private slots:
    void init() { ErrorsController::setModalForTests(false); }

    void twoPopupsInARowShowTheFirst()
    {
        Rig rig;
        rig.c.errorPopup(u"There was an error writing to the TORVA"_s);
        QVERIFY(rig.errorPopupShowing);
        errorPopupWindow *first = rig.c.errorPopupWin();
        QVERIFY(first && first->isVisible());
        rig.c.errorPopup(u"There was an error starting manual GPS mode."_s);
        QCOMPARE(rig.c.errorPopupWin(), first);
        QCOMPARE(first->errorMessage_Lbl->text(), u"There was an error writing to the TORVA"_s);

        rig.click(first->errorPopupClose_Btn);
        QVERIFY(!rig.errorPopupShowing);
        QVERIFY(!rig.c.errorPopupWin());
        // After closing, the next request shows its own popup; no message, the default one.
        rig.c.errorPopup();
        QVERIFY(rig.c.errorPopupWin());
        QCOMPARE(rig.c.errorPopupWin()->errorMessage_Lbl->text(), u"It seems like something went wrong."_s);
        rig.c.errorPopup_close();
        rig.c.errorPopup_close(); // closing twice, as the window's close may, is harmless
        QVERIFY(!rig.errorPopupShowing);
    }

    void modalPopupReturnsWhenClosed()
    {
        ErrorsController::setModalForTests(true);
        Rig rig;
        bool closedByWatchdog = false;
        QTimer::singleShot(0, &rig.c, [&] {
            QVERIFY(rig.c.errorPopupWin());
            rig.click(rig.c.errorPopupWin()->errorPopupClose_Btn);
        });
        QTimer::singleShot(10000, &rig.c, [&] {
            if (rig.c.errorPopupWin()) {
                closedByWatchdog = true;
                rig.c.errorPopup_close();
            }
        });
        rig.c.errorPopup(u"No motor is connected.\nCheck RSB connection and try again."_s);
        QVERIFY2(!closedByWatchdog, "the modal error popup did not close on its Close button");
        QVERIFY(!rig.errorPopupShowing);
    }

    void outsideTextsArePlain()
    {
        Rig rig;
        rig.c.errorPopup(u"<b>bold</b> <img src=x>"_s);
        QCOMPARE(rig.c.errorPopupWin()->errorMessage_Lbl->textFormat(), Qt::PlainText);
        QCOMPARE(rig.c.errorPopupWin()->errorMessage_Lbl->text(), u"<b>bold</b> <img src=x>"_s);
        rig.c.errorPopup_close();

        {
            QSettings s(rig.conf, QSettings::IniFormat);
            s.setValue(u"Contact/ChinaPhone"_s, u"<i>+86</i>"_s);
        }
        rig.c.contactPopup();
        contactPopupWindow *p = rig.c.contactPopupWin();
        QVERIFY(p);
        QCOMPARE(p->phoneLbls[3]->text(), u"Phone: <i>+86</i>"_s);
        for (QLabel *l : p->regionLbls + p->phoneLbls)
            QCOMPARE(l->textFormat(), Qt::PlainText);
        // An address is a link only when it is one plain address.
        for (QLabel *l : p->emailLbls)
            QVERIFY(l->textFormat() == Qt::PlainText || l->text().contains(u"href=\"mailto:"_s));
        rig.c.contactPopup_close();
    }

    void mailtoLinks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("link"); // "" when shown as text
        QTest::newRow("plain") << u"sales@veska.example"_s
                               << u"<a href=\"mailto:sales@veska.example\" style=\"color: #0081E3;\">sales@veska.example</a>"_s;
        QTest::newRow("markup") << u"<b>x</b>@y.example"_s << QString();
        QTest::newRow("quote breaks out of the href") << u"a\"onclick=x@y.example"_s << QString();
        QTest::newRow("two addresses") << u"a@b.example c@d.example"_s << QString();
        QTest::newRow("no @") << u"sales"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("ampersand escaped") << u"a&b@y.example"_s
                                           << u"<a href=\"mailto:a&amp;b@y.example\" style=\"color: #0081E3;\">a&amp;b@y.example</a>"_s;
    }
    void mailtoLinks()
    {
        QFETCH(QString, address);
        QFETCH(QString, link);
        QCOMPARE(mailtoLink(address), link);
    }

    void contactEmailIsALink()
    {
        Rig rig;
        {
            QSettings s(rig.conf, QSettings::IniFormat);
            s.setValue(u"Contact/EuropeEmail"_s, u"europe@veska.example"_s);
        }
        rig.c.contactPopup();
        contactPopupWindow *p = rig.c.contactPopupWin();
        QVERIFY(p);
        QLabel *email = p->emailLbls[1];
        QCOMPARE(email->textFormat(), Qt::RichText);
        QVERIFY(email->openExternalLinks());
        QVERIFY(email->text().startsWith(u"Email: <a href=\"mailto:europe@veska.example\""_s));
        // The title and Close sit in the popup's middle.
        p->adjustSize();
        const int middle = p->width() / 2;
        const QRect title = p->contactTitle_Lbl->geometry(), close = p->contactClose_Btn->geometry();
        QVERIFY2(qAbs(title.center().x() - middle) <= 2, qPrintable(QString::number(title.center().x() - middle)));
        QVERIFY2(qAbs(close.center().x() - middle) <= 2, qPrintable(QString::number(close.center().x() - middle)));
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            p->grab().save(folder + u"/contact.png"_s);
        rig.c.contactPopup_close();
    }

    void viewerNewestFirstWithoutInvalidBytes()
    {
        Rig rig;
        rig.writeLog("12/21/2026 01:00:00 AM - ERROR: first\n"
                     "12/21/2026 02:00:00 AM - ERROR: bad \xff\xfe bytes\n"
                     "12/21/2026 03:00:00 AM - ERROR: <b>last</b>\n");
        rig.c.openErrorNotifications();
        QVERIFY(rig.c.errorNotifications() && rig.c.errorNotifications()->isVisible());
        QCOMPARE(rig.listRows(), 3);
        QCOMPARE(rig.listRow(0), u"12/21/2026 03:00:00 AM - ERROR: <b>last</b>"_s);
        QCOMPARE(rig.listRow(1), u"12/21/2026 02:00:00 AM - ERROR: bad  bytes"_s);
        QCOMPARE(rig.listRow(2), u"12/21/2026 01:00:00 AM - ERROR: first"_s);
        // A list view paints items as plain text; the list is the model's.
        QCOMPARE(rig.c.errorNotifications()->errorList->model(), rig.c.errorLogModel());
        rig.click(rig.c.errorNotifications()->errorNotificationsClose_Btn);
        QVERIFY(!rig.c.errorNotifications());
    }

    // A log grown far past its cap elsewhere: the viewer opens at once and
    // fills, off the GUI thread, with the newest part only.
    void viewerShowsTheNewestPartOfAHugeLog()
    {
        Rig rig;
        {
            QFile f(rig.log.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray chunk;
            for (int i = 0; i < 200000; ++i)
                chunk += "12/21/2026 01:00:00 AM - ERROR: entry " + QByteArray::number(i) + "\n";
            QVERIFY(f.write(chunk) == chunk.size()); // about 9 MB
        }
        rig.c.openErrorNotifications();
        QVERIFY(rig.c.errorNotifications());
        QVERIFY2(veska::test::waitFor([&] { return rig.listRows() > 0; }, 20000), "the viewer was never filled");
        QVERIFY(rig.listRows() <= int(kViewerMaxLines));
        QCOMPARE(rig.listRow(0), u"12/21/2026 01:00:00 AM - ERROR: entry 199999"_s);
        QVERIFY2(rig.listRow(rig.listRows() - 1).startsWith(u"12/21/2026 01:00:00 AM - ERROR: entry "_s),
                 qPrintable(rig.listRow(rig.listRows() - 1)));
        QVERIFY2(rig.status().contains(u"newest"_s), qPrintable(rig.status()));
        rig.c.errorNotifications_close();
    }

    // The controller goes (the window closes) while a large log is still
    // being read: the reader is waited for and freed with it, not left
    // running past the objects it reports to.
    void closingWhileALargeLogIsReadEndsTheReader()
    {
        auto rig = std::make_unique<Rig>();
        {
            QFile f(rig->log.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray line = "12/21/2026 01:00:00 AM - ERROR: a line of the log\n";
            for (int i = 0; i < 150000; ++i)
                f.write(line);
        }
        rig->c.openErrorNotifications();
        rig->c.errorNotifications_close();
        rig->c.openErrorNotifications(); // a second reader beside the first
        const QList<QThread *> readers = rig->c.findChildren<QThread *>(Qt::FindDirectChildrenOnly);
        QVERIFY(!readers.isEmpty());
        QList<QPointer<QThread>> kept(readers.begin(), readers.end());
        rig.reset();
        for (const QPointer<QThread> &reader : kept)
            QVERIFY(reader.isNull());
    }

    void viewerOnAMissingFile()
    {
        Rig rig;
        QVERIFY(!QFileInfo::exists(rig.log.path()));
        rig.c.openErrorNotifications();
        QVERIFY(rig.c.errorNotifications());
        QCOMPARE(rig.listRows(), 0);
        QCOMPARE(rig.status(), ErrorsController::emptyLogText());
        rig.click(rig.c.errorNotifications()->clearErrorLog_Btn); // nothing to confirm
        QVERIFY2(!QFileInfo::exists(rig.log.path()), "Clear made a log file");
        QVERIFY(!QFileInfo::exists(rig.log.olderPath()));
        QCOMPARE(rig.status(), ErrorsController::emptyLogText());
        rig.c.errorNotifications_close();
    }

    void openingTheViewerStopsTheBlinking()
    {
        Rig rig; // and the list is empty
        rig.blinkingFlag = true;
        QCOMPARE(rig.icon.toolTip(), u"Error log"_s);
        QCOMPARE(ticks(rig, 3), QList<bool>({true, false, true}));
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Blinking));
        QCOMPARE(rig.icon.toolTip(), u"New errors were logged: click to read the error log."_s);
        rig.c.openErrorNotifications();
        QCOMPARE(rig.icon.toolTip(), u"Error log"_s);
        QVERIFY(!rig.blinkingFlag);
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Steady));
        const QImage steady = rig.icon.icon().pixmap(24, 24).toImage();
        QCOMPARE(ticks(rig, 2), QList<bool>({true, true})); // no tick changes it while open
        QCOMPARE(rig.icon.icon().pixmap(24, 24).toImage(), steady);
        rig.click(rig.c.errorNotifications()->errorNotificationsClose_Btn);
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Quiet));
        QVERIFY(!rig.errorON);
        QCOMPARE(ticks(rig, 2), QList<bool>({false, false}));
    }

    // A station blinks for days: each tick shows one of the same two icons.
    // A new icon per tick would leave its drawn pixmap in the pixmap cache
    // every second, some 10 MB an unattended hour or two later.
    void blinkingReusesItsTwoIcons()
    {
        Rig rig;
        rig.blinkingFlag = true;
        QSet<qint64> keys;
        for (int i = 0; i < 6; ++i) {
            rig.c.blinkErrorIcon();
            keys << rig.icon.icon().cacheKey();
        }
        QCOMPARE(keys.size(), 2);
    }

    void clearThenANewFailureBlinksAgain()
    {
        Rig rig;
        rig.failureLogged(u"ValueError, line 1, in a.cpp, one"_s);
        rig.failureLogged(u"ValueError, line 2, in a.cpp, two"_s);
        {
            QFile older(rig.log.olderPath());
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older\n");
        }
        rig.c.openErrorNotifications();
        QCOMPARE(rig.listRows(), 2);
        QCOMPARE(rig.status(), QString());
        // The first press only asks.
        rig.click(rig.c.errorNotifications()->clearErrorLog_Btn);
        QCOMPARE(rig.listRows(), 2);
        QCOMPARE(rig.logSize() > 0, true);
        QCOMPARE(rig.c.errorNotifications()->clearErrorLog_Btn->text(), u"Confirm"_s);
        QCOMPARE(rig.status(), u"Press \"Confirm\" to delete the 2 lines of the error log."_s);
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            rig.c.errorNotifications()->grab().save(folder + u"/errorlog-confirm-clear.png"_s);
        rig.click(rig.c.errorNotifications()->clearErrorLog_Btn);
        QCOMPARE(rig.c.errorNotifications()->clearErrorLog_Btn->text(), u"Clear"_s);
        QCOMPARE(rig.status(), ErrorsController::emptyLogText());
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            rig.c.errorNotifications()->grab().save(folder + u"/errorlog-empty.png"_s);
        QCOMPARE(rig.listRows(), 0);
        QCOMPARE(rig.logSize(), 0);
        QVERIFY(QFileInfo::exists(rig.log.path()));
        QCOMPARE(QFileInfo(rig.log.olderPath()).size(), 0);
        QVERIFY(rig.c.errorNotifications()->isVisible()); // the viewer stays open
        rig.click(rig.c.errorNotifications()->errorNotificationsClose_Btn);
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Quiet));

        rig.failureLogged(u"ValueError, line 3, in a.cpp, three"_s);
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Blinking));
        QCOMPARE(ticks(rig, 2), QList<bool>({true, false}));
        QCOMPARE(test::errorLogLines(rig.dir.path()), 1);
    }

    void clearThenTheSameFailureIsWrittenAgain()
    {
        Rig rig;
        const QString text = u"RegisterError, line 9, in commthread.cpp, no answer"_s;
        rig.failureLogged(text);
        rig.c.openErrorNotifications();
        rig.clearAndConfirm();
        rig.click(rig.c.errorNotifications()->errorNotificationsClose_Btn);
        // The same failure at once: folding must not count it into a file
        // that no longer holds the entry it would repeat.
        rig.failureLogged(text);
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Blinking));
        rig.c.openErrorNotifications();
        QCOMPARE(rig.listRows(), 1);
        QVERIFY(rig.listRow(0).endsWith(text));
        rig.c.errorNotifications_close();
    }

    void clearSaysWhatCannotBeEmptied()
    {
        Rig rig;
        rig.failureLogged(u"one"_s);
        QDir(rig.dir.path()).mkdir(u"errorLog.old.log"_s); // not a file that can be emptied
        rig.c.openErrorNotifications();
        rig.clearAndConfirm();
        QCOMPARE(rig.listRows(), 0); // the current file was emptied
        QVERIFY2(rig.status().contains(QDir::toNativeSeparators(rig.log.olderPath())), qPrintable(rig.status()));
        rig.c.errorNotifications_close();
    }

    void clearKeepsTheListWhenTheLogCannotBeEmptied()
    {
        Rig rig;
        QDir(rig.dir.path()).mkdir(u"errorLog.log"_s);
        rig.c.openErrorNotifications();
        // A log that cannot be read: logged would fail too; the viewer says so.
        QVERIFY(!rig.status().isEmpty());
        rig.c.errorLogModel()->setLines({u"kept"_s});
        rig.clearAndConfirm();
        QCOMPARE(rig.listRows(), 1);
        QVERIFY(rig.status().contains(QDir::toNativeSeparators(rig.log.path())));
        rig.c.errorNotifications_close();
    }

    void openInFolderOpensTheProgramDirectory()
    {
        Rig rig;
        QStringList opened;
        rig.c.setFolderOpenerForTests([&](const QString &path) {
            opened << path;
            return true;
        });
        rig.c.openErrorNotifications();
        rig.click(rig.c.errorNotifications()->openErrorLogFolder_Btn);
        QCOMPARE(opened, QStringList{QDir(rig.dir.path()).absolutePath()});
        QCOMPARE(rig.status(), ErrorsController::emptyLogText()); // nothing to say about the folder
        QCOMPARE(test::errorLogLines(rig.dir.path()), 0);
        rig.c.errorNotifications_close();
    }

    void viewersOwnFailureIsLoggedWithoutBlinking()
    {
        Rig rig;
        rig.c.setFolderOpenerForTests([](const QString &) { return false; });
        rig.c.openErrorNotifications();
        rig.click(rig.c.errorNotifications()->openErrorLogFolder_Btn);
        QCOMPARE(test::errorLogLines(rig.dir.path()), 1);
        const QStringList lines = readErrorLogLines(rig.log.path());
        QVERIFY2(lines.first().contains(u" - ERROR: DesktopError, line "_s), qPrintable(lines.first()));
        QVERIFY(!rig.blinkingFlag);
        QVERIFY(!rig.status().isEmpty());
        rig.c.errorNotifications_close();
        QCOMPARE(int(rig.c.iconState()), int(ErrorIconState::Quiet));
    }

    void saveReportWritesWhereTheUserChose()
    {
        Rig rig;
        rig.failureLogged(u"one"_s);
        const QString chosen = rig.dir.path() + u"/chosen/report"_s;
        QDir().mkpath(rig.dir.path() + u"/chosen"_s);
        rig.c.setReportPathPickerForTests([&] { return chosen; });
        rig.c.openErrorNotifications();
        // The registered system's settings file goes in.
        const QString name = rig.dir.registerSystem(u"TX-7RX Arvo"_s, u"1234"_s, u"/dev/ttyUSB0"_s);
        rig.registry.add(std::make_unique<TORVA>(name, u"1234"_s, rig.dir.path()), nullptr);
        rig.click(rig.c.errorNotifications()->saveReport_Btn);
        QVERIFY2(QFileInfo::exists(chosen + u".zip"_s), qPrintable(rig.status()));
        QVERIFY(rig.status().contains(QDir::toNativeSeparators(chosen + u".zip"_s)));
        QVERIFY2(zipNames(chosen + u".zip"_s).contains(u"Settings/TX-7RXArvo_1234.txt"_s),
                 qPrintable(zipNames(chosen + u".zip"_s).join(u", "_s)));

        // A cancelled choice writes nothing and says nothing.
        QFile::remove(chosen + u".zip"_s);
        rig.c.errorNotifications()->setStatus(QString(), false);
        rig.c.setReportPathPickerForTests([] { return QString(); });
        rig.click(rig.c.errorNotifications()->saveReport_Btn);
        QVERIFY(!QFileInfo::exists(chosen + u".zip"_s));
        QCOMPARE(rig.status(), QString());

        // A place that cannot be written: said in the viewer, logged, not blinking.
        rig.blinkingFlag = false;
        rig.c.setReportPathPickerForTests([&] { return rig.dir.path() + u"/missing/report.zip"_s; });
        rig.click(rig.c.errorNotifications()->saveReport_Btn);
        QVERIFY(!rig.status().isEmpty());
        QCOMPARE(test::errorLogLines(rig.dir.path()), 2);
        QVERIFY(!rig.blinkingFlag);
        rig.c.errorNotifications_close();
    }

    void contactRegionsInTheirGridPlaces()
    {
        Rig rig;
        {
            QSettings s(rig.conf, QSettings::IniFormat);
            s.setValue(u"Contact/EuropePhone"_s, u"+49 30 1234567"_s);
            s.setValue(u"Contact/EuropeEmail"_s, u"europe@veska.example"_s);
        }
        rig.c.contactPopup();
        contactPopupWindow *p = rig.c.contactPopupWin();
        QVERIFY(p && p->isVisible());
        auto place = [&](QWidget *w) {
            int row = -1, column = -1, rs = 0, cs = 0;
            p->grid->getItemPosition(p->grid->indexOf(w), &row, &column, &rs, &cs);
            return QPoint(column, row);
        };
        QCOMPARE(place(p->contactTitle_Lbl), QPoint(0, 1)); // across the three columns
        const QStringList regions{u"Japan"_s, u"Europe"_s, u"United States"_s, u"China"_s, u"India"_s};
        const QList<QPoint> at{{0, 3}, {2, 3}, {0, 8}, {2, 8}, {0, 13}}; // (column, first row)
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(p->regionLbls[i]->text(), regions[i]);
            QCOMPARE(place(p->regionLbls[i]), at[i]);
            QCOMPARE(place(p->phoneLbls[i]), at[i] + QPoint(0, 2));
            QCOMPARE(place(p->emailLbls[i]), at[i] + QPoint(0, 3));
        }
        QCOMPARE(p->phoneLbls[1]->text(), u"Phone: +49 30 1234567"_s);
        QVERIFY(p->emailLbls[1]->text().startsWith(u"Email: <a href=\"mailto:europe@veska.example\""_s));
        QCOMPARE(place(p->contactClose_Btn), QPoint(0, 18));
        // Below it, what the program is.
        QCOMPARE(place(p->about_Lbl), QPoint(0, 19));
        QVERIFY2(p->about_Lbl->text().contains(u"Veska 1.0.0.0"_s), qPrintable(p->about_Lbl->text()));
        QVERIFY(p->about_Lbl->text().contains(u"MIT Licence"_s));
        rig.click(p->contactClose_Btn);
        QVERIFY(!rig.c.contactPopupWin());
    }
};

QTEST_MAIN(TestErrorsController)
#include "tst_errorscontroller.moc"
