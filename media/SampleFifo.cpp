/*
 * Moves bytes through the fixed ring, splitting each copy at the ring's end: the first part runs
 * to the end, the rest wraps to offset 0. fill_ tells full from empty, since both have read_ equal
 * to write_.
 */
#include "media/SampleFifo.h"

#include <algorithm>
#include <cstring>

namespace reel {

SampleFifo::SampleFifo() : ring_(new uint8_t[kCapacity]) {}

size_t SampleFifo::Write(const uint8_t* data, size_t bytes) {
    const size_t n = std::min(bytes, space());
    if (n == 0) return 0;
    // With write_ at 511990, writing 20 bytes gives first 10, and 10 bytes wrap to the start.
    const size_t first = std::min(n, kCapacity - write_);
    std::memcpy(ring_.get() + write_, data, first);
    std::memcpy(ring_.get(), data + first, n - first);
    write_ = (write_ + n) % kCapacity;
    fill_ += n;
    return n;
}

size_t SampleFifo::Read(uint8_t* out, size_t bytes) {
    const size_t n = std::min(bytes, fill_);
    if (n == 0) return 0;
    const size_t first = std::min(n, kCapacity - read_);
    std::memcpy(out, ring_.get() + read_, first);
    std::memcpy(out + first, ring_.get(), n - first);
    read_ = (read_ + n) % kCapacity;
    fill_ -= n;
    return n;
}

void SampleFifo::Clear() {
    read_ = write_ = 0;
    fill_ = 0;
}

}  // namespace reel
