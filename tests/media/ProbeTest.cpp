/*
 * Exercises the probe and open entry points against small media files that test::Fixture makes
 * from lavfi sources and encoder options, and checks which streams are chosen, which StreamInfo
 * fields each probe fills, how durations and paths are read, and how unreadable inputs fail. Each
 * test starts from a StreamInfo whose fields all hold kUnset, so it can tell the fields a probe
 * wrote from the ones it left alone. DecodeContext is opened directly to check stream indices,
 * discard flags, decoder threads and the interrupt flag. OpenForPlayback is checked for its seek
 * to a trim start and for files with nothing to decode.
 */
#include "media/DecodeContext.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace reel {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// Sentinel put into every field before a probe; a field that still equals it afterwards was not
// written by that probe.
constexpr int32_t kUnset = -7;

// Returns a StreamInfo with duration and every has/size/rate field set to kUnset, including the
// hasVideo and hasAudio flags, so even "no video" has to be written explicitly.
StreamInfo Unset() {
    StreamInfo info;
    info.duration = kUnset;
    info.hasVideo = info.width = info.height = info.videoBitRate = info.frameRateX1000 = kUnset;
    info.hasAudio = info.sampleRate = info.channels = info.audioBitRate = info.bitsPerSample = kUnset;
    return info;
}

// Input arguments for a 440 Hz lavfi sine of the given length; std::to_string on a double prints
// six decimals, so 2 becomes "2.000000".
std::vector<std::string> Sine(double seconds, int rate = 44100) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" +
                std::to_string(seconds)};
}

// Input arguments for a 25 fps lavfi testsrc2 picture, 160x120 unless a size is given.
std::vector<std::string> Picture(double seconds, const std::string& size = "160x120") {
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
}

