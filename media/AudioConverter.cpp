/*
 * Turns decoded audio frames into whole-frame blocks for the caller. SetUp fixes the output rate,
 * channels and sample format, and Convert makes or reuses a resampler for the frame's format. Run
 * appends the resampler's output to scratch_ after the bytes still pending there, and NextBlock
 * moves pending bytes into the ring and reads whole sample frames back out. Drain flushes a
 * resampler when the input format changes or an item ends, and Reset empties everything for a
 * seek.
 */
#include "media/AudioConverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace reel {

// ---- AudioRing -------------------------------------------------------------

AudioRing::AudioRing() : data_(new uint8_t[kCapacity]) {}

// n is capped at Free(), so unread bytes are never overwritten. A wrapping write splits in two:
// with write_ = 524000 and n = 1000, 288 bytes go to the end of the buffer, 712 go to the start,
// and write_ becomes 712.
size_t AudioRing::Write(const uint8_t* data, size_t length) {
    const size_t n = std::min(length, Free());
    const size_t first = std::min(n, kCapacity - write_);
    std::memcpy(data_.get() + write_, data, first);
    std::memcpy(data_.get(), data + first, n - first);
    write_ = (write_ + n) % kCapacity;
    fill_ += n;
    return n;
}

// lastRequest_ records the size asked for, even when fewer bytes come back. The split on wrap
// mirrors Write.
size_t AudioRing::Read(uint8_t* out, size_t requested) {
    lastRequest_ = requested;
    const size_t n = std::min(requested, fill_);
    const size_t first = std::min(n, kCapacity - read_);
    std::memcpy(out, data_.get() + read_, first);
    std::memcpy(out + first, data_.get(), n - first);
    read_ = (read_ + n) % kCapacity;
    fill_ -= n;
    return n;
}

void AudioRing::Clear() {
    read_ = write_ = fill_ = 0;
}

// ---- AudioConverter --------------------------------------------------------

AudioConverter::~AudioConverter() { av_channel_layout_uninit(&inLayout_); }

bool AudioConverter::SetUp(const OutputSettings& settings) {
    // Reset runs before the range check, so a rejected setting still drops the old resampler and
    // any queued samples.
    Reset();
    if (settings.sampleRate < 1 || settings.sampleRate > 384000 || settings.channels < 1 ||
        settings.channels > 32) {
        // A zero outRate_ makes Convert refuse every frame until a valid SetUp.
        outRate_ = outChannels_ = 0;
        return false;
    }
    outRate_ = settings.sampleRate;
    outChannels_ = settings.channels;
    outFormat_ = settings.floatSamples ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    return true;
}

void AudioConverter::Reset() {
    swr_.reset();
    inFormat_ = -1;
    inRate_ = 0;
    av_channel_layout_uninit(&inLayout_);
    pendingFrom_ = pendingTo_ = 0;
    ring_.Clear();
}

// State is cleared first, so after a failure there is no resampler and inFormat_ is -1. The next
// frame then tries again.
bool AudioConverter::MakeResampler(const AVFrame* frame) {
    swr_.reset();
    av_channel_layout_uninit(&inLayout_);
    inFormat_ = -1;

    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_check(&frame->ch_layout) == 0) {
        // An unspecified or invalid layout is replaced by the default layout for its channel
        // count.
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout out{};
    av_channel_layout_default(&out, outChannels_);

    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &out, outFormat_, outRate_, &in,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0,
                                         nullptr);
    // Wrapping the context at once frees it on every early return below.
    SwrContextPtr swr(raw);
    av_channel_layout_uninit(&out);
    if (made < 0 || !swr) {
        av_channel_layout_uninit(&in);
        return false;
    }
    // One channel goes to both sides of a stereo output at its own level
    // (the default mix would lower it by 3 dB).
    if (in.nb_channels == 1 && outChannels_ == 2) {
        const double both[2] = {1.0, 1.0};
        if (swr_set_matrix(swr.get(), both, 1) < 0) {
            av_channel_layout_uninit(&in);
            return false;
        }
    }
    // Resampling filter: 16 taps, 2^10 phases, no interpolation, cut-off at
    // 0.8 of the lower Nyquist frequency.
    av_opt_set_int(swr.get(), "filter_size", 16, 0);
    av_opt_set_int(swr.get(), "phase_shift", 10, 0);
    av_opt_set_int(swr.get(), "linear_interp", 0, 0);
    av_opt_set_double(swr.get(), "cutoff", 0.8, 0);
    if (swr_init(swr.get()) < 0) {
        av_channel_layout_uninit(&in);
        return false;
    }
    av_channel_layout_uninit(&in);
    // Frames are compared with the layout they came with.
    if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) return false;
    // The resampler and the input key are stored only after every step has succeeded.
    swr_ = std::move(swr);
    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    return true;
}

