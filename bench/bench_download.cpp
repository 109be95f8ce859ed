// An update download of 50 MiB over loopback HTTP: the download worker's
// time and the process's peak memory, beside curl fetching the same answer
// from the same server, in alternating rounds (median and best of each).
// The software kind (default) is timed to its last byte in place and again
// with the unpacking; the firmware kind to its image on the disk.
// The server runs in a child process (this program with --serve), so its
// copy of the file is not counted; its CPU time per download is reported,
// to show it is not what the figure measures.
// Usage: bench_download [MiB] [rounds] [software|firmware]
#include "cloud/downloadfile.h"
#include "core/allocator.h"

#include "cloudserver.h"
#include "updatefixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace veska;

namespace {

QString fileOf(bool software)
{
    return software ? QStringLiteral("/Veska_Setup_1.0.1.0.exe.zip") : QStringLiteral("/qx5521_v1.0.5.bin");
}

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// CPU seconds the process has used so far (user + system).
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int serve(qint64 bytes, bool software)
{
    test::CloudServer server;
    if (!server.isListening())
        return 1;
    QByteArray content(bytes, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32 *>(content.data()), bytes / 4);
    if (software)
        server.putFile(fileOf(true), test::makeZip({{QStringLiteral("Veska_Setup_1.0.1.0.exe"), content}}));
    else
        server.putFile(fileOf(false), content);
    QTextStream(stdout) << server.url().toString() << '\n' << server.refreshToken << '\n' << Qt::flush;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QByteArray(argv[2]).toLongLong() << 20, std::strcmp(argv[3], "software") == 0);
    returnLargeBlocksToTheSystem(); // as the program does
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    const bool software = argc <= 3 || std::strcmp(argv[3], "firmware") != 0;
    const QString kind = software ? QStringLiteral("software") : QStringLiteral("firmware");
    const QString kFile = fileOf(software);

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(mib), kind});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000))
        return 1;
    while (!server.canReadLine() || server.peek(4096).count('\n') < 2)
        server.waitForReadyRead(1000);
    const QUrl url(QString::fromLatin1(server.readLine().trimmed()));
    test::CloudServer defaults; // the credentials it accepts
    QTemporaryDir root;

    // curl's token, fetched once (the worker fetches its own every round).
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

    const double before = peakMb();
    downloadFile::setLimitsForTest(downloadFile::kStallMs, (mib + 1) << 20);
    std::vector<double> ours, unpacked, curls, ourServerCpu, curlServerCpu;
    // Each download starts as the first does: no earlier file, nothing of
    // the last round still being written back.
    auto fresh = [&] {
        for (const QString &name : {kFile.mid(1), QStringLiteral("curl.bin")})
            QFile::remove(root.filePath(name));
        QDir(root.filePath(QStringLiteral("updates"))).removeRecursively();
        ::sync();
    };
    for (int round = 0; round < rounds; ++round) {
        fresh();
        {
            downloadFile worker;
            worker.cloud.appKey = defaults.appKey;
            worker.cloud.appSecret = defaults.appSecret;
            worker.cloud.refreshToken = defaults.refreshToken;
            worker.cloud.apiUrl = url;
            worker.cloud.contentUrl = url;
            worker.installationRoot = root.path();
            const double cpu0 = cpuSeconds(server.processId());
            QElapsedTimer clock;
            std::atomic<qint64> lastByte{-1};
            // On the worker's thread, as the last block is written.
            QObject::connect(&worker, &downloadFile::progressSignal, &worker, [&] {
                if (worker.percent == 100)
                    lastByte = clock.nsecsElapsed();
            }, Qt::DirectConnection);
            clock.start();
            worker.startDownload(kind, software ? QStringLiteral("1.0.1.0") : QStringLiteral("1.0.5"));
            worker.wait();
            const double all = clock.nsecsElapsed() / 1e9;
            ours.push_back(software ? lastByte / 1e9 : all);
            unpacked.push_back(all);
            ourServerCpu.push_back(cpuSeconds(server.processId()) - cpu0);
            if (worker.errorFlag) {
                std::fprintf(stderr, "download failed: %s\n", qPrintable(worker.message));
                return 1;
            }
        }
        fresh();
        QProcess curl;
        const double cpu0 = cpuSeconds(server.processId());
        QElapsedTimer c;
        c.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), root.filePath(QStringLiteral("curl.bin")),
                    QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                    QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(access), QStringLiteral("-H"),
                    QStringLiteral("Dropbox-API-Arg: {\"path\":\"%1\"}").arg(kFile),
                    url.toString() + QStringLiteral("/2/files/download")});
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curls.push_back(c.nsecsElapsed() / 1e9);
        curlServerCpu.push_back(cpuSeconds(server.processId()) - cpu0);
    }
    server.kill();
    server.waitForFinished();
    const double o = median(ours), k = median(curls);
    std::printf("%s download %lld MiB, %d rounds: median %.3f s, best %.3f s (curl median %.3f s, best %.3f s): "
                "%.2fx curl; %s%.3f s; server CPU per download %.3f s (curl's %.3f s); "
                "peak_rss %.1f MiB (%.1f MiB before the first download)\n",
                qPrintable(kind), static_cast<long long>(mib), rounds, o, *std::min_element(ours.begin(), ours.end()),
                k, *std::min_element(curls.begin(), curls.end()), o / k,
                software ? "with the unpacking, median " : "image on the disk, median ", median(unpacked),
                median(ourServerCpu), median(curlServerCpu), peakMb(), before);
    return 0;
}
