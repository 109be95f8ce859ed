// Manifests, versions, the API header and archive entry names: decisions on
// data, no network and no files.
#include "cloud/archive.h"
#include "cloud/cloudapi.h"
#include "cloud/manifest.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

using namespace veska;

// Checks the update code's decisions on plain data: reading manifests, comparing versions,
// building the API argument header, judging URLs, archive entry names and tokens, hashing content
// and reading server answers. Where a slot has a _data partner, Qt Test runs the partner first to
// fill a table, then calls the slot once per row. QFETCH reads a row's columns by name, so names
// and types must agree between the two. The class has no data members, so no slot relies on
// another having run.
class tst_updatelogic : public QObject {
    Q_OBJECT
private slots:
    void parseManifest_data();
    void parseManifest();
    void badManifest_data();
    void badManifest();
    void outcomes_data();
    void outcomes();
    void firmwareDisplay();
    void apiArgIsAscii_data();
    void apiArgIsAscii();
    void baseUrl_data();
    void baseUrl();
    void entryNames_data();
    void entryNames();
    void contentHash();
    void listingPage();
    void answers();
    void versions_data();
    void versions();
    void accessTokens_data();
    void accessTokens();
    void tokenLifetime_data();
    void tokenLifetime();
    void summariesBlankCredentials_data();
    void summariesBlankCredentials();
};

// The first line is the version and each later line a note. Lines end at LF, and a CR just before
// it is dropped with it.
void tst_updatelogic::parseManifest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("CR LF, two notes") << QByteArray("1.0.1.0\r\nFaster start\r\nNew graph") << "1.0.1.0"
                                      << QStringList{"Faster start", "New graph"};
    // Splitting at line ends gives three pieces here, the last one empty, and that empty piece is
    // kept as a note.
    QTest::newRow("trailing line end gives an empty last note")
        << QByteArray("1.0.1.0\r\nFaster start\r\n") << "1.0.1.0" << QStringList{"Faster start", ""};
    // A parser that always cut one character before the LF would read "1.0." here, so the CR must
    // be checked for before it is removed.
    QTest::newRow("LF line ends keep the last digit") << QByteArray("1.0.5\nFix\n") << "1.0.5" << QStringList{"Fix", ""};
    QTest::newRow("single line, no line end") << QByteArray("1.0.5") << "1.0.5" << QStringList{};
    QTest::newRow("single line with CR LF") << QByteArray("1.0.5\r\n") << "1.0.5" << QStringList{""};
    // The literal is split after \xBF because a hex escape takes in all hex digits that follow,
    // and the "1" of the version would become part of it.
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF" "1.2.0.0\r\nÄnderung") << "1.2.0.0"
                               << QStringList{QString::fromUtf8("Änderung")};
    // The CR between a and b belongs to the text; just the one before the LF goes.
    QTest::newRow("CR kept inside a note only at its end") << QByteArray("2\r\na\rb\r\n") << "2"
                                                           << QStringList{"a\rb", ""};
    QTest::newRow("rich text stays text") << QByteArray("1.0.1.0\n<b>bold</b>") << "1.0.1.0"
                                          << QStringList{"<b>bold</b>"};
}

void tst_updatelogic::parseManifest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QFETCH(QStringList, notes);
    // The veska:: prefix is needed: inside this class the plain name finds the test slot, which
    // takes no arguments.
    const Manifest m = veska::parseManifest(bytes);
    QCOMPARE(m.version, version);
    QCOMPARE(m.notes, notes);
}

void tst_updatelogic::badManifest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("letters") << QByteArray("v1.0.1\r\n");
    QTest::newRow("five numbers") << QByteArray("1.0.0.0.1\r\n");
    QTest::newRow("six digits") << QByteArray("1.123456\r\n");
    QTest::newRow("empty number") << QByteArray("1..0\r\n");
    QTest::newRow("trailing dot") << QByteArray("1.0.\r\n");
    // The version line is valid and the bad bytes sit in the notes, so the encoding of the whole
    // manifest has to be checked, not just its first line.
    QTest::newRow("not UTF-8") << QByteArray("1.0\r\n\xFF\xFE");
    // 5 bytes of version line plus 65536 make 65541, just over the limit.
    QTest::newRow("over 64 KB") << (QByteArray("1.0\r\n") + QByteArray(64 * 1024, 'x'));
    // Built without a final line end, so there are exactly 101 notes. The text is 3 + 101 * 6 =
    // 609 bytes, which rules out the size limit as the cause of the refusal.
    QByteArray many = "1.0";
    for (int i = 0; i < 101; ++i)
        many += "\r\nnote";
    QTest::newRow("101 note lines") << many;
}

