#include "mainwindow.h"

#include "core/installation.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize resolution = screen ? screen->size() : QSize(1920, 1080);
    const veska::InstallationSettings installation =
        veska::readInstallationSettings(QCoreApplication::applicationDirPath());
    // An installed program keeps its program directory in the user's folder,
    // made at first start; what is wrong with it the window shows itself.
    if (const QString problem = veska::prepareProgramDirectory(installation); !problem.isEmpty())
        qWarning("veska: %s", qUtf8Printable(problem));
    veska::MainWindow window(resolution.width(), resolution.height(), installation);
    // Sized to the desktop first: without a window manager "maximised" means nothing.
    if (screen)
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