// Concatenates argument lists in order so that one fixture command can mix inputs and output
// options; Join({Sine(1), {"-c:a", "aac"}}) gives the four sine arguments followed by the two
// codec arguments.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// H.264 video with AAC stereo sound, 2 s.
std::string AvFile() {
    // "-ac 2" makes the sine stereo, so the probes below expect two channels from this file.
    return Fixture("probe_av.mp4", Join({Picture(2, "320x240"), Sine(2),
                                         {"-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                          "-c:a", "aac", "-b:a", "96k"}}));
}

// Four inputs are mapped as video, audio, video, audio; the first of each kind has its disposition
// cleared and the second is marked default. Both the probe and Open must pick the second of each
// kind, so the 160x120 picture and the 22050 Hz mono sound are reported rather than the first
// streams.
TEST(Probe, ChoosesTheDefaultStreamOfEachKind) {
    // The second stream of each kind is the one marked default.
    const std::string path = Fixture(
        "probe_two_each_default.mkv",
        Join({Picture(1, "320x240"), Sine(1, 44100), Picture(1, "160x120"), Sine(1, 22050),
              {"-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a", "-ac:a:0", "2",
               "-disposition:v:0", "0", "-disposition:a:0", "0", "-disposition:v:1", "default",
               "-disposition:a:1", "default", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}}));
    StreamInfo info = Unset();
    ASSERT_TRUE(ProbeForPlayback(path.c_str(), info));
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.sampleRate, 22050);
    // Only the first audio stream got "-ac:a:0 2", so this second, default stream stays mono.
    EXPECT_EQ(info.channels, 1);

    // The chosen streams are demuxed, every other one is discarded.
    DecodeContext ctx;
    // Open picks the same two streams as the probe; streams 0 and 1 are set to AVDISCARD_ALL so
    // the demuxer drops their packets.
    ASSERT_TRUE(ctx.Open(path.c_str()));
    EXPECT_EQ(ctx.videoIndex(), 2);
    EXPECT_EQ(ctx.audioIndex(), 3);
    EXPECT_TRUE(ctx.audioOpened());
    ASSERT_NE(ctx.videoCodec(), nullptr);
    ASSERT_NE(ctx.audioCodec(), nullptr);
    const AVFormatContext* fc = ctx.formatContext();
    EXPECT_EQ(fc->streams[0]->discard, AVDISCARD_ALL);
    EXPECT_EQ(fc->streams[1]->discard, AVDISCARD_ALL);
    EXPECT_EQ(fc->streams[2]->discard, AVDISCARD_DEFAULT);
    EXPECT_EQ(fc->streams[3]->discard, AVDISCARD_DEFAULT);

    // Closing the audio component resets the audio index to -1, drops its codec context and
    // discards stream 3 again. Opening stream 1 then switches to the stereo stream and returns 0.
    // Index 4 is past the four streams and -1 is no stream, so both return -1.
    ctx.CloseStreamComponent(3);
    EXPECT_EQ(ctx.audioIndex(), -1);
    EXPECT_EQ(ctx.audioCodec(), nullptr);
    EXPECT_EQ(fc->streams[3]->discard, AVDISCARD_ALL);
    EXPECT_EQ(ctx.OpenStreamComponent(1), 0);
    EXPECT_EQ(ctx.audioIndex(), 1);
    EXPECT_EQ(ctx.audioCodec()->ch_layout.nb_channels, 2);
    EXPECT_EQ(ctx.OpenStreamComponent(4), -1);
    EXPECT_EQ(ctx.OpenStreamComponent(-1), -1);
    // Close also resets the video index, not just the open flag.
    ctx.Close();
    EXPECT_FALSE(ctx.isOpen());
    EXPECT_EQ(ctx.videoIndex(), -1);
}

// Every common audio codec must count as audio for ProbeForJob, with the source's 44100 Hz and two
// channels. bitsPerSample follows the decoder's output sample size: 32 for the three lossy codecs,
// 16 for FLAC and 16-bit PCM, and 8 for unsigned 8-bit PCM.
TEST(Probe, CommonAudioCodecsAllCountAsAudio) {
    struct Case {
        const char* name;
        const char* codec;
        int bits;  // bytes per sample of what the decoder produces, × 8
    };
    const Case cases[] = {
        {"probe_aac.m4a", "aac", 32},      {"probe_mp3.mp3", "libmp3lame", 32},
        {"probe_vorbis.ogg", "libvorbis", 32}, {"probe_flac.flac", "flac", 16},
        {"probe_pcm16.wav", "pcm_s16le", 16},  {"probe_pcm8.wav", "pcm_u8", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fixture is the same one-second sine, with "-ac 2" to make it stereo, encoded with
        // the case's codec.
        const std::string path = Fixture(c.name, Join({Sine(1), {"-ac", "2", "-c:a", c.codec}}));
        StreamInfo info = Unset();
        ASSERT_TRUE(ProbeForJob(path.c_str(), info));
        EXPECT_EQ(info.hasAudio, 1);
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.hasVideo, 0);
        // The probe writes hasVideo = 0 but leaves the other video fields at the caller's values.
        EXPECT_EQ(info.width, kUnset);  // video fields keep the caller's values
        EXPECT_EQ(info.frameRateX1000, kUnset);
        // The duration is in kUnitsPerSecond units and is checked to within 0.1 s of the
        // one-second source.
        EXPECT_NEAR(double(info.duration) / kUnitsPerSecond, 1.0, 0.1);
    }
}

// A pan filter copies the mono sine into all six channels of a 5.1 layout. ffprobe confirms that
// the AC-3 file stores six channels, yet ProbeForPlayback reports 2 for it and 6 for the AAC file.
// The channel count is therefore what the decoder will deliver, not what the file stores.
TEST(Probe, FiveOneSourceReportsWhatTheDecoderDelivers) {
    const std::vector<std::string> sixChannels = {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"};
    // AC-3 downmixes on request; AAC does not.
    const std::string ac3 = Fixture("probe_51.ac3", Join({Sine(1), sixChannels, {"-c:a", "ac3"}}));
    const std::string aac = Fixture("probe_51.m4a", Join({Sine(1), sixChannels, {"-c:a", "aac"}}));
    ASSERT_EQ(test::StreamField(test::Probe(ac3), 0, "channels"), "6");
    StreamInfo info = Unset();
    ASSERT_TRUE(ProbeForPlayback(ac3.c_str(), info));
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.channels, 2);
    // info is reused without a reset; the second probe overwrites hasAudio and channels.
    ASSERT_TRUE(ProbeForPlayback(aac.c_str(), info));
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.channels, 6);
}

// On the same file, ProbeForJob reports the container's overall bit rate as videoBitRate, 25000
// for 25 fps and a positive audio bit rate. ProbeForPlayback reports the video stream's own bit
// rate and leaves frameRateX1000 and audioBitRate at 0. Every other field must agree between the
// two.
TEST(Probe, JobAndPlaybackProbesDifferInThreeFields) {
    const std::string path = AvFile();
    const test::ProbeMap probe = test::Probe(path);
    const int v = test::FindStream(probe, "video");
    ASSERT_GE(v, 0);

    StreamInfo job = Unset();
    StreamInfo play = Unset();
    ASSERT_TRUE(ProbeForJob(path.c_str(), job));
    ASSERT_TRUE(ProbeForPlayback(path.c_str(), play));

    EXPECT_EQ(job.videoBitRate, std::stoi(probe.at("format.bit_rate")));
    EXPECT_EQ(job.frameRateX1000, 25000);
    EXPECT_GT(job.audioBitRate, 0);
    EXPECT_EQ(play.videoBitRate, std::stoi(test::StreamField(probe, v, "bit_rate")));
    // The container rate includes the audio stream, so it differs from the video stream's rate.
    EXPECT_NE(play.videoBitRate, job.videoBitRate);
    EXPECT_EQ(play.frameRateX1000, 0);
    EXPECT_EQ(play.audioBitRate, 0);

    for (const StreamInfo* info : {&job, &play}) {
        EXPECT_EQ(info->hasVideo, 1);
        EXPECT_EQ(info->width, 320);
        EXPECT_EQ(info->height, 240);
        EXPECT_EQ(info->hasAudio, 1);
        EXPECT_EQ(info->sampleRate, 44100);
        EXPECT_EQ(info->channels, 2);
        EXPECT_EQ(info->bitsPerSample, 32);
        EXPECT_NEAR(double(info->duration) / kUnitsPerSecond, 2.0, 0.1);
    }
}

// A PNG attached to an MP3 as an attached_pic stream shows up as video stream 1 in ffprobe.
// ProbeForJob must still report no video and leave width untouched.
TEST(Probe, CoverArtIsNotVideo) {
    const std::string png = Fixture("probe_cover.png",
                                    {"-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1"});
    const std::string path = Fixture(
        "probe_cover.mp3", Join({Sine(1), {"-i", png, "-map", "0:a", "-map", "1:v", "-c:a",
                                           "libmp3lame", "-c:v", "copy", "-id3v2_version", "3",
                                           "-disposition:v", "attached_pic"}}));
    ASSERT_EQ(test::FindStream(test::Probe(path), "video"), 1);
    StreamInfo info = Unset();
    ASSERT_TRUE(ProbeForJob(path.c_str(), info));
    EXPECT_EQ(info.hasVideo, 0);
    EXPECT_EQ(info.width, kUnset);
    EXPECT_EQ(info.hasAudio, 1);
}

// An image sequence with its transparency in a second, grey track (the last
// video stream): the picture is the colour track.
TEST(Probe, AColourTrackWinsOverItsAlphaTrack) {
    // The avif fixture holds two video tracks made by splitting one source: the colour picture and
    // its alpha extracted as grey. Open must choose stream 0, whose pixel format is not GRAY8.
    const std::string path = Fixture(
        "probe_alpha.avif",
        {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1,format=yuva420p",
         "-filter_complex", "[0]split[c][a];[a]alphaextract,format=gray[al]", "-map", "[c]", "-map",
         "[al]", "-c:v", "libaom-av1", "-cpu-used", "8", "-f", "avif"});
    // An empty path means no fixture was produced, and the test stops there.
    ASSERT_FALSE(path.empty());
    DecodeContext ctx;
    ASSERT_TRUE(ctx.Open(path.c_str()));
    EXPECT_EQ(ctx.videoIndex(), 0);
    ASSERT_NE(ctx.videoCodec(), nullptr);
    EXPECT_NE(ctx.formatContext()->streams[ctx.videoIndex()]->codecpar->format, AV_PIX_FMT_GRAY8);
}

// Frame threads wait on each other: above one, the decoder gets one extra.
TEST(Probe, VideoDecoderThreadsFollowTheCount) {
    const std::string path = Fixture("probe_threads.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                                                           "-c:v", "libx264"});
    ASSERT_FALSE(path.empty());
    // Asking for 0 or 1 thread gives a one-thread decoder; 2 gives 3 and 4 gives 5, one more than
    // asked. The count is set before Open, which creates the decoder.
    const struct {
        int asked, decoder;
    } rows[] = {{0, 1}, {1, 1}, {2, 3}, {4, 5}};
    for (const auto& row : rows) {
        DecodeContext ctx;
        ctx.SetVideoThreads(row.asked);
        ASSERT_TRUE(ctx.Open(path.c_str()));
        ASSERT_NE(ctx.videoCodec(), nullptr);
        EXPECT_EQ(ctx.videoCodec()->thread_count, row.decoder) << row.asked;
    }
}

// A raw H.264 stream has no container duration, so the playback probe reports 0 rather than
// leaving kUnset.
TEST(Probe, DurationRules) {
    // A raw elementary stream has no container duration.
    const std::string raw =
        Fixture("probe_raw.h264", Join({Picture(1), {"-c:v", "libx264", "-f", "h264"}}));
    StreamInfo info = Unset();
    ASSERT_TRUE(ProbeForPlayback(raw.c_str(), info));
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.duration, 0);

    // A late subtitle makes the container claim ten minutes for a 2 s clip.
    const std::string srt = test::FixtureDir() + "/probe_late.srt";
    // The only subtitle cue starts at 10:00, which stretches the MP4's format duration past 500 s.
    // ProbeForJob must still report about 2 s, so it does not take the format duration here.
    ASSERT_TRUE(test::WriteFile(srt, "1\n00:10:00,000 --> 00:10:01,000\nlate\n\n"));
    const std::string clip = Fixture(
        "probe_late_sub.mp4", Join({Picture(2), Sine(2), {"-i", srt, "-map", "0", "-map", "1",
                                                          "-map", "2", "-c:v", "mpeg4", "-c:a",
                                                          "aac", "-c:s", "mov_text"}}));
    ASSERT_GT(std::stod(test::Probe(clip).at("format.duration")), 500.0);
    // info still holds the raw stream's results; this probe overwrites duration.
    ASSERT_TRUE(ProbeForJob(clip.c_str(), info));
    EXPECT_NEAR(double(info.duration) / kUnitsPerSecond, 2.0, 0.1);
}

// Each bad input must make both probes return false: a missing file, an empty file, plain text,
// the first 2048 bytes of a valid MP4, a FIFO with no writer, and the directory itself (the empty
// name maps to dir.path()). The probes must also clear hasVideo and hasAudio while leaving width
// alone. OpenForPlayback must fail as well and leave the context closed.
TEST(Probe, UnreadableInputsFailCleanly) {
    test::TempDir dir;
    const std::string whole = test::ReadFile(AvFile());
    // The source must exceed 4096 bytes so that the 2048-byte prefix is at most half of a real
    // file.
    ASSERT_GT(whole.size(), 4096u);
    ASSERT_TRUE(test::WriteFile(dir.file("empty.mp4"), ""));
    ASSERT_TRUE(test::WriteFile(dir.file("text.mp4"), "This is not a video.\nJust some words.\n"));
    ASSERT_TRUE(test::WriteFile(dir.file("truncated.mp4"), whole.substr(0, 2048)));
    ASSERT_EQ(mkfifo(dir.file("fifo.mp4").c_str(), 0600), 0);

    for (const std::string name : {"missing.mp4", "empty.mp4", "text.mp4", "truncated.mp4",
                                   "fifo.mp4", ""}) {
        SCOPED_TRACE(name);
        const std::string path = name.empty() ? dir.path() : dir.file(name);
        StreamInfo info = Unset();
        // Both flags are preset to 1 so that the checks below prove a failed probe writes 0.
        info.hasAudio = info.hasVideo = 1;
        EXPECT_FALSE(ProbeForJob(path.c_str(), info));
        EXPECT_FALSE(ProbeForPlayback(path.c_str(), info));
        EXPECT_EQ(info.hasVideo, 0);
        EXPECT_EQ(info.hasAudio, 0);
        EXPECT_EQ(info.width, kUnset);

        DecodeContext ctx;
        PlayItem item{};
        item.sourcePath = path;
        EXPECT_FALSE(OpenForPlayback(ctx, item, info));
        EXPECT_FALSE(ctx.isOpen());
    }
    StreamInfo info = Unset();
    // A null path must also fail, in both probes.
    EXPECT_FALSE(ProbeForJob(nullptr, info));
    EXPECT_FALSE(ProbeForPlayback(nullptr, info));
}

// A path is taken as a plain file name. "file:", "pipe:0" and "concat:" prefixes fail even when
// they point at a real WAV. After changing into a temporary directory, a file literally named
// "pipe:0" opens as audio.
TEST(Probe, PathNamesOnlyALocalFile) {
    test::TempDir dir;
    const std::string wav = Fixture("probe_pcm16.wav", Join({Sine(1), {"-ac", "2", "-c:a", "pcm_s16le"}}));
    StreamInfo info = Unset();
    // Protocol prefixes name nothing but a file of that name.
    for (const std::string& path : {"file:" + wav, std::string("pipe:0"), "concat:" + wav + "|" + wav})
        EXPECT_FALSE(ProbeForPlayback(path.c_str(), info)) << path;

    const fs::path old = fs::current_path();
    // The working directory changes for the rest of the test; the checks in between are EXPECT_
    // only, so the restore at the end is reached even when one of them fails.
    fs::current_path(dir.path());
    fs::copy_file(wav, "pipe:0");
    fs::copy_file(wav, "wav");
    fs::copy_file(wav, "image2");
    EXPECT_TRUE(ProbeForPlayback("pipe:0", info));
    EXPECT_EQ(info.hasAudio, 1);
    // A name that is a plain file format's short name forces it; one whose
    // format opens other files by name pattern does not.
    DecodeContext ctx;
    // A file named "wav" opens with that format forced. A file named "image2" opens with no forced
    // format, because image2 reads other files by name pattern, and its sound is still found.
    EXPECT_TRUE(ctx.Open("wav"));
    EXPECT_NE(ctx.forcedFormat(), nullptr);
    EXPECT_TRUE(ctx.Open("image2"));
    EXPECT_EQ(ctx.forcedFormat(), nullptr);
    EXPECT_NE(ctx.audioCodec(), nullptr);
    ctx.Close();
    fs::current_path(old);
}

// Paths of 300 and 1000 bytes must open through all three entry points, a path longer than
// PATH_MAX must fail, an embedded NUL must be refused, and names in non-UTF-8 bytes or in
// non-ASCII UTF-8 must open as given.
TEST(Probe, PathLengthAndEncoding) {
    const std::string wav = Fixture("probe_pcm16.wav", Join({Sine(1), {"-ac", "2", "-c:a", "pcm_s16le"}}));
    test::TempDir dir;

    // Nested folders so that the last name stays short enough for the file system.
    auto makePath = [&](size_t total) {
        // makePath adds 80-byte folders while more than 120 bytes remain, then pads the file name
        // with 'f' to exactly the requested total. The 5 bytes are the "/" and ".wav". For
        // example, with a 20-byte dir.path() and a total of 300, the folders grow 20 → 101 → 182,
        // the name gets 113 bytes, and 182 + 1 + 113 + 4 = 300.
        std::string folder = dir.path();
        while (total - folder.size() > 120) {
            folder += "/" + std::string(80, 'd');
            fs::create_directories(folder);
        }
        const std::string path = folder + "/" + std::string(total - folder.size() - 5, 'f') + ".wav";
        fs::copy_file(wav, path, fs::copy_options::overwrite_existing);
        return path;
    };
    // Any length a path can have: 300 and 1000 bytes open; beyond PATH_MAX
    // nothing can.
    StreamInfo info = Unset();
    for (const size_t length : {300u, 1000u}) {
        const std::string path = makePath(length);
        ASSERT_EQ(path.size(), length);
        EXPECT_TRUE(ProbeForPlayback(path.c_str(), info)) << length;
        EXPECT_TRUE(ProbeForJob(path.c_str(), info)) << length;
        PlayItem item;
        item.sourcePath = path;
        DecodeContext ctx;
        EXPECT_TRUE(OpenForPlayback(ctx, item, info)) << length;
    }
    EXPECT_FALSE(ProbeForJob(std::string(PATH_MAX + 10, 'a').c_str(), info));

    // A NUL inside the path is refused, not cut at.
    PlayItem item;
    // The bytes before the NUL name a real 300-byte file, so the open can fail only if the whole
    // std::string is checked rather than cut at the NUL.
    item.sourcePath = makePath(300) + std::string(1, '\0') + "x";
    DecodeContext ctx;
    EXPECT_FALSE(OpenForPlayback(ctx, item, info));

    // A name that is not UTF-8 is opened with its own bytes.
    const std::string raw = dir.path() + "/\xff\xfe raw.wav";
    fs::copy_file(wav, raw);
    EXPECT_TRUE(ProbeForJob(raw.c_str(), info));

    // Names beyond ASCII are opened as they are.
    const std::string wide = dir.path() + "/Ünïcødé 音乐 \U0001F3B5.wav";
    fs::copy_file(wav, wide);
    EXPECT_TRUE(ProbeForJob(wide.c_str(), info));
    EXPECT_EQ(info.hasAudio, 1);
}

// First video packet after a playback open, in seconds; -1 when none.
double FirstVideoPacketTime(DecodeContext& ctx) {
    // Reads packets until the first packet of the chosen video stream that has a pts, and converts
    // that pts to seconds with the stream's time base. Every packet is unreferenced before the
    // check, so no packet keeps a reference when the function returns. It returns -1 when reading
    // ends first.
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(ctx.formatContext(), packet.get()) >= 0) {
        const bool video = packet->stream_index == ctx.videoIndex();
        const int64_t pts = packet->pts;
        av_packet_unref(packet.get());
        if (video && pts != AV_NOPTS_VALUE) return pts * av_q2d(ctx.videoStream()->time_base);
    }
    return -1;
}

// With "-g 10" at 25 fps, key frames fall at 0, 0.4, 0.8, 1.2 s and so on. An untrimmed playback
// open starts at 0. A trim start of 1.5 s must land on the key frame at or before it, so the first
// video packet falls in (1.0, 1.5].
TEST(Probe, PlaybackOpenSeeksToTheTrimStart) {
    // Key frames every 0.4 s.
    const std::string path = Fixture(
        "probe_gop.mp4", Join({Picture(3), Sine(3), {"-c:v", "mpeg4", "-g", "10", "-c:a", "aac"}}));
    PlayItem item{};
    item.sourcePath = path;
    DecodeContext ctx;
    StreamInfo info = Unset();

    ASSERT_TRUE(OpenForPlayback(ctx, item, info));
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.hasAudio, 1);
    // The playback open, like ProbeForPlayback, leaves frameRateX1000 at 0.
    EXPECT_EQ(info.frameRateX1000, 0);
    EXPECT_DOUBLE_EQ(FirstVideoPacketTime(ctx), 0.0);

    item.settings.trimStart = 15'000'000;  // 1.5 s: back to the key frame at 1.2 s
    // The same context is opened again with the trim set, and this second open must succeed too.
    ASSERT_TRUE(OpenForPlayback(ctx, item, info));
    const double t = FirstVideoPacketTime(ctx);
    EXPECT_GT(t, 1.0);
    EXPECT_LE(t, 1.5);
}