bool AudioConverter::Run(const uint8_t* const* in, int inSamples) {
    // Room for everything the call can produce, so the resampler never
    // keeps converted output back.
    const int bound = swr_get_out_samples(swr_.get(), inSamples);
    if (bound < 0) return false;
    // For stereo S16, frameBytes is 4, so a bound of 1152 samples needs 4608 bytes.
    const size_t need = size_t(bound) * size_t(frameBytes());
    // What is pending is moved to the front first.
    if (pendingFrom_ > 0) {
        // memmove is used because the pending range can overlap the front of the buffer.
        std::memmove(scratch_.data(), scratch_.data() + pendingFrom_, pendingTo_ - pendingFrom_);
        pendingTo_ -= pendingFrom_;
        pendingFrom_ = 0;
    }
    if (scratch_.size() < pendingTo_ + need) {
        try {
            scratch_.resize(pendingTo_ + need);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    uint8_t* out = scratch_.data() + pendingTo_;
    const int made = swr_convert(swr_.get(), &out, bound, const_cast<const uint8_t**>(in), inSamples);
    if (made < 0) return false;
    pendingTo_ += size_t(made) * size_t(frameBytes());
    return true;
}

bool AudioConverter::Convert(const AVFrame* frame) {
    // The range check keeps the cast to AVSampleFormat, and the use of the layout, on valid values
    // only.
    if (outRate_ <= 0 || !frame || frame->nb_samples <= 0 || frame->sample_rate <= 0 ||
        frame->ch_layout.nb_channels <= 0 || frame->format < 0 ||
        frame->format >= AV_SAMPLE_FMT_NB)
        return false;
    const bool same = swr_ && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
                      av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0;
    if (!same) {
        // The tail of the old format is kept before the new one starts.
        if (swr_ && !Drain()) return false;
        if (!MakeResampler(frame)) return false;
    }
    return Run(frame->extended_data, frame->nb_samples);
}

bool AudioConverter::Drain() {
    if (!swr_) return true;
    // Calling Run with no input and zero samples makes swr_convert flush its buffered tail into
    // scratch_.
    const bool ok = Run(nullptr, 0);
    // A flushed resampler is not fed again: the next frame makes a new one.
    swr_.reset();
    inFormat_ = -1;
    return ok;
}

int AudioConverter::NextBlock(uint8_t* out, int max) {
    const int fb = frameBytes();
    if (fb <= 0 || max < fb) return 0;
    // want is rounded down to whole frames: with max 262144 and 3-channel S16 (6 bytes per frame),
    // want is 262140.
    const size_t want = size_t(max / fb) * size_t(fb);
    // Refill the ring from what waits in the scratch buffer.
    if (ring_.Fill() < want && pendingTo_ > pendingFrom_) {
        pendingFrom_ += ring_.Write(scratch_.data() + pendingFrom_, pendingTo_ - pendingFrom_);
        // Once scratch_ is fully moved, the indices restart at 0, so the next Run writes at the
        // front without a memmove.
        if (pendingFrom_ == pendingTo_) pendingFrom_ = pendingTo_ = 0;
    }
    // Reads stop at a frame boundary, so no block ends in the middle of a sample frame.
    const size_t whole = ring_.Fill() / size_t(fb) * size_t(fb);
    return int(ring_.Read(out, std::min(want, whole)));
}

void AudioConverter::ScaleVolume(uint8_t* data, size_t bytes, int volume) const {
    if (floatSamples())
        ApplyVolume(reinterpret_cast<float*>(data), bytes / sizeof(float), volume);
    else
        ApplyVolume(reinterpret_cast<int16_t*>(data), bytes / sizeof(int16_t), volume);
}

void ApplyVolume(float* samples, size_t count, int volume) {
    if (volume == kUnityVolume) return;
    // The float path multiplies by the plain ratio. Values past full scale are kept as they are.
    const float scale = float(volume) / float(kUnityVolume);
    for (size_t i = 0; i < count; ++i) samples[i] *= scale;
}

void ApplyVolume(int16_t* samples, size_t count, int volume) {
    if (volume == kUnityVolume) return;
    for (size_t i = 0; i < count; ++i) {
        // Adding 128 before the shift rounds to nearest: sample 1001 at volume 128 gives (128128 +
        // 128) >> 8 = 501, where plain truncation would give 500.
        const int v = (int(samples[i]) * volume + 128) >> 8;
        // Sample 30000 at volume 512 gives 60000, which is clamped to 32767.
        samples[i] = int16_t(std::clamp(v, int(INT16_MIN), int(INT16_MAX)));
    }
}

}  // namespace reel
