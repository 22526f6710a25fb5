/*
 * Drives OutputWriter end to end: a test opens a file with OutputSettings built by Settings, feeds
 * packed YV12 pictures and interleaved PCM blocks through WriteVideoFrame and WriteAudioBlock,
 * closes it, then inspects the file with ffprobe and ffmpeg through the test support helpers. A
 * writer must be opened before it is written and closed to finish its file; after a failed open,
 * writes return -1 and CloseOutput returns true, while after a failed write CloseOutput returns
 * false. Other tests pin the pure helpers that choose picture steps, time bases, encoder threads
 * and sample aspect, and the SampleFifo ring.
 */
#include "media/OutputWriter.h"
#include "media/VideoConverter.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace reel {
namespace {

// FFmpeg's chatter only when something goes wrong.
const bool kQuiet = (av_log_set_level(AV_LOG_ERROR), true);

using test::FindStream;
using test::Probe;
using test::ProbeMap;
using test::StreamField;
using test::TempDir;

// Builds settings with every other field zero; an empty codec name turns that stream off.
OutputSettings Settings(const char* video, int width, int height, int frameRate, const char* audio,
                        int sampleRate, int channels) {
    OutputSettings s{};
    s.videoOn = video[0] != 0;
    // Copying at most size - 1 bytes into a zeroed array keeps the name terminated, however long
    // it is.
    std::strncpy(s.videoCodecName, video, sizeof s.videoCodecName - 1);
    s.outWidth = width;
    s.outHeight = height;
    // The crop's right and bottom edges sit at the full size, so no picture is cut away.
    s.cropRight = width;
    s.cropBottom = height;
    s.frameRate = frameRate;
    s.videoBitRate = 800000;
    s.audioOn = audio[0] != 0;
    std::strncpy(s.audioCodecName, audio, sizeof s.audioCodecName - 1);
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.audioBitRate = 128000;
    // 256 is the volume that leaves samples unchanged.
    s.volume = 256;
    return s;
}

// Packed YV12 pictures: a moving diagonal ramp, or flat planes.
std::vector<uint8_t> Picture(int w, int h, int index) {
    // The whole buffer starts at 128, so the colour planes stay neutral and only the luma ramp is
    // written.
    std::vector<uint8_t> p(Yv12PictureBytes(w, h), 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = uint8_t(16 + (x + y + 4 * index) % 200);
    return p;
}
std::vector<uint8_t> FlatPicture(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    const size_t luma = size_t(w) * h;
    // Odd sides round up for the half-size colour planes: 161x121 has 81x61 samples in each.
    const size_t chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
    std::vector<uint8_t> p(luma + 2 * chroma, y);
    std::fill(p.begin() + luma, p.begin() + luma + chroma, v);  // V comes first
    std::fill(p.begin() + luma + chroma, p.end(), u);
    return p;
}

// Interleaved s16 samples `first` to `first + count` of a sine, each channel
// its own pitch, silent before sample `loudFrom`.
std::vector<uint8_t> Sine(int64_t first, int64_t count, int rate, int channels,
                          int64_t loudFrom = 0) {
    // Two bytes per sample for each channel, interleaved channel by channel.
    std::vector<uint8_t> bytes(size_t(count) * channels * 2);
    auto* out = reinterpret_cast<int16_t*>(bytes.data());
    // Sample numbers run from first, so the blocks of one clip join into one unbroken wave;
    // channel c sounds at 440 + 110c Hz at amplitude 9000.
    for (int64_t i = first; i < first + count; ++i)
        for (int c = 0; c < channels; ++c)
            *out++ = i < loudFrom
                         ? 0
                         : int16_t(9000 * std::sin(2 * M_PI * (440.0 + 110 * c) * double(i) / rate));
    return bytes;
}

// A clip's sound is silent but for a tone in its last samples.
constexpr int64_t kTailTone = 2000;

// Every sample the file's first audio stream decodes to, as s16 at its own
// rate and channel count.
std::string DecodedAudio(const std::string& path) {
    // ffmpeg decodes the first audio stream to raw little-endian 16-bit on standard output.
    auto r = test::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-f",
                        "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A missing field reads as -1, so it cannot pass for a zero duration.
double Number(const std::string& text) { return text.empty() ? -1.0 : std::atof(text.c_str()); }

// What one write run fed and what the encoders said about themselves.
struct Fed {
    int frames = 0;
    int64_t samples = 0;
    // Copied while the writer is still open, since it bounds how many samples the decoder may give
    // beyond those fed.
    int audioFrameSize = 0;
    int audioPadding = 0;
    bool closed = false;
};

// Feeds `seconds` of pictures and sound, interleaved as the sink does: after
// each picture, the sound up to that picture's end, in blocks of uneven size.
Fed WriteClip(OutputWriter& writer, const OutputSettings& s, double seconds) {
    Fed fed;
    const AVRational tb = VideoTimeBase(s.frameRate);
    // Whole frames that fit the sound, as some containers drop a picture
    // whose sound is missing.
    const int frames = writer.hasVideo() ? int(seconds / av_q2d(tb) + 1e-9) : 0;
    // 1.6 s at 44100 Hz is 70560 samples.
    const int64_t samples = writer.hasAudio() ? int64_t(std::lround(seconds * s.sampleRate)) : 0;
    // Uneven sizes, down to a single sample, so blocks never line up with encoder frames.
    static const int kBlocks[] = {1000, 37, 4410, 1, 2304};
    size_t block = 0;
    auto feedAudioTo = [&](int64_t until) {
        while (fed.samples < until) {
            const int64_t n = std::min<int64_t>(kBlocks[block++ % 5], until - fed.samples);
            // Silence until kTailTone samples before the end, so only the last 2000 samples are
            // loud.
            auto bytes = Sine(fed.samples, n, s.sampleRate, s.channels, samples - kTailTone);
            EXPECT_EQ(writer.WriteAudioBlock(bytes.data(), bytes.size()), 0);
            fed.samples += n;
        }
    };
    for (int i = 0; i < frames; ++i) {
        auto picture = Picture(s.outWidth, s.outHeight, i);
        EXPECT_EQ(writer.WriteVideoFrame(picture.data()), 0) << "frame " << i;
        fed.frames++;
        // After picture i, the sound up to its end: at 25 fps and 44100 Hz, 1764 more samples a
        // picture.
        feedAudioTo(std::min(samples, int64_t(std::lround((i + 1) * av_q2d(tb) * s.sampleRate))));
    }
    // Audio-only clips get all their sound here, and the rest of a longer sound follows the last
    // picture.
    feedAudioTo(samples);
    if (const AVCodecContext* a = writer.audioEncoder()) {
        fed.audioFrameSize = a->frame_size;
        fed.audioPadding = a->initial_padding;
    }
    fed.closed = writer.CloseOutput();
    EXPECT_TRUE(fed.closed) << writer.LastError();
    return fed;
}

struct ContainerCase {
    const char* file;
    const char* video;
    int width, height, frameRate;
    const char* audio;
    int sampleRate, channels;
    const char* formatName;  // ffprobe's format_name
    const char* videoName;   // ffprobe's codec names; "" when absent
    const char* audioName;
    const char* frameRateText;
};

class Containers : public ::testing::TestWithParam<ContainerCase> {};

// Writes 1.6 s in each container and checks the format, the stream count, each stream's codec and
// shape, that nothing is lost at the end, and the duration.
TEST_P(Containers, WritesTheWholeClipInTheRightShape) {
    const ContainerCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.file);
    const OutputSettings s =
        Settings(c.video, c.width, c.height, c.frameRate, c.audio, c.sampleRate, c.channels);
    OutputWriter writer;
    ASSERT_TRUE(writer.OpenOutput(path.c_str(), s)) << writer.LastError();
    const Fed fed = WriteClip(writer, s, 1.6);
    ASSERT_TRUE(fed.closed);

    // -count_frames makes ffprobe decode the streams and fill nb_read_frames.
    const ProbeMap probe = Probe(path, {"-count_frames"});
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("format.format_name"), c.formatName);
    EXPECT_EQ(test::StreamCount(probe), (c.video[0] ? 1 : 0) + (c.audio[0] ? 1 : 0));
    double expected = 0.0;
    // Without video a frame adds no tolerance to the duration.
    const double frameTime = c.video[0] ? av_q2d(VideoTimeBase(c.frameRate)) : 0.0;
    if (c.video[0]) {
        const int v = FindStream(probe, "video");
        ASSERT_GE(v, 0);
        EXPECT_EQ(StreamField(probe, v, "codec_name"), c.videoName);
        EXPECT_EQ(StreamField(probe, v, "width"), std::to_string(c.width));
        EXPECT_EQ(StreamField(probe, v, "height"), std::to_string(c.height));
        EXPECT_EQ(StreamField(probe, v, "r_frame_rate"), c.frameRateText);
        // Every accepted frame is in the file: the encoder was drained.
        EXPECT_EQ(StreamField(probe, v, "nb_read_frames"), std::to_string(fed.frames));
        expected = fed.frames * frameTime;
    }
    double audioSlack = 0.0;
    if (c.audio[0]) {
        const int a = FindStream(probe, "audio");
        ASSERT_GE(a, 0);
        EXPECT_EQ(StreamField(probe, a, "codec_name"), c.audioName);
        EXPECT_EQ(StreamField(probe, a, "sample_rate"), std::to_string(c.sampleRate));
        EXPECT_EQ(StreamField(probe, a, "channels"), std::to_string(c.channels));
        // The sound ends in a tone that must come out whole: nothing at the
        // end was lost (the rest of the ring, the encoder's delay). Beyond
        // the sound fed only priming and padding may be added.
        const std::string bytes = DecodedAudio(path);
        const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
        const int64_t decoded = int64_t(bytes.size()) / (2 * c.channels);
        // The first and last loud samples of channel 0; 3000 is about a third of the tone's
        // amplitude.
        int64_t first = 0, last = decoded - 1;
        while (first < decoded && std::abs(pcm[first * c.channels]) < 3000) ++first;
        while (last > first && std::abs(pcm[last * c.channels]) < 3000) --last;
        // The tone spans 2000 samples; fewer than 20 short means the end of the sound was cut.
        EXPECT_GE(last - first, kTailTone - 20) << "the tone ends early";
        EXPECT_GE(decoded, fed.samples);
        // The decoder may give back the encoder's padding plus two of its frames, at least 1024
        // samples each, beyond what was fed.
        const int64_t extra = fed.audioPadding + 2 * std::max(fed.audioFrameSize, 1024);
        EXPECT_LE(decoded, fed.samples + extra);
        audioSlack = double(extra) / c.sampleRate;
        expected = std::max(expected, double(fed.samples) / c.sampleRate);
    }
    // Raw ADTS stores no duration; ffprobe guesses one from the bit rate.
    if (std::string(c.formatName) != "aac") {
        // Allowed one frame, the audio slack and a thousandth of a second.
        EXPECT_NEAR(Number(probe.at("format.duration")), expected, frameTime + audioSlack + 1e-3);
    }
}

void PrintTo(const ContainerCase& c, std::ostream* os) {
    *os << c.file << " " << c.video << " " << c.audio;
}

// The expected names are ffprobe's: libxvid shows as mpeg4, the flv encoder as flv1, and 29970
// thousandths as 30000/1001; empty names mark absent streams.
INSTANTIATE_TEST_SUITE_P(
    OutputWriter, Containers,
    ::testing::Values(
        ContainerCase{"a.mp4", "libx264", 320, 240, 25000, "aac", 44100, 2,
                      "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "25/1"},
        ContainerCase{"a.avi", "libxvid", 320, 240, 25000, "libmp3lame", 44100, 2, "avi", "mpeg4",
                      "mp3", "25/1"},
        ContainerCase{"a.mpg", "mpeg2video", 352, 288, 25000, "mp2", 48000, 2, "mpeg",
                      "mpeg2video", "mp2", "25/1"},
        ContainerCase{"a.wmv", "wmv2", 320, 240, 25000, "wmav2", 44100, 2, "asf", "wmv2", "wmav2",
                      "25/1"},
        ContainerCase{"a.mkv", "libx264", 320, 240, 29970, "libvorbis", 48000, 2,
                      "matroska,webm", "h264", "vorbis", "30000/1001"},
        ContainerCase{"a.mov", "mpeg4", 320, 240, 23976, "aac", 44100, 1,
                      "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4", "aac", "24000/1001"},
        ContainerCase{"a.flv", "flv", 320, 240, 25000, "libmp3lame", 22050, 1, "flv", "flv1",
                      "mp3", "25/1"},
        ContainerCase{"a.3gp", "h263", 176, 144, 15000, "aac", 22050, 1,
                      "mov,mp4,m4a,3gp,3g2,mj2", "h263", "aac", "15/1"},
        ContainerCase{"a.dv", "dvvideo", 720, 576, 25000, "pcm_s16le", 48000, 2, "dv",
                      "dvvideo", "pcm_s16le", "25/1"},
        ContainerCase{"m.avi", "mjpeg", 320, 240, 25000, "pcm_s16le", 44100, 2, "avi", "mjpeg",
                      "pcm_s16le", "25/1"},
        ContainerCase{"v.mp4", "libx264", 320, 240, 25000, "", 0, 0, "mov,mp4,m4a,3gp,3g2,mj2",
                      "h264", "", "25/1"},
        ContainerCase{"a.wav", "", 0, 0, 0, "pcm_s16le", 44100, 2, "wav", "", "pcm_s16le", ""},
        ContainerCase{"a.mp3", "", 0, 0, 0, "libmp3lame", 44100, 2, "mp3", "", "mp3", ""},
        ContainerCase{"a.aac", "", 0, 0, 0, "aac", 44100, 2, "aac", "", "aac", ""},
        ContainerCase{"a.ogg", "", 0, 0, 0, "libvorbis", 44100, 2, "ogg", "", "vorbis", ""},
        ContainerCase{"a.flac", "", 0, 0, 0, "flac", 44100, 2, "flac", "", "flac", ""},
        ContainerCase{"a.aiff", "", 0, 0, 0, "pcm_s16be", 44100, 2, "aiff", "", "pcm_s16be", ""},
        ContainerCase{"a.ac3", "", 0, 0, 0, "ac3", 48000, 2, "ac3", "", "ac3", ""}),
    [](const auto& info) {
        // Dots become underscores, since test names may hold only letters, digits and underscores:
        // a.mp4 becomes a_mp4.
        std::string name = info.param.file;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// What an encoder is fed: sides in steps of its colour planes.
TEST(OutputWriter, PictureStepsFollowTheEncodersColourPlanes) {
    const struct {
        const char* codec;
        int width, height;
    } steps[] = {{"libx264", 2, 2}, {"mpeg4", 2, 2}, {"mjpeg", 2, 2}, {"png", 1, 1}, {"aac", 1, 1}, {"nosuch", 1, 1}};
    for (const auto& c : steps) {
        const PictureStep step = EncoderPictureStep(c.codec);
        EXPECT_EQ(step.width, c.width) << c.codec;
        EXPECT_EQ(step.height, c.height) << c.codec;
    }
    // Sides round to the nearest multiple of the step: 641 goes up to 642, 17 goes down to 16 with
    // step 4, and 1 becomes 2 so a side never falls below one step.
    EXPECT_EQ(RoundToStep(641, 2), 642);
    EXPECT_EQ(RoundToStep(640, 2), 640);
    EXPECT_EQ(RoundToStep(1, 2), 2);
    EXPECT_EQ(RoundToStep(17, 4), 16);
    EXPECT_EQ(RoundToStep(641, 1), 641);
}

// Rates are in thousandths: 23976 gives 1001/24000, 12500 gives 2/25, 14985 gives 1000/14985
// reduced to 200/2997, and 999 (below one frame a second) gives the invalid 0/1.
TEST(OutputWriter, TimeBaseFollowsTheFrameRate) {
    struct Row {
        int frameRate;
        AVRational timeBase;
    } rows[] = {{23976, {1001, 24000}}, {29970, {1001, 30000}}, {59940, {1001, 60000}},
                {25000, {1, 25}},      {12500, {2, 25}},        {60000, {1, 60}},
                {14985, {200, 2997}},  {999, {0, 1}}};
    for (const Row& r : rows) {
        const AVRational tb = VideoTimeBase(r.frameRate);
        EXPECT_EQ(av_cmp_q(tb, r.timeBase), 0) << r.frameRate << " gave " << tb.num << "/" << tb.den;
    }
}

// x264 gets half as many frame threads again, and at least four more when the
// conversion may use every core; one thread stays one, other encoders get
// what was asked.
TEST(OutputWriter, EncoderThreadsFollowTheShareOfTheMachine) {
    // For libx264 with threads at or above the cores, the result is the larger of 1.5 times the
    // threads and threads + 4: 2 of 2 gives 6, 8 of 8 gives 12, 3 of 2 gives 7; below the cores, 4
    // of 8 gives 6. An ask of 0 counts as 1, and other encoders get what was asked.
    struct Row {
        const char* codec;
        int threads, cores, expected;
    } rows[] = {{"libx264", 1, 1, 1},  {"libx264", 1, 8, 1},   {"libx264", 0, 2, 1},
                {"libx264", 2, 2, 6},  {"libx264", 4, 4, 8},   {"libx264", 8, 8, 12},
                {"libx264", 16, 16, 24}, {"libx264", 2, 8, 3},  {"libx264", 4, 8, 6},
                {"libx264", 3, 2, 7},  {"mpeg4", 2, 2, 2},     {"libx265", 8, 8, 8},
                {"mpeg4", 0, 4, 1}};
    for (const Row& r : rows)
        EXPECT_EQ(VideoEncoderThreads(r.codec, r.threads, r.cores), r.expected)
            << r.codec << " " << r.threads << " of " << r.cores;
}

TEST(OutputWriter, SampleAspectIsSquareExceptForFormatsThatDefineIt) {
    struct Row {
        const char* what;
        const char* path;
        const char* codec;
        int zoom, cropWidth, cropHeight, sarNum, sarDen, outWidth, outHeight;
        AVRational sar;
    } rows[] = {
        {"mp4 keeps square pixels", "a.mp4", "libx264", 0, 640, 360, 1, 1, 640, 480, {1, 1}},
        {"16:9 zoom in mp4", "a.mp4", "mpeg4", 2, 640, 480, 1, 1, 320, 240, {1, 1}},
        {"mpeg-2 in avi", "a.avi", "mpeg2video", 0, 720, 576, 64, 45, 720, 576, {1, 1}},
        {"mpeg-2 at a non-dvd size", "a.mpg", "mpeg2video", 0, 720, 576, 1, 1, 640, 480, {1, 1}},
        {"dvd 4:3 source", "a.vob", "mpeg2video", 0, 640, 480, 1, 1, 720, 576, {16, 15}},
        {"dvd 16:9 source", "a.VOB", "mpeg2video", 0, 1280, 720, 1, 1, 720, 576, {64, 45}},
        {"dvd part file", "/o/.a.vob.part", "mpeg2video", 0, 1280, 720, 1, 1, 720, 576, {64, 45}},
        {"dvd anamorphic source", "a.mpg", "mpeg2video", 0, 720, 576, 64, 45, 720, 480, {32, 27}},
        {"dvd 2.35 source", "a.ts", "mpeg2video", 0, 1920, 816, 1, 1, 704, 480, {40, 33}},
        {"dvd 16:9 zoom", "a.mpg", "mpeg2video", 2, 640, 480, 1, 1, 720, 480, {32, 27}},
        {"dvd 4:3 zoom of a wide source", "a.mpg", "mpeg2video", 3, 1280, 720, 1, 1, 720, 576, {16, 15}},
        {"vcd 4:3, nearest mpeg-1 shape", "a.mpg", "mpeg1video", 0, 320, 240, 1, 1, 352, 240, {2000, 2190}},
        {"vcd 16:9, nearest mpeg-1 shape", "a.mpg", "mpeg1video", 0, 640, 360, 1, 1, 352, 240, {32, 27}},
        {"dv", "a.dv", "dvvideo", 0, 1280, 720, 1, 1, 720, 480, {32, 27}},
    };
    // The rows show that only disc-like mpeg-2 and mpeg-1 outputs, and DV, get a non-square
    // aspect: mpeg-2 in an avi, or at 640x480 in an mpg, stays 1:1; .VOB in capitals and a vob
    // part file still count as vob; the source's own aspect and the zoom mode change the result.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OutputSettings s{};
        s.zoomMode = static_cast<ZoomMode>(r.zoom);
        s.cropRight = r.cropWidth;
        s.cropBottom = r.cropHeight;
        s.outWidth = r.outWidth;
        s.outHeight = r.outHeight;
        std::snprintf(s.videoCodecName, sizeof s.videoCodecName, "%s", r.codec);
        // The source has the cropped size and its own pixel aspect.
        StreamInfo info{};
        info.width = r.cropWidth;
        info.height = r.cropHeight;
        info.aspectNum = r.sarNum;
        info.aspectDen = r.sarDen;
        const AVRational sar = OutputSampleAspect(r.path, s, info);
        EXPECT_EQ(av_cmp_q(sar, r.sar), 0) << sar.num << "/" << sar.den;
    }
}

// The parameters reach the encoder and the file, and the output clock counts
// accepted frames even while the encoder still holds them back.
TEST(OutputWriter, StreamParametersAndClock) {
    // The group length is one second of frames rounded down (23976 gives 23, 59940 gives 59),
    // except for the limits in the comments; threads follow the asked count, with 0 and -2
    // becoming 1; mp4 and mkv get a global header.
    struct Row {
        const char* file;
        const char* codec;
        int frameRate;
        int zoom;
        int gop, threads, threadCount;  // threads asked for, the encoder's thread_count
        bool globalHeader;
        int compliance;
        const char* rateText;
        const char* sarText;
        EncoderPurpose purpose = EncoderPurpose::Device;
        int bFrames = 0;
    } rows[] = {
        {"a.mp4", "libx264", 23976, 1, 23, 0, 1, true, FF_COMPLIANCE_NORMAL, "24000/1001", "1:1"},
        // Disc players' limit: 18 pictures per group at NTSC rates.
        {"a.mpg", "mpeg2video", 29970, 1, 18, 2, 2, false, FF_COMPLIANCE_NORMAL, "30000/1001", "1:1"},
        {"a.avi", "mpeg4", 25000, 2, 25, 3, 3, false, FF_COMPLIANCE_NORMAL, "25/1", "1:1"},
        {"a.mkv", "libx264", 12500, 3, 12, 4, VideoEncoderThreads("libx264", 4, UsableCores()), true,
         FF_COMPLIANCE_NORMAL, "25/2", "1:1"},
        {"b.mp4", "libx264", 59940, 0, 59, 1, 1, true, FF_COMPLIANCE_NORMAL, "60000/1001", "1:1"},
        {"m.avi", "mjpeg", 25000, 1, 25, -2, 1, false, FF_COMPLIANCE_UNOFFICIAL, "25/1", "1:1"},
        // Any player: B-frames and key frames 10 s apart.
        {"g.mp4", "libx264", 12500, 1, 125, 1, 1, true, FF_COMPLIANCE_NORMAL, "25/2", "1:1",
         EncoderPurpose::General, 3},
        {"m.avi", "mjpeg", 25000, 1, 25, 1, 1, false, FF_COMPLIANCE_UNOFFICIAL, "25/1", "1:1",
         EncoderPurpose::General, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.codec);
        TempDir dir;
        OutputSettings s = Settings(r.codec, 320, 240, r.frameRate, "", 0, 0);
        s.zoomMode = static_cast<ZoomMode>(r.zoom);
        s.threads = r.threads;
        s.purpose = r.purpose;
        OutputWriter writer;
        ASSERT_TRUE(writer.OpenOutput(dir.file(r.file).c_str(), s)) << writer.LastError();
        const AVCodecContext* c = writer.videoEncoder();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(av_cmp_q(c->time_base, VideoTimeBase(r.frameRate)), 0);
        EXPECT_EQ(c->gop_size, r.gop);
        EXPECT_EQ(c->max_b_frames, r.bFrames);
        EXPECT_EQ(c->thread_count, r.threadCount);
        EXPECT_EQ((c->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, r.globalHeader);
        EXPECT_EQ(c->strict_std_compliance, r.compliance);

        // Two groups of pictures, so the file holds at least two key frames.
        const int frames = 2 * r.gop;
        for (int i = 0; i < frames; ++i) {
            auto picture = Picture(320, 240, i);
            ASSERT_EQ(writer.WriteVideoFrame(picture.data()), 0);
            ASSERT_EQ(writer.videoFramesWritten(), i + 1);
            // The clock counts accepted frames in kUnitsPerSecond: at 25 fps the first frame
            // brings it to a twenty-fifth of a second.
            EXPECT_EQ(writer.VideoClock(),
                      av_rescale_q(i + 1, VideoTimeBase(r.frameRate), {1, int(kUnitsPerSecond)}));
        }
        EXPECT_NEAR(writer.VideoClockSeconds(), frames * av_q2d(VideoTimeBase(r.frameRate)), 1e-9);
        ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();

        const ProbeMap probe = Probe(dir.file(r.file), {"-count_frames"});
        EXPECT_EQ(StreamField(probe, 0, "r_frame_rate"), r.rateText);
        // One picture type per frame; a B appears exactly when B-frames were asked for.
        const auto types = test::Run({"ffprobe", "-v", "error", "-show_entries", "frame=pict_type",
                                      "-of", "csv=p=0", dir.file(r.file)});
        EXPECT_EQ(types.out.find('B') != std::string::npos, r.bFrames > 0) << "B-frames: " << types.out;
        EXPECT_EQ(StreamField(probe, 0, "nb_read_frames"), std::to_string(frames));
        const std::string sar = StreamField(probe, 0, "sample_aspect_ratio");
        // A file may store no aspect at all, which is read as square.
        EXPECT_TRUE(sar == r.sarText || (sar.empty() && std::string(r.sarText) == "1:1")) << sar;
    }
}

// The YV12 planes are read as Y, U, V: the preview sees them in that order and
// the colours survive encoding, with and without a pixel format converter.
TEST(OutputWriter, PreviewHookAndColours) {
    struct Row {
        const char* file;
        const char* codec;
        int width, height;
    } rows[] = {{"a.mp4", "libx264", 320, 240}, {"m.avi", "mjpeg", 320, 240},
                {"a.dv", "dvvideo", 720, 576}};
    // Three distinct values, so swapped planes would show.
    const uint8_t Y = 120, U = 70, V = 180;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec);
        TempDir dir;
        const std::string path = dir.file(r.file);
        OutputWriter writer;
        int seen = 0;
        writer.SetPreviewHook([&](const PictureView& p) {
            ++seen;
            EXPECT_EQ(p.width, r.width);
            EXPECT_EQ(p.height, r.height);
            // Strides equal the widths: the packed picture has no padding at the row ends.
            EXPECT_EQ(p.strides[0], r.width);
            EXPECT_EQ(p.strides[1], r.width / 2);
            EXPECT_EQ(p.planes[0][0], Y);
            // The first sample of the U plane's last row, and the last sample of the V plane's
            // last row.
            EXPECT_EQ(p.planes[1][p.strides[1] * (r.height / 2 - 1)], U);
            EXPECT_EQ(p.planes[2][p.strides[2] * (r.height / 2 - 1) + r.width / 2 - 1], V);
        });
        ASSERT_TRUE(writer.OpenOutput(path.c_str(), Settings(r.codec, r.width, r.height, 25000, "", 0, 0)))
            << writer.LastError();
        const auto picture = FlatPicture(r.width, r.height, Y, U, V);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.WriteVideoFrame(picture.data()), 0);
        ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();
        EXPECT_EQ(seen, 5);

        const auto pixels = test::DecodeFrame(path, 0.0, "yuv420p");
        const size_t luma = size_t(r.width) * r.height;
        ASSERT_EQ(pixels.size(), luma * 3 / 2);
        // The centre of a quarter-size colour plane: row height/4, column width/4.
        const size_t centre = size_t(r.height / 4) * (r.width / 2) + r.width / 4;
        // Within 3 of the fed values, as encoding may shift flat colours slightly.
        EXPECT_NEAR(pixels[size_t(r.height / 2) * r.width + r.width / 2], Y, 3);
        EXPECT_NEAR(pixels[luma + centre], U, 3);
        EXPECT_NEAR(pixels[luma + luma / 4 + centre], V, 3);
    }
}

// Frames make the same file as the same pictures in bytes, by reference
// (libx264) or converted (mjpeg): their rows may be wider, and what else they
// carry (a frame type, a colour range) does not reach the encoder.
TEST(OutputWriter, FramesMakeTheSameFileAsBytes) {
    for (const char* codec : {"libx264", "mjpeg"}) {
        SCOPED_TRACE(codec);
        TempDir dir;
        const int w = 160, h = 120, frames = 30;
        std::string files[2];
        for (const bool asFrames : {false, true}) {
            files[asFrames] = dir.file(asFrames ? "frames.avi" : "bytes.avi");
            OutputWriter writer;
            OutputSettings s = Settings(codec, w, h, 25000, "", 0, 0);
            s.threads = 1;
            // libx264's B-frame choices are not bit-exact from one run to the
            // next within a process; without B-frames its output is.
            s.purpose = EncoderPurpose::Device;
            ASSERT_TRUE(writer.OpenOutput(files[asFrames].c_str(), s)) << writer.LastError();
            for (int i = 0; i < frames; ++i) {
                const std::vector<uint8_t> picture = Picture(w, h, i);
                if (!asFrames) {
                    ASSERT_EQ(writer.WriteVideoFrame(picture.data()), 0);
                    continue;
                }
                FramePtr frame(av_frame_alloc());
                frame->format = AV_PIX_FMT_YUV420P;
                frame->width = w;
                frame->height = h;
                // Rows wider than the picture (64 and 32 bytes of padding), so the writer must
                // follow linesize rather than width.
                frame->linesize[0] = w + 64;
                frame->linesize[1] = frame->linesize[2] = w / 2 + 32;
                ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
                const PictureView yuv = Yv12Planes(picture.data(), w, h);
                const uint8_t* planes[4] = {yuv.planes[0], yuv.planes[1], yuv.planes[2], nullptr};
                const int strides[4] = {yuv.strides[0], yuv.strides[1], yuv.strides[2], 0};
                av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, w, h);
                // A frame type and a full colour range are set, and the byte comparison below
                // shows neither reaches the encoder.
                frame->pict_type = AV_PICTURE_TYPE_I;
                frame->color_range = AVCOL_RANGE_JPEG;
                ASSERT_EQ(writer.WriteVideoFrame(frame.get()), 0);
            }
            ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();
        }
        // The two files must match byte for byte.
        EXPECT_TRUE(test::ReadFile(files[0]) == test::ReadFile(files[1]));
    }

