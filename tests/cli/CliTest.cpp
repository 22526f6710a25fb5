// reelconv-cli as a user runs it: outputs checked with ffprobe, messages and
// exit statuses checked as text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "CliHarness.h"
#include "jobs/PartFile.h"
#include "platform/Text.h"
#include "profiles/Profile.h"

namespace reel::test {
namespace {

namespace fs = std::filesystem;

// The catalog the program reads, for the values a profile promises.
const Profile& CatalogProfile(const std::string& name) {
    // The catalog is loaded once per process, on the first call. Because found is static, the
    // returned reference stays valid after return but is overwritten by the next call. A caller
    // that needs two profiles at once, or changes one, must copy it.
    static const bool loaded = ProfileCatalog::Instance().LoadCatalog(BuildDir() + "/Format.xml");
    EXPECT_TRUE(loaded);
    static Profile found;
    found = Profile{};
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        // Only the first profile whose name matches exactly is kept, because found is no longer
        // empty after it. When none matches, the EXPECT below fails without stopping the test and
        // an empty Profile is returned.
        if (found.ProfileName[0] == 0 && ToUtf8(FieldText(p.ProfileName)) == name) found = p;
    });
    EXPECT_NE(found.ProfileName[0], 0) << "no profile " << name;
    return found;
}

// The output reelconv-cli makes of `input` in `dir` with `extension`.
std::string OutputOf(const TempDir& dir, const std::string& input, const std::string& extension) {
    // Mirrors the program's output naming: the input's stem, "_trans", then the extension. For
    // example, "/cache/cli_clip.mp4" with ".mkv" gives dir.file("cli_clip_trans.mkv").
    return dir.file(fs::path(input).stem().string() + "_trans" + extension);
}

// The luma of the pixel at (x, y) of the picture at `seconds`.
int LumaAt(const std::string& path, double seconds, int width, int x, int y) {
    const auto frame = DecodeFrame(path, seconds, "yuv420p");
    // The decoded picture is planar YUV 4:2:0, and its first width×height bytes are the luma
    // plane, so (80, 60) in a 160-wide picture is byte 9680. The result is -1 when the buffer is
    // shorter, for instance when decoding produced nothing.
    const size_t at = size_t(y) * size_t(width) + size_t(x);
    return at < frame.size() ? frame[at] : -1;
}

TEST(Cli, ConvertsToEachContainerWithItsCodecsSizeRatesAndLength) {
    struct Row {
        const char* profile;
        const char* format;   // ffprobe's format name contains this
        const char* video;    // codec, "" for an audio profile
        const char* audio;
        int audioFrame;       // samples per audio frame of the codec
        int delay;            // samples of encoder delay the container keeps no record of
    };
    const Row rows[] = {
        {"H.264/MPEG-4 AVC Video(*.mp4)", "mp4", "h264", "aac", 1024, 0},
        {"AVI-Audio-Video Interleaved(*.avi)", "avi", "mpeg4", "mp3", 1152, 1105},
        {"MPEG2 Video(*.mpg)", "mpeg", "mpeg2video", "mp2", 1152, 0},
        {"WMV-Windows Media Video(*.wmv)", "asf", "wmv2", "wmav2", 2048, 0},
        {"MKV-Audio-Video Format(*.mkv)", "matroska", "h264", "aac", 1024, 1024},
        {"MOV-QuickTime Video(*.mov)", "mov", "h264", "aac", 1024, 0},
        {"FLV-Flash Video Format(*.flv)", "flv", "flv1", "mp3", 1152, 1105},
        {"3GP-Mobile Phone 3GP Video-Stereo(*.3gp)", "3gp", "mpeg4", "aac", 1024, 0},
        {"WAV-Waveform Audio(*.wav)", "wav", "", "pcm_s16le", 1, 0},
        {"MP3-MPEG Layer-3 Audio(*.mp3)", "mp3", "", "mp3", 1152, 0},
        {"AAC-Advanced Audio Coding(*.aac)", "aac", "", "aac", 1024, 1024},
        {"OGG-OGG Vorbis Audio(*.ogg)", "ogg", "", "vorbis", 2048, 0},
        {"FLAC-Free Lossless Audio(*.flac)", "flac", "", "flac", 4608, 0},
        {"AIFF-Audio interchange file format(*.aiff)", "aiff", "", "pcm_s16be", 1, 0},
    };
    const std::string input = Clip();
    // Every row cuts 1.5 s from the 2 s clip; the expected length and all tolerances below are in
    // seconds.
    constexpr double kLength = 1.5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        const Profile& profile = CatalogProfile(row.profile);
        const OutputSettings& s = profile.settings;
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", row.profile, "-o", dir.path(), "--length",
                                 "00:00:01.5", input});
        // ASSERT leaves the whole test body, so a failing row hides the rows after it. The -q run
        // must also leave stderr empty.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The extension is taken from the catalog profile rather than the row, so the expected
        // name follows the catalog's FormatExt.
        const std::string output = OutputOf(dir, input, ToUtf8(FieldText(profile.FormatExt)));
        const ProbeMap probe = Probe(output, {"-count_frames"});
        EXPECT_NE(FormatName(probe).find(row.format), std::string::npos) << FormatName(probe);

        const int v = FindStream(probe, "video");
        const int a = FindStream(probe, "audio");
        // Within one frame of the picture and one frame of the sound.
        const double frame = *row.video ? 1000.0 / s.frameRate : 0.0;
        // s.frameRate is in thousandths of a frame per second, as the r_frame_rate comparison
        // below shows. So 25000 makes frame = 1000 / 25000 = 0.04 s. Audio-only rows use 0 and
        // must have no video stream at all.
        if (*row.video) {
            ASSERT_GE(v, 0);
            EXPECT_EQ(StreamField(probe, v, "codec_name"), row.video);
            EXPECT_EQ(StreamField(probe, v, "width"), std::to_string(s.outWidth));
            EXPECT_EQ(StreamField(probe, v, "height"), std::to_string(s.outHeight));
            EXPECT_NEAR(Rate(probe, v, "r_frame_rate"), s.frameRate / 1000.0, 0.01);
            EXPECT_NEAR(VideoSeconds(probe), kLength, frame + 1e-3);
        } else {
            EXPECT_EQ(v, -1);
        }
        ASSERT_GE(a, 0);
        EXPECT_EQ(StreamField(probe, a, "codec_name"), row.audio);
        EXPECT_EQ(StreamField(probe, a, "sample_rate"), std::to_string(s.sampleRate));
        EXPECT_EQ(StreamField(probe, a, "channels"), std::to_string(s.channels));
        // Sound may be off by one video frame, one codec frame and the unrecorded encoder delay.
        // For a row like AVI's at 25 fps and 44100 Hz, that is 0.04 + (1152 + 1105) / 44100 ≈
        // 0.091 s, plus 1e-3 of rounding slack.
        EXPECT_NEAR(AudioSeconds(output, s.sampleRate), kLength,
                    frame + double(row.audioFrame + row.delay) / s.sampleRate + 1e-3);
    }
}

TEST(Cli, PicksTheH264ProfileByPictureSizeForDevicesAndTagsXvidInAvi) {
    const std::string input = ShortClip();
    const struct {
        const char* profile;
        const char* size;
        const char* h264;
    } cases[] = {{"iPod-H.264 Video(*.mp4)", "320x240", "Constrained Baseline"},
                 {"iPod-H.264 Video(*.mp4)", "640x480", "Constrained Baseline"},
                 {"iPod-H.264 Video(*.mp4)", "720x576", "Main"},
                 {"iPod-H.264 Video(*.mp4)", "1280x720", "High"},
                 {"H.264/MPEG-4 AVC Video(*.mp4)", "320x240", "High"}};
    // The device profile must choose the H.264 profile by output size: Constrained Baseline up to
    // 640x480, Main at 720x576 and High at 1280x720. The general MP4 profile must write High even
    // at 320x240.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.size);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", c.profile, "--size", c.size, "--length", "00:00:00.4", "-o",
                                 dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProbeMap probe = Probe(OutputOf(dir, input, ".mp4"));
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "profile"), c.h264);
    }
    // Whichever of the two encoders the AVI profile is told to use, the video stream must carry
    // the XVID codec tag.
    for (const char* encoder : {"libxvid", "mpeg4"}) {
        SCOPED_TRACE(encoder);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", "AVI-Audio-Video Interleaved(*.avi)", "--vcodec",
                                 encoder, "--length", "00:00:00.4", "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProbeMap probe = Probe(OutputOf(dir, input, ".avi"));
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "codec_tag_string"), "XVID");
    }
}