// A subtitle-only file fails ProbeForPlayback but still opens for playback. Neither a video nor an
// audio index is set, both flags are cleared, and duration keeps the caller's kUnset.
TEST(Probe, PlaybackOpenSucceedsWithoutDecoders) {
    // A subtitle-only file opens and analyses but has nothing to decode.
    const std::string srt = test::FixtureDir() + "/probe_only.srt";
    ASSERT_TRUE(test::WriteFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n"));
    const std::string path = Fixture("probe_only_sub.mkv", {"-i", srt, "-c:s", "srt"});
    StreamInfo info = Unset();
    EXPECT_FALSE(ProbeForPlayback(path.c_str(), info));
    PlayItem item{};
    item.sourcePath = path;
    DecodeContext ctx;
    EXPECT_TRUE(OpenForPlayback(ctx, item, info));
    EXPECT_TRUE(ctx.isOpen());
    EXPECT_EQ(ctx.audioIndex(), -1);
    EXPECT_EQ(ctx.videoIndex(), -1);
    EXPECT_EQ(info.hasVideo, 0);
    EXPECT_EQ(info.hasAudio, 0);
    EXPECT_EQ(info.duration, kUnset);
}

// While the shared flag is true, Open fails; once it is cleared, Open succeeds. Setting it again
// makes av_read_frame stop with AVERROR_EXIT. stop is declared before ctx, so the flag outlives
// the context that points at it.
TEST(Probe, InterruptFlagEndsBlockingReads) {
    const std::string path = AvFile();
    std::atomic<bool> stop{true};
    DecodeContext ctx;
    ctx.SetInterruptFlag(&stop);
    EXPECT_FALSE(ctx.Open(path.c_str()));
    stop = false;
    ASSERT_TRUE(ctx.Open(path.c_str()));
    stop = true;
    PacketPtr packet(av_packet_alloc());
    int result = 0;
    while ((result = av_read_frame(ctx.formatContext(), packet.get())) >= 0) av_packet_unref(packet.get());
    EXPECT_EQ(result, AVERROR_EXIT);
}

}  // namespace
}  // namespace reel