void tst_updatelogic::badManifest()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(UpdateError, veska::parseManifest(bytes));
}

// Software versions compare number by number. Firmware versions compare with the dots taken out,
// because the device side is given as one number such as 105.
void tst_updatelogic::outcomes_data()
{
    QTest::addColumn<bool>("software");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.1.0 vs 1.0.0.0") << true << "1.0.1.0" << "1.0.0.0" << true;
    QTest::newRow("same version") << true << "1.0.0.0" << "1.0.0.0" << false;
    // The second numbers decide, 0 against 1. Joined digits would give 10100 against 1100 and
    // wrongly call it newer.
    QTest::newRow("1.0.10.0 vs 1.1.0.0 is older") << true << "1.0.10.0" << "1.1.0.0" << false;
    QTest::newRow("1.1.0.0 vs 1.0.10.0") << true << "1.1.0.0" << "1.0.10.0" << true;
    QTest::newRow("missing numbers count as 0") << true << "1.1" << "1.1.0.0" << false;
    QTest::newRow("1.0.0.1 vs 1.0") << true << "1.0.0.1" << "1.0" << true;
    QTest::newRow("older") << true << "0.9.9.9" << "1.0.0.0" << false;
    QTest::newRow("firmware 1.0.5 vs 105") << false << "1.0.5" << "105" << false;
    QTest::newRow("firmware 1.0.6 vs 105") << false << "1.0.6" << "105" << true;
    QTest::newRow("firmware 1.0.4 vs 105") << false << "1.0.4" << "105" << false;
    // 110 against 99 has to compare by value; as text, "99" would sort after "110".
    QTest::newRow("firmware 1.1.0 vs 99") << false << "1.1.0" << "99" << true;
    // 0.9.9 becomes 099, which counts as 99 and is below 100.
    QTest::newRow("firmware leading zero") << false << "0.9.9" << "100" << false;
    // Four numbers of five digits join to 20 digits, about 6.5e19. That is more than an unsigned
    // 64-bit integer holds, so a plain conversion would fail or overflow.
    QTest::newRow("firmware 20 digits") << false << "65535.65535.65535.65535" << "105" << true;
}

void tst_updatelogic::outcomes()
{
    QFETCH(bool, software);
    QFETCH(QString, manifest);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    const Manifest m{manifest, {"note one", "note two"}};
    const CheckOutcome out = software ? softwareOutcome(m, current) : firmwareOutcome(m, current);
    // When there is nothing newer the outcome must equal a default one, so neither version nor
    // notes may leak out of the manifest. The extra parentheses around the braced value keep the
    // QCOMPARE macro from splitting it at its commas.
    if (newer)
        QCOMPARE(out, (CheckOutcome{true, manifest, {"note one", "note two"}}));
    else
        QCOMPARE(out, CheckOutcome{});
}

void tst_updatelogic::firmwareDisplay()
{
    // From here on the raw manifest bytes go in, so parsing and comparing are tested together.
    QCOMPARE(checkForUpdates("1.0.1.0\r\nA\r\nB", "1.0.0.0"), (CheckOutcome{true, "1.0.1.0", {"A", "B"}}));
    QCOMPARE(checkForUpdates("1.0.0.0\r\nA", "1.0.0.0"), CheckOutcome{});
    QCOMPARE(checkForFirmwareUpdates("1.0.5\r\nfix", "105"), CheckOutcome{});
    // The outcome keeps the dotted manifest version although the comparison was 105 against 104;
    // the joined form comes from firmwareDisplayVersion.
    QCOMPARE(checkForFirmwareUpdates("1.0.5\nfix", "104"), (CheckOutcome{true, "1.0.5", {"fix"}}));
    QCOMPARE(firmwareDisplayVersion("1.0.5"), QString("105"));
    // An installed version that cannot be read is an error. It must not pass as "no update" or as
    // an old version.
    QVERIFY_THROWS_EXCEPTION(UpdateError, softwareOutcome(Manifest{"1.0", {}}, "N/A"));
    QVERIFY_THROWS_EXCEPTION(UpdateError, firmwareOutcome(Manifest{"1.0", {}}, "1,05"));
}