// Sizes by name, and odd sides: rounded for an encoder that keeps half as
// many colour samples (with a note), kept for one that keeps them all.
TEST(Cli, NamedAndOddPictureSizes) {
    const std::string input = ShortClip();
    const struct {
        std::vector<std::string> options;
        const char* ext;
        const char* width;
        const char* height;
        const char* note;  // "" when none
    } cases[] = {
        {{"-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", "qvga"}, ".mp4", "320", "240", ""},
        {{"-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", "161x121"}, ".mp4", "162", "122",
         "reelconv-cli: note: the picture size 161x121 is rounded to 162x122, the nearest that video encoder "
         "'libx264' takes\n"},
        {{"-p", "MKV-Audio-Video Format(*.mkv)", "--vcodec", "png", "--size", "161x121"}, ".mkv", "161", "121", ""},
    };
    for (const auto& c : cases) {
        // The last option of each case, the size, names the case in failure messages.
        SCOPED_TRACE(c.options.back());
        TempDir dir;
        std::vector<std::string> args = {"--progress", "none", "--length", "0.4", "-o", dir.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const RunResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, c.ext);
        const ProbeMap probe = Probe(output);
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "width"), c.width);
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "height"), c.height);
        // For an empty note, find("") returns 0 and passes, so the next check is what proves that
        // no note at all was printed.
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        if (!*c.note) {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        }
        // Each output must decode with ffmpeg to the null muxer without a single error message.
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"}).err, "");
    }
}

// The types of a file's top-level boxes, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
    const std::string bytes = ReadFile(path);
    // Reads width bytes starting at at as one big-endian unsigned number.
    auto number = [&](size_t at, int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + size_t(i)]);
        return v;
    };
    std::vector<std::string> boxes;
    size_t at = 0;
    // Each box starts with a 4-byte big-endian size and a 4-byte type. The type is recorded before
    // the size is checked, so the box where the walk stops is still listed. For example, an "ftyp"
    // box of size 32 at offset 0 puts the next box at 32.
    while (at + 8 <= bytes.size()) {
        boxes.push_back(bytes.substr(at + 4, 4));
        uint64_t size = number(at, 4);
        // Size 1 means a 64-bit size follows the type; with fewer than 16 bytes left it stays 1
        // and ends the walk. Any size below 8, 0 included, stops the loop, so a bad size cannot
        // make it spin in place.
        if (size == 1 && at + 16 <= bytes.size()) size = number(at + 8, 8);
        if (size < 8) break;  // 0: to the end of the file
        at += size_t(size);
    }
    return boxes;
}

TEST(Cli, PutsTheIndexOfMp4FamilyFilesBeforeTheMedia) {
    const std::string input = ShortClip();
    for (const char* profile : {"H.264/MPEG-4 AVC Video(*.mp4)", "M4A-MPEG-4 Audio(*.m4a)",
                                "MOV-QuickTime Video(*.mov)", "3GP-Mobile Phone 3GP Video-Stereo(*.3gp)"}) {
        SCOPED_TRACE(profile);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", profile, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output =
            OutputOf(dir, input, ToUtf8(FieldText(CatalogProfile(profile).FormatExt)));
        // "moov" holds the index and "mdat" the media. For all four profiles, the audio-only M4A
        // included, the index must come first.
        const std::vector<std::string> boxes = TopLevelBoxes(output);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov, mdat);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"}).err, "");
    }
}

// The R, G, B values (0..255) of the middle pixel of the picture at 0.5 s,
// decoded from limited-range YUV with the matrix the file is tagged with.
std::array<double, 3> MiddleRgbAsTagged(const std::string& path) {
    const ProbeMap probe = Probe(path);
    const int v = FindStream(probe, "video");
    const int w = std::stoi(StreamField(probe, v, "width"));
    const int h = std::stoi(StreamField(probe, v, "height"));
    const std::string matrix = StreamField(probe, v, "color_space");
    // The BT.709 coefficients are used when the file says bt709, or when it names neither BT.601
    // tag (smpte170m, bt470bg) and has 720 lines or more. Otherwise the BT.601 ones are used.
    const bool bt709 = matrix == "bt709" || (matrix != "smpte170m" && matrix != "bt470bg" && h >= 720);
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const auto frame = DecodeFrame(path, 0.5, "yuv420p");
    // In 4:2:0 each chroma plane is a quarter of the luma plane, with Cb before Cr. At 320x240
    // that is 76800 luma bytes and 19200 per chroma plane.
    const size_t luma = size_t(w) * size_t(h), chroma = luma / 4;
    if (frame.size() < luma + 2 * chroma) return {-1, -1, -1};
    // Limited range maps luma 16..235 to 0..1 and chroma, centred on 128, over 224 steps to
    // -0.5..0.5. The middle luma sample of 320x240 is byte 120×320 + 160 = 38560.
    const double y = (frame[size_t(h / 2) * size_t(w) + size_t(w / 2)] - 16) / 219.0;
    // Middle of the half-size chroma plane: at 320x240, (240/4)×(320/2) + 320/4 = 9680.
    const size_t at = size_t(h / 4) * size_t(w / 2) + size_t(w / 4);
    const double pb = (frame[luma + at] - 128) / 224.0, pr = (frame[luma + chroma + at] - 128) / 224.0;
    // Inverts Y = kr·R + kg·G + kb·B, with Pr and Pb scaled by 2(1 − kr) and 2(1 − kb); G then
    // follows from Y once R and B are known.
    const double r = y + 2 * (1 - kr) * pr, b = y + 2 * (1 - kb) * pb;
    const double g = (y - kr * r - kb * b) / kg;
    return {r * 255, g * 255, b * 255};
}

TEST(Cli, CarriesTheSourcesColourTagsAndConvertsTheMatrixBetweenSdAndHd) {
    // Tags kept where the size stays SD.
    const std::string tagged = Fixture("cli_bt709.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                                          "-c:v", "mpeg4", "-q:v", "3", "-colorspace", "bt709",
                                                          "-color_primaries", "bt709", "-color_trc", "bt709"});
    for (const char* profile : {"H.264/MPEG-4 AVC Video(*.mp4)", "MKV-Audio-Video Format(*.mkv)"}) {
        SCOPED_TRACE(profile);
        TempDir dir;
        // Both profiles keep the 320x240 size, so the source's BT.709 tags must pass through
        // unchanged, with limited (tv) range.
        const RunResult r = Cli({"-q", "-p", profile, "-o", dir.path(), tagged});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProbeMap probe =
            Probe(OutputOf(dir, tagged, ToUtf8(FieldText(CatalogProfile(profile).FormatExt))));
        const int v = FindStream(probe, "video");
        EXPECT_EQ(StreamField(probe, v, "color_primaries"), "bt709");
        EXPECT_EQ(StreamField(probe, v, "color_transfer"), "bt709");
        EXPECT_EQ(StreamField(probe, v, "color_space"), "bt709");
        EXPECT_EQ(StreamField(probe, v, "color_range"), "tv");
    }

    // Green (0, 189, 0) made SD from HD and HD from SD stays green when
    // decoded as the output's tags say.
    const struct {
        const char* source;  // size
        const char* matrix;  // of the source, as the scale filter names it
        const char* tag;     // of the source, as ffmpeg names it
        const char* size;    // of the output
        const char* expected;
    } cases[] = {{"1280x720", "bt709", "bt709", "640x480", "smpte170m"},
                 {"640x480", "bt601", "smpte170m", "1280x720", "bt709"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.size);
        const std::string input =
            Fixture(std::string("cli_green_") + c.source + ".mkv",
                    {"-f", "lavfi", "-i",
                     std::string("color=c=0x00BD00:rate=25:duration=1:size=") + c.source +
                         ",format=rgb24,scale=out_range=tv:out_color_matrix=" + c.matrix + ",format=yuv420p",
                     "-c:v", "ffv1", "-colorspace", c.tag, "-color_primaries", "bt709", "-color_trc", "bt709",
                     "-color_range", "tv"});
        // Checks the fixture itself first: read by its own tag, the middle pixel must already be
        // green 189 within 2.
        const auto before = MiddleRgbAsTagged(input);
        EXPECT_NEAR(before[1], 189, 2);
        TempDir dir;
        const RunResult r =
            Cli({"-q", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", c.size, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, ".mp4");
        const ProbeMap probe = Probe(output);
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "color_space"), c.expected);
        // Once the size crosses between SD and HD, the output carries the other matrix's tag. Read
        // by that tag, the pixel must still be (0, 189, 0) within 4 per channel, which a tag
        // change without converting the pixels would fail.
        const auto rgb = MiddleRgbAsTagged(output);
        EXPECT_NEAR(rgb[0], 0, 4);
        EXPECT_NEAR(rgb[1], 189, 4);
        EXPECT_NEAR(rgb[2], 0, 4);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"}).err, "");
    }
}

