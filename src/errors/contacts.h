#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

namespace veska {

// One region of the contact popup. Its phone number and e-mail address are
// installation settings: "[Contact]" keys "<region without blanks>Phone" and
// "<region without blanks>Email" of veska.conf.
struct ContactEntry {
    QString region;   // "United States"
    int blockRow = 0; // 0, 1, 2
    bool right = false;
    QString phone;    // as configured
    QString email;

    QString phoneLine() const { return QCoreApplication::translate("veska::contactPopupWindow", "Phone: ") + phone; }
    QString emailLine() const { return QCoreApplication::translate("veska::contactPopupWindow", "Email: ") + email; }
};

// The five regions in their order and grid positions, with the numbers and
// addresses of the installation settings file (which may be missing). Where
// a value is not configured, a development build shows a placeholder and an
// installed one shows the label alone.
QList<ContactEntry> readContactEntries(const QString &installationSettingsPath);

// "JapanPhone", "UnitedStatesEmail", ...: the keys of the [Contact] group.
QString contactPhoneKey(const QString &region);
QString contactEmailKey(const QString &region);

} // namespace veska