// The argument travels in an HTTP header, so the JSON has to be printable ASCII. The expected
// bytes are exact, down to lower-case hex digits in the escapes.
void tst_updatelogic::apiArgIsAscii_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("plain") << "/VersionNotes.txt" << QByteArray(R"({"path":"/VersionNotes.txt"})");
    QTest::newRow("quote and backslash") << "/a\"b\\c" << QByteArray(R"({"path":"/a\"b\\c"})");
    QTest::newRow("0x7E stays, 0x7F escaped") << QString("/~") + QChar(0x7F) << QByteArray(R"({"path":"/~\u007f"})");
    QTest::newRow("Latin-1") << QString::fromUtf8("/é") << QByteArray(R"({"path":"/\u00e9"})");
    // U+1F600 lies above 0xFFFF, so JSON writes it as the surrogate pair d83d and de00, one escape
    // for each UTF-16 unit.
    QTest::newRow("astral as two UTF-16 units") << QString::fromUtf8("/😀")
                                                << QByteArray(R"({"path":"/\ud83d\ude00"})");
    QTest::newRow("control character") << QString("/a\nb") << QByteArray(R"({"path":"/a\u000ab"})");
}

void tst_updatelogic::apiArgIsAscii()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    const QByteArray got = dropboxApiArg(path);
    QCOMPARE(got, header);
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and the
    // comparison would not mean what it says.
    for (char c : got)
        QVERIFY(uchar(c) >= 0x20 && uchar(c) < 0x7F);
    // Reading the header back as JSON must give the same path, so escaping loses nothing.
    QCOMPARE(QJsonDocument::fromJson(got).object().value("path").toString(), path);
}

void tst_updatelogic::baseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://api.dropboxapi.com" << true;
    // Plain http passes for a loopback address written as a number. The name localhost two rows
    // down is refused, since a name has to be resolved first.
    QTest::newRow("http loopback") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http public") << "http://api.dropboxapi.com" << false;
    QTest::newRow("http localhost name") << "http://localhost:8080" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
}

void tst_updatelogic::baseUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, usable);
    // An empty problem text means the URL is usable. The wording of a problem is not tested.
    QCOMPARE(baseUrlProblem(QUrl(url)).isEmpty(), usable);
}

// Names come out relative, with forward slashes and without "." components. A name that could lead
// outside the target folder, or that Windows treats specially, is refused as a whole, not
// repaired.
void tst_updatelogic::entryNames_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("safe"); // empty: refused
    QTest::newRow("plain") << "Veska_Setup_1.0.1.0.exe" << "Veska_Setup_1.0.1.0.exe";
    QTest::newRow("subfolder") << "docs/readme.txt" << "docs/readme.txt";
    QTest::newRow("backslashes") << "docs\\readme.txt" << "docs/readme.txt";
    QTest::newRow("dot components") << "./docs/./a" << "docs/a";
    // The trailing slash is kept, so a directory can still be told from a file.
    QTest::newRow("directory") << "docs/" << "docs/";
    QTest::newRow("veska.conf stays a name") << "veska.conf" << "veska.conf";
    // Just a component that is exactly ".." means the parent folder; two dots within a name are
    // harmless text.
    QTest::newRow("dots in a name") << "a..b" << "a..b";
    QTest::newRow("parent") << "../x" << "";
    QTest::newRow("parent inside") << "docs/../../x" << "";
    QTest::newRow("parent with backslash") << "docs\\..\\..\\x" << "";
    QTest::newRow("absolute") << "/etc/x" << "";
    QTest::newRow("drive") << "C:\\x" << "";
    // On Windows this means x in the current folder of drive C, so it is not relative to the
    // target even without a backslash.
    QTest::newRow("drive relative") << "C:x" << "";
    QTest::newRow("UNC") << "\\\\host\\share\\x" << "";
    // On NTFS a colon after the file name addresses a separate data stream of that file.
    QTest::newRow("alternate stream") << "setup.exe:Zone.Identifier" << "";
    QTest::newRow("device name") << "NUL" << "";
    // Windows reserves device names in any folder and with any extension, so the check covers the
    // last component without its extension.
    QTest::newRow("device name with extension") << "docs/com1.txt" << "";
    QTest::newRow("not a device name") << "console.txt" << "console.txt";
    QTest::newRow("empty") << "" << "";
    // Dropping the "." component leaves nothing, and an empty name is refused.
    QTest::newRow("only dots") << "./" << "";
}

