// Manifest checks against the local cloud server over loopback.
#include "cloudserver.h"
#include "update/updatecheck.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace veska;
using veska::test::CloudServer;

namespace {

// Longer than any check may take here; a check that passes it failed its bound.
constexpr int kWaitMs = 15000;

CloudSettings settingsFor(const CloudServer &server)
{
    CloudSettings s;
    s.appKey = server.appKey;
    s.appSecret = server.appSecret;
    s.refreshToken = server.refreshToken;
    s.apiUrl = server.url();
    s.contentUrl = server.url();
    return s;
}

// Runs one check to its end; fails (naming what did not happen) on a deadline.
bool runCheck(UpdateCheck &check, const QString &current)
{
    QSignalSpy done(&check, &UpdateCheck::finished);
    if (!check.start(current))
        return false;
    return done.wait(kWaitMs);
}

} // namespace

class tst_updatecheck : public QObject {
    Q_OBJECT
private slots:
    void init();
    void newerSoftwareVersion();
    void sameVersionIsNotNewer();
    void firmwareComparedAsDecimalNumber();
    void manifestWithLfLineEnds();
    void tokenReusedUntilNearItsEnd();
    void expiredTokenRefreshedOnce();
    void missingManifestIsNotPublished();
    void refusedCredentials();
    void serverError();
    void badManifest();
    void oversizedManifest();
    void noNetworkIsOffline();
    void publicHttpRefused();
    void stallEndsWithinBoundWhileTimersRun();
    void oneCheckAtATime();

private:
    std::unique_ptr<CloudServer> server_;
    AccessToken token_;
};

void tst_updatecheck::init()
{
    server_ = std::make_unique<CloudServer>();
    QVERIFY2(server_->isListening(), "the local cloud server did not start");
    server_->putFile("/VersionNotes.txt", "1.0.1.0\r\nFaster start\r\nNew graph colours");
    server_->putFile("/FirmwareNotes.txt", "1.0.5\r\nBand timing fix");
    token_ = {};
    UpdateCheck::setBoundForTest(UpdateCheck::kCheckBoundMs);
}

void tst_updatecheck::newerSoftwareVersion()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "1.0.0.0"), "the check did not finish");
    QVERIFY2(check.result.ok(), qPrintable(check.result.text));
    QCOMPARE(check.outcome, (CheckOutcome{true, "1.0.1.0", {"Faster start", "New graph colours"}}));
    QCOMPARE(server_->tokenRequests, 1);
    QCOMPARE(server_->apiArgs.value(0), QByteArray(R"({"path":"/VersionNotes.txt"})"));
}

void tst_updatecheck::sameVersionIsNotNewer()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "1.0.1.0"), "the check did not finish");
    QVERIFY(check.result.ok());
    QCOMPARE(check.outcome, CheckOutcome{});
}

void tst_updatecheck::firmwareComparedAsDecimalNumber()
{
    UpdateCheck check(UpdateKind::Firmware, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "105"), "the check did not finish");
    QVERIFY(check.result.ok());
    QCOMPARE(check.outcome, CheckOutcome{});
    QVERIFY2(runCheck(check, "104"), "the second check did not finish");
    QCOMPARE(check.outcome, (CheckOutcome{true, "1.0.5", {"Band timing fix"}}));
}

void tst_updatecheck::manifestWithLfLineEnds()
{
    server_->putFile("/VersionNotes.txt", "1.0.10\nOne\nTwo\n");
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "1.0.9"), "the check did not finish");
    QVERIFY2(check.result.ok(), qPrintable(check.result.text));
    QCOMPARE(check.outcome, (CheckOutcome{true, "1.0.10", {"One", "Two", ""}}));
}

void tst_updatecheck::tokenReusedUntilNearItsEnd()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(server_->tokenRequests, 1); // 4 hours left: kept

    // A token within the refresh margin of its end is replaced before use.
    server_->expiresIn = kTokenRefreshMarginSeconds;
    AccessToken shortLived;
    UpdateCheck second(UpdateKind::Software, settingsFor(*server_), shortLived);
    QVERIFY(runCheck(second, "1.0.0.0"));
    QVERIFY(runCheck(second, "1.0.0.0"));
    QCOMPARE(server_->tokenRequests, 3);
    QVERIFY(second.result.ok());
}

