#include "savefile.h"

#include <QSaveFile>

namespace veska {

QString saveFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("the file could not be written whole") : file.errorString();
    return {};
}

} // namespace veska
