#include "mainwindow.h"

#include "core/allocator.h"
#include "core/installation.h"
#include "core/version.h"
#include "shell/windowlock.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>
#include <cstring>

namespace {

// Asked of an installed program by a person or help2man: answered without a window.
const char *const kHelp =
    "Usage: veska [--help | --version]\n"
    "\n"
    "Veska connects to, watches, records, configures, installs, calibrates and\n"
    "updates a TORVA solar-irradiance system over a serial port (Modbus RTU).\n"
    "It takes no other arguments: the installation settings (veska.conf; on\n"
    "Linux /etc/veska/veska.conf) name the program directory, which holds the\n"
    "registered systems, their data files and the error log. One window runs\n"
    "per program directory.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "See also veska-cli(1), the headless companion.\n";

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
            std::printf("veska %s\nLicence: MIT\n", VESKA_VERSION);
            return 0;
        }
    }
    veska::returnLargeBlocksToTheSystem();
    QApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize resolution = screen ? screen->size() : QSize(1920, 1080);
    const veska::InstallationSettings installation =
        veska::readInstallationSettings(QCoreApplication::applicationDirPath());
    // An installed program keeps its program directory in the user's folder,
    // made at first start; what is wrong with it the window shows itself.
    if (const QString problem = veska::prepareProgramDirectory(installation); !problem.isEmpty())
        qWarning("veska: %s", qUtf8Printable(problem));
    // A second window on the same files would fight the first over them.
    const veska::WindowLock lock = veska::lockProgramDirectory(installation.programDirectory);
    if (lock.refused) {
        std::fprintf(stderr, "veska: %s\n", qUtf8Printable(lock.problem));
        QMessageBox::critical(nullptr, QStringLiteral("Veska"), lock.problem);
        return 1;
    }
    // A folder that cannot be locked cannot be written either; the window says so.
    if (!lock.lock)
        qWarning("veska: %s", qUtf8Printable(lock.problem));
    veska::MainWindow window(resolution.width(), resolution.height(), installation);
    // Sized to the desktop first: without a window manager "maximised" means nothing.
    if (screen)
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
