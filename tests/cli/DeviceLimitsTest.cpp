// Device profiles against their players' limits: every one as the writer
// sets up its encoder, and one real file of each kind probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "media/OutputWriter.h"
#include "platform/Text.h"
#include "profiles/Profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace reel::test {
namespace {

// FFmpeg's chatter only when something goes wrong.
const bool kQuiet = (av_log_set_level(AV_LOG_ERROR), true);

// H.264 levels as the standard lists them: macroblocks per picture and per
// second, 1000 bit/s and 1000 bits of buffer at Baseline and Main (High:
// 1.25 times).
struct Level {
    int idc, frameMbs, mbRate, kbps, cpbKbits;
};
// Entries run in rising idc, and the level check relies on this: the entry just before a level is
// the next lower one. Each idc is the level number times ten, so 31 is level 3.1.
constexpr Level kLevels[] = {{10, 99, 1485, 64, 175},       {11, 396, 3000, 192, 500},
                             {12, 396, 6000, 384, 1000},    {13, 396, 11880, 768, 2000},
                             {20, 396, 11880, 2000, 2000},  {21, 792, 19800, 4000, 4000},
                             {22, 1620, 20250, 4000, 4000}, {30, 1620, 40500, 10000, 10000},
                             {31, 3600, 108000, 14000, 14000}, {32, 5120, 216000, 20000, 20000},
                             {40, 8192, 245760, 20000, 25000}, {41, 8192, 245760, 50000, 62500},
                             {42, 8704, 522240, 50000, 62500}};

// Linear search by idc. Any idc not in the table gives nullptr, which each caller turns into a
// failed assertion.
const Level* LevelOf(int idc) {
    for (const Level& l : kLevels)
        if (l.idc == idc) return &l;
    return nullptr;
}

// True when the picture size, the macroblock rate and the bit rate all fit the level. Sides round
// up to whole 16x16 macroblocks, so 1280x720 gives 80*45 = 3600, exactly level 31's limit. 640x480
// at 29.97 fps gives 1200 per picture and about 35964 per second: too many for level 22's 20250,
// within level 30's 40500. `factor` scales only the bit rate.
bool Holds(const Level& l, int width, int height, double fps, double bitRate, double factor) {
    const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
    return mbs <= l.frameMbs && mbs * fps <= l.mbRate && bitRate <= l.kbps * 1000.0 * factor;
}

// Profile and level from the SPS in an Annex B header.
bool SpsOf(const AVCodecContext* c, int& profile, int& level) {
    // Looks for a 00 00 01 start code followed by a NAL header whose low five bits are 7 (a
    // sequence parameter set). The next three bytes are profile_idc, a byte of constraint flags,
    // then level_idc. The bound keeps i+6 inside extradata. With no SPS, the outputs stay
    // untouched and false is returned.
    for (int i = 0; i + 6 < c->extradata_size; ++i)
        if (c->extradata[i] == 0 && c->extradata[i + 1] == 0 && c->extradata[i + 2] == 1 && (c->extradata[i + 3] & 0x1f) == 7) {
            profile = c->extradata[i + 4];
            level = c->extradata[i + 6];
            return true;
        }
    return false;
}

std::vector<Profile> DeviceProfiles() {
    // Static, so the catalog loads once per process. Later calls reuse the first result and only
    // repeat the check.
    static const bool loaded = ProfileCatalog::Instance().LoadCatalog(BuildDir() + "/Format.xml");
    EXPECT_TRUE(loaded);
    std::vector<Profile> found;
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        // Keeps only device-purpose profiles that encode video.
        if (p.settings.purpose == EncoderPurpose::Device && p.settings.videoOn) found.push_back(p);
    });
    return found;
}