    // A frame of another size is a failed write.
    TempDir dir;
    OutputWriter writer;
    // An 80x60 frame into a 160x120 writer fails, marks the writer failed, and makes the close
    // fail too.
    ASSERT_TRUE(writer.OpenOutput(dir.file("x.avi").c_str(), Settings("mjpeg", 160, 120, 25000, "", 0, 0)));
    FramePtr small(av_frame_alloc());
    small->format = AV_PIX_FMT_YUV420P;
    small->width = 80;
    small->height = 60;
    ASSERT_GE(av_frame_get_buffer(small.get(), 0), 0);
    EXPECT_EQ(writer.WriteVideoFrame(small.get()), -1);
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.CloseOutput());
}

// Lossless encoders give back exactly the bytes fed, whatever the block sizes:
// samples split across blocks, blocks larger than the ring, empty blocks.
TEST(OutputWriter, AudioBlocksOfAnySizeArriveWhole) {
    const int kRate = 44100, kChannels = 2;
    // 600000 bytes is more than the fifo's 512000, so a single block cannot fit in it whole.
    const std::vector<uint8_t> sound = Sine(0, 150000, kRate, kChannels);  // 600000 bytes
    ASSERT_GT(sound.size(), SampleFifo::kCapacity);
    struct Pattern {
        const char* name;
        std::vector<size_t> blocks;  // cycled until the sound is used up
    } patterns[] = {{"tiny", {7}},
                    {"huge", {sound.size()}},
                    {"mixed", {0, 3, 1, 4608 * 4 + 1, 333333, 2}}};
    // Each encoder is lossless, so decoding to 16 bits gives back exactly the bytes fed.
    const char* encoders[][2] = {{"a.flac", "flac"}, {"a.wav", "pcm_s16le"}, {"f.wav", "pcm_f32le"}};
    for (const auto& e : encoders) {
        for (const Pattern& p : patterns) {
            SCOPED_TRACE(std::string(e[1]) + " " + p.name);
            TempDir dir;
            const std::string path = dir.file(e[0]);
            OutputWriter writer;
            ASSERT_TRUE(writer.OpenOutput(path.c_str(), Settings("", 0, 0, 0, e[1], kRate, kChannels)))
                << writer.LastError();
            size_t at = 0;
            for (size_t i = 0; at < sound.size(); ++i) {
                const size_t n = std::min(p.blocks[i % p.blocks.size()], sound.size() - at);
                ASSERT_EQ(writer.WriteAudioBlock(sound.data() + at, n), 0);
                at += n;
            }
            // Half a sample at the end is not a sample.
            const uint8_t half[2] = {1, 2};
            ASSERT_EQ(writer.WriteAudioBlock(half, 2), 0);
            ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();
            const std::string decoded = DecodedAudio(path);
            ASSERT_EQ(decoded.size(), sound.size());
            EXPECT_EQ(std::memcmp(decoded.data(), sound.data(), sound.size()), 0);
        }
    }
}

