#include "contacts.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace veska {

namespace {

struct Region {
    const char16_t *name;
    int blockRow;
    bool right;
};

constexpr Region kRegions[] = {
    {u"Japan", 0, false},
    {u"Europe", 0, true},
    {u"United States", 1, false},
    {u"China", 1, true},
    {u"India", 2, false},
};

QString keyStem(const QString &region)
{
    QString stem = region;
    stem.remove(QLatin1Char(' '));
    return stem;
}

} // namespace

QString contactPhoneKey(const QString &region)
{
    return keyStem(region) + QStringLiteral("Phone");
}

QString contactEmailKey(const QString &region)
{
    return keyStem(region) + QStringLiteral("Email");
}

QList<ContactEntry> readContactEntries(const QString &installationSettingsPath)
{
    std::unique_ptr<QSettings> conf;
    if (!installationSettingsPath.isEmpty() && QFileInfo::exists(installationSettingsPath)) {
        conf = std::make_unique<QSettings>(installationSettingsPath, QSettings::IniFormat);
        conf->beginGroup(QStringLiteral("Contact"));
    }
    QList<ContactEntry> out;
    for (const Region &r : kRegions) {
        ContactEntry e;
        e.region = QString::fromUtf16(r.name);
        e.blockRow = r.blockRow;
        e.right = r.right;
        if (conf) {
            e.phone = conf->value(contactPhoneKey(e.region)).toString();
            e.email = conf->value(contactEmailKey(e.region)).toString();
        }
#ifdef VESKA_DEVELOPMENT_BUILD
        // Made-up values, plainly not real, so a development build shows a
        // complete popup; the installer writes the real ones.
        if (e.phone.isEmpty())
            e.phone = QStringLiteral("+00 000 000 0000");
        if (e.email.isEmpty())
            e.email = keyStem(e.region).toLower() + QStringLiteral("@support.example.com");
#endif
        out.append(e);
    }
    return out;
}

} // namespace veska
