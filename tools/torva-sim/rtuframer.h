#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torva {

// Cuts the byte stream of a serial line into Modbus RTU request frames.
// A frame is taken as soon as the bytes for its function's length are in and
// their CRC holds, never longer than an RTU frame (a pseudo-terminal gives no
// reliable inter-byte timing); everything else is settled on the inter-frame
// silence: a whole buffer with a good CRC is a frame of a function without
// fixed length, the rest is noise.
class RtuFramer {
public:
    static constexpr std::size_t maxFrame = 256;

    struct Event {
        enum Kind { Frame, Noise } kind;
        std::vector<std::uint8_t> bytes;
    };

    // Adds received bytes; complete frames (and noise found before them) go to out.
    void feed(const std::uint8_t *data, std::size_t length, std::vector<Event> &out);
    // The line has been silent for the inter-frame gap: settle what is buffered.
    void silence(std::vector<Event> &out);
    void reset() { buffer_.clear(); }
    bool empty() const { return buffer_.empty(); }

    // Length of the request frame starting at p: >0 the length, 0 not known
    // yet (more bytes needed), -1 the function has no length known here.
    static int requestLength(const std::uint8_t *p, std::size_t available);

private:
    // Takes the frames ending past the first tried bytes of the buffer.
    void extract(std::size_t tried, std::vector<Event> &out);
    std::vector<std::uint8_t> buffer_;
};

} // namespace torva
