/*
 * Holds constant tables of encoder settings, quality scales, disc limits and H.264 levels, and
 * answers lookups over them by linear search. Lookups by encoder alone match the name exactly.
 * Lookups that also depend on picture size, rate or bit rate return the first row that fits, so
 * the order of rows decides between candidates. Results point or refer into static storage, so
 * they stay valid for the whole run.
 */
#include "media/EncoderSettings.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reel {
namespace {

using P = EncoderPurpose;

// x264 and x265 place their B-frames adaptively and add key frames at scene
// cuts by default; the presets keep both. The level follows from the picture
// size and rate.
constexpr std::array kChoices{
    EncoderChoice{"libx264", P::General, 3, 10, "medium", "high",
                  "B-frames and long groups cost nothing in any current player and save 1.5 dB at the same rate"},
    EncoderChoice{"libx264", P::Device, 0, 1, "", "",
                  "portable players decode only short groups without B-frames, and the simpler profiles when small"},
    EncoderChoice{"libx265", P::General, 3, 10, "medium", "",
                  "the encoder's balanced preset, with B-frames and long groups"},
    EncoderChoice{"libx265", P::Device, 0, 1, "fast", "", "devices with HEVC take short groups without B-frames"},
    EncoderChoice{"libvpx-vp9", P::General, 0, 10, "", "",
                  "hidden alternate reference frames stand in for B-frames; long groups; the good deadline at a "
                  "middle speed with row threads, tiles by width (in the writer) as the encoder's makers advise",
                  false, "deadline=good:cpu-used=4:row-mt=1:auto-alt-ref=1:lag-in-frames=25"},
    EncoderChoice{"libaom-av1", P::General, 0, 10, "", "",
                  "hidden alternate reference frames stand in for B-frames; long groups; a speed a desktop can wait for",
                  false, "cpu-used=6:row-mt=1"},
    EncoderChoice{"libsvtav1", P::General, 0, 10, "", "",
                  "the encoder's own hierarchical groups stand in for B-frames; long groups; its middle preset",
                  false, "preset=8"},
    EncoderChoice{"mpeg4", P::General, 2, 10, "", "",
                  "two B-frames save bits in every MPEG-4 part 2 player of the last twenty years"},
    EncoderChoice{"mpeg2video", P::General, 2, 1, "", "",
                  "two B-frames as on every DVD; MPEG-2 players and editors expect groups of about half a second"},
    EncoderChoice{"mpeg1video", P::General, 2, 1, "", "", "two B-frames as on every Video CD; short groups"},
    EncoderChoice{"mpeg2video", P::Device, 0, 1, "", "",
                  "DVD players take at most 15 (PAL) or 18 (NTSC) pictures per group and no more", true},
    EncoderChoice{"mpeg1video", P::Device, 0, 1, "", "",
                  "VCD players take at most 15 (PAL) or 18 (NTSC) pictures per group and no more", true},
};

// Disc players' decoder limits, by the picture size that names the disc:
// DVD-Video (MPEG-2 at most 720 wide, 9.8 Mbit/s with a 224 KiB buffer),
// Super Video CD (480 wide, 2.516 Mbit/s, the same buffer), MPEG-2 Main
// Profile at High Level for HD players, Video CD (MPEG-1 at 352x240 or
// 352x288, 1150 kbit/s constant with a 40 KiB buffer).
constexpr std::array kDiscs{
    DiscLimits{"SVCD", "mpeg2video", 480, 480, 576, 2516000, 1835008, false},
    DiscLimits{"DVD", "mpeg2video", 0, 720, 576, 9800000, 1835008, false},
    DiscLimits{"MPEG-2 MP@HL", "mpeg2video", 0, 1920, 1152, 80000000, 9781248, false},
    DiscLimits{"VCD", "mpeg1video", 352, 352, 288, 1150000, 327680, true},
};

// H.264 levels (the standard's table A-1): pictures, macroblock rate,
// decoded picture buffer, bit rate and buffer at Baseline/Main; High takes
// 1.25 times the rate and buffer.
constexpr std::array kLevels{
    H264Level{10, 1485, 99, 396, 64, 175},           H264Level{11, 3000, 396, 900, 192, 500},
    H264Level{12, 6000, 396, 2376, 384, 1000},       H264Level{13, 11880, 396, 2376, 768, 2000},
    H264Level{20, 11880, 396, 2376, 2000, 2000},     H264Level{21, 19800, 792, 4752, 4000, 4000},
    H264Level{22, 20250, 1620, 8100, 4000, 4000},    H264Level{30, 40500, 1620, 8100, 10000, 10000},
    H264Level{31, 108000, 3600, 18000, 14000, 14000}, H264Level{32, 216000, 5120, 20480, 20000, 20000},
    H264Level{40, 245760, 8192, 32768, 20000, 25000}, H264Level{41, 245760, 8192, 32768, 50000, 62500},
    H264Level{42, 522240, 8704, 34816, 50000, 62500}, H264Level{50, 589824, 22080, 110400, 135000, 135000},
    H264Level{51, 983040, 36864, 184320, 240000, 240000}, H264Level{52, 2073600, 36864, 184320, 240000, 240000},
};

// Returned for every encoder and purpose pair without a row in kChoices, so EncoderChoiceFor can
// always return a reference to a static object.
constexpr EncoderChoice kFallback{"", P::Device, 0, 1, "", "",
                                  "encoders without a row keep the rule every player takes: short groups, no B-frames"};

}  // namespace

