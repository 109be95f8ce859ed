#include "portwatch.h"

#include <QTest>

using namespace veska;
using namespace veska::cli;

Q_DECLARE_METATYPE(std::optional<veska::CommFailure>)

class TestPortWatch : public QObject {
    Q_OBJECT
private slots:
    void personText_data()
    {
        QTest::addColumn<QString>("failureText");
        QTest::addColumn<std::optional<CommFailure>>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused") << "CommError, line 96, in modbussession.cpp, could not open port /dev/ttyS0: Permission denied"
                                 << std::optional(CommFailure::PortUnavailable)
                                 << "could not open port /dev/ttyS0: Permission denied; add the user to the dialout "
                                    "group (sudo adduser $USER dialout, then log in again)";
        QTest::newRow("vanished") << "CommError, line 96, in modbussession.cpp, could not open port /dev/ttyUSB0: No such file or directory"
                                  << std::optional(CommFailure::PortUnavailable)
                                  << "could not open port /dev/ttyUSB0: No such file or directory; is the unit plugged "
                                     "in? veska-cli ports lists the ports present";
        QTest::newRow("silent: no hint") << "CommError, line 66, in modbussession.cpp, No communication with the instrument: x, y"
                                         << std::optional(CommFailure::NoAnswer)
                                         << "No communication with the instrument: x, y";
        QTest::newRow("no location kept as is") << "plain words, with a comma" << std::optional<CommFailure>()
                                                << "plain words, with a comma";
    }
    void personText()
    {
        QFETCH(QString, failureText);
        QFETCH(std::optional<CommFailure>, failure);
        QFETCH(QString, expected);
        QCOMPARE(cli::personText(failureText, failure), expected);
    }

    // One line when the port goes, one when it answers again; silence and
    // bad frames are not the port's going.
    void portWatchSaysEachChangeOnce()
    {
        const QString gone = QStringLiteral("CommError, line 96, in modbussession.cpp, could not open port /tmp/p: No such file or directory");
        PortWatch w;
        QStringList lines;
        const QList<std::optional<CommFailure>> polls{std::nullopt,
                                                      CommFailure::NoAnswer,
                                                      CommFailure::PortUnavailable,
                                                      CommFailure::PortUnavailable,
                                                      CommFailure::NoAnswer,
                                                      std::nullopt,
                                                      std::nullopt,
                                                      CommFailure::PortUnavailable};
        for (const auto &f : polls)
            lines << w.update(QStringLiteral("/tmp/p"), f, f ? gone : QString());
        QCOMPARE(lines.size(), polls.size());
        const QStringList said = [&] { QStringList s = lines; s.removeAll(QString()); return s; }();
        QCOMPARE(said.size(), 3);
        QVERIFY2(lines[2].startsWith(QStringLiteral("port /tmp/p unavailable: could not open port /tmp/p")), qPrintable(lines[2]));
        QCOMPARE(lines[5], QStringLiteral("port /tmp/p is back; logging resumes"));
        QVERIFY(lines[7].startsWith(QStringLiteral("port /tmp/p unavailable")));
    }
};

QTEST_GUILESS_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