// General profiles get B-frames and key frames up to 10 s apart; device
// profiles keep their short groups without B-frames.
TEST(Cli, GivesGeneralProfilesBFramesAndLongGroupsAndDevicesTheirLimits) {
    const std::string input =
        Fixture("cli_12s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=12", "-c:v",
                                "mpeg4", "-q:v", "3"});
    const struct {
        const char* profile;
        bool bFrames;
        double longestGroup;  // seconds between key frames, at most
        double shortestLongGroup;  // and at least, between the first two
    } cases[] = {{"H.264/MPEG-4 AVC Video(*.mp4)", true, 10.0, 5.0},
                 {"HEVC/H.265 Video(*.mp4)", true, 10.0, 5.0},
                 {"iPod-H.264 Video(*.mp4)", false, 1.0, 0.0},
                 {"DVD-DVD Video(*.vob)", false, 0.6, 0.0}};  // 15 pictures at 25, 18 at 29.97
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", c.profile, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output =
            OutputOf(dir, input, ToUtf8(FieldText(CatalogProfile(c.profile).FormatExt)));
        const RunResult frames = test::Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_frames",
                                            "-show_entries", "frame=pict_type,key_frame,best_effort_timestamp_time",
                                            "-of", "csv=p=0", output});
        ASSERT_EQ(frames.exitCode, 0) << frames.err;
        std::istringstream lines(frames.out);
        std::string line;
        int bFrames = 0;
        // Only key-frame timestamps are kept; B-frames are merely counted.
        std::vector<double> keys;
        while (std::getline(lines, line)) {
            // key_frame,best_effort_timestamp_time,pict_type
            std::istringstream fields(line);
            std::string key, time, type;
            std::getline(fields, key, ',');
            std::getline(fields, time, ',');
            std::getline(fields, type, ',');
            if (type == "B") ++bFrames;
            if (key == "1") keys.push_back(std::stod(time));
        }
        EXPECT_EQ(bFrames > 0, c.bFrames) << bFrames << " B-frames";
        ASSERT_GE(keys.size(), 2u);
        // Every gap between neighbouring key frames must stay within the longest group plus 0.01
        // s. The first gap must reach shortestLongGroup, at least 5 s for the general profiles, so
        // short default groups fail. The 12 s input leaves room for a second key frame even with
        // 10 s groups.
        for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], c.longestGroup + 0.01);
        EXPECT_GE(keys[1] - keys[0], c.shortestLongGroup);
    }
}

TEST(Cli, MatchesTheOutputFrameRateByDroppingOrRepeatingPictures) {
    const struct {
        const char* name;
        const char* rate;
        int frames;  // written at 25 fps for 2 s of input
    } cases[] = {{"50 fps drops every second picture", "50", 50},
                 {"12.5 fps repeats each picture", "12.5", 50}};
    // Both inputs last 2 s, so 25 fps output needs 50 pictures: 100 pictures at 50 fps lose every
    // second one, and 25 at 12.5 fps are each written twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input =
            Fixture(std::string("cli_rate_") + c.rate + ".mp4",
                    {"-f", "lavfi", "-i",
                     std::string("testsrc2=size=160x120:duration=2:rate=") + c.rate, "-c:v",
                     "mpeg4", "-q:v", "4"});
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "160x120",
                                 "--fps", "25", "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProbeMap probe = Probe(OutputOf(dir, input, ".mkv"), {"-count_frames"});
        // Stream 0 is the video, since these inputs carry no sound.
        EXPECT_EQ(StreamField(probe, 0, "nb_read_frames"), std::to_string(c.frames));
    }
}

