// The incremental graph-file reader: a file that grows in pieces, read after
// each piece, gives the same curves as one read of the whole file. The
// pieces are read from memory; the whole file once more from a file.
#include "dashboard/graphmodel.h"
#include "core/errorlog.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>

using namespace veska;

namespace {

void apply(GraphRows &into, const GraphFileReader::Delta &d)
{
    if (d.reset)
        into = GraphRows{};
    for (std::size_t c = 0; c < into.curves.size(); ++c) {
        into.curves[c].dropLast(d.dropLast);
        into.curves[c].append(d.rows.curves[c]);
    }
}

// The texts, and what the drawing reads besides: the runs of ordered times
// and where the drawable samples end.
bool same(const GraphRows &a, const GraphRows &b)
{
    for (std::size_t c = 0; c < a.curves.size(); ++c)
        if (a.curves[c].runs != b.curves[c].runs || a.curves[c].drawableEnd() != b.curves[c].drawableEnd()
            || a.curves[c].kind != b.curves[c].kind)
            return false;
    return a.time() == b.time() && a.ghi() == b.ghi() && a.dni() == b.dni() && a.dhi() == b.dhi();
}

// One read as the graph does it: the file opened afresh.
GraphFileReader::Delta readBytes(GraphFileReader &reader, QByteArray &bytes, const QString &path, const ErrorLog &log)
{
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    try {
        return reader.read(file, path, log);
    } catch (const GraphError &) {
        FUZZ_CHECK(false, "a present file reads");
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const std::size_t n = size - 1;
    // At most kMaxReads reads: a 1-byte step over a 4 kB input made thousands
    // of reads and drew the fuzzer to them (each split is new coverage) at a
    // few hundred inputs a second. Any cut stays reachable: the fuzzer moves
    // the bytes instead of the cut.
    constexpr std::size_t kMaxReads = 32;
    const std::size_t step = std::max<std::size_t>(1 + data[0] % 97, (n + kMaxReads - 1) / kMaxReads);
    const QString path = fuzzScratchDir() + QStringLiteral("/graphFile.txt");
    const ErrorLog quiet; // logs nowhere

    QByteArray file;
    GraphFileReader growing;
    GraphRows pieces;
    for (std::size_t at = 0; at < n; at += step) {
        file.append(bytes + at, qsizetype(std::min(step, n - at)));
        apply(pieces, readBytes(growing, file, path, quiet));
    }
    GraphFileReader once;
    GraphRows whole;
    apply(whole, readBytes(once, file, path, quiet));
    FUZZ_CHECK(same(pieces, whole), "split reads equal one whole read");
    if (n > 0) {
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(file);
        out.close();
        const GraphRows parsed = parseGraphFile(path, quiet);
        FUZZ_CHECK(same(parsed, whole), "the file reads as the same bytes in memory");
    }
    return 0;
}
