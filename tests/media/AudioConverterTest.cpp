#include "media/AudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace reel {
namespace {

TEST(AudioRing, WrapsAndStopsAtItsEnds) {
    AudioRing ring;
    std::vector<uint8_t> in(AudioRing::kCapacity);
    std::iota(in.begin(), in.end(), 0);
    std::vector<uint8_t> out(AudioRing::kCapacity);

    // Fill all but 100 bytes, read 1000 back: the next write wraps.
    ASSERT_EQ(ring.Write(in.data(), AudioRing::kCapacity - 100), AudioRing::kCapacity - 100);
    ASSERT_EQ(ring.Read(out.data(), 1000), 1000u);
    EXPECT_EQ(ring.LastRequest(), 1000u);
    // Only the free space is taken.
    EXPECT_EQ(ring.Write(in.data(), 5000), 1100u);
    EXPECT_EQ(ring.Free(), 0u);
    // Reading more than the fill gives the fill, in order across the wrap.
    ASSERT_EQ(ring.Read(out.data(), AudioRing::kCapacity + 7), AudioRing::kCapacity);
    EXPECT_EQ(ring.LastRequest(), AudioRing::kCapacity + 7);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (AudioRing::kCapacity - 1100),
                           in.begin() + 1000));
    EXPECT_TRUE(std::equal(out.end() - 1100, out.end(), in.begin()));
    EXPECT_EQ(ring.Fill(), 0u);
    EXPECT_EQ(ring.Read(out.data(), 10), 0u);
}

TEST(AudioVolume, ScalesWithRoundingAndClamps) {
    struct Case {
        int16_t in;
        int volume;
        int16_t out;
    };
    for (const Case& c : {Case{1000, 128, 500}, Case{-1000, 128, -500}, Case{3, 128, 2},
                          Case{-3, 128, -1}, Case{1234, 256, 1234}, Case{20000, 512, 32767},
                          Case{-20000, 512, -32768}, Case{777, 0, 0}}) {
        int16_t s = c.in;
        ApplyVolume(&s, 1, c.volume);
        EXPECT_EQ(s, c.out) << c.in << " at volume " << c.volume;
    }
    // Float keeps what goes past full scale.
    float f[2] = {0.75f, -0.5f};
    ApplyVolume(f, 2, 512);
    EXPECT_FLOAT_EQ(f[0], 1.5f);
    EXPECT_FLOAT_EQ(f[1], -1.0f);
}

// A frame of `samples` planar float samples per channel at `rate`, a sine
// of amplitude 0.5 in every channel.
FramePtr FloatFrame(int rate, int channels, int samples) {
    FramePtr f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = rate;
    f->nb_samples = samples;
    av_channel_layout_default(&f->ch_layout, channels);
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    for (int c = 0; c < channels; ++c) {
        auto* p = reinterpret_cast<float*>(f->extended_data[c]);
        for (int i = 0; i < samples; ++i) p[i] = float(0.5 * std::sin(i * 0.05));
    }
    return f;
}

OutputSettings Output(int rate, int channels, bool floatSamples = false) {
    OutputSettings s{};
    s.sampleRate = rate;
    s.channels = channels;
    s.volume = 256;
    s.floatSamples = floatSamples;
    return s;
}

// Reads every block out; checks each is whole frames and no larger than `max`.
size_t Drain(AudioConverter& conv, int max, std::vector<int16_t>* all = nullptr) {
    std::vector<uint8_t> block(size_t(max) + 16);
    size_t total = 0;
    for (;;) {
        const int n = conv.NextBlock(block.data(), max);
        if (n == 0) break;
        EXPECT_LE(n, max);
        EXPECT_EQ(n % conv.frameBytes(), 0);
        if (all) {
            const auto* s = reinterpret_cast<const int16_t*>(block.data());
            all->insert(all->end(), s, s + n / 2);
        }
        total += size_t(n);
    }
    return total;
}

TEST(AudioConverter, ResamplesAnyFormatToS16AtTheOutputRateAndChannels) {
    AudioConverter conv;
    ASSERT_TRUE(conv.SetUp(Output(44100, 2)));
    size_t bytes = 0;
    std::vector<int16_t> samples;
    // One second of 48 kHz 5.1 planar float in 1024-sample frames.
    for (int done = 0; done < 48000; done += 1024) {
        FramePtr f = FloatFrame(48000, 6, std::min(1024, 48000 - done));
        ASSERT_TRUE(conv.Convert(f.get()));
        bytes += Drain(conv, kAudioBlockBytes, &samples);
    }
    ASSERT_TRUE(conv.Drain());
    bytes += Drain(conv, kAudioBlockBytes, &samples);
    EXPECT_NEAR(double(bytes) / 4, 44100.0, 2.0);
    // The downmix of six equal channels keeps a clearly audible signal.
    const int16_t peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_GT(peak, 8000);
}

