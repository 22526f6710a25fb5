// A 4 s 320x240 clip of one dark colour with sound and one DVD (picture)
// subtitle track: a white box with a black edge, shown from 1 s to 2.5 s.
#pragma once

#include <string>

namespace reel::test {

struct SubtitleBox {
    int x, y, w, h;
};
inline constexpr int kPictureSubtitleCanvasWidth = 320;
inline constexpr int kPictureSubtitleCanvasHeight = 240;
inline constexpr SubtitleBox kPictureSubtitleBox{60, 190, 200, 30};
inline constexpr double kPictureSubtitleStart = 1.0;
inline constexpr double kPictureSubtitleLength = 1.5;

// The fixture's path (made once in the fixture folder).
std::string PictureSubtitleFixture();

}  // namespace reel::test