// Float input, as conversions write it, reaches a float encoder unchanged,
// past full scale too, and an integer encoder clipped at full scale.
TEST(OutputWriter, FloatSamplesKeepTheirHeadroom) {
    const int kRate = 48000, kChannels = 2;
    std::vector<float> sound(size_t(kRate) * kChannels);
    // Amplitude 1.5 goes half again past full scale.
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = float(1.5 * std::sin(double(i) * 0.01));
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
    const size_t size = sound.size() * sizeof(float);
    for (const char* codec : {"pcm_f32le", "pcm_s16le"}) {
        SCOPED_TRACE(codec);
        TempDir dir;
        const std::string path = dir.file("a.wav");
        OutputSettings s = Settings("", 0, 0, 0, codec, kRate, kChannels);
        s.floatSamples = 1;
        OutputWriter writer;
        ASSERT_TRUE(writer.OpenOutput(path.c_str(), s)) << writer.LastError();
        // Blocks that split samples.
        for (size_t at = 0; at < size; at += 4099)
            ASSERT_EQ(writer.WriteAudioBlock(bytes + at, std::min<size_t>(4099, size - at)), 0);
        ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();
        const auto r = test::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-"});
        ASSERT_EQ(r.out.size(), size);
        const auto* decoded = reinterpret_cast<const float*>(r.out.data());
        const bool keeps = std::string(codec) == "pcm_f32le";
        for (size_t i = 0; i < sound.size(); ++i) {
            const float want = keeps ? sound[i] : std::clamp(sound[i], -1.0f, 1.0f);
            // The float file must match exactly; the 16-bit file must match the clipped value
            // within 1e-4.
            ASSERT_NEAR(decoded[i], want, keeps ? 0.0 : 1e-4) << "sample " << i;
        }
    }
}

