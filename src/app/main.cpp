#include "mainwindow.h"

#include "core/installation.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QSize resolution = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size()
                                                              : QSize(1920, 1080);
    const veska::InstallationSettings installation =
        veska::readInstallationSettings(QCoreApplication::applicationDirPath());
    veska::MainWindow window(resolution.width(), resolution.height(), installation);
    window.showMaximized();
    return app.exec();
}
