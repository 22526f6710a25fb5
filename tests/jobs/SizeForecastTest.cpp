/*
 * Checks the forecast of a job's output: its length in seconds (the trim, cut short by the end of
 * the source and by a length asked), its bytes from the video and audio bit rates, the reason
 * given when no byte count follows from the settings, and the total over the checked jobs with its
 * printed form. Each test starts from MkvJob and changes one field at a time, so each expectation
 * can be traced back to that job's numbers.
 */
#include "jobs/SizeForecast.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reel {
namespace {

// Job times are counted in these units: 60 * kSecond is read back as 60 seconds.
constexpr int64_t kSecond = 10'000'000;

// A 60 s source with picture and sound, converted whole into MKV at 1 Mbit/s
// and 128 kbit/s AAC.
Job MkvJob() {
    Job job;
    job.sourcePath = "/clips/a.mp4";
    job.outputName = "a_trans.mkv";
    job.outputExt = ".mkv";
    job.info.duration = 60 * kSecond;
    job.info.hasVideo = 1;
    job.info.hasAudio = 1;
    job.info.width = 1280;
    job.info.height = 720;
    job.info.frameRateX1000 = 25000;
    OutputSettings& s = job.settings;
    // A trim as long as the source converts the whole source.
    s.trimLength = job.info.duration;
    s.videoOn = 1;
    std::strcpy(s.videoCodecName, "libx264");
    s.outWidth = 640;
    s.outHeight = 360;
    s.frameRate = 25000;
    s.videoBitRate = 1000000;
    s.audioOn = 1;
    std::strcpy(s.audioCodecName, "aac");
    s.sampleRate = 48000;
    s.channels = 2;
    s.audioBitRate = 128000;
    return job;
}

TEST(SizeForecast, LengthIsTheTrimBoundedByTheSourceAndTheLengthAsked) {
    Job job = MkvJob();
    EXPECT_DOUBLE_EQ(ForecastSeconds(job), 60);
    job.settings.trimStart = 50 * kSecond;
    job.settings.trimLength = 30 * kSecond;  // runs past the end
    // A trim from 50 s lasting 30 s would end at 80 s, but the source ends at 60 s, so 10 s are
    // left.
    EXPECT_DOUBLE_EQ(ForecastSeconds(job), 10);
    job.lengthAsked = 4 * kSecond;
    // The asked length of 4 s is shorter still and wins.
    EXPECT_DOUBLE_EQ(ForecastSeconds(job), 4);
    Job unknown = MkvJob();
    unknown.info.duration = 0;
    unknown.settings.trimLength = 0;
    // With neither a source duration nor a trim there is no length, and ForecastBytes gives no
    // number.
    EXPECT_DOUBLE_EQ(ForecastSeconds(unknown), 0);
    std::string why;
    EXPECT_FALSE(ForecastBytes(unknown, &why));
    EXPECT_EQ(why, "unknown length");
}

TEST(SizeForecast, FollowsTheRatesAndTheSourcesFrameRateForSameAsSource) {
    Job job = MkvJob();
    const std::optional<int64_t> whole = ForecastBytes(job);
    ASSERT_TRUE(whole);
    // The rates add up to 1,000,000 + 128,000 bit/s; over 60 s that is 8,460,000 bytes, which is
    // allowed 1% for the container.
    EXPECT_NEAR(double(*whole), 60 * 1128000 / 8.0, 60 * 1128000 / 8.0 * 0.01);
    // Half the length, about half the bytes; no sound, no audio bytes.
    job.settings.trimLength = 30 * kSecond;
    // Halving the trim halves the bytes to within 0.1%.
    EXPECT_NEAR(double(*ForecastBytes(job)), double(*whole) / 2, double(*whole) * 0.001);
    job.settings.audioOn = 0;
    // Video alone: 30 s at 1 Mbit/s is 3,750,000 bytes.
    EXPECT_NEAR(double(*ForecastBytes(job)), 30 * 1000000 / 8.0, 30 * 1000000 / 8.0 * 0.01);
    // "Same as source" counts the source's pictures per second.
    Job same = MkvJob();
    // A frame rate of 0 takes the source's rate, which is stored in thousandths: 60000 becomes 60.
    same.settings.frameRate = 0;
    same.info.frameRateX1000 = 60000;
    const std::optional<SizeRequest> r = SizeRequestFor(same);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->frameRate, 60);
}