TEST(OutputWriter, SampleFifoWrapsAndRefusesWhatDoesNotFit) {
    SampleFifo fifo;
    std::vector<uint8_t> in(1000000), out(in.size());
    // A pattern that shifts as i grows, so a copy from a wrong offset shows in the comparison.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + i / 251);
    EXPECT_EQ(fifo.Write(in.data(), 400000), 400000u);
    EXPECT_EQ(fifo.Read(out.data(), 300000), 300000u);
    // 412000 free; the write wraps past the end of the ring.
    EXPECT_EQ(fifo.Write(in.data() + 400000, in.size() - 400000), 412000u);
    EXPECT_EQ(fifo.fill(), SampleFifo::kCapacity);
    EXPECT_EQ(fifo.Write(in.data(), 1), 0u);
    EXPECT_EQ(fifo.Read(out.data() + 300000, out.size()), SampleFifo::kCapacity);
    // The 300000 read earlier and the 512000 read now are the first 812000 input bytes in order.
    EXPECT_EQ(std::memcmp(in.data(), out.data(), 812000), 0);
    EXPECT_EQ(fifo.Read(out.data(), 1), 0u);
}

// Each row must fail the open with its reason in LastError, leave the writer closed and no file at
// the path, make writes return -1, and let the close return true.
TEST(OutputWriter, OpenFailsCleanlyWithAReason) {
    TempDir dir;
    struct Row {
        const char* what;
        OutputSettings settings;
        std::string file;
        const char* reason;
    };
    // Among the rows: h264 in wav is refused at the header, 500 thousandths is half a frame a
    // second, mp2 refuses 11025 Hz, and libx264 refuses odd sides.
    std::vector<Row> rows = {
        {"both off", Settings("", 320, 240, 25000, "", 44100, 2), "a.mp4", "neither"},
        {"bad video name", Settings("nosuch", 320, 240, 25000, "aac", 44100, 2), "a.mp4",
         "unknown video encoder 'nosuch'"},
        {"bad audio name", Settings("libx264", 320, 240, 25000, "nosuch", 44100, 2), "a.mp4",
         "unknown audio encoder 'nosuch'"},
        {"audio name for video", Settings("aac", 320, 240, 25000, "", 0, 0), "a.mp4",
         "unknown video encoder 'aac'"},
        {"unknown extension", Settings("libx264", 320, 240, 25000, "aac", 44100, 2), "a.xyzzy",
         "no output format for the extension of"},
        {"missing folder", Settings("libx264", 320, 240, 25000, "aac", 44100, 2),
         "missing/a.mp4", "No such file or directory"},
        {"header refused", Settings("libx264", 320, 240, 25000, "pcm_s16le", 44100, 2), "a.wav",
         "cannot write the header of"},
        {"frame rate below one", Settings("libx264", 320, 240, 500, "", 0, 0), "a.mp4",
         "invalid frame rate"},
        {"encoder refuses", Settings("", 0, 0, 0, "mp2", 11025, 2), "a.mp2",
         "cannot open audio encoder 'mp2'"},
        // Named, not the library's "Generic error in an external library".
        {"odd size refused", Settings("libx264", 161, 121, 25000, "", 0, 0), "a.mp4",
         "video encoder 'libx264' does not take 161x121 pictures: their width must be a multiple of 2 and their "
         "height of 2"},
    };
    // A negative bit rate is named, not left to the encoder's generic error.
    rows.push_back({"negative video bit rate", Settings("libx264", 320, 240, 25000, "aac", 44100, 2), "a.mp4",
                    "invalid video bit rate -1 bit/s in the profile"});
    rows.back().settings.videoBitRate = -1;
    rows.push_back({"negative audio bit rate", Settings("libx264", 320, 240, 25000, "aac", 44100, 2), "a.mp4",
                    "invalid audio bit rate -1 bit/s in the profile"});
    rows.back().settings.audioBitRate = -1;
    // Folder permissions do not hold back the superuser.
    if (geteuid() != 0) {
        std::filesystem::create_directory(dir.file("ro"));
        // 0555 takes away write permission from everyone but the superuser.
        chmod(dir.file("ro").c_str(), 0555);
        rows.push_back({"read-only folder", Settings("libx264", 320, 240, 25000, "aac", 44100, 2),
                        "ro/a.mp4", "Permission denied"});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file(r.file);
        OutputWriter writer;
        EXPECT_FALSE(writer.OpenOutput(path.c_str(), r.settings));
        EXPECT_NE(writer.LastError().find(r.reason), std::string::npos) << writer.LastError();
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(std::filesystem::exists(path));
        const uint8_t block[4] = {};
        EXPECT_EQ(writer.WriteAudioBlock(block, 4), -1);
        EXPECT_EQ(writer.WriteVideoFrame(block), -1);
        EXPECT_TRUE(writer.CloseOutput());
    }
}

