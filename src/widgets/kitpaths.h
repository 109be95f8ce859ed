#pragma once

#include <QString>

class QIcon;

namespace veska {

// Where the kit finds its data files. The main window points it at the
// program directory once; tests point it at a temporary folder.
// setProgramDirectory also sets the image directory to "<dir>/Images".
void setProgramDirectory(const QString &directory);
QString programDirectory();

void setImageDirectory(const QString &directory);
QString imageDirectory();

// Full path of an image of the image directory; the callers name images
// both as "x.png" and as "/x.png".
QString imagePath(const QString &fileName);

// The icon of an image of the image directory, read once and shared by
// every button showing it (a QIcon reads its file when made). GUI thread.
QIcon imageIcon(const QString &fileName);

// "<program directory>/Style/popup.stylesheet"
QString popupStyleSheetPath();

} // namespace veska
