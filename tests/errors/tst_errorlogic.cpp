// The pure rules: reading the log, emptying it, the icon's states, the
// contact table.
#include "errors/contacts.h"
#include "errors/errorlogview.h"

#include "core/errorlog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace Qt::StringLiterals;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

} // namespace

class TestErrorLogic : public QObject {
    Q_OBJECT
private slots:
    void readLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("lines"); // newest first
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("one line") << QByteArray("a\n") << QStringList{u"a"_s};
        QTest::newRow("newest first") << QByteArray("first\nsecond\nthird\n")
                                      << QStringList{u"third"_s, u"second"_s, u"first"_s};
        QTest::newRow("no final line break") << QByteArray("first\nlast") << QStringList{u"last"_s, u"first"_s};
        QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << QStringList{u"b"_s, u"a"_s};
        QTest::newRow("blank line kept") << QByteArray("a\n\nb\n") << QStringList{u"b"_s, u""_s, u"a"_s};
        QTest::newRow("valid multi-byte kept") << QByteArray("Zürich \xe2\x82\xac\n")
                                               << QStringList{QStringLiteral("Zürich €")};
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80" "cd\n") << QStringList{u"abcd"_s};
        QTest::newRow("0xFF") << QByteArray("\xff" "x\xfe\n") << QStringList{u"x"_s};
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b\n") << QStringList{u"ab"_s};
        QTest::newRow("sequence cut by line break")
            << QByteArray("x\xe2\x82\ny\n") << QStringList{u"y"_s, u"x"_s};
        QTest::newRow("surrogate encoded") << QByteArray("a\xed\xa0\x80z\n") << QStringList{u"az"_s};
    }
    void readLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("errorLog.log"));
        writeBytes(path, file);
        QCOMPARE(readErrorLogLines(path), lines);
    }

    void readsOnlyTheNewestPart_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("cut");
        const QByteArray abc = "aaaa\nbbbb\ncccc\n";
        QTest::newRow("within both") << abc << 100 << 10 << QStringList{u"cccc"_s, u"bbbb"_s, u"aaaa"_s} << false;
        QTest::newRow("bytes cut inside a line") << abc << 12 << 10 << QStringList{u"cccc"_s, u"bbbb"_s} << true;
        QTest::newRow("bytes cut at a line start") << abc << 10 << 10 << QStringList{u"cccc"_s} << true;
        QTest::newRow("lines cut") << abc << 100 << 2 << QStringList{u"cccc"_s, u"bbbb"_s} << true;
        QTest::newRow("one line longer than the bytes") << QByteArray(50, 'x') + "\n" << 10 << 10 << QStringList{}
                                                        << true;
    }
    void readsOnlyTheNewestPart()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, maxBytes);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("errorLog.log"));
        writeBytes(path, file);
        bool wasCut = !cut;
        QCOMPARE(readErrorLogLines(path, &wasCut, maxBytes, maxLines), lines);
        QCOMPARE(wasCut, cut);
    }

    void endlessFilesAreNotRead()
    {
        // A device in the log's place is refused, not read for ever.
        QVERIFY_THROWS_EXCEPTION(ErrorLogError, readErrorLogLines(QStringLiteral("/dev/zero")));
    }

    void missingFileGivesNoLines()
    {
        QTemporaryDir dir;
        QCOMPARE(readErrorLogLines(dir.filePath(QStringLiteral("errorLog.log"))), QStringList());
    }

    void unreadableFileThrows()
    {
        QTemporaryDir dir; // a folder in the file's place cannot be read as one
        QDir(dir.path()).mkdir(QStringLiteral("errorLog.log"));
        QVERIFY_THROWS_EXCEPTION(ErrorLogError, readErrorLogLines(dir.filePath(QStringLiteral("errorLog.log"))));
    }

    void truncateEmptiesAndKeepsTheWriterAppending()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QVERIFY(log.error(QStringLiteral("one")));
        QVERIFY(log.error(QStringLiteral("two")));
        writeBytes(log.olderPath(), "older\n");
        QCOMPARE(truncateLogFiles({log.path(), log.olderPath()}), QStringList());
        QCOMPARE(QFileInfo(log.path()).size(), 0);
        QCOMPARE(QFileInfo(log.olderPath()).size(), 0);
        QVERIFY(QFileInfo::exists(log.path()));
        // The next entry starts the file anew.
        QVERIFY(log.error(QStringLiteral("three")));
        const QStringList lines = readErrorLogLines(log.path());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(QLatin1String(" - ERROR: three")));
    }

    void truncateLeavesMissingFilesAlone()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QCOMPARE(truncateLogFiles({log.path(), log.olderPath()}), QStringList());
        QVERIFY(!QFileInfo::exists(log.path()));
        QVERIFY(!QFileInfo::exists(log.olderPath()));
    }

    void truncateNamesWhatItCannotEmpty()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QVERIFY(log.error(QStringLiteral("one")));
        QDir(dir.path()).mkdir(QStringLiteral("errorLog.old.log"));
        QCOMPARE(truncateLogFiles({log.path(), log.olderPath()}), QStringList{log.olderPath()});
        QCOMPARE(QFileInfo(log.path()).size(), 0);
    }

    void olderFileBesideTheLog()
    {
        QCOMPARE(ErrorLog::olderFileName(), QStringLiteral("/errorLog.old.log"));
        QCOMPARE(ErrorLog(QStringLiteral("/opt/veska")).olderPath(), QStringLiteral("/opt/veska/errorLog.old.log"));
        QCOMPARE(ErrorLog().olderPath(), QString());
    }

    void iconStates_data()
    {
        QTest::addColumn<bool>("blinking");
        QTest::addColumn<bool>("viewerOpen");
        QTest::addColumn<int>("state");
        QTest::newRow("quiet") << false << false << int(ErrorIconState::Quiet);
        QTest::newRow("blinking") << true << false << int(ErrorIconState::Blinking);
        QTest::newRow("steady") << false << true << int(ErrorIconState::Steady);
        // A failure logged while the viewer is open blinks again.
        QTest::newRow("failure while open") << true << true << int(ErrorIconState::Blinking);
    }
    void iconStates()
    {
        QFETCH(bool, blinking);
        QFETCH(bool, viewerOpen);
        QFETCH(int, state);
        QCOMPARE(int(errorIconState(blinking, viewerOpen)), state);
    }

    void blinkAlternates()
    {
        bool on = false;
        QStringList images;
        for (int i = 0; i < 4; ++i) {
            const BlinkStep s = blinkStep(on);
            on = s.errorON;
            images << s.image;
        }
        QCOMPARE(images, QStringList({u"Error_Symbol.png"_s, u"blank.png"_s, u"Error_Symbol.png"_s, u"blank.png"_s}));
    }

    void contactRegionsInOrderAndPlace()
    {
        const QList<ContactEntry> e = readContactEntries(QString());
        QCOMPARE(e.size(), 5);
        const QStringList regions{u"Japan"_s, u"Europe"_s, u"United States"_s, u"China"_s, u"India"_s};
        const QList<int> rows{0, 0, 1, 1, 2};
        const QList<bool> right{false, true, false, true, false};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(e[i].region, regions[i]);
            QCOMPARE(e[i].blockRow, rows[i]);
            QCOMPARE(e[i].right, right[i]);
            QVERIFY(e[i].phoneLine().startsWith(QLatin1String("Phone: ")));
            QVERIFY(e[i].emailLine().startsWith(QLatin1String("Email: ")));
#ifdef VESKA_DEVELOPMENT_BUILD
            QVERIFY(!e[i].phone.isEmpty() && !e[i].email.isEmpty());
#else
            QVERIFY(e[i].phone.isEmpty() && e[i].email.isEmpty());
#endif
        }
    }

    void contactTextsAreInstallationSettings()
    {
        QTemporaryDir dir;
        const QString conf = dir.filePath(QStringLiteral("veska.conf"));
        {
            QSettings s(conf, QSettings::IniFormat);
            s.setValue(QStringLiteral("Contact/JapanPhone"), QStringLiteral("+81 3 1234 5678"));
            s.setValue(QStringLiteral("Contact/UnitedStatesEmail"), QStringLiteral("us@veska.example"));
        }
        QCOMPARE(contactPhoneKey(QStringLiteral("United States")), QStringLiteral("UnitedStatesPhone"));
        const QList<ContactEntry> e = readContactEntries(conf);
        QCOMPARE(e[0].phoneLine(), QStringLiteral("Phone: +81 3 1234 5678"));
        QCOMPARE(e[2].emailLine(), QStringLiteral("Email: us@veska.example"));
    }

    void modelRowsAndLongestLines()
    {
        ErrorLogModel model;
        model.setLines({u"bb"_s, u"a"_s, u"dddd"_s, u"ccc"_s});
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("dddd"));
        QCOMPARE(model.longestLines(2), QStringList({u"dddd"_s, u"ccc"_s}));
        QCOMPARE(model.longestLines(9).size(), 4);
        model.setRowSize(QSize(300, 20));
        QCOMPARE(model.data(model.index(0), Qt::SizeHintRole).toSize(), QSize(300, 20));
    }
};

QTEST_GUILESS_MAIN(TestErrorLogic)
#include "tst_errorlogic.moc"