void tst_updatelogic::entryNames()
{
    QFETCH(QString, raw);
    QFETCH(QString, safe);
    QString problem;
    QCOMPARE(safeEntryName(raw, &problem), safe);
    // Result and problem must agree: a refusal always gives a reason, and an accepted name leaves
    // the problem text empty.
    QCOMPARE(problem.isEmpty(), !safe.isEmpty());
}

void tst_updatelogic::contentHash()
{
    // SHA-256 over the SHA-256 of each 4 MiB block, computed here directly.
    auto sha = [](const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); };
    // Data shorter than a block still forms one block, so it is hashed twice.
    const QByteArray small = "firmware image";
    ContentHasher h1;
    h1.addData(small);
    QCOMPARE(h1.result(), QString::fromLatin1(sha(sha(small)).toHex()));

    const QByteArray big(ContentHasher::kBlockBytes + 10, 'z');
    ContentHasher h2;
    // The piece size does not divide the block size. The fifth piece starts at 4000012 and holds
    // 194302 bytes: 194292 finish the first block and 10 open the second, so one addData call has
    // to cross the boundary.
    for (qsizetype at = 0; at < big.size(); at += 1000003)
        h2.addData(QByteArrayView(big).sliced(at, std::min<qsizetype>(1000003, big.size() - at)));
    // The raw 32-byte digests are joined, not their hex text.
    const QByteArray expected = sha(sha(big.left(ContentHasher::kBlockBytes)) + sha(big.mid(ContentHasher::kBlockBytes)));
    QCOMPARE(h2.result(), QString::fromLatin1(expected.toHex()));
}

// The folder entry is left out of files, and the hash comes out in lower case, the form
// ContentHasher::result also gives.
void tst_updatelogic::listingPage()
{
    const ListingPage p = parseListingPage(R"({"entries":[
        {".tag":"folder","path_lower":"/old"},
        {".tag":"file","path_lower":"/qx5521_v1.0.5.bin","size":1234,"content_hash":"ABCD"}],
        "has_more":true,"cursor":"c2"})");
    QCOMPARE(p.files.size(), 1);
    QCOMPARE(p.files[0].pathLower, QString("/qx5521_v1.0.5.bin"));
    QCOMPARE(p.files[0].size, 1234);
    QCOMPARE(p.files[0].contentHash, QString("abcd"));
    QVERIFY(p.hasMore);
    QCOMPARE(p.cursor, QString("c2"));
    QVERIFY_THROWS_EXCEPTION(UpdateError, parseListingPage("<html>"));
    // A page that promises more but has no cursor is refused, as there would be nothing to request
    // the next page with.
    QVERIFY_THROWS_EXCEPTION(UpdateError, parseListingPage(R"({"entries":[],"has_more":true})"));
}

void tst_updatelogic::answers()
{
    QVERIFY(isExpiredTokenAnswer(R"({"error_summary":"expired_access_token/..","error":{".tag":"expired_access_token"}})"));
    // An invalid token must not be taken for an expired one, although both summaries end in the
    // same words.
    QVERIFY(!isExpiredTokenAnswer(R"({"error_summary":"invalid_access_token/.."})"));
    QVERIFY(isNotFoundAnswer(R"({"error_summary":"path/not_found/..."})"));
    QVERIFY(!isNotFoundAnswer(R"({"error_summary":"path/restricted_content/"})"));
    // Without an error_summary, a plain text "error" value serves as the summary.
    QCOMPARE(answerSummary(R"({"error":"invalid_grant"})"), QString("invalid_grant"));
}

