// The support report, built without a window: what goes in, and that no
// credential of veska.conf gets into the zip, wherever it turns up.
#include "errors/report.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QTest>
#include <QTimeZone>

#include <zip.h>

using namespace veska;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kAppKey = "k3y-0f-th3-app-71";
const QByteArray kAppSecret = "s3cr3t-0f-th3-app-42";
const QByteArray kRefreshToken = "r3fr3sh-t0k3n-99-abcdef";

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of a zip, by name, decompressed.
QMap<QString, QByteArray> unzip(const QString &path)
{
    QMap<QString, QByteArray> out;
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        const zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        data.truncate(qsizetype(std::max<zip_int64_t>(got, 0)));
        out.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(z);
    return out;
}

// A program directory with everything a report takes, and a veska.conf
// holding credentials, unknown keys and a URL with a password in it.
struct Fixture {
    QTemporaryDir dir;
    ReportInput input;

    Fixture(bool withOlderLog = true)
    {
        const QString p = dir.path();
        // A credential that slipped into the log must not travel on.
        writeBytes(p + u"/errorLog.log"_s, "12/21/2026 03:00:00 AM - ERROR: token " + kRefreshToken + " refused\n");
        if (withOlderLog)
            writeBytes(p + u"/errorLog.old.log"_s, "12/20/2026 01:00:00 AM - ERROR: older entry " + kAppSecret + "\n");
        writeBytes(p + u"/Settings/settings.txt"_s, "instrumentList = TX-7RXArvo\nserialNoList = 1234\n");
        writeBytes(p + u"/Settings/TX-7RXArvo_1234.txt"_s, "model = TX-7RX Arvo\ncomport = COM3\nnote = " + kAppKey + "\n");
        const QString conf = p + u"/veska.conf"_s;
        {
            QSettings s(conf, QSettings::IniFormat);
            s.setValue(u"programDirectory"_s, p);
            s.setValue(u"extraSerialPorts"_s, QStringList{u"/dev/pts/7"_s, u"/dev/pts/8"_s});
            s.setValue(u"Cloud/appKey"_s, QString::fromLatin1(kAppKey));
            s.setValue(u"Cloud/appSecret"_s, u"  "_s + QString::fromLatin1(kAppSecret) + u" "_s); // read trimmed
            s.setValue(u"Signing/ed25519PublicKey"_s, u"MCowBQYDK2VwAyEA"_s);
            s.setValue(u"Cloud/refreshToken"_s, QString::fromLatin1(kRefreshToken));
            s.setValue(u"Cloud/apiUrl"_s, u"https://user:"_s + QString::fromLatin1(kAppSecret) + u"@api.cloud.example"_s);
            s.setValue(u"Cloud/contentUrl"_s, u"https://content.cloud.example"_s);
            s.setValue(u"Cloud/somethingNew"_s, u"not-on-the-list-1"_s);
            s.setValue(u"Other/anything"_s, u"not-on-the-list-2"_s);
            s.setValue(u"Contact/JapanPhone"_s, u"+81 3 1234 5678"_s);
        }
        input.errorLogPath = p + u"/errorLog.log"_s;
        input.olderErrorLogPath = p + u"/errorLog.old.log"_s;
        input.preferencesPath = p + u"/Settings/settings.txt"_s;
        input.systemSettingsPaths = {p + u"/Settings/TX-7RXArvo_1234.txt"_s};
        input.installationSettingsPath = conf;
        input.programVersion = u"1.0.0.0"_s;
        input.platform = u"Test OS 1 (linux 6.1, x86_64), Qt 6"_s;
        input.created = QDateTime(QDate(2026, 12, 21), QTime(3, 15, 0), Qt::UTC);
    }
};

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void entriesOfAFullReport()
    {
        Fixture f;
        const QString zip = f.dir.filePath(u"report.zip"_s);
        QCOMPARE(writeReportZip(zip, collectReportEntries(f.input)), QString());
        const QMap<QString, QByteArray> e = unzip(zip);
        QCOMPARE(e.keys(), QStringList({u"Settings/TX-7RXArvo_1234.txt"_s, u"Settings/settings.txt"_s, u"about.txt"_s,
                                        u"errorLog.log"_s, u"errorLog.old.log"_s, u"veska.conf"_s}));
        QVERIFY(e[u"errorLog.old.log"_s].startsWith("12/20/2026 01:00:00 AM - ERROR: older entry"));
        QCOMPARE(e[u"Settings/settings.txt"_s], readAll(f.input.preferencesPath));
        QVERIFY(e[u"errorLog.log"_s].contains("refused"));
        QVERIFY(e[u"Settings/TX-7RXArvo_1234.txt"_s].contains("comport = COM3"));

        const QByteArray about = e[u"about.txt"_s];
        QVERIFY2(about.contains("Veska 1.0.0.0\n"), about.constData());
        QVERIFY(about.contains("Platform: Test OS 1 (linux 6.1, x86_64), Qt 6\n"));
        QVERIFY(about.contains("Created: 2026-12-21 03:15:00 UTC\n"));

        const QByteArray conf = e[u"veska.conf"_s];
        QVERIFY2(conf.contains("programDirectory = " + f.dir.path().toUtf8() + "\n"), conf.constData());
        QVERIFY(conf.contains("extraSerialPorts = /dev/pts/7,/dev/pts/8\n"));
        QVERIFY(conf.contains("Cloud/apiUrl = https://api.cloud.example\n"));
        QVERIFY(conf.contains("Cloud/contentUrl = https://content.cloud.example\n"));
        QVERIFY(conf.contains("Contact/JapanPhone = +81 3 1234 5678\n"));
        QVERIFY(conf.contains("Signing/ed25519PublicKey = MCowBQYDK2VwAyEA\n"));
        // Keys not on the list stay home.
        QVERIFY(!conf.contains("somethingNew") && !conf.contains("not-on-the-list-1"));
        QVERIFY(!conf.contains("Other/") && !conf.contains("not-on-the-list-2"));
    }

    void noCredentialAnywhereInTheZip()
    {
        Fixture f;
        const QString zip = f.dir.filePath(u"report.zip"_s);
        QCOMPARE(writeReportZip(zip, collectReportEntries(f.input)), QString());
        const QByteArray raw = readAll(zip);
        QVERIFY(!raw.isEmpty());
        const QMap<QString, QByteArray> e = unzip(zip);
        QCOMPARE(e.size(), 6);
        for (const QByteArray &secret : {kAppKey, kAppSecret, kRefreshToken}) {
            QVERIFY2(!raw.contains(secret), secret.constData());
            for (auto it = e.cbegin(); it != e.cend(); ++it)
                QVERIFY2(!it.value().contains(secret), qPrintable(it.key() + QStringLiteral(": ") + QString::fromLatin1(secret)));
        }
        QVERIFY(e[u"errorLog.log"_s].contains("token [credential removed] refused"));
        // The names of the credential keys are not on the list either.
        QVERIFY(!e[u"veska.conf"_s].contains("appKey") && !e[u"veska.conf"_s].contains("refreshToken"));
    }

    // What a server echoed into the log, in the spellings it was sent in.
    void encodedCredentialsAreBlankedToo_data()
    {
        QTest::addColumn<QByteArray>("line");
        const QString token = u"rT/9f+8e=7d 6c\"5b-ZYXWVUTSRQPONMLKJIH"_s;
        QByteArray json = QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact);
        json = json.mid(2, json.size() - 4);
        QTest::newRow("URL-encoded") << ("refresh_token=" + QUrl::toPercentEncoding(token) + "&client_id=x");
        QTest::newRow("form-encoded") << ("refresh_token=" + QUrl::toPercentEncoding(token).replace("%20", "+"));
        QTest::newRow("JSON-escaped") << ("{\"refresh_token\":\"" + json + "\"}");
    }
    void encodedCredentialsAreBlankedToo()
    {
        QFETCH(QByteArray, line);
        const QString token = u"rT/9f+8e=7d 6c\"5b-ZYXWVUTSRQPONMLKJIH"_s;
        Fixture f;
        {
            QSettings s(f.input.installationSettingsPath, QSettings::IniFormat);
            s.setValue(u"Cloud/refreshToken"_s, token);
        }
        writeBytes(f.input.errorLogPath, "12/21/2026 03:00:00 AM - ERROR: cloud said (" + line + ")\n");
        const QList<ReportEntry> entries = collectReportEntries(f.input);
        for (const ReportEntry &e : entries) {
            QVERIFY2(!e.data.contains("ZYXWVUTSRQ"), qPrintable(e.name + u": "_s + QString::fromUtf8(e.data)));
            if (e.name == u"errorLog.log"_s)
                QVERIFY2(e.data.contains("[credential removed]"), e.data.constData());
        }
    }

    void missingFilesAreNamedNotPacked()
    {
        Fixture f(false);
        QFile::remove(f.input.systemSettingsPaths.first());
        const QList<ReportEntry> entries = collectReportEntries(f.input);
        QStringList names;
        for (const ReportEntry &e : entries)
            names << e.name;
        QCOMPARE(names, QStringList({u"about.txt"_s, u"errorLog.log"_s, u"Settings/settings.txt"_s, u"veska.conf"_s}));
        const QByteArray about = entries.first().data;
        QVERIFY(about.contains("Not present: " + f.input.olderErrorLogPath.toUtf8() + "\n"));
        QVERIFY(about.contains("Not present: " + f.input.systemSettingsPaths.first().toUtf8() + "\n"));
    }

    void noInstallationSettingsFile()
    {
        Fixture f;
        QFile::remove(f.input.installationSettingsPath);
        const QList<ReportEntry> entries = collectReportEntries(f.input);
        for (const ReportEntry &e : entries)
            QVERIFY(e.name != QLatin1String("veska.conf"));
        QVERIFY(entries.first().data.contains("Not present: " + f.input.installationSettingsPath.toUtf8()));
    }

    void unwritablePlaceFailsAndLeavesNothing()
    {
        Fixture f;
        const QString zip = f.dir.filePath(u"no-such-folder/report.zip"_s);
        QVERIFY(!writeReportZip(zip, collectReportEntries(f.input)).isEmpty());
        QVERIFY(!QFileInfo::exists(zip));
    }

    void replacesAnEarlierReport()
    {
        Fixture f;
        const QString zip = f.dir.filePath(u"report.zip"_s);
        writeBytes(zip, "not a zip");
        QCOMPARE(writeReportZip(zip, {{u"a.txt"_s, QByteArray("A")}}), QString());
        const QMap<QString, QByteArray> e = unzip(zip);
        QCOMPARE(e.keys(), QStringList{u"a.txt"_s});
        QCOMPARE(e[u"a.txt"_s], QByteArray("A"));
    }

    void defaultName()
    {
        QCOMPARE(defaultReportFileName(QDateTime(QDate(2026, 12, 21), QTime(3, 15, 7), Qt::UTC)),
                 u"VeskaReport_20261221_031507.zip"_s);
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
