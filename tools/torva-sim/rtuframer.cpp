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

void RtuFramer::extract(std::vector<Event> &out)
{
    bool found = true;
    while (found && !buffer_.empty()) {
        found = false;
        const std::size_t n = buffer_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const int length = requestLength(buffer_.data() + i, n - i);
            if (length <= 0 || i + static_cast<std::size_t>(length) > n)
                continue;
            if (!crcValid(buffer_.data() + i, static_cast<std::size_t>(length)))
                continue;
            if (i > 0)
                out.push_back({Event::Noise, {buffer_.begin(), buffer_.begin() + static_cast<long>(i)}});
            const auto end = buffer_.begin() + static_cast<long>(i) + length;
            out.push_back({Event::Frame, {buffer_.begin() + static_cast<long>(i), end}});
            buffer_.erase(buffer_.begin(), end);
            found = true;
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
    buffer_.insert(buffer_.end(), data, data + length);
    extract(out);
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
