#include "media/EncoderSettings.h"

#include <algorithm>
#include <array>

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
                  "hidden alternate reference frames stand in for B-frames; long groups"},
    EncoderChoice{"libaom-av1", P::General, 0, 10, "", "",
                  "hidden alternate reference frames stand in for B-frames; long groups"},
    EncoderChoice{"mpeg2video", P::Device, 0, 1, "", "",
                  "DVD players take at most 15 (PAL) or 18 (NTSC) pictures per group and no more", true},
    EncoderChoice{"mpeg1video", P::Device, 0, 1, "", "",
                  "VCD players take at most 15 (PAL) or 18 (NTSC) pictures per group and no more", true},
};

constexpr EncoderChoice kFallback{"", P::Device, 0, 1, "", "",
                                  "encoders without a row keep the rule every player takes: short groups, no B-frames"};

}  // namespace

const EncoderChoice& EncoderChoiceFor(std::string_view encoder, EncoderPurpose purpose) {
    for (const EncoderChoice& c : kChoices)
        if (c.encoder == encoder && c.purpose == purpose) return c;
    return kFallback;
}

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

const QualityScale* QualityScaleFor(std::string_view encoder) {
    for (const QualityScale& q : kScales)
        if (q.encoder == encoder) return &q;
    return nullptr;
}

bool TwoPassEncoder(std::string_view encoder) {
    return std::find(std::begin(kTwoPass), std::end(kTwoPass), encoder) != std::end(kTwoPass);
}

const char* DeviceH264Profile(int width, int height) {
    if (width <= 640 && height <= 480) return "baseline";
    if (width <= 720 && height <= 576) return "main";
    return "high";
}

}  // namespace reel
