/*
 * Fills in the "same as source" markers of OutputSettings for one source: ResolveSameAsSource
 * checks which markers are set and takes the rate from SourceRateX1000 and the size from
 * SourceSize.
 */
#include "profiles/SameAsSource.h"

#include <algorithm>
#include <cmath>

namespace reel {
namespace {

// Rates that sources carry inexactly (time stamps in milliseconds, averages
// over a whole file) and outputs should carry exactly.
constexpr struct {
    double fps;
    int32_t x1000;
} kStandardRates[] = {
    {24000.0 / 1001, 23976}, {24, 24000}, {25, 25000}, {30000.0 / 1001, 29970},
    {30, 30000},             {50, 50000}, {60000.0 / 1001, 59940}, {60, 60000},
};

// Rounds to the nearest even number, at least 2: 853.3 halves to 426.7, rounds to 427 and gives
// 854.
int32_t Even(double v) { return std::max<int32_t>(2, int32_t(std::lround(v / 2.0)) * 2); }

}  // namespace

int32_t SourceRateX1000(double fps) {
    // NaN fails fps > 0, so it also gets the fallback rate.
    if (!(fps > 0) || !std::isfinite(fps)) return kUnknownSourceRate;
    for (const auto& r : kStandardRates)
        if (std::fabs(fps - r.fps) <= r.fps * 0.0005) return r.x1000;
    const double x1000 = std::round(fps * 1000.0);
    // Any other rate is rounded and held to 1000..60000, so 120 fps gives 60000.
    return int32_t(std::clamp(x1000, 1000.0, double(kMaxSameAsSourceRate)));
}

void SourceSize(const SourcePicture& source, int32_t& width, int32_t& height) {
    double w = source.width > 0 ? source.width : 0;
    double h = source.height > 0 ? source.height : 0;
    if (w <= 0 || h <= 0) {
        width = 0;
        height = 0;
        return;
    }
    const bool storedFits = w <= kSameAsSourceBoxWidth && h <= kSameAsSourceBoxHeight;
    if (source.aspectNum > 0 && source.aspectDen > 0) w = w * source.aspectNum / source.aspectDen;
    // Whether to scale is judged on the stored size: 1920x1080 with aspect 4:3 stretches to 2560
    // wide and scales by 0.75 to 1920x810, while a larger stored picture is never scaled.
    if (storedFits && (w > kSameAsSourceBoxWidth || h > kSameAsSourceBoxHeight)) {
        const double scale = std::min(kSameAsSourceBoxWidth / w, kSameAsSourceBoxHeight / h);
        w *= scale;
        h *= scale;
    }
    width = Even(w);
    height = Even(h);
    // Rounding up must not push a fitting picture out of the box.
    if (storedFits) {
        width = std::min(width, kSameAsSourceBoxWidth);
        height = std::min(height, kSameAsSourceBoxHeight);
    }
}

void ResolveSameAsSource(OutputSettings& s, const SourcePicture& source) {
    if (WantsSourceRate(s)) s.frameRate = SourceRateX1000(source.framesPerSecond);
    if (WantsSourceSize(s)) SourceSize(source, s.outWidth, s.outHeight);
}

}  // namespace reel
