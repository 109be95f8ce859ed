#include "errors.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace veska {

VeskaError::VeskaError(const QString &message, std::source_location where)
    : std::runtime_error(message.toStdString()), where_(where)
{
}

QString sourceFileName(const char *path)
{
    const QString p = QString::fromUtf8(path);
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? p : p.mid(cut + 1);
}

namespace {

QString demangled(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name)
        return QString::fromUtf8(name.get());
#endif
    return QString::fromUtf8(type.name());
}

QString compose(const QString &type, const std::source_location &where, const QString &message)
{
    return QStringLiteral("%1, line %2, in %3, %4")
        .arg(type)
        .arg(where.line())
        .arg(sourceFileName(where.file_name()), message);
}

} // namespace

QString errorText(const std::exception &e, std::source_location catchSite)
{
    if (const auto *own = dynamic_cast<const VeskaError *>(&e))
        return compose(QString::fromLatin1(own->typeName()), own->where(), own->message());
    return compose(demangled(typeid(e)), catchSite, QString::fromUtf8(e.what()));
}

QString unknownErrorText(std::source_location catchSite)
{
    return compose(QStringLiteral("unknown exception"), catchSite, QStringLiteral("no details"));
}

} // namespace veska
