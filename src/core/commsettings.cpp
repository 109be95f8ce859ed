#include "commsettings.h"

namespace veska {

QString parityText(Parity parity)
{
    switch (parity) {
    case Parity::Even: return QStringLiteral("Even");
    case Parity::Odd: return QStringLiteral("Odd");
    case Parity::None: break;
    }
    return QStringLiteral("None");
}

bool parityFromText(const QString &text, Parity &out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none") || t == QLatin1String("n"))
        out = Parity::None;
    else if (t == QLatin1String("even") || t == QLatin1String("e"))
        out = Parity::Even;
    else if (t == QLatin1String("odd") || t == QLatin1String("o"))
        out = Parity::Odd;
    else
        return false;
    return true;
}

char parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::Even: return 'E';
    case Parity::Odd: return 'O';
    case Parity::None: break;
    }
    return 'N';
}

} // namespace veska
