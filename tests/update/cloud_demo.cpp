// Not a test: the local cloud folder for scripts/run-demo.sh, so a new user
// sees an update offered. Serves a newer software and firmware version on
// 127.0.0.1 and prints the [Cloud] lines of veska.conf that reach it; runs
// until it is stopped.
#include "cloudserver.h"
#include "updatefixtures.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    veska::test::CloudServer server;
    if (!server.isListening())
        return 1;
    server.putFile(QStringLiteral("/VersionNotes.txt"),
                   "1.0.1.0\r\n- Faster start on large data folders\r\n- Clearer trend graph colours");
    server.putFile(QStringLiteral("/FirmwareNotes.txt"), "1.0.6\r\n- Steadier band timing in RSB mode");
    server.putFile(QStringLiteral("/qx5521_v1.0.6.bin"), QByteArray(64 * 1024, '\xA5'));
    // An installer without a signature: the demo shows it refused, not started.
    server.putFile(QStringLiteral("/Veska_Setup_1.0.1.0.exe.zip"),
                   veska::test::makeZip({{QStringLiteral("Veska_Setup_1.0.1.0.exe"), QByteArray("MZ demo installer")}}));
    QTextStream out(stdout);
    out << "[Cloud]\n"
        << "appKey=" << server.appKey << '\n'
        << "appSecret=" << server.appSecret << '\n'
        << "refreshToken=" << server.refreshToken << '\n'
        << "apiUrl=" << server.url().toString() << '\n'
        << "contentUrl=" << server.url().toString() << '\n';
    out.flush();
    return app.exec();
}