// A picture with detail that changes every frame, so an encoder's quality
// setting shows in its size.
std::vector<uint8_t> Textured(int w, int h, int index) {
    std::vector<uint8_t> p = Picture(w, h, index);
    // A linear congruential step per pixel; its top four bits give noise from -8 to +7, kept
    // within 16 to 235.
    uint32_t seed = 2166136261u ^ uint32_t(index);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = uint8_t(std::clamp(int(p[i]) + int(seed >> 28) - 8, 16, 235));
    }
    return p;
}

// Encodes `frames` textured 160x96 pictures at 25 fps; the file's size, or
// -1 when the writer failed (the reason in `error`).
long long EncodeTextured(const std::string& path, const OutputSettings& s, int frames, std::string& error,
                         int pass = 0, const std::string& log = {}) {
    OutputWriter writer;
    writer.SetPass(pass, log);
    // The comma stores the reason and then returns -1.
    if (!writer.OpenOutput(path.c_str(), s)) return error = writer.LastError(), -1;
    for (int i = 0; i < frames; ++i) {
        const auto picture = Textured(s.outWidth, s.outHeight, i);
        if (writer.WriteVideoFrame(picture.data()) != 0) return error = writer.LastError(), -1;
    }
    if (!writer.CloseOutput()) return error = writer.LastError(), -1;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A missing file counts as size 0, which is how a first pass that writes no file is told apart
    // from a failure.
    return ec ? 0 : (long long)size;
}

