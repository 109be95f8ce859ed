// An update download of 50 MiB over loopback HTTP: the download worker's
// time and the process's peak memory, beside curl fetching the same answer
// from the same server. The server runs in a child process (this program
// with --serve), so its copy of the file is not counted.
// Usage: bench_download [MiB]
#include "cloud/downloadfile.h"

#include "cloudserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace veska;

namespace {

const QString kFile = QStringLiteral("/qx5521_v1.0.5.bin");

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

int serve(qint64 bytes)
{
    test::CloudServer server;
    if (!server.isListening())
        return 1;
    QByteArray content(bytes, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32 *>(content.data()), bytes / 4);
    server.putFile(kFile, content);
    QTextStream(stdout) << server.url().toString() << '\n' << server.refreshToken << '\n' << Qt::flush;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QByteArray(argv[2]).toLongLong() << 20);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(mib)});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000))
        return 1;
    while (!server.canReadLine() || server.peek(4096).count('\n') < 2)
        server.waitForReadyRead(1000);
    const QUrl url(QString::fromLatin1(server.readLine().trimmed()));
    test::CloudServer defaults; // the credentials it accepts
    QTemporaryDir root;

    const double before = peakMb();
    downloadFile::setLimitsForTest(downloadFile::kStallMs, (mib + 1) << 20);
    downloadFile worker;
    worker.cloud.appKey = defaults.appKey;
    worker.cloud.appSecret = defaults.appSecret;
    worker.cloud.refreshToken = defaults.refreshToken;
    worker.cloud.apiUrl = url;
    worker.cloud.contentUrl = url;
    worker.installationRoot = root.path();
    QElapsedTimer clock;
    clock.start();
    worker.startDownload(QStringLiteral("firmware"), QStringLiteral("1.0.5"));
    worker.wait();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (worker.errorFlag) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(worker.message));
        return 1;
    }

    // curl: a token, then the same download call, timed alone.
    double curlSeconds = -1;
    {
        QProcess token;
        token.start(QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("-d"),
                     QStringLiteral("grant_type=refresh_token&refresh_token=%1&client_id=%2&client_secret=%3")
                         .arg(defaults.refreshToken, defaults.appKey, defaults.appSecret),
                     url.toString() + QStringLiteral("/oauth2/token")});
        token.waitForFinished(30000);
        const QByteArray answer = token.readAllStandardOutput();
        const int at = answer.indexOf("sl.tok-");
        const QByteArray access = at < 0 ? QByteArray() : answer.mid(at, answer.indexOf('"', at) - at);
        QProcess curl;
        QElapsedTimer c;
        c.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), root.filePath(QStringLiteral("curl.bin")),
                    QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                    QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(access), QStringLiteral("-H"),
                    QStringLiteral("Dropbox-API-Arg: {\"path\":\"%1\"}").arg(kFile),
                    url.toString() + QStringLiteral("/2/files/download")});
        if (curl.waitForFinished(60000) && curl.exitCode() == 0)
            curlSeconds = c.nsecsElapsed() / 1e9;
    }
    server.kill();
    server.waitForFinished();
    std::printf("download %lld MiB: %.3f s (curl %.3f s, %.2fx), peak_rss %.1f MB (%.1f MB before the download)\n",
                static_cast<long long>(mib), seconds, curlSeconds, curlSeconds > 0 ? seconds / curlSeconds : 0.0,
                peakMb(), before);
    return 0;
}