TEST(SizeForecast, NoNumberWhereTheSizeDoesNotFollowFromARate) {
    const struct {
        const char* why;
        void (*change)(Job&);
    } cases[] = {
        {"lossless sound", [](Job& j) { std::strcpy(j.settings.audioCodecName, "flac"); }},
        {"video bit rate left to the encoder", [](Job& j) { j.settings.videoBitRate = 0; }},
        {"audio bit rate left to the encoder", [](Job& j) { j.settings.audioBitRate = 0; }},
        {"nothing to write", [](Job& j) { j.info.hasVideo = j.info.hasAudio = 0; }},
    };
    for (const auto& c : cases) {
        Job job = MkvJob();
        c.change(job);
        std::string why;
        // The case's reason is also printed with any failure, so the row that failed can be seen.
        EXPECT_FALSE(ForecastBytes(job, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
    // PCM ignores the asked rate; DV frames hold their sound.
    Job wav = MkvJob();
    wav.settings.videoOn = 0;
    std::strcpy(wav.settings.audioCodecName, "pcm_s16le");
    wav.outputExt = ".wav";
    // 16-bit stereo PCM is 4 bytes per sample frame, so 60 s at 48000 Hz is 11,520,000 bytes, plus
    // a fixed 78 bytes, whatever audioBitRate asks.
    EXPECT_EQ(*ForecastBytes(wav), 78 + 60 * 48000 * 4);
    Job dv = MkvJob();
    dv.outputExt = ".dv";
    std::strcpy(dv.settings.videoCodecName, "dvvideo");
    std::strcpy(dv.settings.audioCodecName, "pcm_s16le");
    dv.settings.outWidth = 720;
    dv.settings.outHeight = 576;
    // Each DV frame at 720x576 and 25 fps is 144000 bytes with the sound inside it, so 60 s is 60
    // * 25 * 144000 bytes and nothing is added for audio.
    EXPECT_EQ(*ForecastBytes(dv), 60 * 25 * 144000);
}

TEST(SizeForecast, TotalsTheCheckedJobsAndCountsThoseWithoutANumber) {
    // Of four copies, the unchecked one is left out and the one with no video rate adds nothing to
    // bytes but is counted in unknown, so two jobs make up the total.
    std::vector<Job> jobs(4, MkvJob());
    jobs[1].checked = false;
    jobs[2].settings.videoBitRate = 0;
    const ForecastTotal total = ForecastCheckedTotal(jobs);
    EXPECT_EQ(total.bytes, 2 * *ForecastBytes(jobs[0]));
    EXPECT_EQ(total.unknown, 1);
    // No number prints as empty; under 1000 bytes prints in bytes; larger sizes keep three
    // significant digits in decimal units, so 12,449,000 rounds down to 12.4 MB and 999,600 rounds
    // up to 1.00 MB rather than 1000 kB.
    EXPECT_EQ(FormatForecastSize(std::nullopt), "");
    EXPECT_EQ(FormatForecastSize(850), "850 B");
    EXPECT_EQ(FormatForecastSize(8'460'000), "8.46 MB");
    EXPECT_EQ(FormatForecastSize(12'449'000), "12.4 MB");
    EXPECT_EQ(FormatForecastSize(999'600), "1.00 MB");
    EXPECT_EQ(FormatForecastSize(1'320'000'000), "1.32 GB");
}

}  // namespace
}  // namespace reel
