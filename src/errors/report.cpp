/*
 * Gathers a support report in memory and writes it as one zip archive. collectReportEntries copies
 * the logs and settings files with known credentials blanked out, and adds an allow-listed extract
 * of veska.conf and an about.txt. The list of credentials must be filled before the first copy is
 * made, which is why veska.conf is read first. writeReportZip builds the archive in a memory
 * buffer and passes the finished bytes to saveFile. Input files that are missing or cannot be
 * opened are named in about.txt, while a failed archive is reported through the returned text.
 */
#include "report.h"

#include "core/credentials.h"
#include "core/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

#include <zip.h>

#include <memory>

namespace veska {

namespace {

// That is 33,554,432 bytes; of a longer file only this much from its beginning is copied, which
// bounds the memory one entry takes.
constexpr qint64 kMaxCopiedFile = 32 * 1024 * 1024; // far above the log's cap
const QByteArray kBlanked = QByteArrayLiteral("[credential removed]");

// QSettings splits an unquoted INI value at its commas, so ab,cd arrives as the list "ab", "cd".
// Joining gives ab,cd again, whereas toString() on a list of several items gives an empty string.
QString keyText(const QVariant &value)
{
    // A list reads back as a string list; anything else as its text.
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// A URL may carry a user and password in its authority.
QString withoutUserInfo(const QString &key, const QString &value)
{
    if (!key.endsWith(QLatin1String("Url")))
        return value;
    const QUrl url(value);
    return url.isValid() ? url.toString(QUrl::RemoveUserInfo) : value;
}

// Raw, URL-encoded and JSON-escaped, trimmed or not: every form goes.
void blankOut(QByteArray &data, const QStringList &secrets)
{
    data = blankCredentials(data, secrets, kBlanked);
}

} // namespace

const QStringList &reportInstallationKeys()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList keys = [] {
        // Public facts only: the signing entries are a thumbprint and a public key.
        QStringList k{QStringLiteral("programDirectory"), QStringLiteral("templateDirectory"),
                      QStringLiteral("extraSerialPorts"), QStringLiteral("Cloud/apiUrl"),
                      QStringLiteral("Cloud/contentUrl"), QStringLiteral("Signing/publisherThumbprint"),
                      QStringLiteral("Signing/ed25519PublicKey"),
                      // The broker, without its login.
                      QStringLiteral("Mqtt/host"), QStringLiteral("Mqtt/port"), QStringLiteral("Mqtt/tls"),
                      QStringLiteral("Mqtt/caFile"), QStringLiteral("Mqtt/certFile"), QStringLiteral("Mqtt/keyFile"),
                      QStringLiteral("Mqtt/topicPrefix"), QStringLiteral("Mqtt/qos")};
        // Adds ten keys, from Contact/JapanPhone to Contact/IndiaEmail.
        for (const char *region : {"Japan", "Europe", "UnitedStates", "China", "India"}) {
            k << QStringLiteral("Contact/%1Phone").arg(QLatin1String(region))
              << QStringLiteral("Contact/%1Email").arg(QLatin1String(region));
        }
        return k;
    }();
    return keys;
}

const QStringList &credentialKeys()
{
    // None of these may also appear in reportInstallationKeys; the two lists have to stay
    // disjoint.
    static const QStringList keys{QStringLiteral("Cloud/appKey"), QStringLiteral("Cloud/appSecret"),
                                  QStringLiteral("Cloud/refreshToken"), QStringLiteral("Mqtt/password")};
    return keys;
}

QList<ReportEntry> collectReportEntries(const ReportInput &input)
{
    QList<ReportEntry> entries;
    QStringList notPresent;
    // Starts with the credentials remembered by the program; the values in veska.conf are added
    // below when they are not in the list yet.
    QStringList secrets = rememberedCredentials();
    QByteArray installation;

    if (!input.installationSettingsPath.isEmpty() && QFileInfo::exists(input.installationSettingsPath)) {
        QSettings conf(input.installationSettingsPath, QSettings::IniFormat);
        for (const QString &key : credentialKeys()) {
            const QString value = keyText(conf.value(key));
            // A blank value is no credential, and searching for it would match ordinary text.
            if (!value.trimmed().isEmpty() && !secrets.contains(value))
                secrets.append(value);
        }
        // Our own text of the allowed keys, never a copy of the file.
        installation = QByteArrayLiteral("; veska.conf, the keys a report may carry\n");
        for (const QString &key : reportInstallationKeys()) {
            // A key that is not set is left out, so the reader can tell it from one set to
            // nothing.
            if (conf.contains(key))
                installation += (key + QStringLiteral(" = ") + withoutUserInfo(key, keyText(conf.value(key))))
                                    .toUtf8()
                                + '\n';
        }
    } else {
        notPresent.append(input.installationSettingsPath);
    }

    // Captures by reference, so each copy uses the list of secrets as filled above. An empty path
    // is passed over silently; a missing or unreadable file is noted for about.txt and the report
    // goes on without it.
    auto copy = [&](const QString &path, const QString &name) {
        if (path.isEmpty())
            return;
        QFile file(path);
        if (!file.exists()) {
            notPresent.append(path);
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            notPresent.append(path + QStringLiteral(" (cannot be read: ") + file.errorString() + QLatin1Char(')'));
            return;
        }
        QByteArray data = file.read(kMaxCopiedFile);
        blankOut(data, secrets);
        entries.append({name, data});
    };
    copy(input.errorLogPath, QStringLiteral("errorLog.log"));
    copy(input.olderErrorLogPath, QStringLiteral("errorLog.old.log"));
    // Only the file name is used, so the entry's name does not carry the directory it came from.
    copy(input.preferencesPath, QStringLiteral("Settings/") + QFileInfo(input.preferencesPath).fileName());
    for (const QString &path : input.systemSettingsPaths)
        copy(path, QStringLiteral("Settings/") + QFileInfo(path).fileName());
    if (!installation.isEmpty()) {
        // The allow-list picks keys, not contents, so an allowed value that contains a known
        // credential is still blanked.
        blankOut(installation, secrets);
        entries.append({QStringLiteral("veska.conf"), installation});
    }

    QString about = QStringLiteral("Veska %1\nPlatform: %2\nCreated: %3 UTC\n")
                        .arg(input.programVersion, input.platform,
                             QLocale::c().toString(input.created.toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const QString &path : std::as_const(notPresent))
        about += QStringLiteral("Not present: ") + path + QLatin1Char('\n');
    // Built last because notPresent is complete only after all copies, then put in front so that
    // it opens the report. The paths it lists go through the same blanking.
    QByteArray aboutBytes = about.toUtf8();
    blankOut(aboutBytes, secrets);
    entries.prepend({QStringLiteral("about.txt"), aboutBytes});
    return entries;
}

QString writeReportZip(const QString &zipPath, const QList<ReportEntry> &entries)
{
    // Built in memory, then saved whole (saveFile): a failed report never
    // leaves a torn file under the chosen name.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return text;
    }
    // Closing the archive releases its own reference to the buffer. This additional one, given
    // back by keep on every return, leaves the buffer readable afterwards.
    zip_source_keep(buffer); // still read after the archive is closed
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return text;
    }
    zip_error_fini(&error);

