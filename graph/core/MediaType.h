// What a connection carries: YV12 pictures, PCM audio or float audio.
//
// A video type gives the picture's width and height and the pitch of its luma
// rows (`stride`, in bytes, at least the width); the two chroma planes follow
// the luma plane with rows of stride / 2 bytes, V before U. A renderer that
// needs wider rows proposes the same type with a larger stride while the
// connection is made; an output pin that accepts the proposal writes its rows
// at that stride from then on (what a bitmap header would call the picture's
// width).
#pragma once

#include <cstdint>
#include <string>

#include "graph/core/Flow.h"

namespace reel {

enum class MajorType : uint8_t { None, Video, Audio };
// PCM: interleaved signed integers (unsigned for 8 bits); Float:
// interleaved 32-bit IEEE floats, full scale at 1.0.
enum class SubType : uint8_t { None, YV12, IMC2, RGB24, PCM, Float };

struct MediaType {
    MajorType major = MajorType::None;
    SubType subtype = SubType::None;
    bool fixedSizeSamples = true;
    bool temporalCompression = false;
    bool hasFormat = false;   // false: only major and sub type are known
    uint32_t sampleSize = 0;  // bytes per sample when samples have a fixed size

    // Video.
    int32_t width = 0;        // pixels
    int32_t height = 0;       // rows; a negative height means top-down rows
    int32_t stride = 0;       // luma row pitch in bytes
    RefTime frameTime = 0;    // average frame duration, 0 when unknown

    // Audio.
    int32_t sampleRate = 0;   // Hz
    int32_t channels = 0;
    int32_t bitsPerSample = 0;

    bool IsVideo() const { return major == MajorType::Video; }
    bool IsAudio() const { return major == MajorType::Audio; }

    // Rows of the picture whatever their order.
    int32_t AbsHeight() const { return height < 0 ? -height : height; }
    // Bytes of one audio frame (all channels of one sample instant); 0 for video.
    int32_t BlockAlign() const;
    // Bytes of audio per second; 0 for video.
    int64_t BytesPerSecond() const;

    // YV12 picture of `width` x `height` with rows of `stride` bytes
    // (`stride` 0: the width). The sample size is Yv12ImageSize(stride, height).
    static MediaType Yv12(int32_t width, int32_t height, int32_t stride = 0);
    // Interleaved signed PCM (unsigned for 8 bits).
    static MediaType Pcm(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
    // Interleaved 32-bit float samples.
    static MediaType FloatPcm(int32_t sampleRate, int32_t channels);

    // Short summary for messages and test output.
    std::string Describe() const;

    bool operator==(const MediaType&) const = default;
};

// Bytes of a YV12 picture with rows of `stride` bytes: each row of 12 bits per
// pixel rounded up to whole 32-bit words, times the rows. 0 for sizes out of
// range.
uint32_t Yv12ImageSize(int32_t stride, int32_t height);

}  // namespace reel