// Constant quality on each encoder's own scale: no bit rate reaches the
// encoder, and a higher value makes a smaller file.
TEST(OutputWriter, ConstantQualityFilesShrinkAsTheValueRises) {
    struct Row {
        const char* codec;
        const char* file;
        int values[3];
    } rows[] = {
        {"libx264", "a.mp4", {18, 26, 34}},   {"libx265", "a.mp4", {20, 28, 36}},
        {"libvpx-vp9", "a.webm", {20, 35, 50}}, {"libaom-av1", "a.mkv", {20, 35, 50}},
        {"libsvtav1", "a.mkv", {20, 35, 50}},  {"mpeg4", "a.avi", {2, 6, 12}},
        {"mpeg2video", "a.mpg", {2, 6, 12}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec);
        TempDir dir;
        long long previous = 0;
        // Each encoder's values rise through its own scale, and each file must be smaller than the
        // one before.
        for (const int q : r.values) {
            OutputSettings s = Settings(r.codec, 160, 96, 25000, "", 0, 0);
            s.purpose = EncoderPurpose::General;
            s.rateMode = RateMode::ConstantQuality;
            s.quality = q;
            const std::string path = dir.file(std::to_string(q) + r.file);
            std::string error;
            const long long size = EncodeTextured(path, s, 25, error);
            ASSERT_GT(size, 0) << "quality " << q << ": " << error;
            if (previous) {
                EXPECT_LT(size, previous) << "quality " << q;
            }
            previous = size;
            // ffmpeg must decode the whole file without a single error line.
            EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}).err, "");
        }
    }
    // A value off the encoder's scale, or an encoder without a scale, is
    // refused by name before anything is written.
    TempDir dir;
    OutputSettings s = Settings("libx264", 160, 96, 25000, "", 0, 0);
    s.rateMode = RateMode::ConstantQuality;
    // 52 is one past libx264's scale of 0 to 51.
    s.quality = 52;
    OutputWriter writer;
    EXPECT_FALSE(writer.OpenOutput(dir.file("a.mp4").c_str(), s));
    EXPECT_NE(writer.LastError().find("quality 52 is outside the scale of video encoder 'libx264' (0 best to 51"),
              std::string::npos)
        << writer.LastError();
    CopyText(s.videoCodecName, "mjpeg");
    s.quality = 5;
    EXPECT_FALSE(writer.OpenOutput(dir.file("a.avi").c_str(), s));
    EXPECT_NE(writer.LastError().find("'mjpeg' has no constant-quality mode"), std::string::npos) << writer.LastError();
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.mp4")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.avi")));
}