// A version has one to four numbers from 0 to 65535, in ASCII digits and without leading zeros.
void tst_updatelogic::versions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Rows whose text a manifest line would lose (a trimmed space, the one BOM it drops) say so.
    QTest::addColumn<bool>("inManifest");
    QTest::newRow("one number") << "105" << true << true;
    QTest::newRow("four numbers") << "1.0.10.0" << true << true;
    QTest::newRow("zero") << "0" << true << true;
    QTest::newRow("0.0") << "0.0" << true << true;
    QTest::newRow("65535 in each") << "65535.65535.65535.65535" << true << true;
    QTest::newRow("leading zero") << "01.2" << false << true;
    QTest::newRow("leading zero later") << "1.02" << false << true;
    QTest::newRow("00") << "00" << false << true;
    QTest::newRow("above 65535") << "1.65536" << false << true;
    QTest::newRow("99999 four times") << "99999.99999.99999.99999" << false << true;
    QTest::newRow("five numbers") << "1.0.0.0.1" << false << true;
    QTest::newRow("empty") << "" << false << true;
    QTest::newRow("leading BOM") << QString(QChar(0xFEFF)) + "9.0" << false << false;
    // Unicode counts these characters as digits, so a test such as QChar::isDigit would let them
    // through.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661.\u0662") << false << true;
    QTest::newRow("sign") << "+1.0" << false << true;
    QTest::newRow("space") << "1.0 " << false << false;
    // The NUL is appended as a QChar because a string built from a literal would end at it.
    QTest::newRow("NUL") << QString("1.0") + QChar(0) << false << true;
}

void tst_updatelogic::versions()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, inManifest);
    QCOMPARE(isValidVersion(text), valid);
    if (!valid && inManifest) {
        // A manifest with it is refused, and its message holds no raw control character.
        try {
            veska::parseManifest(text.toUtf8() + "\r\nnote");
            QFAIL("a manifest with a bad version was taken");
        } catch (const UpdateError &e) {
            // A failure prints the message as hex, so a stray control character is visible in the
            // test log.
            for (QChar c : e.message())
                QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(e.message().toUtf8().toHex()));
        }
    }
}

// "=" counts as padding and may stand just at the end, after at least one other character.
void tst_updatelogic::accessTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Dropbox form") << "sl.u.AbC-d_e~f+g/h" << true;
    QTest::newRow("padding") << "abc==" << true;
    QTest::newRow("empty") << "" << false;
    // In a request header the CR LF would end the line and start a second header.
    QTest::newRow("CR LF header") << "sl.ok\r\nX-Injected: 1" << false;
    QTest::newRow("space") << "sl ok" << false;
    QTest::newRow("only padding") << "==" << false;
    QTest::newRow("padding inside") << "ab=c" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("sl.\u00e9") << false;
    QTest::newRow("NUL") << QString("sl.") + QChar(0) << false;
    // All 5000 characters are allowed ones, so length alone decides.
    QTest::newRow("too long") << QString(5000, QLatin1Char('a')) << false;
}

void tst_updatelogic::accessTokens()
{
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptableAccessToken(token), accepted);
}

// The result is the lifetime less the refresh margin, not below 0. A missing or non-numeric value
// counts as 14400 seconds.
void tst_updatelogic::tokenLifetime_data()
{
    QTest::addColumn<QByteArray>("json"); // the "expires_in" value as sent
    QTest::addColumn<qint64>("fresh");
    QTest::newRow("four hours") << QByteArray("14400") << qint64(14400 - kTokenRefreshMarginSeconds);
    QTest::newRow("missing") << QByteArray() << qint64(14400 - kTokenRefreshMarginSeconds);
    QTest::newRow("text") << QByteArray("\"soon\"") << qint64(14400 - kTokenRefreshMarginSeconds);
    // The cap has to apply before the conversion to an integer, since converting a double that
    // does not fit is undefined in C++.
    QTest::newRow("1e300") << QByteArray("1e300") << qint64(kMaxTokenLifetimeSeconds - kTokenRefreshMarginSeconds);
    QTest::newRow("-1e300") << QByteArray("-1e300") << qint64(0);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("the margin itself") << QByteArray("300") << qint64(0);
    QTest::newRow("an hour") << QByteArray("3600") << qint64(3600 - kTokenRefreshMarginSeconds);
    // The fraction is cut off, not rounded: 3600.9 counts as 3600.
    QTest::newRow("fraction") << QByteArray("3600.9") << qint64(3600 - kTokenRefreshMarginSeconds);
}