TEST(AudioConverter, MonoGoesToBothSidesAtItsOwnLevel) {
    AudioConverter conv;
    ASSERT_TRUE(conv.SetUp(Output(48000, 2)));
    FramePtr f = FloatFrame(48000, 1, 4800);
    ASSERT_TRUE(conv.Convert(f.get()));
    ASSERT_TRUE(conv.Drain());
    std::vector<int16_t> samples;
    Drain(conv, kAudioBlockBytes, &samples);
    ASSERT_GE(samples.size(), 2000u);
    int16_t left = 0;
    int16_t right = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left = std::max(left, samples[i]);
        right = std::max(right, samples[i + 1]);
    }
    // The source peaks at 0.5 of full scale.
    EXPECT_NEAR(left, 16384, 200);
    EXPECT_NEAR(right, 16384, 200);
}

// 5.1 to stereo: into float at the encoders' levels (front 0 dB, centre and
// surround -3 dB, no LFE), past full scale where the mix goes there; into
// 16 bits scaled down by the largest sum of levels, so it cannot clip.
TEST(AudioConverter, MixesSurroundToStereoAtTheEncodersLevels) {
    // FL FR FC LFE BL BR, each channel a constant.
    const float in[6] = {0.7f, 0.1f, 0.4f, 0.9f, 0.2f, 0.3f};
    const double k = std::sqrt(0.5);
    const double left = in[0] + k * in[2] + k * in[4];
    const double right = in[1] + k * in[2] + k * in[5];
    const double fit = 1 + 2 * k;
    for (const bool floatSamples : {true, false}) {
        SCOPED_TRACE(floatSamples ? "float" : "s16");
        AudioConverter conv;
        ASSERT_TRUE(conv.SetUp(Output(48000, 2, floatSamples)));
        EXPECT_EQ(conv.frameBytes(), floatSamples ? 8 : 4);
        FramePtr f = FloatFrame(48000, 6, 1000);
        for (int c = 0; c < 6; ++c)
            std::fill_n(reinterpret_cast<float*>(f->extended_data[c]), 1000, in[c]);
        ASSERT_TRUE(conv.Convert(f.get()));
        ASSERT_TRUE(conv.Drain());
        std::vector<uint8_t> block(kAudioBlockBytes);
        const int n = conv.NextBlock(block.data(), kAudioBlockBytes);
        ASSERT_EQ(n, 1000 * conv.frameBytes());
        // A sample from the middle, as (left, right) in full-scale units.
        double got[2];
        for (int c = 0; c < 2; ++c) {
            if (floatSamples)
                got[c] = reinterpret_cast<const float*>(block.data())[500 * 2 + c];
            else
                got[c] = reinterpret_cast<const int16_t*>(block.data())[500 * 2 + c] / 32768.0;
        }
        const double scale = floatSamples ? 1.0 : 1.0 / fit;
        EXPECT_NEAR(got[0], left * scale, 1e-3);
        EXPECT_NEAR(got[1], right * scale, 1e-3);
    }
    EXPECT_GT(left, 1.0) << "the mix goes past full scale";
}

TEST(AudioConverter, CutsLargeFramesIntoBlocksThatFit) {
    AudioConverter conv;
    ASSERT_TRUE(conv.SetUp(Output(48000, 2)));
    // 400000 stereo samples: 1.6 MB of output, more than the ring holds.
    FramePtr f = FloatFrame(48000, 2, 400000);
    ASSERT_TRUE(conv.Convert(f.get()));
    ASSERT_TRUE(conv.Drain());
    EXPECT_NEAR(double(Drain(conv, kAudioBlockBytes)) / 4, 400000.0, 2.0);
}

TEST(AudioConverter, FollowsAFormatChangeAndRefusesBadSettings) {
    AudioConverter conv;
    EXPECT_FALSE(conv.SetUp(Output(0, 2)));
    EXPECT_FALSE(conv.SetUp(Output(44100, 0)));
    ASSERT_TRUE(conv.SetUp(Output(22050, 1)));
    FramePtr a = FloatFrame(44100, 2, 4410);
    FramePtr b = FloatFrame(8000, 1, 800);
    ASSERT_TRUE(conv.Convert(a.get()));
    ASSERT_TRUE(conv.Convert(b.get()));
    ASSERT_TRUE(conv.Drain());
    // 0.1 s of each.
    EXPECT_NEAR(double(Drain(conv, 1000)) / 2, 4410.0, 4.0);
    conv.Reset();
    EXPECT_EQ(Drain(conv, 1000), 0u);
}

}  // namespace
}  // namespace reel