// A first pass writes no file, only the statistics; the second pass reads
// them and lands near the asked rate. An encoder that cannot make two passes,
// or a second pass without statistics, is refused.
TEST(OutputWriter, TwoPassesHandTheStatisticsOver) {
    struct Row {
        const char* codec;
        const char* file;
    } rows[] = {{"libx264", "a.mp4"},    {"libx265", "a.mp4"}, {"libvpx-vp9", "a.webm"},
                {"libaom-av1", "a.mkv"}, {"mpeg4", "a.avi"},   {"mpeg2video", "a.mpg"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec);
        TempDir dir;
        OutputSettings s = Settings(r.codec, 160, 96, 25000, "", 0, 0);
        s.purpose = EncoderPurpose::General;
        s.videoBitRate = 1000000;
        const std::string path = dir.file(r.file);
        const std::string log = dir.file("stats.log");
        std::string error;
        // The first pass returns 0: no file at the path, but a statistics log with something in
        // it.
        ASSERT_EQ(EncodeTextured(path, s, 50, error, 1, log), 0) << error;
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(std::filesystem::exists(log));
        EXPECT_GT(std::filesystem::file_size(log), 0u);
        const long long size = EncodeTextured(path, s, 50, error, 2, log);
        ASSERT_GT(size, 0) << error;
        // 50 pictures are 2 s: the rate follows the asked one (loosely: AV1
        // overshoots a clip this short by half, with or without two passes).
        const double rate = double(size) * 8 / 2.0;
        EXPECT_GT(rate, 0.5 * s.videoBitRate);
        EXPECT_LT(rate, 2.0 * s.videoBitRate);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}).err, "");
    }
    TempDir dir;
    OutputSettings s = Settings("mjpeg", 160, 96, 25000, "", 0, 0);
    std::string error;
    // mjpeg is refused on the first pass, and vp9 is refused on a second pass whose log does not
    // exist, before any file is made.
    EXPECT_EQ(EncodeTextured(dir.file("a.avi"), s, 5, error, 1, dir.file("log")), -1);
    EXPECT_NE(error.find("'mjpeg' cannot make two passes"), std::string::npos) << error;
    CopyText(s.videoCodecName, "libvpx-vp9");
    EXPECT_EQ(EncodeTextured(dir.file("a.webm"), s, 5, error, 2, dir.file("missing.log")), -1);
    EXPECT_NE(error.find("the first pass left no statistics"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.webm")));
}

// A file written under another name (a part file beside its final name)
// takes the container it is given, and its messages give the final name.
TEST(OutputWriter, AFileUnderAnotherNameTakesTheGivenContainerAndName) {
    TempDir dir;
    const std::string part = dir.file(".clip.mkv.part");
    const std::string final = dir.file("clip.mkv");
    const OutputSettings s = Settings("libx264", 160, 120, 25000, "aac", 44100, 2);
    {
        OutputWriter writer;
        // The part file is written with the container given by ".mkv", whatever its own name says.
        ASSERT_TRUE(writer.OpenOutput(OutputFile{part, final, ".mkv"}, s)) << writer.LastError();
        ASSERT_TRUE(WriteClip(writer, s, 0.5).closed);
        const ProbeMap probe = Probe(part);
        ASSERT_FALSE(probe.empty());
        EXPECT_EQ(probe.at("format.format_name"), "matroska,webm");
    }
    // Without a container the final name's extension picks it: the part
    // file's own name has none a muxer claims.
    const std::string missing = dir.file("missing/.clip.mp4.part");
    OutputWriter writer;
    EXPECT_FALSE(writer.OpenOutput(OutputFile{missing, dir.file("missing/clip.avi"), {}}, s));
    EXPECT_NE(writer.LastError().find("cannot open output file '" + dir.file("missing/clip.avi") + "'"),
              std::string::npos)
        << writer.LastError();
    EXPECT_EQ(writer.LastError().find(".part"), std::string::npos) << writer.LastError();
    // An unknown container is refused, and the error names the final file.
    EXPECT_FALSE(writer.OpenOutput(OutputFile{part, final, ".xyzzy"}, s));
    EXPECT_NE(writer.LastError().find("no output format for the extension of '" + final + "'"), std::string::npos)
        << writer.LastError();
}

// A disk that fills up: the writes or the close report it, never success.
TEST(OutputWriter, AFullDiskFailsTheClose) {
    TempDir dir;
    const std::string path = dir.file("full.avi");
    // A link to /dev/full opens, but every write to it fails with "No space left on device".
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    OutputWriter writer;
    ASSERT_TRUE(writer.OpenOutput(path.c_str(), Settings("mjpeg", 320, 240, 25000, "", 0, 0)))
        << writer.LastError();
    int failures = 0;
    for (int i = 0; i < 25; ++i) {
        std::vector<uint8_t> noise(Yv12PictureBytes(320, 240));
        // Each picture is filled with noise, and the pattern changes with i, so the frames do not
        // shrink to little.
        for (size_t j = 0; j < noise.size(); ++j) noise[j] = uint8_t((j * 2654435761u) >> (i % 7 + 8));
        failures += writer.WriteVideoFrame(noise.data()) != 0;
    }
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.CloseOutput());
    EXPECT_NE(writer.LastError().find("No space left on device"), std::string::npos)
        << writer.LastError();
}