void tst_updatelogic::tokenLifetime()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, fresh);
    // An empty row value builds "{}", so the lookup yields an undefined value, just as when the
    // server leaves the field out.
    const QJsonObject o = QJsonDocument::fromJson(json.isEmpty() ? QByteArray("{}")
                                                                 : "{\"expires_in\": " + json + "}")
                              .object();
    QCOMPARE(tokenFreshSeconds(o.value(QStringLiteral("expires_in"))), fresh);
}

void tst_updatelogic::summariesBlankCredentials_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("token"); // read as a token endpoint's refusal
    // A secret with characters that every encoding writes differently.
    const QByteArray secret = "rT/9f+8e=7d 6c\"5b\\4a-3210_ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji";
    const QByteArray percent = QUrl::toPercentEncoding(QString::fromUtf8(secret));
    // A real "+" is already %2B at this point, so turning %20 into "+" gives the form encoding
    // without ambiguity.
    QByteArray form = percent;
    form.replace("%20", "+");
    QByteArray json = QJsonDocument(QJsonObject{{"e", QString::fromUtf8(secret)}}).toJson(QJsonDocument::Compact);
    // Strips the 6 characters {"e":" in front and the 2 characters "} behind, which leaves the
    // secret as JSON escapes it.
    json = json.mid(6, json.size() - 8);
    QTest::newRow("raw echo") << ("refresh_token=" + secret) << false;
    QTest::newRow("percent echo") << ("grant_type=refresh_token&refresh_token=" + percent) << false;
    QByteArray lowerHex = percent;
    // Lowers just the two hex digits after each percent sign, such as %2F to %2f; the secret's own
    // letters keep their case.
    for (qsizetype i = 0; i + 2 < lowerHex.size(); ++i)
        if (lowerHex[i] == '%') {
            lowerHex[i + 1] = char(QChar::toLower(char16_t(lowerHex[i + 1])));
            lowerHex[i + 2] = char(QChar::toLower(char16_t(lowerHex[i + 2])));
        }
    QTest::newRow("lower-case percent echo") << ("refresh_token=" + lowerHex) << false;
    QTest::newRow("form echo") << ("refresh_token=" + form) << false;
    QTest::newRow("JSON summary") << ("{\"error_summary\": \"bad token " + json + "\"}") << false;
    // JSON allows a slash to be written as \/ too, so the same secret has yet another spelling.
    QTest::newRow("JSON summary, slashes escaped")
        << ("{\"error_summary\": \"bad " + QByteArray(json).replace("/", "\\/") + "\"}") << false;
    QTest::newRow("token refusal, JSON echo")
        << ("{\"error\": \"invalid_request\", \"error_description\": \"refresh_token=" + percent + "\"}") << true;
    QTest::newRow("token refusal, plain echo") << ("refresh_token=" + percent) << true;
    // The secret starts after 100 + 14 characters, so the limit of 120 falls inside it. Searching
    // for the whole secret after shortening would miss the part that is left.
    QTest::newRow("long prefix before the secret")
        << (QByteArray(100, 'x') + "refresh_token=" + percent) << false;
}

void tst_updatelogic::summariesBlankCredentials()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, token);
    // Must stay identical to the secret in the _data slot; otherwise the functions are told to
    // blank a text that the bodies do not contain.
    const QString secret = QString::fromUtf8("rT/9f+8e=7d 6c\"5b\\4a-3210_ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji");
    const QString s = token ? tokenRefusalSummary(body, {secret}) : answerSummary(body, {secret});
    // No run of eight characters of the secret, in any spelling, survives.
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    // Slides a window of eight characters over each spelling, so a secret that is only partly
    // blanked fails as well.
    for (const QString &form : {secret, percent, percent.toLower()})
        for (qsizetype at = 0; at + 8 <= form.size(); ++at)
            QVERIFY2(!s.contains(form.mid(at, 8)), qPrintable(s));
    QVERIFY2(s.size() <= 120, qPrintable(s));
}

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_updatelogic)
#include "tst_updatelogic.moc"
