// The editor's plain rules: time text, trim bounds, crop mapping and edits,
// the output picture rectangle, the crop tracker's zones and drags, and the
// range selector's thumb geometry.
#include "dialogs/RangeSelector.h"
#include "dialogs/CropTracker.h"
#include "dialogs/EditGeometry.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <ostream>

namespace reel {

// These PrintTo overloads let gtest print EdgeRect and TrimRange readably when a check fails. They
// sit in namespace reel beside the types so argument-dependent lookup finds them.
void PrintTo(const EdgeRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
void PrintTo(const TrimRange& r, std::ostream* os) { *os << "{start " << r.start << ", length " << r.length << "}"; }

namespace {

// Per the cases below, 595'000'000 units format as 59.5 seconds, so one unit is 100 ns and S is
// ten million.
constexpr int64_t S = kUnitsPerSecond;  // one second

TEST(ClockText, FormatsSecondsAndMilliseconds) {
    struct Case { int64_t t; const char* text; };
    // Three fractional digits appear only when the rounded milliseconds are not zero. 599'999'000
    // units is 59.9999 s, which rounds to 60.000 and carries into the minute. Negative times show
    // as zero.
    const Case cases[] = {
        {0, "00:00:00"},
        {595'000'000, "00:00:59.500"},
        {599'999'000, "00:01:00"},          // rounds to the millisecond
        {106'000'000, "00:00:10.600"},
        {10'010'000, "00:00:01.001"},
        {3661 * S, "01:01:01"},
        {360000 * S, "100:00:00"},          // hours run past 99
        {-3 * S, "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatClock(c.t), c.text) << c.t;
}

TEST(ClockText, ParsesThreeNumbersAndRefusesAnythingElse) {
    struct Case { const char* text; std::optional<int64_t> t; };
    // A time is exactly three colon-separated numbers. Minutes may pass 59 (00:90:00 is 5400 s). A
    // minus sign is allowed only before the whole time. Up to seven fractional digits, one 100 ns
    // unit each, are allowed on the seconds. More digits, an empty fraction or a fraction on
    // another field fail.
    const Case cases[] = {
        {"00:01:00", 60 * S},
        {"1:2:3", 3723 * S},
        {" 100:00:00 ", 360000 * S},
        {"00:90:00", 5400 * S},
        {"-00:00:05", -5 * S},
        {"-1:00:00", -3600 * S},
        {"00:-1:00", std::nullopt},
        {"", std::nullopt},
        {"12:34", std::nullopt},
        {"ab:cd:ef", std::nullopt},
        {"00:00:05x", std::nullopt},
        {"1::2", std::nullopt},
        {"1234567890:00:00", std::nullopt},
        {"00:00:10.6", 106'000'000},
        {"00:00:10.600", 106'000'000},
        {"00:00:01.0000001", 10'000'001},
        {"00:00:01.00000001", std::nullopt},  // finer than 100 ns
        {"00:00:01.", std::nullopt},
        {"00:00.5:01", std::nullopt},
        {"-00:00:00.5", -S / 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseClock(c.text), c.t) << '"' << c.text << '"';
    // 7384.4 s is 2 h 3 min 4.4 s, so it formats as 02:03:04.400 and must read back to exactly the
    // same count.
    EXPECT_EQ(ParseClock(FormatClock(7384 * S + 4 * S / 10)), 7384 * S + 4 * S / 10);
}

TEST(TrimRules, StartAndEndKeepTheirBounds) {
    const TrimRange range{10 * S, 20 * S};  // 10 s .. 30 s of 100 s
    const int64_t duration = 100 * S;
    struct Case { const char* what; TrimRange got; TrimRange want; };
    // In the cases, a new start lands in 0 up to one second before the fixed end, and the length
    // follows. A new end lands from one second after the start up to the duration, with the
    // duration applied last. So a start at 99.5 s with a 100 s duration ends at 100 s, leaving
    // only 0.5 s. A range already shorter than a second keeps start 0.
    const Case cases[] = {
        {"start inside", ApplyTrimStart(range, 15 * S), {15 * S, 15 * S}},
        {"start at the end", ApplyTrimStart(range, 30 * S), {29 * S, 1 * S}},
        {"start past the end", ApplyTrimStart(range, 40 * S), {29 * S, 1 * S}},
        {"negative start", ApplyTrimStart(range, -5 * S), {0, 30 * S}},
        {"start past a short end", ApplyTrimStart({0, S / 2}, S), {0, S / 2}},
        {"fractional start", ApplyTrimStart(range, 12 * S + S / 4), {12 * S + S / 4, 17 * S + 3 * S / 4}},
        {"end inside", ApplyTrimEnd(range, 50 * S, duration), {10 * S, 40 * S}},
        {"end at the start", ApplyTrimEnd(range, 10 * S, duration), {10 * S, 1 * S}},
        {"end past the duration", ApplyTrimEnd(range, 150 * S, duration), {10 * S, 90 * S}},
        {"fractional end", ApplyTrimEnd({0, 5 * S}, 106 * S / 10, 106 * S / 10), {0, 106 * S / 10}},
        {"end at the start near the end", ApplyTrimEnd({100 * S - S / 2, S / 4}, 0, duration),
         {100 * S - S / 2, S / 2}},
        {"end at the duration", ApplyTrimEnd(range, 100 * S, duration), {10 * S, 90 * S}},
        {"end before the start", ApplyTrimEnd(range, 5 * S, duration), {10 * S, 1 * S}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TrimRules, PositionsAndTimes) {
    // Slider positions run from 0 to 1000 over the duration. Position 1000 returns the exact
    // duration even when it does not divide evenly, as with 106'000'001.
    EXPECT_EQ(TimeAtPosition(100 * S, 0), 0);
    EXPECT_EQ(TimeAtPosition(100 * S, 500), 50 * S);
    EXPECT_EQ(TimeAtPosition(100 * S, 1000), 100 * S);
    EXPECT_EQ(TimeAtPosition(106'000'001, 1000), 106'000'001);  // far right is the whole length
    EXPECT_EQ(PositionOfTime(25 * S, 100 * S), 250);
    // Times past the duration give position 1000, and a zero duration gives position 0.
    EXPECT_EQ(PositionOfTime(150 * S, 100 * S), 1000);
    EXPECT_EQ(PositionOfTime(5 * S, 0), 0);
}

TEST(CropGeometry, FitRectToAspect) {
    // The source box is 380 × 284. For 4:3 the width becomes 378, centred, so one pixel comes off
    // each side (15..393). For 16:9 the height becomes 214, centred at 105..319. A zero ratio or a
    // zero-width box comes back unchanged.
    const EdgeRect source{14, 70, 394, 354};
    EXPECT_EQ(FitRectToAspect(source, 160.0f / 120.0f), (EdgeRect{15, 70, 393, 354}));
    EXPECT_EQ(FitRectToAspect(source, 1.7777778f), (EdgeRect{14, 105, 394, 319}));
    EXPECT_EQ(FitRectToAspect(source, 0.0f), source);
    EXPECT_EQ(FitRectToAspect({10, 10, 10, 50}, 1.0f), (EdgeRect{10, 10, 10, 50}));
}

TEST(CropGeometry, OutputPictureRectFollowsOutputShapeAndZoomMode) {
    // The area is 380 × 282. A 320 × 240 output fills the height at 376 wide, centred at 408..784,
    // and Wide bands that down to 212 rows. A 640 × 360 output at its own shape fills the width at
    // 214 rows. Standard narrows it to 286 columns. A zero output size falls back to the 4:3 ratio
    // given last.
    const EdgeRect area{406, 70, 786, 352};
    struct Case { int w, h; ZoomMode mode; EdgeRect want; };
    const Case cases[] = {
        {320, 240, ZoomMode::KeepOriginal, {408, 70, 784, 352}},
        {320, 240, ZoomMode::FullScreen, {408, 70, 784, 352}},
        {320, 240, ZoomMode::Wide, {408, 105, 784, 317}},
        {640, 360, ZoomMode::KeepOriginal, {406, 104, 786, 318}},
        {640, 360, ZoomMode::Standard, {453, 104, 739, 318}},
        {0, 0, ZoomMode::KeepOriginal, {408, 70, 784, 352}},  // unknown output size: the fallback 4:3
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPictureRect(area, c.w, c.h, c.mode, 4.0f / 3.0f), c.want)
            << c.w << "x" << c.h << " mode " << int(c.mode);
}

TEST(CropGeometry, ScreenAndSourceMapOntoEachOther) {
    // 160 × 120 source pixels are shown over 378 × 284 screen pixels. Rounding in each direction
    // is why a round trip is only checked to within one pixel.
    const EdgeRect display{15, 70, 393, 354};  // 160 x 120 shown 378 x 284
    EXPECT_EQ(ScreenToSource(display, display, 160, 120), (EdgeRect{0, 0, 160, 120}));
    EXPECT_EQ(SourceToScreen({0, 0, 160, 120}, display, 160, 120), display);
    // Either way and back lands within one pixel.
    for (const EdgeRect& crop : {EdgeRect{7, 3, 101, 77}, EdgeRect{80, 60, 160, 120}, EdgeRect{0, 1, 33, 119}}) {
        const EdgeRect back = ScreenToSource(SourceToScreen(crop, display, 160, 120), display, 160, 120);
        EXPECT_NEAR(back.left, crop.left, 1);
        EXPECT_NEAR(back.top, crop.top, 1);
        EXPECT_NEAR(back.right, crop.right, 1);
        EXPECT_NEAR(back.bottom, crop.bottom, 1);
    }
    // An empty display rectangle maps to the whole source picture.
    EXPECT_EQ(ScreenToSource(display, {}, 160, 120), (EdgeRect{0, 0, 160, 120}));
}

TEST(CropGeometry, FieldEditsStayInsideThePictureAndPastTheOppositeEdge) {
    const EdgeRect crop{10, 20, 100, 80};
    struct Case { CropEdge edge; int value; EdgeRect want; };
    // The edited edge is clamped to the picture's 0..160 or 0..120 range. It also stays at least
    // one pixel short of the opposite edge: Left 100 against right 100 becomes 99, and Right 5
    // against left 10 becomes 11.
    const Case cases[] = {
        {CropEdge::Left, 50, {50, 20, 100, 80}},
        {CropEdge::Left, 100, {99, 20, 100, 80}},
        {CropEdge::Left, 500, {99, 20, 100, 80}},
        {CropEdge::Left, -5, {0, 20, 100, 80}},
        {CropEdge::Top, 80, {10, 79, 100, 80}},
        {CropEdge::Right, 10, {10, 20, 11, 80}},
        {CropEdge::Right, 5, {10, 20, 11, 80}},
        {CropEdge::Right, 500, {10, 20, 160, 80}},
        {CropEdge::Bottom, 20, {10, 20, 100, 21}},
        {CropEdge::Bottom, 200, {10, 20, 100, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyCropEdit(crop, c.edge, c.value, 160, 120), c.want) << int(c.edge) << " = " << c.value;

    // Out-of-picture edges are cut to the picture. An empty rectangle, or one wholly outside the
    // picture, becomes the whole picture.
    EXPECT_EQ(ClampCrop({-10, -10, 200, 200}, 160, 120), (EdgeRect{0, 0, 160, 120}));
    EXPECT_EQ(ClampCrop({0, 0, 0, 0}, 160, 120), (EdgeRect{0, 0, 160, 120}));
    EXPECT_EQ(ClampCrop({200, 0, 300, 50}, 160, 120), (EdgeRect{0, 0, 160, 120}));
    EXPECT_EQ(ClampCrop({10, 10, 50, 50}, 160, 120), (EdgeRect{10, 10, 50, 50}));
}

TEST(CropTrackerRules, ZonesAndCursors) {
    CropTracker tracker;
    // Before SetBounds there is no frame, so nothing is hit. SetBounds then starts the rectangle
    // at the bounds themselves, as the next check shows.
    EXPECT_EQ(tracker.HitTest({150, 150}), CropTracker::kNone);  // no bounds, no frame
    tracker.SetBounds({15, 70, 393, 354}, 32, 32);
    EXPECT_EQ(tracker.Rect(), (EdgeRect{15, 70, 393, 354}));
    tracker.SetRect({100, 100, 200, 200});
    struct Case { QPoint p; int zone; Qt::CursorShape cursor; };
    // Zones run clockwise from 1 at the top-left corner to 8 on the left edge, with 9 inside
    // (move) and 0 outside. The cases show a two-pixel band on each side: rows 100..101 and
    // columns 198..199 are border, while right 200 and left 99 are outside.
    const Case cases[] = {
        {{100, 100}, 1, Qt::SizeFDiagCursor}, {{101, 101}, 1, Qt::SizeFDiagCursor},
        {{102, 100}, 2, Qt::SizeVerCursor},   {{197, 101}, 2, Qt::SizeVerCursor},
        {{198, 100}, 3, Qt::SizeBDiagCursor}, {{199, 150}, 4, Qt::SizeHorCursor},
        {{198, 199}, 5, Qt::SizeFDiagCursor}, {{150, 199}, 6, Qt::SizeVerCursor},
        {{100, 198}, 7, Qt::SizeBDiagCursor}, {{101, 150}, 8, Qt::SizeHorCursor},
        {{150, 150}, 9, Qt::SizeAllCursor},   {{102, 102}, 9, Qt::SizeAllCursor},
        {{200, 150}, 0, Qt::ArrowCursor},     {{99, 150}, 0, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        const int zone = tracker.HitTest(c.p);
        EXPECT_EQ(zone, c.zone) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(CropTracker::CursorFor(zone), c.cursor) << c.p.x() << "," << c.p.y();
    }
}

TEST(CropTrackerRules, DragsKeepTheMinimumSizeAndTheBounds) {
    const EdgeRect bounds{15, 70, 393, 354};
    const EdgeRect r{100, 100, 200, 200};
    struct Case { int zone, dx, dy; EdgeRect want; };
    // Dragged edges stop inside the bounds and keep at least 32 × 32. Zone 1 moved by 200 stops at
    // 200 − 32 = 168. A move (zone 9) keeps the 100 × 100 size and slides along the bounds: by
    // −200,300 it lands at left 15 and bottom 354. Zone 0 changes nothing.
    const Case cases[] = {
        {1, 10, 5, {110, 105, 200, 200}},
        {1, 200, 200, {168, 168, 200, 200}},   // past the opposite corner: 32 x 32 left
        {1, -200, -200, {15, 70, 200, 200}},
        {2, 0, -50, {100, 70, 200, 200}},
        {2, 0, 150, {100, 168, 200, 200}},
        {3, 300, -300, {100, 70, 393, 200}},
        {3, -150, 0, {100, 100, 132, 200}},
        {4, 20, 0, {100, 100, 220, 200}},
        {4, -500, 0, {100, 100, 132, 200}},
        {5, 300, 300, {100, 100, 393, 354}},
        {5, -100, -100, {100, 100, 132, 132}},
        {6, 0, -90, {100, 100, 200, 132}},
        {7, -500, 500, {15, 100, 200, 354}},
        {7, 150, -150, {168, 100, 200, 132}},
        {8, 95, 0, {168, 100, 200, 200}},
        {9, -200, 300, {15, 254, 115, 354}},   // against two edges: slides, same size
        {9, 500, 0, {293, 100, 393, 200}},
        {9, 7, -3, {107, 97, 207, 197}},
        {0, 50, 50, r},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropTracker::Drag(r, c.zone, c.dx, c.dy, bounds, 32, 32), c.want)
            << "zone " << c.zone << " by " << c.dx << "," << c.dy;
}

TEST(CropTrackerRules, PressMoveRelease) {
    CropTracker tracker;
    tracker.SetBounds({15, 70, 393, 354}, 32, 32);
    tracker.SetRect({100, 100, 200, 200});
    // A press outside the rectangle starts no drag. A press inside it begins one that later moves
    // are measured from.
    EXPECT_FALSE(tracker.Press({300, 300}));
    EXPECT_FALSE(tracker.Dragging());
    ASSERT_TRUE(tracker.Press({150, 150}));
    // Move reports true only when the rectangle changes: 10,5 from the press shifts it by 10,5,
    // and repeating that point reports false.
    EXPECT_TRUE(tracker.Move({160, 155}));
    EXPECT_EQ(tracker.Rect(), (EdgeRect{110, 105, 210, 205}));
    EXPECT_FALSE(tracker.Move({160, 155}));  // no movement, no change
    // The release point is applied too. Releasing at the press point undoes the drag, and
    // afterwards moves are ignored.
    EXPECT_TRUE(tracker.Release({150, 150}));
    EXPECT_EQ(tracker.Rect(), (EdgeRect{100, 100, 200, 200}));
    EXPECT_FALSE(tracker.Dragging());
    EXPECT_FALSE(tracker.Move({0, 0}));
}

TEST(SelectorGeometry, ThumbsFromFractionsAndDrags) {
    const int width = 766, thumb = 18;
    // A thumb's left edge is the fraction times (width − thumb): 0.5 × 748 gives 374, and 1.0
    // gives 748.
    EXPECT_EQ(SelectThumbLeft(width, thumb, 0.0f), 0);
    EXPECT_EQ(SelectThumbLeft(width, thumb, 0.5f), 374);
    EXPECT_EQ(SelectThumbLeft(width, thumb, 1.0f), 748);
    // The start thumb stops at the strip's start and against the end thumb.
    EXPECT_EQ(SelectDragFraction(-40, RangeSelector::kStartThumb, width, thumb, 0, 400), 0.0f);
    // Dragged far right, the start thumb's right edge stops at the other thumb's limit of 400, to
    // within a pixel of float rounding.
    const float start = SelectDragFraction(1000, RangeSelector::kStartThumb, width, thumb, 0, 400);
    EXPECT_LE(SelectThumbLeft(width, thumb, start) + thumb, 400);
    EXPECT_GE(SelectThumbLeft(width, thumb, start) + thumb, 399);
    // The end thumb stops at the strip's end and against the start thumb.
    EXPECT_EQ(SelectDragFraction(2000, RangeSelector::kEndThumb, width, thumb, 100, 600), 1.0f);
    // Dragged far left, the end thumb's left edge stops at 100, the start thumb's limit here,
    // again to within a pixel.
    const float end = SelectDragFraction(0, RangeSelector::kEndThumb, width, thumb, 100, 600);
    EXPECT_GE(SelectThumbLeft(width, thumb, end), 100);
    EXPECT_LE(SelectThumbLeft(width, thumb, end), 101);
}

}  // namespace
}  // namespace reel
