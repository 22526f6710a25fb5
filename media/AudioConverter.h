// Turns decoded audio into the blocks a MediaSource delivers: interleaved
// samples at the item's output rate and channel count, 32-bit float for a
// conversion (OutputSettings::floatSamples) and signed 16-bit otherwise.
//
// More channels are mixed down at the encoders' levels (front 0 dB, centre
// and surround -3 dB, LFE left out) when the output is float, which keeps
// the headroom the mix needs; into 16 bits the mix is scaled down until it
// cannot clip, as a preview's speakers need.
//
// Every decoded frame goes through libswresample, whatever its sample format,
// rate or channel layout; the resampler is made for the first frame and made
// again when a frame arrives in another format. The converted samples are
// written into an AudioRing and read back out in blocks of at most
// kAudioBlockBytes, so a block always fits a sample buffer of the source's
// audio pin, however large the decoded frame was.
//
// The audio decoder thread alone uses a converter, except SetUp(), which the
// reader thread calls for each item while that decoder is idle.
#pragma once

#include "media/FFmpegPtr.h"
#include "media/OutputSettings.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace reel {

// Largest audio block delivered in one piece, in bytes: the size of each of
// the audio pin's sample buffers.
inline constexpr int kAudioBlockBytes = 262144;

// Byte ring: writes and reads copy in two parts when they wrap.
class AudioRing {
public:
    static constexpr size_t kCapacity = 524288;

    AudioRing();
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    // Copies min(length, Free()) bytes in; returns the count.
    size_t Write(const uint8_t* data, size_t length);
    // Copies min(requested, Fill()) bytes out; returns the count.
    size_t Read(uint8_t* out, size_t requested);
    void Clear();

    size_t Fill() const { return fill_; }
    size_t Free() const { return kCapacity - fill_; }
    // The size asked for by the last Read.
    size_t LastRequest() const { return lastRequest_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t read_ = 0;
    size_t write_ = 0;
    size_t fill_ = 0;
    size_t lastRequest_ = 0;
};

class AudioConverter {
public:
    AudioConverter() = default;
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Prepares for an item: output rate, channels and sample format from `settings`. Drops
    // the resampler and whatever was not read yet. False when the rate or the
    // channel count is out of range (1..384000 Hz, 1..32 channels).
    bool SetUp(const OutputSettings& settings);

    // Converts `frame`; the result waits to be read with NextBlock. False
    // when the frame cannot be converted (unknown format, resampler error);
    // nothing is queued then.
    bool Convert(const AVFrame* frame);
    // Pushes out what the resampler still holds (the end of an item).
    bool Drain();
    // Forgets the resampler's state and everything not yet read (a seek).
    void Reset();

    // Copies the next block of converted audio into `out` (at most `max`
    // bytes, whole sample frames); returns its size, 0 when nothing is left.
    int NextBlock(uint8_t* out, int max);

    int outRate() const { return outRate_; }
    bool floatSamples() const { return outFormat_ == AV_SAMPLE_FMT_FLT; }
    // Bytes of one output sample frame (all channels).
    int frameBytes() const { return outChannels_ * av_get_bytes_per_sample(outFormat_); }
    // Scales `bytes` of converted samples by volume / 256 (ApplyVolume).
    void ScaleVolume(uint8_t* data, size_t bytes, int volume) const;

private:
    bool MakeResampler(const AVFrame* frame);
    bool Run(const uint8_t* const* in, int inSamples);

    int outRate_ = 0;
    int outChannels_ = 0;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_S16;
    SwrContextPtr swr_;
    // The input format the resampler was made for.
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
    // Converted samples not yet in the ring: scratch_[pendingFrom_, pendingTo_).
    std::vector<uint8_t> scratch_;
    size_t pendingFrom_ = 0;
    size_t pendingTo_ = 0;
    AudioRing ring_;
};

// Scales interleaved 16-bit samples by volume / 256 with rounding:
// s = (s * volume + 128) >> 8, clamped to the 16-bit range. 256 changes
// nothing.
void ApplyVolume(int16_t* samples, size_t count, int volume);
// The same for float samples, unclamped: what lies past full scale is the
// encoder's to keep or clip.
void ApplyVolume(float* samples, size_t count, int volume);

}  // namespace reel
