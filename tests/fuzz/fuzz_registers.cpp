// Register-block decoding of both models and the write encoding: every key
// decodes to a text, a decoded block is the same decoded twice, and an
// encoded write is the entry's width at the entry's address.
#include "comm/commthread.h"
#include "comm/decode.h"
#include "comm/modbussession.h"
#include "comm/registermap.h"

#include "fuzzcheck.h"

#include <vector>

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool modelB = data[0] & 1;
    const RegisterMap &map = registerMapFor(modelB ? Model::B : Model::A);
    std::vector<std::uint16_t> block(std::size_t(map.blockSize()), 0);
    for (std::size_t i = 1; i + 1 < size && (i - 1) / 2 < block.size(); i += 2)
        block[(i - 1) / 2] = std::uint16_t(data[i] | (data[i + 1] << 8));
    ReadValues values, again;
    decodeBlock(map, block, values);
    decodeBlock(map, block, again);
    FUZZ_CHECK(values == again, "decoding is a function of the block");
    for (const RegisterEntry &e : map.entries()) {
        if (!e.read)
            continue;
        FUZZ_CHECK(values.contains(e.key), "every read key is decoded");
        FUZZ_CHECK(!values.value(e.key).isEmpty() || e.key.isEmpty(), "a decoded key has a text");
    }
    // A short block (a unit answering with fewer words) never reads past it.
    const std::size_t shortLen = size > 2 ? data[1] % block.size() : 0;
    ReadValues partial;
    decodeBlock(map, std::span<const std::uint16_t>(block.data(), shortLen), partial);

    // One write pair: a key chosen by the input, the rest as its value text.
    if (size >= 3) {
        const auto &entries = map.entries();
        const RegisterEntry &e = entries[data[2] % entries.size()];
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));
        for (const QVariant &value : {QVariant(text), QVariant(text.toDouble()), QVariant(text.toInt())}) {
            int address = -1;
            try {
                const std::vector<std::uint16_t> words = commThread::encodeWrite(map, {e.key, value}, address);
                FUZZ_CHECK(int(words.size()) == e.width(), "an encoded write is its entry's width");
                FUZZ_CHECK(address == e.address, "an encoded write goes to its entry's address");
            } catch (const CommError &) {
                // refused: an out-of-range or unreadable value
            }
        }
    }
    return 0;
}