// Exact match on both encoder and purpose. The first matching row wins, and a pair without one,
// such as libvpx-vp9 for Device, gets kFallback.
const EncoderChoice& EncoderChoiceFor(std::string_view encoder, EncoderPurpose purpose) {
    for (const EncoderChoice& c : kChoices)
        if (c.encoder == encoder && c.purpose == purpose) return c;
    return kFallback;
}

// keySeconds 10 with frameRate 25000 gives 10*25000/1000 = 250. The result is at least 1, even
// when the product rounds to 0. Rows with discGroups cap it at 15 when the rate is a whole
// multiple of 25000 and at 18 otherwise, so 25000 or 50000 gives 15 and 29970 gives 18.
int GroupLength(const EncoderChoice& choice, int frameRate) {
    int length = std::max(1, choice.keySeconds * frameRate / 1000);
    if (choice.discGroups) length = std::min(length, frameRate % 25000 == 0 ? 15 : 18);
    return length;
}

namespace {

// Values other converters start their general outputs from, one step to the
// better side where they differ.
constexpr std::array kScales{
    QualityScale{"libx264", QualityScale::RateFactor, 0, 51, 22,
                 "between the encoder's own default (23) and the 20-22 other converters use for films"},
    QualityScale{"libx265", QualityScale::RateFactor, 0, 51, 26,
                 "x265 looks like x264 about four steps lower: 26 matches x264 at 22 (its own default is 28)"},
    QualityScale{"libvpx-vp9", QualityScale::RateFactor, 0, 63, 32,
                 "the 31-33 the encoder's makers suggest for 720p and 1080p"},
    QualityScale{"libaom-av1", QualityScale::RateFactor, 0, 63, 32,
                 "the 30-34 the encoder's makers suggest for HD, a match for VP9 at 32"},
    QualityScale{"libsvtav1", QualityScale::RateFactor, 1, 63, 35,
                 "the encoder's own default, about x264 at 22 in look"},
    QualityScale{"mpeg4", QualityScale::Quantiser, 1, 31, 4,
                 "quantiser 3-5 is where MPEG-4 part 2 stops showing blocks"},
    QualityScale{"libxvid", QualityScale::Quantiser, 1, 31, 4,
                 "quantiser 3-5 is where MPEG-4 part 2 stops showing blocks"},
    QualityScale{"mpeg2video", QualityScale::Quantiser, 1, 31, 4,
                 "as for MPEG-4: 3-5 keeps the picture clean"},
    QualityScale{"mpeg1video", QualityScale::Quantiser, 1, 31, 4,
                 "as for MPEG-4: 3-5 keeps the picture clean"},
};

// Encoders whose libraries take the first pass's statistics back.
constexpr std::string_view kTwoPass[] = {"libx264", "libx265", "libvpx-vp9", "libaom-av1",
                                         "mpeg4", "mpeg2video", "mpeg1video"};

}  // namespace

