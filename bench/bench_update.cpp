// The update paths that scale with the file: the content hash of a download
// and the safe extraction of an installer archive.
#include "cloud/archive.h"
#include "cloud/cloudapi.h"
#include "updatefixtures.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veska;

namespace {

QByteArray noise(qsizetype bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), bytes / 4);
    return b;
}

void BM_ContentHash(benchmark::State &state)
{
    const QByteArray data = noise(state.range(0) << 20);
    for (auto _ : state) {
        ContentHasher h;
        for (qsizetype at = 0; at < data.size(); at += 64 * 1024)
            h.addData(QByteArrayView(data).sliced(at, std::min<qsizetype>(64 * 1024, data.size() - at)));
        benchmark::DoNotOptimize(h.result());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ContentHash)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ExtractInstaller(benchmark::State &state)
{
    // An installer-like archive: one large binary, a signature, a few small files.
    const QByteArray installer = noise(state.range(0) << 20);
    QList<test::ZipEntry> entries{{"Veska_Setup_1.0.1.0.exe", installer}, {"Veska_Setup_1.0.1.0.exe.sig", noise(64)}};
    for (int i = 0; i < 50; ++i)
        entries.append({QStringLiteral("docs/page%1.txt").arg(i), QByteArray(2000, 'a' + i % 26)});
    QTemporaryDir dir;
    QFile zip(dir.filePath("a.zip"));
    zip.open(QIODevice::WriteOnly);
    zip.write(test::makeZip(entries));
    zip.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(extractArchive(dir.filePath("a.zip"), dir.filePath("updates/1.0.1.0")));
    state.SetBytesProcessed(state.iterations() * installer.size());
}
BENCHMARK(BM_ExtractInstaller)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
