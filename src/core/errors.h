#pragma once

#include <QString>

#include <exception>
#include <source_location>
#include <stdexcept>

namespace veska {

// Every failure the program raises itself: it remembers where it was thrown,
// so the error text can name the line and file.
class VeskaError : public std::runtime_error {
public:
    explicit VeskaError(const QString &message,
                        std::source_location where = std::source_location::current());

    virtual const char *typeName() const noexcept { return "VeskaError"; }
    QString message() const { return QString::fromUtf8(what()); }
    const std::source_location &where() const noexcept { return where_; }

private:
    std::source_location where_;
};

#define VESKA_ERROR_TYPE(Name)                                                   \
    class Name : public VeskaError {                                             \
    public:                                                                      \
        explicit Name(const QString &message,                                    \
                      std::source_location where = std::source_location::current()) \
            : VeskaError(message, where) {}                                      \
        const char *typeName() const noexcept override { return #Name; }         \
    }

// A settings or preferences file that cannot be read, written or understood.
VESKA_ERROR_TYPE(SettingsError);
// A register code that none of the code tables knows.
VESKA_ERROR_TYPE(CodeError);
// A key or value that does not fit the register map.
VESKA_ERROR_TYPE(RegisterError);

// "Type, line N, in file.cpp, message". Foreign exceptions are named by their
// demangled type and placed at the catch site.
QString errorText(const std::exception &e,
                  std::source_location catchSite = std::source_location::current());
// For catch (...) where nothing is known but the catch site.
QString unknownErrorText(std::source_location catchSite = std::source_location::current());

// "line N, in file" parts, file name without its folders.
QString sourceFileName(const char *path);

} // namespace veska