TEST(DeviceLimits, EveryDeviceProfilesEncoderIsSetWithinItsLimits) {
    const std::vector<Profile> profiles = DeviceProfiles();
    // Fails when the catalog yields too few profiles, so a partly loaded catalog cannot pass by
    // checking almost nothing.
    ASSERT_GT(profiles.size(), 60u);
    int discs = 0, h264 = 0;
    for (const Profile& p : profiles) {
        const std::string name = ToUtf8(FieldText(p.ProfileName));
        SCOPED_TRACE(name);
        // Works on a copy, so the catalog's own settings stay as they are. The thread count is
        // pinned to one.
        OutputSettings s = p.settings;
        s.threads = 1;
        TempDir dir;
        OutputWriter writer;
        // The file name takes the profile's own extension, so the writer sets up the container the
        // profile names. The encoder is read right after opening; no frames are fed.
        ASSERT_TRUE(writer.OpenOutput(dir.file("out" + ToUtf8(FieldText(p.FormatExt))).c_str(), s)) << writer.LastError();
        const AVCodecContext* c = writer.videoEncoder();
        ASSERT_NE(c, nullptr);
        // frameRate is held in thousandths of a frame per second, so 29970 gives 29.97.
        const double fps = s.frameRate / 1000.0;
        const std::string codec = c->codec->name;
        EXPECT_EQ(c->max_b_frames, 0);
        if (codec == "mpeg2video" || codec == "mpeg1video") {
            ++discs;
            // Frame rates that are multiples of 25 fps (25000, 50000) allow groups of at most 15
            // pictures. Others, such as 29970, allow at most 18.
            EXPECT_LE(c->gop_size, s.frameRate % 25000 == 0 ? 15 : 18);
        } else {
            // At most about one second per group: 29.97 fps rounds to 30 pictures, and 25 fps
            // gives 25.
            EXPECT_LE(c->gop_size, std::lround(fps));
        }
        if (codec == "mpeg2video") {
            // DVD-Video; HD players at MPEG-2 Main Profile, High Level.
            const bool hd = s.outWidth > 720;
            // A width above 720 selects the HD limits, otherwise the DVD ones. Both are checked as
            // exact values.
            EXPECT_EQ(c->rc_max_rate, hd ? 80000000 : 9800000);
            EXPECT_EQ(c->rc_buffer_size, hd ? 9781248 : 1835008);
            EXPECT_LE(c->bit_rate, c->rc_max_rate);
        } else if (codec == "mpeg1video") {
            // Video CD: 1150 kbit/s constant, 40 KiB buffer, 352x240 or
            // 352x288, MP2 at 224 kbit/s and 44.1 kHz.
            EXPECT_EQ(c->bit_rate, 1150000);
            // The minimum and maximum rates both equal the bit rate, which makes the rate
            // constant.
            EXPECT_EQ(c->rc_min_rate, 1150000);
            EXPECT_EQ(c->rc_max_rate, 1150000);
            EXPECT_EQ(c->rc_buffer_size, 327680);
            EXPECT_EQ(c->width, 352);
            EXPECT_TRUE(c->height == 240 || c->height == 288) << c->height;
            const AVCodecContext* a = writer.audioEncoder();
            ASSERT_NE(a, nullptr);
            EXPECT_STREQ(a->codec->name, "mp2");
            EXPECT_EQ(a->bit_rate, 224000);
            EXPECT_EQ(a->sample_rate, 44100);
        } else if (codec == "libx264") {
            ++h264;
            int profile = 0, idc = 0;
            // Profile and level come from the header the encoder produced, not from the settings,
            // so they are what a player reads.
            ASSERT_TRUE(SpsOf(c, profile, idc));
            // Constrained Baseline up to 640x480, Main up to 720x576, High above.
            const int pixels = s.outWidth <= 640 && s.outHeight <= 480 ? 66 : s.outWidth <= 720 && s.outHeight <= 576 ? 77 : 100;
            EXPECT_EQ(profile, pixels);
            const double factor = profile == 100 ? 1.25 : 1.0;
            const Level* level = LevelOf(idc);
            ASSERT_NE(level, nullptr) << idc;
            EXPECT_TRUE(Holds(*level, s.outWidth, s.outHeight, fps, double(s.videoBitRate), factor)) << idc;
            // For any level past the first, the next lower entry must fail. This proves the
            // encoder chose the lowest level that fits: 640x480 at 29.97 fps must be level 30,
            // since level 22 fails on macroblock rate.
            if (level != kLevels) {
                EXPECT_FALSE(Holds(level[-1], s.outWidth, s.outHeight, fps, double(s.videoBitRate), factor))
                    << "level " << idc << " is not the lowest that holds the stream";
            }
            EXPECT_GT(c->rc_max_rate, 0);
            // The maximum rate and the buffer must both be set and fit the chosen level, with the
            // High multiplier when profile_idc is 100.
            EXPECT_LE(double(c->rc_max_rate), level->kbps * 1000.0 * factor);
            EXPECT_GT(c->rc_buffer_size, 0);
            EXPECT_LE(double(c->rc_buffer_size), level->cpbKbits * 1000.0 * factor);
        }
    }
    // Lower bounds on how many profiles reach each branch, so a catalog change that drops a kind
    // of encoder is noticed.
    EXPECT_GE(discs, 5);
    EXPECT_GE(h264, 20);
}

// Largest number of video bits in any window of one second, and the
// longest group in pictures, of a file.
struct StreamShape {
    // Most bits summed over packets whose decode times lie less than one second before the latest
    // packet.
    double peakBitsPerSecond = 0;
    // Longest run of packets from one key packet up to the next, counting the key packet as the
    // first.
    int longestGroup = 0;
    // Number of B pictures among the frame types ffprobe reports.
    int bFrames = 0;
    int frames = 0;
    // Profile name and level number as ffprobe prints them. The level stays 0 when ffprobe gives
    // none, and LevelOf then finds no entry.
    std::string profile;
    int level = 0;
};