    for (const ReportEntry &entry : entries) {
        // The final 0 tells libzip not to take ownership of the bytes. It reads them as late as
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t *data = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const QByteArray name = entry.name.toUtf8();
        // Once zip_file_add succeeds the archive owns the source, so it is freed by hand only on
        // failure. With the overwrite flag a second entry of the same name replaces the first.
        if (!data || zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // The text is copied before zip_discard, since the archive holds the error it is made
            // from.
            const QString text = QString::fromUtf8(zip_strerror(archive));
            if (data)
                zip_source_free(data);
            zip_discard(archive);
            return text;
        }
    }
    if (zip_close(archive) < 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        return text;
    }

    // After closing, the buffer source holds the whole archive; its size is asked first so that
    // one read can fetch everything, and a shorter read counts as a failure.
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0)
        return QStringLiteral("the archive cannot be read back");
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
    if (got != zip_int64_t(st.size))
        return QStringLiteral("the archive cannot be read back");

    return saveFile(zipPath, bytes);
}

QString platformDescription()
{
    return QStringLiteral("%1 (%2 %3, %4), Qt %5")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()));
}

QString defaultReportFileName(const QDateTime &utc)
{
    // The C locale keeps digits and layout the same whatever language the user's system has.
    return QStringLiteral("VeskaReport_") + QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyyMMdd_HHmmss"))
           + QStringLiteral(".zip");
}

} // namespace veska
