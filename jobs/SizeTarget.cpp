#include "jobs/SizeTarget.h"

#include "jobs/Job.h"
#include "media/EncoderSettings.h"
#include "media/SizeModel.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace reel {
namespace {

constexpr double kGoalShare = 0.975;
constexpr double kLeastShare = 0.95;

double Seconds(int64_t units) { return double(units) / double(kUnitsPerSecond); }

// The least video rate worth making: 0.01 bit per pixel of every picture,
// and never below 20 kb/s; under it the encoders miss their rate anyway.
double FloorVideoRate(const OutputSettings& s) {
    const double pixels = double(std::max(s.outWidth, 16)) * std::max(s.outHeight, 16) *
                          (s.frameRate > 0 ? s.frameRate / 1000.0 : 25.0);
    return std::max(20000.0, pixels * 0.01);
}

// The size model's view of the output at `videoRate`.
SizeRequest RequestFor(const OutputSettings& s, std::string_view ext, double seconds, double videoRate) {
    SizeRequest r;
    r.seconds = seconds;
    r.videoBitRate = videoRate;
    r.frameRate = s.frameRate > 0 ? s.frameRate / 1000.0 : 25.0;
    if (s.audioOn) {
        const std::string_view codec = FieldText(s.audioCodecName);
        r.audioBitRate = std::max(0.0, AudioStreamBitRate(codec, s.sampleRate, s.channels, s.audioBitRate));
        r.audioPacketRate = AudioPacketRate(codec, s.sampleRate);
    }
    r.container = ContainerOverheadFor(ext);
    return r;
}

// "0.6 MB": a size rounded to 0.1 MB, as a user would type it back.
std::string MegabytesText(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

}  // namespace

std::optional<int64_t> ParseSizeText(std::string_view text) {
    struct Unit {
        const char* name;
        double scale;
    };
    // Longest first, so "MiB" is not read as "B" after "Mi".
    constexpr Unit kUnits[] = {{"KiB", 1024.0}, {"MiB", 1048576.0}, {"GiB", 1073741824.0},
                               {"kB", 1e3}, {"KB", 1e3}, {"MB", 1e6}, {"GB", 1e9},
                               {"k", 1e3}, {"K", 1e3}, {"M", 1e6}, {"G", 1e9}, {"B", 1.0}};
    std::string number(text);
    double scale = 1;
    for (const Unit& u : kUnits) {
        const std::string name(u.name);
        if (number.size() > name.size() && number.compare(number.size() - name.size(), name.size(), name) == 0) {
            number.resize(number.size() - name.size());
            scale = u.scale;
            break;
        }
    }
    // Digits with at most one ".", no sign, no exponent.
    if (number.empty() || number.size() > 32 || number == "." ||
        number.find_first_not_of("0123456789.") != std::string::npos || number.find('.') != number.rfind('.'))
        return std::nullopt;
    const double bytes = std::floor(std::strtod(number.c_str(), nullptr) * scale + 0.5);
    if (bytes < 1 || bytes > double(int64_t(1) << 50)) return std::nullopt;
    return int64_t(bytes);
}

int64_t PlannedLength(const std::vector<PlayItem>& items) {
    int64_t total = 0;
    for (const PlayItem& item : items) {
        int64_t length = ItemLength(item);
        if (length == 0) {
            const int64_t start = std::max<int64_t>(item.settings.trimStart, 0);
            if (item.info.duration <= start) return 0;
            length = item.info.duration - start;
        }
        total += length;
    }
    return total;
}

std::string SizeText(int64_t bytes) {
    char text[32];
    if (bytes >= 1000000) std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1e6);
    else if (bytes >= 1000) std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
    else std::snprintf(text, sizeof text, "%lld bytes", (long long)bytes);
    std::string out = text;
    // "25.00 MB" reads as "25 MB".
    for (const char* zeros : {".00 ", ".0 "})
        if (const size_t at = out.find(zeros); at != std::string::npos) out.erase(at, std::string_view(zeros).size() - 1);
    return out;
}

bool PlanTargetSize(const std::vector<PlayItem>& items, std::string_view ext, int64_t target, SizePlan& plan,
                    std::string& why) {
    plan = SizePlan{};
    if (items.empty()) return why = "nothing to fit", false;
    const OutputSettings& s = items[0].settings;
    if (!s.videoOn || !items[0].info.hasVideo)
        return why = "a size to fit needs a video stream: the output has none", false;
    const int64_t length = PlannedLength(items);
    if (length <= 0) return why = "the length of the source is unknown, so no size can be planned", false;
    const double seconds = Seconds(length);
    plan.target = target;
    plan.goal = int64_t(double(target) * kGoalShare);
    plan.length = length;
    const SizeRequest request = RequestFor(s, ext, seconds, 0);
    plan.otherBytes = BytesBesideVideo(request);
    const double rate = double(VideoBitRateForBytes(request, plan.goal));
    const double floor = FloorVideoRate(s);
    if (rate < floor) {
        // The least size: the floor rate with the sound and the container,
        // as a goal that leaves the usual margin, rounded up to 0.1 MB.
        SizeRequest least = request;
        least.videoBitRate = floor;
        const double bytes = double(ExpectedBytes(least)) / kGoalShare;
        const int64_t rounded = int64_t(std::ceil(bytes / 1e5)) * 100000;
        why = "a target of " + SizeText(target) + " is too small for " + FormatDuration(length) +
              " of this profile's video and sound: the smallest that can work is " + MegabytesText(rounded);
        return false;
    }
    plan.videoBitRate = int32_t(std::min(rate, 2e9));
    plan.twoPass = TwoPassEncoder(FieldText(s.videoCodecName));
    return true;
}

void ApplySizePlan(const SizePlan& plan, OutputSettings& s) {
    s.rateMode = RateMode::AverageBitRate;
    s.videoBitRate = plan.videoBitRate;
    s.twoPass = plan.twoPass;
}

SizeCheck CheckSize(const SizePlan& plan, int64_t size) {
    if (size > plan.target) return SizeCheck::Over;
    if (double(size) < double(plan.target) * kLeastShare) return SizeCheck::Under;
    return SizeCheck::Fits;
}

bool CorrectSizePlan(SizePlan& plan, int64_t size) {
    const double seconds = Seconds(plan.length);
    if (seconds <= 0) return false;
    // Two passes hold their rate closely, so what the file holds beside the
    // video is measured by the miss (an encoder of sound may well write less
    // than asked); one pass may miss its rate, so the miss is put on the video.
    const double video = double(plan.videoBitRate) / 8.0 * seconds;
    if (plan.twoPass && double(size) > video) plan.otherBytes = size - int64_t(video);
    const double videoGot = double(size - plan.otherBytes);
    if (videoGot <= 0) return false;
    // Over: aim a step lower still, so the next try lands inside.
    const double goal = double(size > plan.target ? plan.goal - (plan.target - plan.goal) : plan.goal);
    const double rate = double(plan.videoBitRate) * (goal - double(plan.otherBytes)) / videoGot;
    if (rate < 1000) return false;
    plan.videoBitRate = int32_t(std::min(rate, 2e9));
    return true;
}

}  // namespace reel
