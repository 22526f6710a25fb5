// A fixed ring of bytes between the audio input and the audio encoder.
//
// Audio blocks arrive in whatever sizes the source decodes; encoders take
// frames of their own size. The writer appends each block here and takes
// whole encoder frames out. The ring is allocated once, with the writer, and
// never grows: Write() takes what fits and tells how much that was, so a
// caller with more bytes than space drains frames first and then writes the
// rest. Bytes are opaque here; a sample split across two blocks stays split
// in the ring until both halves are in.
//
// Not locked: the writer's owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace reel {

class SampleFifo {
public:
    static constexpr size_t kCapacity = 512000;

    SampleFifo();
    SampleFifo(const SampleFifo&) = delete;
    SampleFifo& operator=(const SampleFifo&) = delete;

    // Appends up to `bytes` bytes and returns how many were taken:
    // min(bytes, space()).
    size_t Write(const uint8_t* data, size_t bytes);
    // Moves up to `bytes` bytes into `out` and returns how many were moved:
    // min(bytes, fill()).
    size_t Read(uint8_t* out, size_t bytes);
    // Forgets everything held.
    void Clear();

    size_t fill() const { return fill_; }
    size_t space() const { return kCapacity - fill_; }

private:
    std::unique_ptr<uint8_t[]> ring_;
    size_t read_ = 0;   // offset of the oldest byte
    size_t write_ = 0;  // offset where the next byte goes
    size_t fill_ = 0;
};

}  // namespace reel
