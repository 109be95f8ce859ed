// Manifest checks against the local cloud server over loopback.
#include "cloudserver.h"
#include "cloud/updatecheck.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace veska;
using veska::test::CloudServer;

namespace {

// Longer than any check may take here; a check that passes it failed its bound.
constexpr int kWaitMs = 15000;

// The credentials are copied at the call, so a test that wants the server to expect others sets
// them on the server first. Both URLs lead to the same server, which answers token requests and
// downloads alike.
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
    // A refused start returns at once, as no finished signal would follow.
    if (!check.start(current))
        return false;
    // wait() answers true only for a signal that arrives while it runs. The check therefore has to
    // report its end through the event loop, even for a failure it knows of at the start; a signal
    // sent inside start() would be missed here.
    return done.wait(kWaitMs);
}

} // namespace

// Every test gets its own server and an empty token from init(), so the request counts it compares
// start at zero. A test prepares the server first, by file, fault or credentials, then runs a
// check and reads result for the failure and outcome for the offer.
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
    void echoedRequestNeverLeaksACredential_data();
    void echoedRequestNeverLeaksACredential();
    void hostileTokenAnswers_data();
    void hostileTokenAnswers();

private:
    std::unique_ptr<CloudServer> server_;
    // Handed to the checks a test makes; init() empties it so that no token of an earlier test's
    // server is tried on the new one.
    AccessToken token_;
};

void tst_updatecheck::init()
{
    server_ = std::make_unique<CloudServer>();
    QVERIFY2(server_->isListening(), "the local cloud server did not start");
    // The first line of a manifest is the version, the lines after it are the notes.
    server_->putFile("/VersionNotes.txt", "1.0.1.0\r\nFaster start\r\nNew graph colours");
    server_->putFile("/FirmwareNotes.txt", "1.0.5\r\nBand timing fix");
    token_ = {};
    // The bound is static and the stall test shortens it, so it is put back before every test.
    UpdateCheck::setBoundForTest(UpdateCheck::kCheckBoundMs);
}

void tst_updatecheck::newerSoftwareVersion()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "1.0.0.0"), "the check did not finish");
    QVERIFY2(check.result.ok(), qPrintable(check.result.text));
    QCOMPARE(check.outcome, (CheckOutcome{true, "1.0.1.0", {"Faster start", "New graph colours"}}));
    QCOMPARE(server_->tokenRequests, 1);
    // The whole JSON text is compared, so a changed spacing or an added field fails here too.
    QCOMPARE(server_->apiArgs.value(0), QByteArray(R"({"path":"/VersionNotes.txt"})"));
}

void tst_updatecheck::sameVersionIsNotNewer()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY2(runCheck(check, "1.0.1.0"), "the check did not finish");
    QVERIFY(check.result.ok());
    // The manifest still holds a version and notes, but the outcome stays at its defaults: nothing
    // of a version that is not newer is passed on.
    QCOMPARE(check.outcome, CheckOutcome{});
}

// The dotted 1.0.5 is compared as 105. Against a unit on 105 that is nothing new, against one on
// 104 it is an update, and the outcome keeps the dotted spelling of the manifest.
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
    // Compared as text, 1.0.10 would sort before 1.0.9, so this also shows that the parts are
    // compared as numbers. The line end after Two leaves an empty last note, which is kept.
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
    // A separate token, so that nothing kept in token_ can serve the second check. It is fetched
    // for the first run and, being already within the margin, again for the next: one request from
    // above and two here make three.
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
    // The server forgets the token while its stated lifetime still runs, so the check cannot
    // foresee the refusal and learns of it from the 401.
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
    // Only the copy is changed; the server goes on expecting its own refresh token and refuses
    // this one.
    CloudSettings s = settingsFor(*server_);
    s.refreshToken = "rT-revoked-0000000000000000000000000000000000000000000000000000000";
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Refused);
    QVERIFY2(check.result.text.contains("invalid_grant"), qPrintable(check.result.text));
    // The text shown to the user carries the server's error code but must not quote the token that
    // was sent.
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
    // The first line is no version, so the file is refused as a whole and the outcome stays empty.
    server_->putFile("/VersionNotes.txt", "version one\r\n");
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::BadAnswer);
    QCOMPARE(check.outcome, CheckOutcome{});
}

void tst_updatecheck::oversizedManifest()
{
    // The version line is valid, so only the size, 9 bytes plus 204800, can be the reason for the
    // refusal.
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
    // Both addresses must point to the closed port, or one of the requests would still reach the
    // server.
    s.contentUrl = s.apiUrl;
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Offline);
}

void tst_updatecheck::publicHttpRefused()
{
    CloudSettings s = settingsFor(*server_);
    // Plain HTTP passes for the loopback address the other tests use, but not for a public host.
    // One such address is enough, though the API address is still the local one.
    s.contentUrl = QUrl("http://content.dropboxapi.com");
    UpdateCheck check(UpdateKind::Software, s, token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Settings);
    QVERIFY(check.result.text.contains("HTTPS"));
    // The settings are judged before anything is sent, so no credential has left the program.
    QCOMPARE(server_->tokenRequests, 0);
}

