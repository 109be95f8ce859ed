#include "core/errorlog.h"
#include "core/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace veska;

class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    void lineFormat()
    {
        const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(ErrorLog::formatLine(afternoon, QStringLiteral("boom")),
                 QStringLiteral("03/05/2024 14:07:09 PM - ERROR: boom"));
        const QDateTime morning(QDate(2024, 12, 25), QTime(9, 0, 1));
        QCOMPARE(ErrorLog::formatLine(morning, QStringLiteral("x")),
                 QStringLiteral("12/25/2024 09:00:01 AM - ERROR: x"));
    }

    void ownErrorTextNamesThrowSite()
    {
        const int line = __LINE__ + 2;
        try {
            throw SettingsError(QStringLiteral("cannot read settings.txt"));
        } catch (const std::exception &e) {
            QCOMPARE(errorText(e), QStringLiteral("SettingsError, line %1, in tst_errorlog.cpp, cannot read settings.txt")
                                       .arg(line));
        }
    }

    void foreignErrorTextNamesCatchSite()
    {
        try {
            throw std::out_of_range("index 3");
        } catch (const std::exception &e) {
            const int line = __LINE__ + 1;
            const QString text = errorText(e);
            QCOMPARE(text, QStringLiteral("std::out_of_range, line %1, in tst_errorlog.cpp, index 3").arg(line));
        }
    }

    void appendsAndKeepsWritingAfterTruncation()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        QVERIFY(log.error(QStringLiteral("first")));
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.resize(0); // the viewer clears the log
        f.close();
        QVERIFY(log.error(QStringLiteral("second\nforged - ERROR: line")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 2); // one entry and the empty rest after the last line end
        QVERIFY(lines[0].endsWith("- ERROR: second forged - ERROR: line"));
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (AM|PM) - ERROR: )"))
                    .match(QString::fromUtf8(lines[0]))
                    .hasMatch());
    }

    void concurrentWritersNeverInterleave()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.error(QStringLiteral("thread %1 entry %2 ").arg(t).arg(i) + QString(80, QLatin1Char('x')));
            });
        for (auto &th : threads)
            th.join();
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 8 * 200 + 1);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QByteArray(80, 'x')), lines[i].constData());
    }

    void unconfiguredLogRefuses()
    {
        QVERIFY(!ErrorLog().error(QStringLiteral("nowhere")));
    }
};

QTEST_APPLESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
