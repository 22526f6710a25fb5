// "Same as source": a stored frame rate of 0 and a picture size of 0*0 stand
// for the source's own rate and display size, worked out for each file when
// its conversion starts.
//
// The rate is the source's (a variable-rate source gives its average), near
// a broadcast or film rate snapped onto it exactly, capped at 60 frames per
// second. The size is the kept area's display size (width stretched by the
// sample aspect), rounded to even; it stays within 1920x1080 unless the
// stored picture itself is larger.
#pragma once

#include "media/OutputSettings.h"

namespace reel {

inline constexpr int32_t kMaxSameAsSourceRate = 60000;  // frames per 1000 s
inline constexpr int32_t kUnknownSourceRate = 25000;    // when the source tells none
inline constexpr int32_t kSameAsSourceBoxWidth = 1920;
inline constexpr int32_t kSameAsSourceBoxHeight = 1080;

// What the source shows, as far as "same as source" needs it.
struct SourcePicture {
    int32_t width = 0;       // the stored picture (or the kept area of it)
    int32_t height = 0;
    int32_t aspectNum = 0;   // sample aspect; 0 for square pixels
    int32_t aspectDen = 0;
    double framesPerSecond = 0;  // 0 when unknown
};

inline bool WantsSourceRate(const OutputSettings& s) { return s.videoOn && s.frameRate == 0; }
inline bool WantsSourceSize(const OutputSettings& s) {
    return s.videoOn && s.outWidth == 0 && s.outHeight == 0;
}

// Frames per 1000 s for a source of `framesPerSecond`.
int32_t SourceRateX1000(double framesPerSecond);

// The output size for a source picture; both even and at least 2.
void SourceSize(const SourcePicture& source, int32_t& width, int32_t& height);

// Fills in whatever `s` keeps "same as source"; the rest stays as it is.
void ResolveSameAsSource(OutputSettings& s, const SourcePicture& source);

}  // namespace reel