TEST(Cli, SameAsSourceKeepsTheSourcesRateAndSizeWithoutRepeatingPictures) {
    const struct {
        const char* name;
        const char* source;  // testsrc2 size and rate
        std::vector<std::string> options;
        const char* width;
        const char* height;
        const char* rate;
    } cases[] = {
        {"film rate through the profile", "size=320x240:rate=24000/1001", {"-p", "H.264 Same as Source(*.mkv)"},
         "320", "240", "24000/1001"},
        {"4:3 picture through the options", "size=640x480:rate=25",
         {"-p", "MKV-Audio-Video Format(*.mkv)", "--fps", "source", "--size", "source"}, "640", "480", "25/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture name includes the width, which differs between the cases, so the two sources
        // do not share a cached file.
        const std::string input = Fixture(std::string("cli_same_") + c.width + ".mp4",
                                          {"-f", "lavfi", "-i", std::string("testsrc2=duration=2:") + c.source,
                                           "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4", "-q:v", "4",
                                           "-c:a", "aac", "-shortest"});
        TempDir dir;
        std::vector<std::string> args = {"-q", "-o", dir.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const RunResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProbeMap in = Probe(input, {"-count_frames"});
        const ProbeMap out = Probe(OutputOf(dir, input, ".mkv"), {"-count_frames"});
        const int v = FindStream(out, "video");
        ASSERT_GE(v, 0);
        EXPECT_EQ(StreamField(out, v, "width"), c.width);
        EXPECT_EQ(StreamField(out, v, "height"), c.height);
        // r_frame_rate is compared as ffprobe's fraction text, so film rate must come out exactly
        // as "24000/1001", not a rounded value.
        EXPECT_EQ(StreamField(out, v, "r_frame_rate"), c.rate);
        // Every source picture once: none repeated, none dropped.
        EXPECT_EQ(StreamField(out, v, "nb_read_frames"), StreamField(in, FindStream(in, "video"), "nb_read_frames"));
    }
}

TEST(Cli, WritesOnlyTheStreamsAskedForAndRefusesWhatCannotBeWritten) {
    const std::string input = ShortClip();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* streams;  // codec types in order, or the words the reason holds
    } cases[] = {
        {"sound only", {"--vcodec", "none"}, 0, "audio"},
        {"pictures only", {"--acodec", "none"}, 0, "video"},
        {"neither", {"--vcodec", "none", "--acodec", "none"}, 1, "neither"},
        {"unknown video encoder", {"--vcodec", "nonesuch"}, 1, "nonesuch"},
        {"unknown audio encoder", {"--acodec", "nonesuch"}, 1, "nonesuch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "-o",
                                         dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(input);
        const RunResult r = Cli(args);
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string output = OutputOf(dir, input, ".mkv");
        // A success must hold only the stream asked for. A refusal must be one line naming the
        // input and containing the word in streams, and must leave no output file.
        if (c.exitCode == 0) {
            const ProbeMap probe = Probe(output);
            ASSERT_EQ(StreamCount(probe), 1);
            EXPECT_EQ(StreamField(probe, 0, "codec_type"), c.streams);
        } else {
            EXPECT_TRUE(IsOneLineNaming(r.err, input));
            EXPECT_NE(r.err.find(c.streams), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST(Cli, MergesInputsIntoOneFileWithSoundInStepWithPicture) {
    TempDir dir;
    const RunResult r = Cli({"-q", "--merge", "-p", "MKV-Audio-Video Format(*.mkv)", "--size",
                             "160x120", "--fps", "25", "-o", dir.path(), Clip(), ShortClip(),
                             Clip()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A merge is named after its first input only; nothing may appear under the second input's
    // name.
    EXPECT_FALSE(fs::exists(OutputOf(dir, ShortClip(), ".mkv")));
    // Clip, ShortClip and Clip again give 2 + 1 + 2 = 5 s of picture.
    const std::string output = OutputOf(dir, Clip(), ".mkv");
    // Each item lasts until both its streams end: its sound may run on by
    // part of its last AAC frame.
    const double tails = 3 * 1024.0 / 44100;
    // tails = 3 × 1024 / 44100 ≈ 0.070 s, at most one AAC frame per item. The window 5 + tails/2 ±
    // (tails/2 + 0.04 + 0.001) spans about 4.96 to 5.11 s: from one picture early to every tail
    // late.
    EXPECT_NEAR(VideoSeconds(Probe(output, {"-count_frames"})), 5.0 + tails / 2, tails / 2 + 0.04 + 1e-3);

    // The packets of the last second: both streams run to the same end.
    const RunResult packets = test::Run({"ffprobe", "-v", "error", "-read_intervals", "4%", "-show_entries",
                                   "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0",
                                   output});
    ASSERT_EQ(packets.exitCode, 0);
    double end[2] = {0, 0};
    std::istringstream lines(packets.out);
    std::string line;
    while (std::getline(lines, line)) {
        int stream = 0;
        double pts = 0, duration = 0;
        // stream < 2 keeps the index inside end, and lines that do not yield all three fields are
        // skipped.
        if (std::sscanf(line.c_str(), "%d,%lf,%lf", &stream, &pts, &duration) == 3 && stream < 2)
            end[stream] = std::max(end[stream], pts + duration);
    }
    // AAC in Matroska keeps its encoder delay (1024 samples) at the start.
    const double audioSlack = (1024.0 + 1024.0) / 44100;
    EXPECT_NEAR(end[0], 5.0 + tails / 2, tails / 2 + 0.04 + 1e-3);
    EXPECT_NEAR(end[1], 5.0 + tails / 2, tails / 2 + audioSlack + 1e-3);
    // audioSlack = 2048 / 44100 ≈ 0.046 s; the two streams' ends may differ by one picture plus
    // that slack.
    EXPECT_NEAR(end[0], end[1], 0.04 + audioSlack);
}

TEST(Cli, CropAndZoomPlaceThePictureBetweenBlackBars) {
    // A white picture with a black left half: the crop keeps the white half.
    const std::string input =
        Fixture("cli_halves.mkv", {"-f", "lavfi", "-i",
                                   "color=c=white:s=320x240:r=5:d=1,format=yuv420p,"
                                   "drawbox=x=0:y=0:w=160:h=240:c=black:t=fill",
                                   "-c:v", "ffv1"});
    const struct {
        const char* name;
        const char* crop;
        const char* zoom;
        std::vector<std::array<int, 3>> pixels;  // x, y, 1 for white / 0 for black
    } cases[] = {
        // The 160x240 white half keeps its shape: 80-pixel bars left and right.
        {"keep", "160,0,320,240", "keep", {{10, 120, 0}, {100, 120, 1}, {220, 120, 1}, {310, 120, 0}}},
        // Stretched over the whole frame.
        {"full", "160,0,320,240", "full", {{10, 120, 1}, {310, 120, 1}, {160, 5, 1}}},
        // 16:9 inside 4:3: 30-pixel bars top and bottom.
        {"16:9", "160,0,320,240", "16:9", {{160, 10, 0}, {160, 40, 1}, {160, 200, 1}, {160, 230, 0}}},
        // 4:3 inside 4:3: no bars.
        {"4:3", "160,0,320,240", "4:3", {{160, 2, 1}, {2, 120, 1}, {317, 237, 1}}},
    };
    // Each crop keeps the right half, the area from (160, 0) to (320, 240). The zoom then decides
    // whether that 160x240 area keeps its shape, fills the frame, or is fitted to 16:9 (320x180,
    // with (240 − 180) / 2 = 30-line bars) or to 4:3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "320x240",
                                 "--crop", c.crop, "--zoom", c.zoom, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, ".mkv");
        for (const auto& [x, y, white] : c.pixels) {
            // Pixels are checked well inside bars and picture, for instance x = 10 and x = 310
            // against 80-pixel bars. White must exceed luma 200 and black stay below 40.
            const int luma = LumaAt(output, 0.2, 320, x, y);
            if (white) EXPECT_GT(luma, 200) << "at " << x << "," << y;
            else EXPECT_LT(luma, 40) << "at " << x << "," << y;
        }
    }
}

TEST(Cli, StartAndLengthCutWhereAsked) {
    // Ten seconds whose brightness steps up every second.
    const std::string input =
        Fixture("cli_seconds.mkv", {"-f", "lavfi", "-i",
                                    "color=c=black:s=160x120:r=10:d=10,format=yuv420p,"
                                    "geq=lum='16+20*floor(T)':cb=128:cr=128",
                                    "-f", "lavfi", "-i", "sine=duration=10", "-c:v", "ffv1",
                                    "-c:a", "flac", "-shortest"});
    TempDir dir;
    // --fps 10 equals the source's rate, so each output picture maps to one source picture.
    const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "160x120",
                             "--fps", "10", "--start", "00:00:03", "--length", "00:00:02.5",
                             "-o", dir.path(), input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string output = OutputOf(dir, input, ".mkv");
    EXPECT_NEAR(VideoSeconds(Probe(output, {"-count_frames"})), 2.5, 0.1 + 1e-3);
    // AAC in Matroska keeps its encoder delay.
    EXPECT_NEAR(AudioSeconds(output, 44100), 2.5, 0.1 + 2048.0 / 44100 + 1e-3);
    // Second 3 of the input comes first, then seconds 4 and 5.
    EXPECT_NEAR(LumaAt(output, 0.0, 160, 80, 60), 16 + 20 * 3, 6);
    // Output 1.5 s is input 4.5 s, with luma 16 + 20 × 4 = 96, and 2.3 s below is input 5.3 s,
    // with 116. The tolerance of 6 is well under the 20-step between seconds.
    EXPECT_NEAR(LumaAt(output, 1.5, 160, 80, 60), 16 + 20 * 4, 6);
    EXPECT_NEAR(LumaAt(output, 2.3, 160, 80, 60), 16 + 20 * 5, 6);
}

// The broken inputs, made in `dir` from the test's own media.
std::string MakeBroken(const TempDir& dir, const std::string& kind) {
    // Each kind writes one file into dir and returns its path; any kind not named here falls
    // through to the WAV with an unknown codec at the end.
    if (kind == "empty") {
        WriteFile(dir.file("empty.mp4"), "");
        return dir.file("empty.mp4");
    }
    if (kind == "text") {
        std::string text;
        // Fifty lines of plain text under a .wav name, so only the content can show that it is not
        // sound.
        for (int i = 0; i < 50; ++i) text += "This is not a sound file.\n";
        WriteFile(dir.file("notes.wav"), text);
        return dir.file("notes.wav");
    }
    if (kind == "truncated mp4") {
        const std::string bytes = ReadFile(Clip());
        // Only the first half of the clip's bytes is written.
        WriteFile(dir.file("cut.mp4"), bytes.substr(0, bytes.size() / 2));
        return dir.file("cut.mp4");
    }
    if (kind == "truncated streamable mp4") {
        // +faststart moves the index ahead of the media, so the first 60 % still carries the index
        // of the whole 2 s clip.
        const std::string bytes = ReadFile(Fixture(
            "cli_faststart.mp4", {"-i", Clip(), "-c", "copy", "-movflags", "+faststart"}));
        WriteFile(dir.file("cutfs.mp4"), bytes.substr(0, bytes.size() * 6 / 10));
        return dir.file("cutfs.mp4");
    }
    if (kind == "truncated mp3") {
        // Its header says 10 s; a quarter of it is there.
        const std::string bytes = ReadFile(Fixture(
            "cli_10s.mp3", {"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "libmp3lame",
                            "-b:a", "128k"}));
        // A quarter of a 10 s file at a constant 128 kb/s, which is about 2.5 s of sound under a
        // header that still says 10 s.
        WriteFile(dir.file("cut.mp3"), bytes.substr(0, bytes.size() / 4));
        return dir.file("cut.mp3");
    }
    if (kind == "whole mp3") {
        // The same cached 10 s MP3, copied untouched.
        fs::copy_file(Fixture("cli_10s.mp3", {"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "libmp3lame",
                                              "-b:a", "128k"}),
                      dir.file("whole.mp3"));
        return dir.file("whole.mp3");
    }
    if (kind == "corrupt mkv") {
        std::string bytes = ReadFile(Fixture("cli_clip.mkv", {"-i", Clip(), "-c", "copy"}));
        // Bytes from 30 % to 50 % of the file are overwritten with the top byte of a linear
        // congruential sequence from a fixed seed, so every run damages the same bytes the same
        // way.
        uint32_t noise = 12345;
        for (size_t i = bytes.size() * 3 / 10; i < bytes.size() / 2; ++i) {
            noise = noise * 1103515245 + 12345;
            bytes[i] = char(noise >> 24);
        }
        WriteFile(dir.file("bad.mkv"), bytes);
        return dir.file("bad.mkv");
    }
    // "unknown codec": a WAV whose format tag no decoder knows.
    std::string wav = "RIFF";
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += char((v >> (8 * i)) & 0xff);
    };
    // The RIFF size counts everything after its own 8-byte header: 4 for "WAVE", 24 for the fmt
    // chunk with its header, 8 for the data header and 8000 data bytes, 8036 in all.
    le(4 + 24 + 8 + 8000, 4);
    wav += "WAVEfmt ";
    le(16, 4);
    // The fmt fields, little-endian: format tag, 2 channels, 44100 Hz, byte rate 44100 × 4, block
    // align 4 and 16 bits per sample.
    le(0x7777, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    wav += "data";
    le(8000, 4);
    // 8000 zero bytes are 2000 stereo 16-bit frames, about 45 ms at 44100 Hz.
    wav.append(8000, '\0');
    WriteFile(dir.file("odd.wav"), wav);
    return dir.file("odd.wav");
}

TEST(Cli, BrokenInputsConvertWhatIsDecodableOrFailWithOneLine) {
    const struct {
        const char* kind;
        int exitCode;
        double maxLength;  // of the output, when one is made
        bool early;        // told as ending more than a frame before its header said
    } cases[] = {
        {"empty", 1, 0, false},
        {"text", 1, 0, false},
        {"truncated mp4", 1, 0, false},
        {"truncated streamable mp4", 0, 2.0, true},
        {"truncated mp3", 0, 3.0, true},
        {"whole mp3", 0, 10.2, false},  // its header counts the encoder's padding too
        {"corrupt mkv", 0, 2.1, false},
        {"unknown codec", 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const std::string input = MakeBroken(dir, c.kind);
        // On a terminal, so that the progress bar is drawn too.
        const RunResult r = CliOnTerminal({"-y", "-p", "MKV-Audio-Video Format(*.mkv)", "-o",
                                           dir.path(), input});
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string output = OutputOf(dir, input, ".mkv");
        // A failure must print one line naming the input and leave no output. A success must hold
        // between 0.3 s and maxLength of media.
        if (c.exitCode == 1) {
            // The terminal turns "\n" into "\r\n".
            EXPECT_TRUE(IsOneLineNaming(std::regex_replace(r.err, std::regex("\r\n"), "\n"), input));
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        const double length = FormatDuration(Probe(output));
        EXPECT_GT(length, 0.3);
        EXPECT_LT(length, c.maxLength);
        // The "ended early" warning must appear exactly for the cases marked early; its time
        // begins with 00:00:0, under ten seconds.
        EXPECT_EQ(r.err.find("' ended early at 00:00:0") != std::string::npos, c.early) << r.err;
        // The bar never passes 100 % and ends there, on a line of its own.
        std::smatch m;
        std::string rest = r.err;
        int last = -1;
        // Walks every "N%" in order, each time searching on in the text after the match; each
        // value must be at most 100, and the last exactly 100.
        while (std::regex_search(rest, m, std::regex(R"((\d+)%)"))) {
            last = std::stoi(m[1]);
            EXPECT_LE(last, 100);
            rest = m.suffix();
        }
        EXPECT_EQ(last, 100) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n");
    }
}

// A 20 s MPEG program stream in which one picture's presentation time lies
// 2^30 ticks (3.3 hours) ahead of its neighbours': one flipped bit, as the
// conversion fuzzer finds them.
std::string StrayTimeStamp(const TempDir& dir) {
    std::string bytes = ReadFile(Fixture(
        "cli_program.vob", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-f", "lavfi",
                            "-i", "sine=duration=20", "-c:v", "mpeg2video", "-q:v", "8", "-c:a", "mp2"}));
    // The 100th video PES header with a time stamp; bit 30 of its PTS is
    // bit 1 of the PTS's first byte.
    int found = 0;
    // Scans each video PES start code in the program stream. The condition at + 14 < size keeps
    // the header bytes read below inside the file.
    for (size_t at = bytes.find(std::string("\0\0\1\xe0", 4)); at != std::string::npos && at + 14 < bytes.size();
         at = bytes.find(std::string("\0\0\1\xe0", 4), at + 4)) {
        // Skips headers whose byte 6 does not start with the bits 10, or whose byte 7 has its top
        // bit clear (no PTS); only headers with a time stamp are counted.
        if ((uint8_t(bytes[at + 6]) & 0xc0) != 0x80 || !(uint8_t(bytes[at + 7]) & 0x80)) continue;
        if (++found < 100) continue;
        // The PTS begins at byte 9, and XOR 0x02 flips its bit 1, which is PTS bit 30: 2^30 ticks
        // of the 90 kHz clock are about 11930 s.
        bytes[at + 9] = char(bytes[at + 9] ^ 0x02);
        break;
    }
    // Fails without stopping the test when the file holds fewer than 100 such headers, in which
    // case nothing was flipped.
    EXPECT_EQ(found, 100);
    const std::string path = dir.file("stray.mpg");
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
}

TEST(Cli, AStrayTimeStampNeitherStallsNorGrowsTheFile) {
    const std::vector<std::string> profile = {"-y", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "160x120"};
    // Prepends the shared -y, profile and size options to each block's own arguments.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), profile.begin(), profile.end());
        return args;
    };
    {
        // The run ends on its own, with the source's 20 s.
        TempDir dir;
        const std::string input = StrayTimeStamp(dir);
        const RunResult r = Cli(with({"-q", "-o", dir.path(), input}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, ".mkv");
        EXPECT_NEAR(FormatDuration(Probe(output)), 20, 0.5);
        // The 3.3-hour jump must not be filled with pictures: the output stays near 20 s and under
        // 4 MiB (4 << 20 bytes).
        EXPECT_LT(fs::file_size(output), 4u << 20);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"}).err, "");
    }
    {
        // A length asked for bounds the output.
        TempDir dir;
        const std::string input = StrayTimeStamp(dir);
        const RunResult r = Cli(with({"-q", "--length", "1", "-o", dir.path(), input}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NEAR(FormatDuration(Probe(OutputOf(dir, input, ".mkv"))), 1, 0.1);
    }
    {
        // Also past the end the probe reports: the header says 1 s of 4.
        TempDir dir;
        const std::string input = WithHeaderDuration(
            Fixture("cli_four.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-f",
                                     "lavfi", "-i", "sine=duration=4", "-c:v", "mpeg4", "-c:a", "aac"}),
            dir.file("short.mkv"), 1);
        ASSERT_FALSE(input.empty());
        // Even though the header says 1 s, --length 3 must still give 3 s.
        const RunResult r = Cli(with({"-q", "--length", "3", "-o", dir.path(), input}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NEAR(FormatDuration(Probe(OutputOf(dir, input, ".mkv"))), 3, 0.1);
    }
    {
        // SIGTERM ends the run as Cancel does.
        TempDir dir;
        const std::string input = StrayTimeStamp(dir);
        const std::string output = OutputOf(dir, input, ".mkv");
        const std::string part = PartPathOf(output);
        CliProcess cli(with({"-o", dir.path(), input}));
        std::error_code ec;
        // Polls every millisecond until the run has opened its part file or already finished, so
        // SIGTERM arrives while it converts or just after.
        while (!fs::exists(part, ec) && !fs::exists(output, ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cli.Signal(SIGTERM);
        const RunResult r = cli.Wait();
        // 143 is 128 + SIGTERM. The part file must be gone, and any output under the final name
        // must not run past the source's 20 s, with 0.5 s of slack.
        EXPECT_EQ(r.exitCode, 143) << r.err;
        EXPECT_FALSE(fs::exists(part));
        if (fs::exists(output)) {
            EXPECT_LE(FormatDuration(Probe(output)), 20.5);
        }
    }
}

TEST(Cli, InterruptingFinishesThePartialFileAndSaysSo) {
    // Long enough that the conversion is still running when the signal comes.
    const std::string input = Fixture(
        "cli_long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-f",
                         "lavfi", "-i", "sine=duration=60", "-c:v", "mpeg4", "-q:v", "6", "-c:a",
                         "aac", "-shortest"});
    // The final name is absent or a complete file, never a broken one.
    struct Case { const char* what; std::vector<int> signals; bool atOnce; };
    const Case cases[] = {
        {"SIGINT", {SIGINT}, false},
        {"SIGTERM", {SIGTERM}, false},
        {"SIGHUP", {SIGHUP}, false},
        {"second SIGINT", {SIGINT, SIGINT}, false},
        {"SIGINT before the first picture", {SIGINT}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string output = OutputOf(dir, input, ".mp4");
        CliProcess cli({"-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", "1280x720", "-o",
                        dir.path(), input});
        // The file grows under its part name until it is finished.
        const std::string part = PartPathOf(output);
        std::error_code ec;
        // Waits until the part file exists and, unless the signal must come before the first
        // picture, has grown past 100000 bytes, so the conversion is well under way.
        while (!fs::exists(part, ec) || (!c.atOnce && fs::file_size(part, ec) < 100000))
            std::this_thread::sleep_for(std::chrono::milliseconds(c.atOnce ? 1 : 20));
        EXPECT_FALSE(fs::exists(output));
        for (const int signal : c.signals) cli.Signal(signal);
        const RunResult r = cli.Wait();
        // The status reflects the last signal sent: the second-SIGINT case also expects 130, and
        // SIGHUP gives 129.
        EXPECT_EQ(r.exitCode, 128 + c.signals.back()) << "130 after Ctrl-C, 143 after SIGTERM";
        const ProbeMap probe = Probe(output);
        // Only a single signal after real progress must leave the notice and a playable partial
        // file, with both streams and less than the full 60 s. A second SIGINT, or a signal before
        // the first picture, may leave no file, but never a broken one.
        if (c.signals.size() == 1 && !c.atOnce) {
            EXPECT_NE(r.err.find("interrupted: '" + output + "' is partial"), std::string::npos) << r.err;
            EXPECT_EQ(StreamCount(probe), 2) << "the file is not playable";
            EXPECT_GT(FormatDuration(probe), 0.0);
            EXPECT_LT(FormatDuration(probe), 59.0);
            EXPECT_FALSE(fs::exists(part));
        } else if (fs::exists(output)) {
            EXPECT_EQ(StreamCount(probe), 2) << "a broken file under the final name";
        }
        if (c.atOnce) {
            // Interrupted before any picture, the run must still remove its part file.
            EXPECT_FALSE(fs::exists(part)) << r.err;
        }
    }
}

TEST(Cli, AKilledConversionLeavesTheFinalNameAsItWas) {
    const std::string input = Fixture(
        "cli_long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-f",
                         "lavfi", "-i", "sine=duration=60", "-c:v", "mpeg4", "-q:v", "6", "-c:a",
                         "aac", "-shortest"});
    TempDir dir;
    const std::string output = OutputOf(dir, input, ".mp4");
    // An earlier good result sits under the final name, and its bytes are kept to compare after
    // the kill.
    fs::copy_file(ShortClip(), output);  // an earlier good result
    const std::string before = ReadFile(output);
    const std::string part = PartPathOf(output);
    CliProcess cli({"-y", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", "1280x720", "-o", dir.path(), input});
    std::error_code ec;
    while (!fs::exists(part, ec) || fs::file_size(part, ec) < 100000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL gives the program no chance to tidy up: the final file must stay byte-identical and
    // the part file must remain.
    cli.Signal(SIGKILL);
    cli.Wait();
    EXPECT_EQ(ReadFile(output), before);
    EXPECT_TRUE(fs::exists(part));

    // The next run takes the left-over part file over and replaces the file
    // only when it is complete.
    const RunResult r = Cli({"-q", "-y", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--size", "160x120", "--length",
                             "00:00:01", "-o", dir.path(), input});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The second run uses -y and a 1 s cut at 160x120. Its output must be about 1 s long and the
    // stale part file gone, so the leftover neither blocked the run nor survived it.
    EXPECT_NEAR(FormatDuration(Probe(output)), 1.0, 0.15);
    EXPECT_FALSE(fs::exists(part));
}

// A full disk: the file-size limit makes every write past 200 kB fail as a
// full disk does (SIGXFSZ ignored, so write() returns an error).
TEST(Cli, AFullDiskLeavesNothingHalfWritten) {
    const std::string input = Clip();
    TempDir dir;
    const std::string output = OutputOf(dir, input, ".mkv");
    const std::string part = PartPathOf(output);
    const std::vector<std::string> args = {"-y", "-p", "MKV-Audio-Video Format(*.mkv)", "--size",
                                           "1280x720", "-o", dir.path(), input};
    const auto onFullDisk = [&] {
        // prlimit sets the file-size limit to 200000 bytes and then runs the program with it.
        std::vector<std::string> argv = {"prlimit", "--fsize=200000", CliPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        // An ignored signal stays ignored across exec, through prlimit's exec too, so writes past
        // the limit fail instead of killing the child. The previous handler is restored right
        // after the run.
        const auto previous = signal(SIGXFSZ, SIG_IGN);  // inherited through exec
        const RunResult r = reel::test::Run(argv);
        signal(SIGXFSZ, previous);
        return r;
    };

    for (const bool earlierResult : {false, true}) {
        SCOPED_TRACE(earlierResult ? "over an earlier result" : "no earlier result");
        // The second pass first puts a good file under the final name and expects it back
        // unchanged.
        if (earlierResult) fs::copy_file(ShortClip(), output, fs::copy_options::overwrite_existing);
        const std::string before = earlierResult ? ReadFile(output) : "";
        const RunResult r = onFullDisk();
        EXPECT_NE(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("'" + output + "'"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(part)) << r.err;
        if (earlierResult)
            EXPECT_EQ(ReadFile(output), before) << "the earlier result was damaged";
        else
            EXPECT_FALSE(fs::exists(output)) << "a broken file under the final name";
    }

    // With room again the next run is not refused.
    fs::remove(output);
    // The earlier result left by the second pass was removed just above, because this run has no
    // -y and would otherwise be refused for an existing output.
    const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "160x120", "-o",
                             dir.path(), input});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StreamCount(Probe(output)), 2);
}

TEST(Cli, RefusesToOverwriteWithoutAskingAndNeverWritesOverAnInput) {
    TempDir dir;
    const std::string input = dir.file("clip.mp4");
    fs::copy_file(ShortClip(), input);
    const std::string output = dir.file("clip_trans.mkv");
    WriteFile(output, "keep me");
    const std::vector<std::string> args = {"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "-o",
                                           dir.path(), input};
    // Without -y, an existing output is refused with status 1 and one line naming it, and its
    // bytes stay "keep me".
    RunResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(IsOneLineNaming(r.err, output));
    EXPECT_EQ(ReadFile(output), "keep me");

    std::vector<std::string> yes = args;
    yes.insert(yes.begin(), "-y");
    r = Cli(yes);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StreamCount(Probe(output)), 2);

    // A merge named after its first input would write over its second.
    const std::string second = dir.file("clip_trans.mp4");
    fs::copy_file(ShortClip(), second);
    // Merging clip.mp4 with clip_trans.mp4 into MP4 would produce clip_trans.mp4, the second input
    // itself; even -y must not allow that.
    r = Cli({"-q", "-y", "--merge", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "-o", dir.path(), input,
             second});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is one of the inputs"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(second), ReadFile(ShortClip()));
}

TEST(Cli, ConvertsLongAndNonUtf8Paths) {
    TempDir dir;
    // A 300-byte path whose last name is 60 Japanese characters (180 bytes),
    // and a name that is not UTF-8: both convert, named by their own bytes.
    std::string japanese;
    for (int i = 0; i < 20; ++i) japanese += "\u3042\u3044\u3046";
    // The folder name fills whatever is left after the temp folder, two '/' separators, the
    // 180-byte name and ".mp4", so the input path is exactly 300 bytes, as the ASSERT below
    // checks.
    const std::string deep = dir.file(std::string(300 - dir.path().size() - 2 - japanese.size() - 4, 'd'));
    fs::create_directories(deep);
    const std::string longInput = deep + "/" + japanese + ".mp4";
    const std::string rawInput = dir.file("\xff\xfe clip.mp4");
    fs::copy_file(ShortClip(), longInput);
    fs::copy_file(ShortClip(), rawInput);
    ASSERT_EQ(longInput.size(), 300u);
    const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "-o", deep, longInput, rawInput});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each output keeps its input's own bytes: the long name and the raw name reappear unchanged
    // before "_trans.mkv".
    EXPECT_EQ(StreamCount(Probe(deep + "/" + japanese + "_trans.mkv")), 2);
    EXPECT_EQ(StreamCount(Probe(deep + "/\xff\xfe clip_trans.mkv")), 2);
}

TEST(Cli, TwoInputsOfOneTitleGetTwoOutputs) {
    TempDir dir;
    const std::string mkv = dir.file("clip.mkv");
    const std::string avi = dir.file("clip.avi");
    fs::copy_file(ShortClip(), mkv);
    fs::copy_file(ShortClip(), avi);
    fs::create_directory(dir.file("out"));
    // With -y too: the second job never replaces the first one's file.
    const RunResult r = Cli({"-q", "-y", "-p", "MKV-Audio-Video Format(*.mkv)", "-o", dir.file("out"), mkv, avi});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StreamCount(Probe(dir.file("out/clip_trans.mkv"))), 2);
    // Both inputs have the stem "clip", so the second output gets " (2)" before its extension
    // instead of replacing the first.
    EXPECT_EQ(StreamCount(Probe(dir.file("out/clip_trans (2).mkv"))), 2);
}

TEST(Cli, ReportsUsageErrorsWithStatus2) {
    // Each list must be refused as a usage error. The cases include the empty list, an unknown
    // option, malformed or rejected values, a profile unknown by name or number, --list-profiles
    // given an input, and -o with nothing after it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.mp4"},
        {"--zoom", "wide", "a.mp4"},
        {"--volume", "513", "a.mp4"},
        {"--size", "320", "a.mp4"},
        {"--crop", "10,10,5,5", "a.mp4"},
        {"--start", "1:75", "a.mp4"},
        {"--fps", "0.5", "a.mp4"},
        {"--vbitrate", "1.5X", "a.mp4"},
        {"--progress", "loud", "a.mp4"},
        {"--vcodec", "a_name_far_too_long", "a.mp4"},
        {"-p", "No Such Profile", ShortClip()},
        {"-p", "9999", ShortClip()},
        {"--list-profiles", "a.mp4"},
        {"-o"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // rfind(prefix, 0) == 0 is a starts-with test: every usage message must begin with the
        // program's name.
        EXPECT_EQ(r.err.rfind("reelconv-cli: ", 0), 0u) << r.err;
    }
    const RunResult help = Cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: reelconv-cli"), std::string::npos);
    const RunResult version = Cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version line must give the program name, a three-part number, then "(libavformat ".
    EXPECT_TRUE(std::regex_search(version.out, std::regex(R"(^reelconv-cli \d+\.\d+\.\d+ \(libavformat )")))
        << version.out;
}

TEST(Cli, ShowsProgressAsPlainLinesWhenPipedAndAsJsonWhenAsked) {
    TempDir dir;
    // Piped: no bar, no carriage returns; a plain line ends each job.
    RunResult r = Cli({"-p", "MKV-Audio-Video Format(*.mkv)", "--vbitrate", "1.5M", "--fps", "30000/1001",
                       "--length", "1.5", "-o", dir.path(), Clip()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With stderr a pipe there must be no carriage return anywhere, so nothing is redrawn in
    // place.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    // The job's last line must read 100 %, 1.5 s of 1.5 s, a speed ending in x, no time left, and
    // then the output's name.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(^100%  00:00:01\.5 of 00:00:01\.5  .*x  00:00:00 left  )"
                                                    R"(cli_clip_trans\.mkv$)", std::regex::multiline)))
        << r.err;
    const ProbeMap probe = Probe(OutputOf(dir, Clip(), ".mkv"));
    // --fps 30000/1001 must give an average rate of 29.97.
    EXPECT_NEAR(Rate(probe, FindStream(probe, "video"), "avg_frame_rate"), 29.97, 0.01);
    EXPECT_NEAR(FormatDuration(probe), 1.5, 0.1);

    // JSON: one object per line on stdout, nothing else there; -q keeps it.
    TempDir jsonDir;
    r = Cli({"-q", "--progress", "json", "-p", "MKV-Audio-Video Format(*.mkv)", "-o", jsonDir.path(), Clip(),
             ShortClip()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> ended;
    // Every stdout line must match this whole pattern. Group 3 is the state, and any state other
    // than starting or running ends a job.
    const std::regex object(R"re(^\{"file":"[^"]+","output":"[^"]+","index":[12],"count":2,"percent":[0-9.]+,)re"
                            R"re("out_time":[0-9.]+,"speed":(null|[0-9.]+),"eta":(null|[0-9.]+),"state":"([a-z]+)","input":[12]\}$)re");
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, object)) << line;
        if (m[3] != "starting" && m[3] != "running") ended.push_back(line);
    }
    ASSERT_EQ(ended.size(), 2u) << r.out;
    EXPECT_NE(ended[0].find("\"index\":1"), std::string::npos);
    // The first job, the 2 s Clip, must end at 100.0 % with out_time 2.x.
    EXPECT_NE(ended[0].find("\"percent\":100.0,\"out_time\":2."), std::string::npos) << ended[0];
    EXPECT_NE(ended[1].find("\"index\":2"), std::string::npos);
    EXPECT_NE(ended[1].find("\"state\":\"converted\""), std::string::npos) << ended[1];
}

// Well-formed UTF-8 throughout: no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Sequence length comes from the lead byte. C0 and C1 could only begin overlong two-byte
        // forms, F5 and above would pass U+10FFFF, and 80–BF are continuation bytes. All of these
        // give 0 and fail.
        const size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        // Keeps the lead byte's payload bits: 0x7f >> n masks 5 bits for n = 2, 4 for n = 3 and 3
        // for n = 4. For example, C3 A9 gives 0x03 << 6 | 0x29 = U+00E9.
        uint32_t code = n == 1 ? c : c & (0x7f >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xc0) != 0x80) return false;
            code = code << 6 | (b & 0x3f);
        }
        // The remaining overlongs are caught by value: a three-byte form below U+0800 or a
        // four-byte form below U+10000. Code points past U+10FFFF and the surrogates D800–DFFF are
        // rejected too.
        if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff)) ||
            (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += n;
    }
    return true;
}

// --jobs runs inputs at once in workers: every input keeps its line, tagged
// with its place on the command line, and inputs of one name get distinct
// outputs.
TEST(Cli, JobsConvertInputsAtOnceAndTagEachLineWithItsInput) {
    TempDir dir;
    const std::string missing = dir.file("missing.mp4");
    // Three inputs on two workers: the first and third are the same clip and the second does not
    // exist, so the run as a whole ends with status 1.
    const RunResult r = Cli({"-q", "--jobs", "2", "--progress", "json", "-p", "MKV-Audio-Video Format(*.mkv)", "-o",
                             dir.path(), ShortClip(), missing, ShortClip()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::istringstream lines(r.out);
    std::map<int, std::string> ended;  // input -> its last line
    // Every line must end in "input":N}. The last converted or failed line of each input is kept
    // under its place on the command line, counted from 1.
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex(R"re("input":(\d+)\}$)re"))) << line;
        if (line.find("\"state\":\"converted\"") != std::string::npos ||
            line.find("\"state\":\"failed\"") != std::string::npos)
            ended[std::stoi(m[1])] = line;
    }
    ASSERT_EQ(ended.size(), 3u) << r.out;
    EXPECT_NE(ended[2].find("\"reason\":\"no such file\""), std::string::npos) << ended[2];
    const std::string name = fs::path(ShortClip()).stem().string();
    EXPECT_NE(ended[1].find(name + "_trans.mkv\""), std::string::npos) << ended[1];
    // The two copies of one clip must get distinct names, with the third input taking the " (2)"
    // one.
    EXPECT_NE(ended[3].find(name + "_trans (2).mkv\""), std::string::npos) << ended[3];
    EXPECT_GT(FormatDuration(Probe(dir.file(name + "_trans.mkv"))), 0.5);
    EXPECT_GT(FormatDuration(Probe(dir.file(name + "_trans (2).mkv"))), 0.5);
}

// Every input gets its JSON line, those refused before any conversion too,
// and the lines stay valid whatever bytes the file names hold.
TEST(Cli, JsonProgressHasALineForEveryInputAndStaysValidUtf8) {
    TempDir dir;
    const std::string raw = dir.file("\xff\xc3( clip.mp4");
    fs::copy_file(ShortClip(), raw);
    const std::string fifo = dir.file("pipe.mp4");
    // A named pipe under an .mp4 name must be refused rather than converted.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string missing = dir.file("missing.mp4");
    RunResult r = Cli({"-q", "--progress", "json", "-p", "MKV-Audio-Video Format(*.mkv)", "-o", dir.path(), missing,
                       fifo, raw});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // All of stdout must be valid UTF-8, even though one input name is not.
    EXPECT_TRUE(IsUtf8(r.out)) << r.out;
    const std::regex object(R"re(^\{"file":"[^"]+","output":"[^"]*","index":\d+,"count":1,"percent":[0-9.]+,)re"
                            R"re("out_time":[0-9.]+,"speed":(null|[0-9.]+),"eta":(null|[0-9.]+),"state":"[a-z]+")re"
                            R"re((,"reason":"[^"]+")?,"input":\d+\}$)re");
    std::istringstream lines(r.out);
    std::vector<std::string> failed;
    std::string converted;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, object)) << line;
        if (line.find("\"state\":\"failed\"") != std::string::npos) failed.push_back(line);
        if (line.find("\"state\":\"converted\"") != std::string::npos) converted = line;
    }
    ASSERT_EQ(failed.size(), 2u) << r.out;
    // The missing input fails with index 0 and an empty output name.
    EXPECT_NE(failed[0].find("missing.mp4\",\"output\":\"\",\"index\":0"), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find("\"reason\":\"no such file\""), std::string::npos) << failed[0];
    EXPECT_NE(failed[1].find("named pipe (FIFO)"), std::string::npos) << failed[1];
    // Each byte that is not UTF-8 is one U+FFFD; the rest is kept.
    EXPECT_NE(converted.find("\xef\xbf\xbd\xef\xbf\xbd( clip.mp4\""), std::string::npos) << converted;
    EXPECT_NE(converted.find("\xef\xbf\xbd\xef\xbf\xbd( clip_trans.mkv\""), std::string::npos) << converted;
    // The same without JSON: one line naming the cause.
    EXPECT_NE(r.err.find(fifo + ": is a named pipe (FIFO): only regular files can be converted\n"), std::string::npos)
        << r.err;

    // A track the input does not have.
    r = Cli({"-q", "--progress", "json", "--audio-track", "3", "-o", dir.path(), ShortClip()});
    EXPECT_EQ(r.exitCode, 1);
    // The clip has one audio track, so --audio-track 3 must fail with count 0 and a reason naming
    // how many tracks there are.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"re(\{"file":"[^"]+","output":"","index":0,"count":0,.*)re"
                                                   R"re("state":"failed","reason":"--audio-track 3: it has 1 audio track\(s\), numbered from 0","input":1\}\n)re")))
        << r.out;
}

