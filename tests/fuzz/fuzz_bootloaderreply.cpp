// Bootloader acknowledgements: accepted only for 0xA5, count 1 and a status
// byte (0 for erase and write); a failure text exactly when not accepted.
#include "bootloader/bootloader.h"

#include "fuzzcheck.h"

using namespace veska;
using namespace veska::bootloader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Step step = Step(data[0] % 3);
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype n = qsizetype(size - 1);
    const QByteArray header(bytes, qMin<qsizetype>(n, 2));
    const QByteArray rest = n > 2 ? QByteArray(bytes + 2, n - 2) : QByteArray();
    const Reply r = decodeReply(step, header, rest);
    if (r.kind == Reply::Accepted) {
        FUZZ_CHECK(header.size() == 2 && quint8(header[0]) == 0xA5 && quint8(header[1]) == 1,
                   "accepted only with 0xA5 and count 1");
        FUZZ_CHECK(!rest.isEmpty(), "accepted only with its byte");
        if (step != Step::Version)
            FUZZ_CHECK(r.value == 0, "an accepted erase or write has status 0");
    }
    if (header.isEmpty() && rest.isEmpty())
        FUZZ_CHECK(r.kind == Reply::NoReply, "nothing is no reply");
    FUZZ_CHECK(failureText(step, r).isEmpty() == (r.kind == Reply::Accepted), "a failure text exactly when not accepted");
    return 0;
}
