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

bool UsesOwnRateControl(std::string_view encoder) {
    for (std::string_view name : {"mpeg1video", "mpeg2video", "mpeg4", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "flv",
                                  "h263", "h263p", "mjpeg"})
        if (encoder == name) return true;
    return false;
}

const char* DeviceH264Profile(int width, int height) {
    if (width <= 640 && height <= 480) return "baseline";
    if (width <= 720 && height <= 576) return "main";
    return "high";
}

}  // namespace reel