// A missing output folder is told by its name before anything is written,
// also as each input's JSON line.
TEST(Cli, AMissingOutputFolderIsNamedBeforeTheRun) {
    TempDir dir;
    const std::string folder = dir.file("gone");
    RunResult r = Cli({"-q", "-o", folder, ShortClip()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("reelconv-cli: the output folder \"") + folder + "\" does not exist\n");
    r = Cli({"-q", "--progress", "json", "-o", folder, ShortClip()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\"state\":\"failed\",\"reason\":\"the output folder"), std::string::npos) << r.out;
    // No JSON line may mention a part file, since the run must stop before any output is started.
    EXPECT_EQ(r.out.find(".part"), std::string::npos) << r.out;
}

// A file cut short (its header says 20 s) converted with a length it
// cannot reach is told as ended early, at the time it reached.
TEST(Cli, ACutFileEndsEarlyAtTheTimeItReached) {
    TempDir dir;
    const std::string whole = Fixture("cli_20s.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20",
                                                      "-f", "lavfi", "-i", "sine=duration=20", "-c:v", "mpeg4",
                                                      "-q:v", "5", "-c:a", "aac"});
    const std::string cut = dir.file("cut.mkv");
    // Keeps only the first 30 KiB of the 20 s file, which must hold less than 2 s of media, as the
    // ASSERT below requires.
    WriteFile(cut, ReadFile(whole).substr(0, 30 * 1024));
    const RunResult r = Cli({"-q", "--progress", "json", "-p", "MKV-Audio-Video Format(*.mkv)", "--length", "2",
                             "-o", dir.path(), cut});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const double length = FormatDuration(Probe(dir.file("cut_trans.mkv")));
    ASSERT_GT(length, 0.1);
    ASSERT_LT(length, 1.9) << "the fixture holds less than 2 s";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"('.*cut\.mkv' ended early at 00:00:0(\d)\.(\d\d))")))
        << r.err;
    // The warning's time, 00:00:0S.CC, is read as S + CC/100 seconds and must be within 0.1 s of
    // the output's length; the converted line's JSON out_time must be as well.
    EXPECT_NEAR(std::stoi(m[1]) + std::stoi(m[2]) / 100.0, length, 0.1);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"re("out_time":([0-9.]+),.*"state":"converted","reason":".*ended early)re")))
        << r.out;
    EXPECT_NEAR(std::stod(m[1]), length, 0.1);
}

