// The incremental graph-file reader: a file that grows in pieces, read after
// each piece, gives the same curves as one read of the whole file.
#include "dashboard/graphmodel.h"
#include "core/errorlog.h"

#include "fuzzcheck.h"

#include <QFile>
#include <QTemporaryDir>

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

bool same(const GraphRows &a, const GraphRows &b)
{
    return a.time() == b.time() && a.ghi() == b.ghi() && a.dni() == b.dni() && a.dhi() == b.dhi();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 1)
        return 0;
    const std::size_t step = 1 + data[0] % 97;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const std::size_t n = size - 1;
    const QString path = dir.path() + QStringLiteral("/graphFile.txt");
    const ErrorLog quiet; // logs nowhere

    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.close();
    GraphFileReader growing;
    GraphRows pieces;
    for (std::size_t at = 0; at < n; at += step) {
        QFile out(path);
        out.open(QIODevice::Append);
        out.write(bytes + at, qint64(std::min(step, n - at)));
        out.close();
        try {
            apply(pieces, growing.read(path, quiet));
        } catch (const GraphError &) {
            FUZZ_CHECK(false, "a present file reads");
        }
    }
    GraphFileReader once;
    GraphRows whole;
    apply(whole, once.read(path, quiet));
    FUZZ_CHECK(same(pieces, whole), "split reads equal one whole read");
    if (n > 0) {
        const GraphRows parsed = parseGraphFile(path, quiet);
        FUZZ_CHECK(same(parsed, whole), "the reader agrees with the whole-file parse");
    }
    return 0;
}
