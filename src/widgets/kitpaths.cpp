#include "widgets/kitpaths.h"

#include <QDir>

namespace veska {

namespace {
struct KitPaths {
    QString programDirectory;
    QString imageDirectory;
};

KitPaths &paths()
{
    static KitPaths p;
    return p;
}
} // namespace

void setProgramDirectory(const QString &directory)
{
    paths().programDirectory = directory;
    paths().imageDirectory = directory + QStringLiteral("/Images");
}

QString programDirectory()
{
    return paths().programDirectory;
}

void setImageDirectory(const QString &directory)
{
    paths().imageDirectory = directory;
}

QString imageDirectory()
{
    return paths().imageDirectory;
}

QString imagePath(const QString &fileName)
{
    QString name = fileName;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return QDir(imageDirectory()).filePath(name);
}

QString popupStyleSheetPath()
{
    return paths().programDirectory + QStringLiteral("/Style/popup.stylesheet");
}

} // namespace veska
