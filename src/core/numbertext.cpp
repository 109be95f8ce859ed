#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <string>

namespace veska {

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0.0)
        value = 0.0; // no "-0.0" on screen
    // Room for the plain form of any double: 309 digits before the point,
    // up to 340 after it.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, res.ptr);
    // Large and tiny magnitudes come back in exponent form; keep them plain.
    if (text.find('e') != std::string::npos) {
        const auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        if (fixed.ec == std::errc())
            text.assign(buf, fixed.ptr);
    }
    if (text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

QString integerText(std::int64_t value)
{
    return QString::number(value);
}

double roundTo2(double value)
{
    if (!std::isfinite(value))
        return value;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    double out = value;
    std::from_chars(buf, res.ptr, out);
    return out;
}

bool parseInteger(const QString &text, std::int64_t &out)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    const char *first = s.data();
    if (*first == '+')
        ++first;
    const auto res = std::from_chars(first, s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool parseReal(const QString &text, double &out)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    const char *first = s.data();
    if (*first == '+')
        ++first;
    const auto res = std::from_chars(first, s.data() + s.size(), out, std::chars_format::fixed);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() && std::isfinite(out);
}

} // namespace veska