StreamShape ShapeOf(const std::string& path) {
    StreamShape shape;
    // One CSV line per video packet: decode time, size in bytes, flags.
    const RunResult packets = test::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=dts_time,size,flags", "-of", "csv=p=0", path});
    std::istringstream lines(packets.out);
    std::string line;
    std::deque<std::pair<double, double>> window;
    double bits = 0;
    int sinceKey = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, size, flags;
        std::getline(fields, time, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        // Lines without a decode time or size are skipped, so they add to no window, group or
        // frame count.
        if (time.empty() || time == "N/A" || size.empty()) continue;
        const double t = std::stod(time), b = std::stod(size) * 8;
        window.emplace_back(t, b);
        bits += b;
        // Drops packets one second or more older than the new one. With packets at 0.0, 0.5 and
        // 1.0 s, the one at 0.0 leaves when 1.0 arrives, and the sum covers 0.5 and 1.0.
        while (window.front().first <= t - 1.0) {
            bits -= window.front().second;
            window.pop_front();
        }
        shape.peakBitsPerSecond = std::max(shape.peakBitsPerSecond, bits);
        // A 'K' flag restarts the count, and the increment below then counts the key packet itself
        // as 1. Packets before the first key packet count as a group too.
        if (flags.find('K') != std::string::npos) sinceKey = 0;
        shape.longestGroup = std::max(shape.longestGroup, ++sinceKey);
        ++shape.frames;
    }
    const RunResult frames = test::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type",
                                  "-of", "csv=p=0", path});
    // Each frame line holds one picture-type letter, so counting 'B' characters counts B pictures.
    shape.bFrames = int(std::count(frames.out.begin(), frames.out.end(), 'B'));
    const ProbeMap probe = Probe(path);
    shape.profile = StreamField(probe, FindStream(probe, "video"), "profile");
    const std::string level = StreamField(probe, FindStream(probe, "video"), "level");
    shape.level = level.empty() ? 0 : std::stoi(level);
    return shape;
}

TEST(DeviceLimits, OneFileOfEachKindKeepsItsProfileLevelGroupsAndPeakRate) {
    // Hard pictures (moving grain), so the rate presses on its limits.
    const std::string input = Fixture("device_grain.mkv", {"-f", "lavfi", "-i",
                                                           "testsrc2=size=720x480:rate=30000/1001,noise=alls=30:allf=t",
                                                           "-f", "lavfi", "-i", "sine=frequency=440", "-t", "4",
                                                           "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10"});
    // For the MPEG cases the peak limit is the maximum rate plus the buffer. For H.264 it is 0
    // because the bound is derived below from the level found in the file.
    const struct {
        const char* profile;
        const char* ext;
        const char* h264Profile;  // "" for MPEG
        int maxLevel;             // the level's limits, for H.264
        int longestGroup;         // pictures
        double peakLimit;         // bits in any second
    } cases[] = {
        {"DVD-DVD Video(*.vob)", ".vob", "", 0, 18, 9800000 + 1835008},
        {"MPEG1 Video(*.mpg)", ".mpg", "", 0, 18, 1150000 * 1.05 + 327680},
        {"iPod-H.264 Video(*.mp4)", ".mp4", "Constrained Baseline", 13, 30, 0},
        {"PS3-H.264 Video(*.mp4)", ".mp4", "Main", 30, 30, 0},
        {"Apple TV-H.264 HD Video(*.mp4)", ".mp4", "High", 31, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        // Converts with the named profile into the temporary folder, quietly and without progress
        // output.
        const RunResult r = Cli({"-q", "--progress", "none", "-p", c.profile, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The output name is the input's stem plus "_trans" plus the case's extension.
        const std::string output = dir.file("device_grain_trans" + std::string(c.ext));
        // Decodes the whole file to the null muxer, logging only errors, so any decode problem
        // shows in stderr or the exit code.
        const RunResult check = test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "null", "-"});
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.err, "");
        const StreamShape shape = ShapeOf(output);
        // Four seconds at 30000/1001 is about 120 pictures. More than 90 shows that most of the
        // clip came through.
        EXPECT_GT(shape.frames, 90);
        EXPECT_EQ(shape.bFrames, 0);
        EXPECT_LE(shape.longestGroup, c.longestGroup);
        double peak = c.peakLimit;
        // An empty h264Profile marks the MPEG cases, which keep their fixed peak limit.
        if (c.h264Profile[0]) {
            EXPECT_EQ(shape.profile, c.h264Profile);
            EXPECT_LE(shape.level, c.maxLevel);
            const Level* level = LevelOf(shape.level);
            ASSERT_NE(level, nullptr) << shape.level;
            // Over any second, the level's rate (NAL units: 1.2 times) and
            // what its buffer can hold.
            const double factor = std::string(c.h264Profile) == "High" ? 1.25 : 1.0;
            // Example: level 30 Main gives 10000*1200 + 10000*1000 = 22000000 bits. Level 31 High
            // gives (16800000 + 14000000)*1.25 = 38500000.
            peak = (level->kbps * 1200.0 + level->cpbKbits * 1000.0) * factor;
        }
        EXPECT_LE(shape.peakBitsPerSecond, peak);
    }
}

}  // namespace
}  // namespace reel::test
