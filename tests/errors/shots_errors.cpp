// Grabs the error popup, the contact popup and the error log viewer (with a
// long log holding a markup line and invalid bytes) to PNG files for a look.
// Usage: shots_errors [OUT_DIR] (default /tmp/errors-shots)
#include "errors/errorscontroller.h"

#include "core/errorlog.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "widgets/kitpaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace Qt::StringLiterals;

namespace {

void grab(QWidget *w, const QString &file)
{
    QTest::qWait(200);
    w->grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"/tmp/errors-shots"_s;
    QDir().mkpath(out);
    QTemporaryDir dir;
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));

    ErrorLog log(dir.path());
    {
        QFile f(log.path());
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < 5000; ++i) {
            f.write(QByteArray("12/21/2026 03:") + QByteArray::number(10 + i % 50) + ":00 AM - ERROR: ");
            f.write(i % 3 ? "RegisterError, line 212, in commthread.cpp, no answer from node 1 on /dev/ttyUSB0\n"
                          : "SettingsError, line 88, in torva.cpp, the settings file TX-7RXArvo_1234.txt lacks 'node'\n");
        }
        f.write("12/21/2026 03:59:58 AM - ERROR: bad bytes \xff\xfe dropped\n");
        f.write("12/21/2026 03:59:59 AM - ERROR: CodeError, line 40, in torva_dicts.cpp, <b>markup</b> shown as it is\n");
    }
    SystemRegistry registry;
    MainWindowState state;
    state.blinkingFlag = true;
    QPushButton icon;
    ErrorsController::setModalForTests(false);
    ErrorsController c(registry, state,
                       ErrorsContext{log, InstallationSettings{dir.path(), {}, {}, dir.path() + u"/veska.conf"_s},
                                     u"1.0.0.0"_s, QSize(1920, 1080)},
                       nullptr);
    c.setErrorIcon(&icon);

    c.errorPopup(u"No motor is connected.\nCheck RSB connection and try again."_s);
    grab(c.errorPopupWin(), out + u"/errorPopup.png"_s);
    c.errorPopup_close();
    c.errorPopup();
    grab(c.errorPopupWin(), out + u"/errorPopup-default.png"_s);
    c.errorPopup_close();

    c.openErrorNotifications();
    grab(c.errorNotifications(), out + u"/errorLog.png"_s);
    c.errorNotifications()->setStatus(u"Could not empty: /opt/veska/errorLog.old.log"_s, true);
    grab(c.errorNotifications(), out + u"/errorLog-status.png"_s);
    c.errorNotifications_close();

    c.contactPopup();
    grab(c.contactPopupWin(), out + u"/contact.png"_s);
    c.contactPopup_close();
    return 0;
}