// The time in the file trails what was handed in by the encoder's delay and
// reaches the whole length only as the close drains the encoder; it stays
// readable after the writer is gone.
TEST(OutputWriter, TheMuxedLengthCountsTheDrain) {
    TempDir dir;
    // The counter is shared, so it can still be read after the writer is gone.
    std::shared_ptr<const std::atomic<int64_t>> muxed;
    {
        OutputWriter writer;
        ASSERT_TRUE(writer.OpenOutput(dir.file("drain.mkv").c_str(), Settings("libx264", 160, 120, 25000, "", 0, 0)))
            << writer.LastError();
        muxed = writer.MuxedLength();
        for (int i = 0; i < 50; ++i) {
            const auto picture = Picture(160, 120, i);
            ASSERT_EQ(writer.WriteVideoFrame(picture.data()), 0);
        }
        // 50 frames at 25 fps are 2 s in kUnitsPerSecond.
        const int64_t handedIn = 2 * kUnitsPerSecond;
        EXPECT_LT(muxed->load(), handedIn) << "the encoder holds frames back";
        ASSERT_TRUE(writer.CloseOutput()) << writer.LastError();
        EXPECT_EQ(muxed->load(), handedIn);
    }
    EXPECT_EQ(muxed->load(), 2 * kUnitsPerSecond);
}

// A writer is closed by its close (a second close does nothing) and can be
// opened again for the next file.
TEST(OutputWriter, ClosesOnceAndOpensAgain) {
    TempDir dir;
    OutputWriter writer;
    // mpeg4 with mono mp2, written twice by the same writer to check that it can be opened again.
    const OutputSettings s = Settings("mpeg4", 160, 120, 25000, "mp2", 44100, 1);
    for (const char* name : {"1.avi", "2.avi"}) {
        ASSERT_TRUE(writer.OpenOutput(dir.file(name).c_str(), s)) << writer.LastError();
        auto picture = Picture(160, 120, 0);
        EXPECT_EQ(writer.WriteVideoFrame(picture.data()), 0);
        // The close must still flush this partial encoder frame, since the probe expects at least
        // one audio frame.
        const auto sound = Sine(0, 1000, 44100, 1);  // less than one encoder frame
        EXPECT_EQ(writer.WriteAudioBlock(sound.data(), sound.size()), 0);
        EXPECT_TRUE(writer.CloseOutput()) << writer.LastError();
        EXPECT_FALSE(writer.isOpen());
        // A second close returns true and does nothing, and a write after the close returns -1.
        EXPECT_TRUE(writer.CloseOutput());
        EXPECT_EQ(writer.WriteVideoFrame(picture.data()), -1);
        const ProbeMap probe = Probe(dir.file(name), {"-count_frames"});
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "nb_read_frames"), "1");
        EXPECT_GE(Number(StreamField(probe, FindStream(probe, "audio"), "nb_read_frames")), 1);
    }
}

}  // namespace
}  // namespace reel