TEST(Cli, QuietSilencesEncoderBannersButNotErrors) {
    TempDir dir;
    const std::vector<std::string> args = {"-p", "MKV-Audio-Video Format(*.mkv)", "--vcodec", "libx265",
                                           "--length", "0.5", "-o", dir.path(), ShortClip()};
    // With the libraries' messages asked for, the encoder's banner shows.
    std::vector<std::string> verbose = args;
    verbose.insert(verbose.begin(), "-v");
    RunResult r = Cli(verbose);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("x265 [info]"), std::string::npos) << "the encoder no longer prints a banner";

    std::vector<std::string> quiet = args;
    // -y is needed because the verbose run already wrote the output; with -q, stderr must then
    // stay empty.
    quiet.insert(quiet.begin(), {"-q", "-y"});
    r = Cli(quiet);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Quiet still reports errors: a missing input gives status 1 and its one naming line.
    quiet.back() = dir.file("missing.mp4");
    r = Cli(quiet);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(IsOneLineNaming(r.err, "missing.mp4"));
}

TEST(Cli, ProbesAFileAndListsTheCategories) {
    RunResult r = Cli({"--probe", Clip()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // --probe prints key=value lines on stdout, and the clip's known video and audio values must
    // all appear.
    for (const char* line : {"hasVideo=1\n", "width=320\n", "height=240\n", "frameRateX1000=25000\n",
                             "hasAudio=1\n", "sampleRate=44100\n", "channels=2\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^duration=2[0-9]{7}$", std::regex::multiline)))
        << r.out;

    TempDir dir;
    r = Cli({"--probe", MakeBroken(dir, "text")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(IsOneLineNaming(r.err, "notes.wav"));

    r = Cli({"--list-categories"});
    ASSERT_EQ(r.exitCode, 0);
    int categories = 0;
    std::istringstream lines(r.out);
    std::string line;
    // Category lines start at the beginning of the line, and the profiles under them are indented
    // with a tab. There must be 18 categories, number 18 being My Profiles.
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '\t') ++categories;
    EXPECT_EQ(categories, 18);
    EXPECT_NE(r.out.find("\n18\tMy Profiles\n"), std::string::npos) << r.out;
}

TEST(Cli, TheUsersOwnProfilesAreListedAndUsedByName) {
    TempDir config;
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    // A copy, because it is changed below and the reference CatalogProfile returns is overwritten
    // by its next call.
    Profile mine = CatalogProfile("MKV-Audio-Video Format(*.mkv)");
    // User profiles are read from and saved to reelconv/profiles.xml in the temp config folder;
    // saving fills id with the new profile's number.
    catalog.LoadUserProfiles(config.path() + "/reelconv/profiles.xml");
    mine.settings.outWidth = 176;
    mine.settings.outHeight = 144;
    uint32_t id = 0;
    std::string error;
    ASSERT_TRUE(catalog.SaveUserProfile(mine, u"Small clips", id, error)) << error;
    const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // The child finds the same file through XDG_CONFIG_HOME. Only EXPECTs follow, so the restore
    // at the end always runs.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    RunResult r = Cli({"--list-profiles"});
    EXPECT_NE(r.out.find("\n" + std::to_string(id) + "\t.mkv\tSmall clips(*.mkv)\tuser\n"), std::string::npos)
        << r.out;
    r = Cli({"--list-categories"});
    // Under category 18, the user profile must be listed as a tab-indented line with its id and
    // name.
    EXPECT_NE(r.out.find("18\tMy Profiles\n\t33001\t" + std::to_string(id) + "\tSmall clips(*.mkv)\n"),
              std::string::npos)
        << r.out;
    TempDir out;
    r = Cli({"-q", "-p", "Small clips(*.mkv)", "-o", out.path(), ShortClip()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const ProbeMap probe = Probe(OutputOf(out, ShortClip(), ".mkv"));
    const int video = FindStream(probe, "video");
    EXPECT_EQ(StreamField(probe, video, "width"), "176");
    EXPECT_EQ(StreamField(probe, video, "height"), "144");

    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}


TEST(Cli, LogWritesTheRunWithItsSettingsAndEachFailureWithItsReason) {
    TempDir dir;
    const std::string good = dir.file("good.mp4");
    const std::string taken = dir.file("taken.mp4");
    const std::string missing = dir.file("missing.mp4");
    fs::copy_file(ShortClip(), good);
    fs::copy_file(ShortClip(), taken);
    WriteFile(dir.file("taken_trans.mkv"), "keep me");
    const std::string log = dir.file("run.log");
    // good converts, taken is refused because its output already exists and there is no -y, and
    // missing does not exist, so the run ends with status 1.
    RunResult r = Cli({"-q", "--log", log, "-p", "MKV-Audio-Video Format(*.mkv)", "-o", dir.path(), good, taken,
                       missing});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string text = ReadFile(log);
    auto has = [&](const std::string& part) { return text.find(part) != std::string::npos; };
    EXPECT_TRUE(has("profile \"MKV-Audio-Video Format(*.mkv)\"")) << text;
    EXPECT_TRUE(has("\"" + missing + "\" failed: ")) << text;
    EXPECT_TRUE(has("job \"" + good + "\" -> \"good_trans.mkv\": video ")) << text;
    EXPECT_TRUE(has("\"good_trans.mkv\" converted")) << text;
    const size_t refused = text.find("\"taken_trans.mkv\" failed: ");
    ASSERT_NE(refused, std::string::npos) << text;
    // The character after "failed: " must not be the line end, so the refusal carries a reason.
    EXPECT_NE(text[refused + std::string("\"taken_trans.mkv\" failed: ").size()], '\n') << text;
    EXPECT_TRUE(has("run ended: 1 converted, 0 skipped, 1 failed, 0 partial")) << text;
    EXPECT_EQ(ReadFile(dir.file("taken_trans.mkv")), "keep me");

    // A log that cannot be written stops the run before it starts.
    const std::string nowhere = dir.file("no/such/folder/run.log");
    // With -y and an input that converts, the only cause left for failure is the log path, whose
    // folders do not exist.
    r = Cli({"-q", "--log", nowhere, "-o", dir.path(), "-y", good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(IsOneLineNaming(r.err, nowhere)) << r.err;
}

}  // namespace
}  // namespace reel::test
