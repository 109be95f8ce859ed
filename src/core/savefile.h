#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace veska {

// Writes a file all or nothing: the bytes go to a temporary file beside it,
// renamed over the old one only when every byte was written. Returns the
// error's text, empty when the file was saved. mode may add QIODevice::Text.
QString saveFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = {});

} // namespace veska
