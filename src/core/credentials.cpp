#include "credentials.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <algorithm>

namespace veska {

namespace {

QString jsonEscaped(const QString &s)
{
    // ["..."] -> the string's escaped body between the quotes.
    const QByteArray doc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(2, doc.size() - 4));
}

struct Remembered {
    QMutex mutex;
    QStringList credentials;
};

Remembered &remembered()
{
    static Remembered r;
    return r;
}

} // namespace

QStringList credentialForms(const QString &secret)
{
    QStringList forms;
    auto add = [&forms](const QString &f) {
        if (!f.isEmpty() && !forms.contains(f))
            forms.append(f);
    };
    for (const QString &raw : {secret, secret.trimmed()}) {
        add(raw);
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(raw));
        add(percent);
        QString lower = percent;
        for (qsizetype i = 0; i + 2 < lower.size(); ++i)
            if (lower[i] == QLatin1Char('%')) {
                lower[i + 1] = lower[i + 1].toLower();
                lower[i + 2] = lower[i + 2].toLower();
            }
        add(lower);
        QString form = percent;
        add(form.replace(QStringLiteral("%20"), QStringLiteral("+")));
        const QString json = jsonEscaped(raw);
        add(json);
        QString slashed = json;
        add(slashed.replace(QStringLiteral("/"), QStringLiteral("\\/")));
    }
    // Longest first: a shorter form inside a longer one must not leave the rest.
    std::stable_sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

QString blankCredentials(QString text, const QStringList &credentials, const QString &mark)
{
    QStringList all;
    for (const QString &c : credentials)
        all += credentialForms(c);
    std::stable_sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &form : std::as_const(all))
        text.replace(form, mark);
    return text;
}

QByteArray blankCredentials(QByteArray data, const QStringList &credentials, const QByteArray &mark)
{
    QStringList all;
    for (const QString &c : credentials)
        all += credentialForms(c);
    std::stable_sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &form : std::as_const(all))
        data.replace(form.toUtf8(), mark);
    return data;
}

void rememberCredentials(const QStringList &credentials)
{
    Remembered &r = remembered();
    QMutexLocker lock(&r.mutex);
    for (const QString &c : credentials)
        if (!c.trimmed().isEmpty() && !r.credentials.contains(c))
            r.credentials.append(c);
}

QStringList rememberedCredentials()
{
    Remembered &r = remembered();
    QMutexLocker lock(&r.mutex);
    return r.credentials;
}

void forgetCredentialsForTests()
{
    Remembered &r = remembered();
    QMutexLocker lock(&r.mutex);
    r.credentials.clear();
}

} // namespace veska