void tst_updatecheck::stallEndsWithinBoundWhileTimersRun()
{
    UpdateCheck::setBoundForTest(600);
    server_->setFault("/VersionNotes.txt", CloudServer::Fault::Stall);
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    // A timer on the same thread stands for the window's painting and heartbeat.
    int ticks = 0;
    QTimer heartbeat;
    // The lambda writes to ticks on this same thread. ticks is declared before the timer and so
    // outlives it.
    connect(&heartbeat, &QTimer::timeout, this, [&ticks] { ++ticks; });
    heartbeat.start(40);
    QElapsedTimer clock;
    clock.start();
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.start("1.0.0.0"));
    // wait() runs the event loop that drives both the check and the heartbeat. A check that
    // blocked the thread would hold the timer back.
    QVERIFY2(done.wait(kWaitMs), "a stalled check did not end");
    const qint64 took = clock.elapsed();
    QCOMPARE(check.result.failure, CloudFailure::TimedOut);
    QVERIFY2(took < 600 + 2000, qPrintable(QStringLiteral("the check took %1 ms").arg(took)));
    // 600 ms at one tick per 40 ms gives about 15; 8 leaves room for a busy machine.
    QVERIFY2(ticks >= 8, qPrintable(QStringLiteral("the timer fired %1 times during the check").arg(ticks)));
}

void tst_updatecheck::oneCheckAtATime()
{
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.start("1.0.0.0"));
    QVERIFY(check.isRunning());
    // The refused call must leave the running check as it was: one finished signal in all, and the
    // outcome of the first start.
    QVERIFY(!check.start("0.1"));
    QVERIFY2(done.wait(kWaitMs), "the check did not finish");
    QCOMPARE(done.count(), 1);
    QCOMPARE(check.outcome.version, QString("1.0.1.0"));
}

void tst_updatecheck::echoedRequestNeverLeaksACredential_data()
{
    QTest::addColumn<int>("fault");
    // The fault travels as an int, a type QFETCH knows without registration, and is cast back in
    // the test.
    QTest::newRow("plain echo") << int(CloudServer::Fault::EchoBody);
    QTest::newRow("JSON echo") << int(CloudServer::Fault::EchoBodyJson);
}

void tst_updatecheck::echoedRequestNeverLeaksACredential()
{
    QFETCH(int, fault);
    // Characters the form encoding writes differently from the raw secret.
    server_->refreshToken = QStringLiteral("rT/9f+8e=7d6c5b4a3210ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji/+=");
    server_->appSecret = QStringLiteral("s8d4/f6g+1h3=j5k7l");
    // The token request is the one that carries the refresh token and the app secret, so its echo
    // puts both into the answer.
    server_->setFault("/oauth2/token", CloudServer::Fault(fault));
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    QVERIFY(runCheck(check, "1.0.0.0"));
    QCOMPARE(check.result.failure, CloudFailure::Refused);
    const QString text = check.result.text;
    // The window slides one character at a time. The 18-character app secret gives 11 pieces; its
    // encoded form, with three characters grown to three each, has 24 and gives 17.
    for (const QString &secret : {server_->refreshToken, server_->appSecret}) {
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        // Not the secret, nor any eight characters of it, in either spelling.
        for (const QString &form : {secret, encoded})
            for (qsizetype at = 0; at + 8 <= form.size(); ++at)
                QVERIFY2(!text.contains(form.mid(at, 8)), qPrintable(text));
    }
}

void tst_updatecheck::hostileTokenAnswers_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("expiresIn");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("tokenRequests"); // after two checks
    // The doubled backslashes keep the escapes as JSON text, so the real CR and LF appear only
    // once the answer is parsed. An unusable token is not kept, hence one request per check.
    QTest::newRow("CR LF adds a header") << QByteArray("sl.ok\\r\\nX-Injected: yes") << QByteArray("14400") << false << 2;
    QTest::newRow("space") << QByteArray("sl ok") << QByteArray("14400") << false << 2;
    QTest::newRow("non-ASCII") << QByteArray("sl.\\u00e9t\\u00e9") << QByteArray("14400") << false << 2;
    // A lifetime far beyond any integer type must not spoil a good token: it is kept for the
    // second check. The negative one serves the check that fetched it and is then fetched anew, so
    // two requests. A lifetime that is no number leaves the token in use.
    QTest::newRow("lifetime 1e300") << QByteArray("sl.fixed-Token_1") << QByteArray("1e300") << true << 1;
    QTest::newRow("lifetime -1e300") << QByteArray("sl.fixed-Token_2") << QByteArray("-1e300") << true << 2;
    QTest::newRow("lifetime as text") << QByteArray("sl.fixed-Token_3") << QByteArray("\"forever\"") << true << 1;
}

void tst_updatecheck::hostileTokenAnswers()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, expiresIn);
    QFETCH(bool, usable);
    QFETCH(int, tokenRequests);
    server_->issuedToken = token;
    server_->expiresInJson = expiresIn;
    UpdateCheck check(UpdateKind::Software, settingsFor(*server_), token_);
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(runCheck(check, "1.0.0.0"), "the check did not finish");
        if (usable) {
            QVERIFY2(check.result.ok(), qPrintable(check.result.text));
        } else {
            QCOMPARE(check.result.failure, CloudFailure::BadAnswer);
            QVERIFY2(check.result.text.contains("not a token"), qPrintable(check.result.text));
        }
    }
    // The same check object runs twice, so this count tells whether the first token was kept.
    QCOMPARE(server_->tokenRequests, tokenRequests);
    // A refused token is never sent.
    QCOMPARE(server_->downloadRequests, usable ? 2 : 0);
}

QTEST_GUILESS_MAIN(tst_updatecheck)
#include "tst_updatecheck.moc"
