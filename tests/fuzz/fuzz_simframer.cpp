// The simulator's RTU framer: bytes fed in pieces cut the same frames as the
// bytes fed at once, and every frame it takes carries a good CRC.
#include "crc16.h"
#include "rtuframer.h"

#include "fuzzcheck.h"

#include <vector>

using torva::RtuFramer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = 1 + data[0] % 7;
    const uint8_t *bytes = data + 1;
    const std::size_t n = size - 1;

    RtuFramer whole;
    std::vector<RtuFramer::Event> a;
    whole.feed(bytes, n, a);
    whole.silence(a);

    RtuFramer pieces;
    std::vector<RtuFramer::Event> b;
    for (std::size_t at = 0; at < n; at += step)
        pieces.feed(bytes + at, std::min(step, n - at), b);
    pieces.silence(b);

    std::size_t total = 0;
    for (const auto &e : a) {
        total += e.bytes.size();
        if (e.kind == RtuFramer::Event::Frame) {
            FUZZ_CHECK(e.bytes.size() >= 4, "a frame has address, function and CRC");
            const std::size_t body = e.bytes.size() - 2;
            const std::uint16_t crc = torva::crc16(e.bytes.data(), body);
            FUZZ_CHECK(e.bytes[body] == (crc & 0xFF) && e.bytes[body + 1] == (crc >> 8), "a frame's CRC holds");
        }
    }
    FUZZ_CHECK(total == n, "every byte is in a frame or in noise");
    FUZZ_CHECK(whole.empty() && pieces.empty(), "the silence settles the buffer");
    // Split reads: without inter-frame timing the cut may differ only where
    // noise meets a frame; the frames themselves must agree.
    std::vector<std::vector<std::uint8_t>> fa, fb;
    for (const auto &e : a)
        if (e.kind == RtuFramer::Event::Frame)
            fa.push_back(e.bytes);
    for (const auto &e : b)
        if (e.kind == RtuFramer::Event::Frame)
            fb.push_back(e.bytes);
    FUZZ_CHECK(fa == fb, "pieces cut the same frames as one read");
    return 0;
}
