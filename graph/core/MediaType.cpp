/*
 * Builds and inspects media types. The factories fill in the fields and derive sampleSize: one
 * audio frame for PCM, and for YV12 a size computed from the stride and the height.
 */
#include "graph/core/MediaType.h"

#include <cstdlib>

namespace reel {

int32_t MediaType::BlockAlign() const {
    if (!IsAudio() || channels <= 0 || bitsPerSample <= 0) return 0;
    // Bits are rounded up to whole bytes per channel: stereo 24-bit gives 2*3=6, and 12-bit takes
    // 2 bytes per channel.
    return channels * ((bitsPerSample + 7) / 8);
}

int64_t MediaType::BytesPerSecond() const {
    // For example, 48000 Hz stereo 16-bit gives 4*48000 = 192000 bytes per second.
    return static_cast<int64_t>(BlockAlign()) * (sampleRate > 0 ? sampleRate : 0);
}

MediaType MediaType::Yv12(int32_t width, int32_t height, int32_t stride) {
    MediaType mt;
    mt.major = MajorType::Video;
    mt.subtype = SubType::YV12;
    mt.hasFormat = true;
    mt.width = width;
    mt.height = height;
    // A stride of 0 or less falls back to the width.
    mt.stride = stride > 0 ? stride : width;
    mt.sampleSize = Yv12ImageSize(mt.stride, height);
    return mt;
}

MediaType MediaType::Pcm(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    MediaType mt;
    mt.major = MajorType::Audio;
    mt.subtype = SubType::PCM;
    mt.hasFormat = true;
    mt.sampleRate = sampleRate;
    mt.channels = channels;
    mt.bitsPerSample = bitsPerSample;
    // For PCM the fixed sample size is one audio frame.
    mt.sampleSize = static_cast<uint32_t>(mt.BlockAlign());
    return mt;
}

MediaType MediaType::FloatPcm(int32_t sampleRate, int32_t channels) {
    // Built as 32-bit PCM, so stereo float has a block of 8 bytes.
    MediaType mt = Pcm(sampleRate, channels, 32);
    mt.subtype = SubType::Float;
    return mt;
}

std::string MediaType::Describe() const {
    if (IsVideo()) {
        return "video " + std::to_string(width) + "x" + std::to_string(height) + " stride " +
               std::to_string(stride);
    }
    if (IsAudio()) {
        return "audio " + std::to_string(sampleRate) + " Hz " + std::to_string(channels) +
               " ch " + std::to_string(bitsPerSample) + " bit" +
               (subtype == SubType::Float ? " float" : "");
    }
    return "no type";
}

uint32_t Yv12ImageSize(int32_t stride, int32_t height) {
    // A negative (top-down) height counts the same rows.
    const int64_t rows = std::llabs(static_cast<int64_t>(height));
    if (stride <= 0 || rows == 0) return 0;
    // stride 640: (7680+31)/32 = 240 words, so 960 bytes per row, and 480 rows give 460800.
    const int64_t rowBytes = (static_cast<int64_t>(stride) * 12 + 31) / 32 * 4;
    const int64_t size = rowBytes * rows;
    // Sizes beyond INT32_MAX give 0.
    return size > 0x7fffffff ? 0 : static_cast<uint32_t>(size);
}

}  // namespace reel
