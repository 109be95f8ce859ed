// Version manifests from the cloud folder: a manifest that parses has a valid
// version and at most the note lines allowed; the check compares without
// throwing anything but UpdateError.
#include "cloud/manifest.h"

#include "fuzzcheck.h"

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Manifest m = parseManifest(bytes);
        FUZZ_CHECK(isValidVersion(m.version), "a parsed manifest has a valid version");
        FUZZ_CHECK(m.notes.size() <= kMaxManifestNoteLines, "at most the allowed note lines");
        FUZZ_CHECK(size <= std::size_t(kMaxManifestBytes), "no manifest above the size limit");
        FUZZ_CHECK(compareSoftwareVersions(m.version, m.version) == 0, "a version equals itself");
        const CheckOutcome o = softwareOutcome(m, m.version);
        FUZZ_CHECK(!o.newer, "a version is not newer than itself");
        const CheckOutcome older = softwareOutcome(m, QStringLiteral("0"));
        FUZZ_CHECK(older.newer == (compareSoftwareVersions(m.version, QStringLiteral("0")) > 0),
                   "newer exactly when it compares greater");
    } catch (const UpdateError &) {
    }
    for (const QString &current : {QStringLiteral("1.0.0.0"), QStringLiteral("105")}) {
        try {
            checkForUpdates(bytes, current);
        } catch (const UpdateError &) {
        }
    }
    return 0;
}
