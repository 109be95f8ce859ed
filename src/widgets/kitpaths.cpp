/*
 * Keeps the program and image directories in one shared record, builds paths from it on request,
 * and caches icons by full path, so icons made before a directory change stay under their old
 * keys.
 */
#include "widgets/kitpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QIcon>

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
    // Replaces any earlier setImageDirectory value, so a custom image directory must be set
    // afterwards.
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
    // QDir::filePath returns absolute paths unchanged, so "/x.png" would bypass the image
    // directory if its slash stayed.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return QDir(imageDirectory()).filePath(name);
}

namespace {
QHash<QString, QIcon> &icons()
{
    static QHash<QString, QIcon> made;
    return made;
}

// The icons' pixmaps go with the application, not after it.
void dropIcons()
{
    icons().clear();
}
} // namespace

QIcon imageIcon(const QString &fileName)
{
    const QString path = imagePath(fileName);
    QHash<QString, QIcon> &made = icons();
    auto it = made.constFind(path);
    if (it != made.constEnd())
        return *it;
    // Only dropIcons empties the map, so this registers it once per application run, before the
    // first insert.
    if (made.isEmpty())
        qAddPostRoutine(dropIcons);
    return *made.insert(path, QIcon(path));
}

QString popupStyleSheetPath()
{
    return paths().programDirectory + QStringLiteral("/Style/popup.stylesheet");
}

} // namespace veska
