/*
 * Checks the output size forecast. ExpectedBytes adds fixed container bytes, stream payload plus a
 * per-byte share, per-packet costs and per-second tables. VideoBitRateForBytes inverts that
 * forecast for a byte budget, and BytesBesideVideo is the part that video does not pay for. The
 * remaining helpers pick container figures by extension and give stream rates that do not follow
 * the asked rate.
 */
#include "media/SizeModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reel {
namespace {

// The frame rate is 29.97 only when there is video, and audio packets are paced as AAC at 44100
// Hz.
SizeRequest Request(const char* extension, double seconds, double video, double audio) {
    SizeRequest r;
    r.seconds = seconds;
    r.videoBitRate = video;
    r.frameRate = video > 0 ? 29.97 : 0;
    r.audioBitRate = audio;
    r.audioPacketRate = AudioPacketRate("aac", 44100);
    r.container = ContainerOverheadFor(extension);
    return r;
}

TEST(SizeModel, AddsEveryPartOfTheOverhead) {
    SizeRequest r;
    r.seconds = 10;
    r.videoBitRate = 800000;
    r.frameRate = 25;
    r.audioBitRate = 128000;
    r.audioPacketRate = 40;
    // With 25 fps and 40 audio packets/s over 10 s there are 250 video and 400 audio packets. The
    // streams carry 1,160,000 bytes, and 1000 + 1,183,200 + 2500 + 2000 + 300 gives 1,189,000.
    r.container = {1000, 10, 5, 0.02, 30};
    // 1.16 MB of streams, 2 % on top, 250 + 400 packets, 10 s of tables.
    const double streams = (800000 + 128000) / 8.0 * 10;
    EXPECT_EQ(ExpectedBytes(r), std::llround(1000 + streams * 1.02 + 250 * 10 + 400 * 5 + 300));
    r.seconds = 0;
    // Zero seconds gives 0, not the 1000 fixed bytes.
    EXPECT_EQ(ExpectedBytes(r), 0);
}

TEST(SizeModel, VideoRateForABudgetInvertsTheForecast) {
    // Every container, short and long, with and without sound.
    for (const char* ext : {".mp4", ".mkv", ".webm", ".avi", ".ts", ".mpg", ".vob", ".flv", ".wmv", ".3gp", ".mov"})
        for (double seconds : {10.0, 600.0})
            for (double audio : {0.0, 128000.0}) {
                SCOPED_TRACE(std::string(ext) + " " + std::to_string(seconds) + " s, audio " + std::to_string(audio));
                const SizeRequest r = Request(ext, seconds, 1500000, audio);
                const int64_t bytes = ExpectedBytes(r);
                const int64_t rate = VideoBitRateForBytes(r, bytes);
                // The rate returned for a budget must come back to within 2 b/s of the rate that
                // produced it, and must not push the forecast above that budget.
                EXPECT_NEAR(double(rate), 1500000.0, 2.0);
                SizeRequest back = r;
                back.videoBitRate = double(rate);
                EXPECT_LE(ExpectedBytes(back), bytes);
                EXPECT_LT(BytesBesideVideo(r), bytes);
            }
}

TEST(SizeModel, ABudgetTheSoundAndContainerFillLeavesNoVideoRate) {
    const SizeRequest r = Request(".mp4", 60, 1000000, 128000);
    // A budget no larger than what sound and container take leaves a rate of 0, and zero seconds
    // gives 0 even for 1 GiB.
    EXPECT_EQ(VideoBitRateForBytes(r, BytesBesideVideo(r)), 0);
    EXPECT_EQ(VideoBitRateForBytes(r, 1000), 0);
    EXPECT_GT(VideoBitRateForBytes(r, BytesBesideVideo(r) + 100000), 0);
    SizeRequest none = r;
    none.seconds = 0;
    EXPECT_EQ(VideoBitRateForBytes(none, 1 << 30), 0);
}

TEST(SizeModel, ContainersFollowTheExtension) {
    const ContainerOverhead mp4 = ContainerOverheadFor("mp4");
    // The test expects each of these names to get the mp4 figures: with or without a dot, in any
    // case, with a file name around the extension, and the m4a and mov extensions. An unknown
    // extension gets the mkv figures.
    for (const char* same : {".mp4", "MP4", "clip.mp4", ".clip.mp4.part", "m4a", ".MOV"}) {
        const ContainerOverhead c = ContainerOverheadFor(same);
        EXPECT_EQ(c.fixedBytes, mp4.fixedBytes) << same;
        EXPECT_EQ(c.perVideoPacket, mp4.perVideoPacket) << same;
    }
    // Stream containers carry their packets in small ones of their own.
    EXPECT_GT(ContainerOverheadFor(".ts").perPayloadByte, 0.02);
    EXPECT_GT(ContainerOverheadFor(".ts").perPayloadByte, ContainerOverheadFor(".mpg").perPayloadByte);
    EXPECT_EQ(ContainerOverheadFor(".xyz").fixedBytes, ContainerOverheadFor(".mkv").fixedBytes);
}

TEST(SizeModel, StreamRatesThatDoNotFollowTheAskedRate) {
    // PCM takes what its samples take; lossless coding cannot be forecast.
    EXPECT_EQ(AudioStreamBitRate("pcm_s16le", 22050, 2, 1411200), 705600);
    EXPECT_EQ(AudioStreamBitRate("pcm_s16be", 48000, 2, 128000), 1536000);
    EXPECT_EQ(AudioStreamBitRate("pcm_u8", 8000, 1, 0), 64000);
    EXPECT_EQ(AudioStreamBitRate("aac", 44100, 2, 128000), 128000);
    EXPECT_LT(AudioStreamBitRate("flac", 44100, 2, 1411200), 0);
    // DV frames have a fixed size.
    EXPECT_NEAR(VideoStreamBitRate("dvvideo", 720, 480, 29.97, 25000000), 28771228, 1);
    // DV ignores the asked rate; 720x576 at 25 fps gives 28,800,000, which is 1,152,000 bits per
    // frame.
    EXPECT_EQ(VideoStreamBitRate("dvvideo", 720, 576, 25, 0), 28800000);
    EXPECT_EQ(VideoStreamBitRate("libx264", 720, 576, 25, 1500000), 1500000);
    // Packets per second from the encoders' frame lengths.
    EXPECT_NEAR(AudioPacketRate("aac", 48000), 46.875, 1e-9);
    EXPECT_NEAR(AudioPacketRate("libmp3lame", 44100), 38.28, 0.01);
    EXPECT_NEAR(AudioPacketRate("ac3", 48000), 31.25, 1e-9);
    EXPECT_NEAR(AudioPacketRate("libopus", 48000), 50, 1e-9);
    EXPECT_EQ(AudioPacketRate("aac", 0), 0);
}

}  // namespace
}  // namespace reel
