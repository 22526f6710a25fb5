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

// The same clip with its time stamps kJumpBy seconds ahead from kJumpAt on,
// and the box shown from kJumpedBoxStart (on the file's clock, after the
// jump) for one second.
inline constexpr double kJumpAt = 2.0;
inline constexpr double kJumpBy = 100.0;
inline constexpr double kJumpedBoxStart = 102.5;
std::string PictureSubtitleJumpFixture();

}  // namespace reel::test
