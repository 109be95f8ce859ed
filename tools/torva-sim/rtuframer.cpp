#include "rtuframer.h"

#include "crc16.h"

namespace torva {

int RtuFramer::requestLength(const std::uint8_t *p, std::size_t available)
{
    if (available < 2)
        return 0;
    switch (p[1]) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
        return 8;
    case 0x0F: case 0x10:
        if (available < 7)
            return 0;
        return 9 + p[6];
    default:
        return -1;
    }
}

// Frames are taken in the order they end, as they would be taken byte by byte,
// so how the reads cut the stream never changes which frames are found.
void RtuFramer::extract(std::size_t tried, std::vector<Event> &out)
{
    for (std::size_t end = tried + 1; end <= buffer_.size(); ++end) {
        const std::size_t first = end > maxFrame ? end - maxFrame : 0;
        for (std::size_t i = first; i + 4 <= end; ++i) {
            const std::size_t available = end - i;
            if (requestLength(buffer_.data() + i, available) != static_cast<int>(available))
                continue;
            if (!crcValid(buffer_.data() + i, available))
                continue;
            if (i > 0)
                out.push_back({Event::Noise, {buffer_.begin(), buffer_.begin() + static_cast<long>(i)}});
            const auto stop = buffer_.begin() + static_cast<long>(end);
            out.push_back({Event::Frame, {buffer_.begin() + static_cast<long>(i), stop}});
            buffer_.erase(buffer_.begin(), stop);
            end = 0;
            break;
        }
    }
    // No request is longer than an RTU frame: what lies further back is noise.
    if (buffer_.size() > maxFrame) {
        const auto cut = buffer_.begin() + static_cast<long>(buffer_.size() - maxFrame);
        out.push_back({Event::Noise, {buffer_.begin(), cut}});
        buffer_.erase(buffer_.begin(), cut);
    }
}

void RtuFramer::feed(const std::uint8_t *data, std::size_t length, std::vector<Event> &out)
{
    // Every byte already buffered has been tried as a frame's end.
    const std::size_t tried = buffer_.size();
    buffer_.insert(buffer_.end(), data, data + length);
    extract(tried, out);
}

void RtuFramer::silence(std::vector<Event> &out)
{
    if (buffer_.empty())
        return;
    if (requestLength(buffer_.data(), buffer_.size()) == -1 && crcValid(buffer_.data(), buffer_.size()))
        out.push_back({Event::Frame, buffer_});
    else
        out.push_back({Event::Noise, buffer_});
    buffer_.clear();
}

} // namespace torva
