#include "portwatch.h"

#include <QRegularExpression>

namespace veska::cli {

QString personText(const QString &failureText, std::optional<CommFailure> failure)
{
    static const QRegularExpression located(QStringLiteral("^[^,]+, line \\d+, in [^,]+, "));
    QString text = failureText;
    text.remove(located);
    if (failure != CommFailure::PortUnavailable)
        return text;
    if (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
#ifdef Q_OS_WIN
        text += QStringLiteral("; another program may hold the port");
#else
        text += QStringLiteral("; add the user to the dialout group (sudo adduser $USER dialout, then log in again)");
#endif
    else if (text.contains(QLatin1String("No such file"), Qt::CaseInsensitive))
        text += QStringLiteral("; is the unit plugged in? veska-cli ports lists the ports present");
    return text;
}

QString PortWatch::update(const QString &port, std::optional<CommFailure> failure, const QString &failureText)
{
    const bool unavailable = failure == CommFailure::PortUnavailable;
    if (unavailable && !down_) {
        down_ = true;
        return QStringLiteral("port %1 unavailable: %2").arg(port, personText(failureText, failure));
    }
    if (!failure && down_) {
        down_ = false;
        return QStringLiteral("port %1 is back; logging resumes").arg(port);
    }
    return {};
}

} // namespace veska::cli