void tst_updatecheck::expiredTokenRefreshedOnce()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    server_->expireTokens();
    QVERIFY2(runCheck(check, "1.0.0.0"), "the check did not finish");
    QVERIFY2(check.result.ok(), qPrintable(check.result.text));
    QCOMPARE(check.outcome.version, QString("1.0.1.0"));
    QCOMPARE(server_->tokenRequests, 2);
    QCOMPARE(server_->downloadRequests, 3); // first check, the 401, the retry
}

void tst_updatecheck::missingManifestIsNotPublished()
{
    server_->removeFile("/FirmwareNotes.txt");
    UpdateCheck check(UpdateKind::Firmware, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "105"));
    QCOMPARE(check.result.failure, CloudFailure::NotPublished);
    QVERIFY2(check.result.text.contains("not published"), qPrintable(check.result.text));
    QVERIFY(check.result.text.contains("/FirmwareNotes.txt"));
}

void tst_updatecheck::refusedCredentials()
{
    CloudSettings s = settingsFor(*server_);
    s.refreshToken = "rT-revoked-0000000000000000000000000000000000000000000000000000000";
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Refused);
    QVERIFY2(check.result.text.contains("invalid_grant"), qPrintable(check.result.text));
    QVERIFY(!check.result.text.contains(s.refreshToken));
}

void tst_updatecheck::serverError()
{
    server_->setFault("/VersionNotes.txt", CloudServer::Fault::ServerError);
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Server);
    QVERIFY2(check.result.text.contains("500"), qPrintable(check.result.text));
}

void tst_updatecheck::badManifest()
{
    server_->putFile("/VersionNotes.txt", "version one\r\n");
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::BadAnswer);
    QCOMPARE(check.outcome, CheckOutcome{});
}

void tst_updatecheck::oversizedManifest()
{
    server_->putFile("/VersionNotes.txt", "1.0.1.0\r\n" + QByteArray(200 * 1024, 'n'));
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::BadAnswer);
    QVERIFY2(check.result.text.contains("larger than"), qPrintable(check.result.text));
}

void tst_updatecheck::noNetworkIsOffline()
{
    CloudSettings s = settingsFor(*server_);
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    s.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    s.contentUrl = s.apiUrl;
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Offline);
}

void tst_updatecheck::publicHttpRefused()
{
    CloudSettings s = settingsFor(*server_);
    s.contentUrl = QUrl("http://content.dropboxapi.com");
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Settings);
    QVERIFY(check.result.text.contains("HTTPS"));
    QCOMPARE(server_->tokenRequests, 0);
}

void tst_updatecheck::stallEndsWithinBoundWhileTimersRun()
{
    UpdateCheck::setBoundForTest(1500);
    server_->setFault("/VersionNotes.txt", CloudServer::Fault::Stall);
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    // A timer on the same thread stands for the window's painting and heartbeat.
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, this, [&ticks] { ++ticks; });
    heartbeat.start(100);
    QElapsedTimer clock;
    clock.start();
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.start("1.0.0.0"));
    QVERIFY2(done.wait(kWaitMs), "a stalled check did not end");
    const qint64 took = clock.elapsed();
    QCOMPARE(check.result.failure, CloudFailure::TimedOut);
    QVERIFY2(took < 1500 + 2000, qPrintable(QStringLiteral("the check took %1 ms").arg(took)));
    QVERIFY2(ticks >= 8, qPrintable(QStringLiteral("the timer fired %1 times during the check").arg(ticks)));
}

void tst_updatecheck::oneCheckAtATime()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.start("1.0.0.0"));
    QVERIFY(check.isRunning());
    QVERIFY(!check.start("0.1"));
    QVERIFY2(done.wait(kWaitMs), "the check did not finish");
    QCOMPARE(done.count(), 1);
    QCOMPARE(check.outcome.version, QString("1.0.1.0"));
}

QTEST_GUILESS_MAIN(tst_updatecheck)
#include "tst_updatecheck.moc"