// Null for an encoder without a row in kScales.
const QualityScale* QualityScaleFor(std::string_view encoder) {
    for (const QualityScale& q : kScales)
        if (q.encoder == encoder) return &q;
    return nullptr;
}

// True only for the exact names in kTwoPass. libsvtav1 has a quality scale but is not among them.
bool TwoPassEncoder(std::string_view encoder) {
    return std::find(std::begin(kTwoPass), std::end(kTwoPass), encoder) != std::end(kTwoPass);
}

// Takes the first row whose encoder matches, whose minWidth..maxWidth holds the width and whose
// maxHeight is not exceeded. SVCD comes before DVD, so mpeg2video at 480x576 is SVCD, at 720x576
// DVD, and at 1280x720 MP@HL. mpeg1video fits VCD only at width 352. Null when nothing fits.
const DiscLimits* DiscLimitsFor(std::string_view encoder, int width, int height) {
    for (const DiscLimits& d : kDiscs)
        if (d.encoder == encoder && width >= d.minWidth && width <= d.maxWidth && height <= d.maxHeight) return &d;
    return nullptr;
}

const H264Level& H264LevelFor(std::string_view profile, int width, int height, double framesPerSecond,
                              int64_t bitRate) {
    // Sizes round up to whole 16-pixel macroblocks, and sizes of zero or less count as one block.
    // 1920x1080 becomes 120x68 = 8160 macroblocks.
    const int64_t mbWidth = (std::max(width, 1) + 15) / 16, mbHeight = (std::max(height, 1) + 15) / 16;
    const int64_t frame = mbWidth * mbHeight;
    // Macroblocks per second, with rates under 1 treated as 1. 8160 blocks at 30 per second gives
    // 244800.
    const double rate = double(frame) * std::max(framesPerSecond, 1.0);
    const double factor = H264RateFactor(profile);
    // Levels rise through the table, so the first that fits is the lowest. For example, 1920x1080
    // at 30 per second and 25 Mbit/s with profile high fails level 32 on picture size. It then
    // passes level 40: 8192 blocks, 245760 per second, and 20000 kbit/s times 1.25.
    for (const H264Level& l : kLevels) {
        // No side may exceed the square root of eight times the frame limit.
        const double side = std::sqrt(8.0 * l.maxFrameMbs);
        if (frame <= l.maxFrameMbs && rate <= l.maxMbRate && double(mbWidth) <= side && double(mbHeight) <= side &&
            double(bitRate) <= l.maxKbps * 1000.0 * factor)
            return l;
    }
    // When not even the last level fits, the highest one is returned all the same.
    return kLevels.back();
}

// Only the exact name high raises the limits by 1.25; every other profile string keeps 1.0.
double H264RateFactor(std::string_view profile) { return profile == "high" ? 1.25 : 1.0; }

// True only for these exact names. Any other encoder, including libx264 and the other library
// encoders in kChoices, gives false.
bool UsesOwnRateControl(std::string_view encoder) {
    for (std::string_view name : {"mpeg1video", "mpeg2video", "mpeg4", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "flv",
                                  "h263", "h263p", "mjpeg"})
        if (encoder == name) return true;
    return false;
}

// Chooses by size alone, and both sides must fit. Up to 640x480 gives baseline and up to 720x576
// gives main, so 720x480 is main. Anything larger gives high: 1280x720 is high, and so is 800x400.
const char* DeviceH264Profile(int width, int height) {
    if (width <= 640 && height <= 480) return "baseline";
    if (width <= 720 && height <= 576) return "main";
    return "high";
}

}  // namespace reel
