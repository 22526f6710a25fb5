/*
 * Tests ComputeVideoLayout and VideoConverter. The layout tests pass a crop, an output size and a
 * zoom mode, and check the bar widths and the pad and scale flags. The converter tests build
 * planar YUV frames with MakeFrame, call SetUp and then Convert, and use Misses to count samples
 * that stray from an expected value. The same converter is set up again between cases, and its
 * output picture is reused across calls. The last test encodes real files through test::Fixture,
 * decodes the first picture through DecodeContext, and compares the result with a yuv420p
 * reference decode.
 */
#include "media/DecodeContext.h"
#include "media/VideoConverter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace reel {
namespace {

// Right and bottom are exclusive edges, so the crop width is right minus left. Settings(10, 0, 10,
// 480, ...) therefore has zero width. zoomMode is cast from a plain int so that out-of-range modes
// such as 7 and -1 can be tested.
OutputSettings Settings(int cropLeft, int cropTop, int cropRight, int cropBottom, int outWidth,
                        int outHeight, int zoomMode) {
    // Value-initialised, so any settings field not set here is zero.
    OutputSettings s{};
    s.cropLeft = cropLeft;
    s.cropTop = cropTop;
    s.cropRight = cropRight;
    s.cropBottom = cropBottom;
    s.outWidth = outWidth;
    s.outHeight = outHeight;
    s.zoomMode = static_cast<ZoomMode>(zoomMode);
    return s;
}

// A planar 8-bit YUV frame whose samples come from `y`, `u` and `v` (x, y in
// the plane's own coordinates).
using Sample = std::function<uint8_t(int x, int y)>;
FramePtr MakeFrame(AVPixelFormat format, int width, int height, const Sample& y, const Sample& u,
                   const Sample& v) {
    // Only planes 0 to 2 are filled, so the format must be three-plane 8-bit YUV. Rows are
    // addressed through linesize, so any padding past the width is left as allocated.
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Chroma sizes round up, so 499 wide at 4:2:0 or 4:2:2 gives 250 chroma columns, and 479 high
    // at 4:2:0 gives 240 rows.
    const int cw = AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) frame->data[0][r * frame->linesize[0] + c] = y(c, r);
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            frame->data[1][r * frame->linesize[1] + c] = u(c, r);
            frame->data[2][r * frame->linesize[2] + c] = v(c, r);
        }
    return frame;
}

Sample Flat(uint8_t value) {
    return [value](int, int) { return value; };
}

FramePtr FlatFrame(AVPixelFormat format, int width, int height) {
    // Luma 200 and chroma 60 and 190 are the picture values that later tests look for away from
    // the bars.
    return MakeFrame(format, width, height, Flat(200), Flat(60), Flat(190));
}

// Reads one byte through linesize, so it suits only 8-bit planes.
int At(const AVFrame* f, int plane, int x, int y) { return f->data[plane][y * f->linesize[plane] + x]; }

// Number of samples in [x0, x1) × [y0, y1) of `plane` further than `tolerance` from `value`.
int Misses(const AVFrame* f, int plane, int x0, int y0, int x1, int y1, int value, int tolerance = 2) {
    int misses = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) misses += std::abs(At(f, plane, x, y) - value) > tolerance;
    return misses;
}

// The case names read zoom 0 as keep original, 1 as stretch, 2 as 16:9 and 3 as 4:3. For example,
// 720 × 576 kept in 640 × 480 scales to 600 × 480, leaving (640 − 600) / 2 = 20 columns each side.
// For 16:9 on 720 × 576, the height is 720 × 9 / 16 = 405, and the bars are (576 − 405) / 2 =
// 85.5, rounded up to 86. In "bars only", 600 × 480 fits as it is, so scaleFlag stays false.
TEST(VideoLayout, FitRectanglesAndBars) {
    struct Case {
        const char* what;
        int cropWidth, cropHeight, outWidth, outHeight, zoom;
        int padLeft, padTop, padRight, padBottom;
        bool scale;
    };
    const Case cases[] = {
        {"keep 5:4 in 4:3", 720, 576, 640, 480, 0, 20, 0, 20, 0, true},
        {"keep 16:9 in 4:3", 1280, 720, 640, 480, 0, 0, 60, 0, 60, true},
        {"stretch", 720, 576, 640, 480, 1, 0, 0, 0, 0, true},
        {"16:9 in 4:3", 640, 480, 640, 480, 2, 0, 60, 0, 60, true},
        {"16:9, odd bars rounded up", 720, 576, 720, 576, 2, 0, 86, 0, 86, true},
        {"4:3 in 16:9", 1280, 720, 1280, 720, 3, 160, 0, 160, 0, true},
        {"same size", 320, 240, 320, 240, 0, 0, 0, 0, 0, false},
        {"bars only", 600, 480, 640, 480, 0, 20, 0, 20, 0, false},
        {"zoom 7 keeps the shape", 720, 576, 640, 480, 7, 20, 0, 20, 0, true},
        {"zoom -1 keeps the shape", 720, 576, 640, 480, -1, 20, 0, 20, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoLayout l;
        ASSERT_TRUE(ComputeVideoLayout(
            Settings(0, 0, c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.zoom), l));
        EXPECT_EQ(l.padLeft, c.padLeft);
        EXPECT_EQ(l.padTop, c.padTop);
        EXPECT_EQ(l.padRight, c.padRight);
        EXPECT_EQ(l.padBottom, c.padBottom);
        // padFlag must be set exactly when at least one bar is wider than zero.
        EXPECT_EQ(l.padFlag, c.padLeft + c.padTop + c.padRight + c.padBottom > 0);
        EXPECT_EQ(l.scaleFlag, c.scale);
    }
}

// The shape's pairs change the display aspect. 720 × 64 / 45 = 1024, so 720 × 576 shows as 16:9
// and fits 640 × 480 square pixels as 640 × 360 with 60 rows above and below. In the DVD case, 720
// × 16 / 15 shows as 768 × 576 (4:3). Fitted into 720 × 480 with 32/27 pixels, it takes 640 × 27 /
// 32 = 540 columns, leaving bars of 90.
TEST(VideoLayout, BarsFollowTheDisplayShapes) {
    struct Case {
        const char* what;
        int cropWidth, cropHeight, outWidth, outHeight, zoom;
        PictureShape shape;
        int padLeft, padTop;
    };
    const Case cases[] = {
        {"anamorphic 16:9 in square 4:3", 720, 576, 640, 480, 0, {{64, 45}, 0, false, {1, 1}}, 0, 60},
        {"4:3 in a 16:9 dvd frame", 720, 576, 720, 480, 0, {{16, 15}, 0, false, {32, 27}}, 90, 0},
        {"16:9 in a 16:9 dvd frame", 1280, 720, 720, 576, 0, {{1, 1}, 0, false, {64, 45}}, 0, 0},
        {"16:9 zoom in a 4:3 dvd frame", 640, 480, 720, 576, 2, {{1, 1}, 0, false, {16, 15}}, 0, 72},
        {"upright portrait in 4:3", 240, 320, 640, 480, 0, {{1, 1}, 90, false, {1, 1}}, 140, 0},
        {"full screen ignores shapes", 720, 576, 640, 480, 1, {{64, 45}, 0, false, {1, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoLayout l;
        ASSERT_TRUE(ComputeVideoLayout(Settings(0, 0, c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.zoom), l,
                                       c.shape));
        EXPECT_EQ(l.padLeft, c.padLeft);
        // Bars are symmetric in every case, so right equals left and bottom equals top.
        EXPECT_EQ(l.padRight, c.padLeft);
        EXPECT_EQ(l.padTop, c.padTop);
        EXPECT_EQ(l.padBottom, c.padTop);
    }
}

// The bright quadrant is top-left in the 320 × 240 source. A 90 turn moves it to the top right,
// 180 to the bottom right and 270 to the bottom left.
TEST(VideoConverter, TurnsPicturesUprightAndCropsInUprightPixels) {
    // 320 x 240 decoded, bright top-left quadrant.
    FramePtr frame = MakeFrame(
        AV_PIX_FMT_YUV420P, 320, 240, [](int x, int y) -> uint8_t { return x < 160 && y < 120 ? 200 : 60; },
        Flat(128), Flat(128));
    struct Case {
        int rotation;
        int brightX, brightY;  // where the bright quadrant shows, in quadrants
    };
    for (const Case& c : {Case{90, 1, 0}, Case{180, 1, 1}, Case{270, 0, 1}}) {
        SCOPED_TRACE(c.rotation);
        PictureShape shape;
        shape.rotation = c.rotation;
        // Quarter turns swap width and height, so the output is 240 × 320.
        const bool quarter = c.rotation != 180;
        const int w = quarter ? 240 : 320, h = quarter ? 320 : 240;
        VideoConverter converter;
        // The crop equals the output size, so the only work is the turn itself.
        ASSERT_TRUE(converter.SetUp(Settings(0, 0, w, h, w, h, 0), shape));
        const AVFrame* out = converter.Convert(frame.get());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->width, w);
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                const bool bright = qx == c.brightX && qy == c.brightY;
                // Each quadrant is half the upright size, for example columns 0–120 and 120–240
                // when w is 240.
                EXPECT_EQ(Misses(out, 0, qx * w / 2, qy * h / 2, (qx + 1) * w / 2, (qy + 1) * h / 2, bright ? 200 : 60), 0)
                    << "quadrant " << qx << "," << qy;
            }
        // The crop rectangle is in upright pixels: the bright quadrant alone.
        const int left = c.brightX * w / 2, top = c.brightY * h / 2;
        // The same converter is set up again. Zoom 1 stretches the bright quadrant, given in
        // upright coordinates, to fill 64 × 64.
        ASSERT_TRUE(converter.SetUp(Settings(left, top, left + w / 2, top + h / 2, 64, 64, 1), shape));
        out = converter.Convert(frame.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Misses(out, 0, 0, 0, 64, 64, 200), 0);
    }
}

TEST(VideoLayout, RejectsEmptyCropsAndDegenerateOutputs) {
    // The last case spans INT32_MIN to INT32_MAX, a width that does not fit in an int and must be
    // rejected.
    const OutputSettings bad[] = {
        Settings(10, 0, 10, 480, 640, 480, 0),    // zero width
        Settings(0, 100, 640, 50, 640, 480, 0),   // negative height
        Settings(0, 0, 640, 480, 0, 480, 0),      // no output width
        Settings(0, 0, 640, 480, 640, -480, 0),   // negative output height
        Settings(0, 0, 1920, 1080, 2, 1000, 0),   // bars leave no picture
        Settings(INT32_MIN, 0, INT32_MAX, 480, 640, 480, 0),
    };
    for (const OutputSettings& s : bad) {
        VideoLayout l;
        EXPECT_FALSE(ComputeVideoLayout(s, l));
        VideoConverter converter;
        EXPECT_FALSE(converter.SetUp(s));
        // A fresh converter whose SetUp fails is not ready.
        EXPECT_FALSE(converter.ready());
    }
}

// A SetUp with all fields zero returns true and keeps the earlier layout and picture, which still
// has the 20-column bars of 720 × 576 kept in 640 × 480.
TEST(VideoConverter, ZeroOutputHeightKeepsThePreviousSetUp) {
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 720, 576, 640, 480, 0)));
    const AVFrame* picture = converter.picture();
    EXPECT_TRUE(converter.SetUp(Settings(0, 0, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(converter.ready());
    EXPECT_EQ(converter.picture(), picture);
    EXPECT_EQ(converter.layout().padLeft, 20);
}

// The 720 source columns become 600, so the 180 bright ones become 150 and land at columns 20 to
// 170. The checked spans stop 4 columns short of the edge on each side to allow for the scaler's
// blur. Bars must be exactly luma 16 and chroma 128, and the chroma bars are 10 columns, half of
// 20.
TEST(VideoConverter, KeepOriginalScalesTo600WithTwentyPixelBars) {
    // Bright left quarter, dark rest: the edge shows where the 720 columns land.
    FramePtr frame = MakeFrame(
        AV_PIX_FMT_YUV420P, 720, 576, [](int x, int) -> uint8_t { return x < 180 ? 200 : 60; },
        Flat(60), Flat(190));
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 720, 576, 640, 480, 0)));
    const AVFrame* out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    // Scaling is needed, so the result is the converter's own picture, not the input frame.
    ASSERT_NE(out, frame.get());
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(out->width, 640);
    EXPECT_EQ(out->height, 480);
    EXPECT_EQ(Misses(out, 0, 0, 0, 20, 480, 16, 0), 0);
    EXPECT_EQ(Misses(out, 0, 620, 0, 640, 480, 16, 0), 0);
    EXPECT_EQ(Misses(out, 0, 20, 0, 166, 480, 200), 0);   // 180 × 600 / 720 = 150 columns
    EXPECT_EQ(Misses(out, 0, 174, 0, 620, 480, 60), 0);
    for (int plane : {1, 2}) {
        EXPECT_EQ(Misses(out, plane, 0, 0, 10, 240, 128, 0), 0);
        EXPECT_EQ(Misses(out, plane, 310, 0, 320, 240, 128, 0), 0);
        EXPECT_EQ(Misses(out, plane, 10, 0, 310, 240, plane == 1 ? 60 : 190), 0);
    }
    // The same picture is reused for every frame.
    EXPECT_EQ(converter.Convert(frame.get()), out);
}

// av_frame_clone adds a reference to the output buffers. While kept holds one, the converter must
// write the dark frame into other buffers, and those must also get their black bars.
TEST(VideoConverter, APictureStillReferencedIsNeverWrittenOver) {
    // Keep original at 640x480 puts bars around the picture, so a fresh
    // output picture must get its bars as well.
    FramePtr bright = FlatFrame(AV_PIX_FMT_YUV420P, 720, 576);
    FramePtr dark = MakeFrame(AV_PIX_FMT_YUV420P, 720, 576, Flat(40), Flat(60), Flat(190));
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 720, 576, 640, 480, 0)));
    const AVFrame* first = converter.Convert(bright.get());
    ASSERT_NE(first, nullptr);
    FramePtr kept(av_frame_clone(first));
    const AVFrame* second = converter.Convert(dark.get());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->data[0], kept->data[0]);
    EXPECT_EQ(Misses(kept.get(), 0, 20, 0, 620, 480, 200), 0);
    EXPECT_EQ(Misses(second, 0, 20, 0, 620, 480, 40), 0);
    EXPECT_EQ(Misses(second, 0, 0, 0, 20, 480, 16, 0), 0);
    EXPECT_EQ(Misses(second, 0, 620, 0, 640, 480, 16, 0), 0);
    EXPECT_EQ(Misses(second, 1, 0, 0, 10, 240, 128, 0), 0);
    // Once let go, a picture is used again; the one still kept is not.
    FramePtr keptSecond(av_frame_clone(second));
    const uint8_t* firstPlane = kept->data[0];
    // Dropping the clone frees the first buffers, so the third Convert writes into them again. The
    // second picture, still referenced by keptSecond, stays untouched.
    kept.reset();
    const AVFrame* third = converter.Convert(bright.get());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->data[0], firstPlane);
    EXPECT_EQ(Misses(third, 0, 20, 0, 620, 480, 200), 0);
    EXPECT_EQ(Misses(keptSecond.get(), 0, 20, 0, 620, 480, 40), 0);
}

TEST(VideoConverter, LetterboxBarsAreEvenAndBlack) {
    struct Case {
        int srcWidth, srcHeight, outWidth, outHeight, zoom, bar;
    };
    // Bars of 60 come from 1280 × 720 kept in 640 × 480. Bars of 86 come from 16:9 zoom on 720 ×
    // 576.
    for (const Case& c : {Case{1280, 720, 640, 480, 0, 60}, Case{720, 576, 720, 576, 2, 86}}) {
        SCOPED_TRACE(c.bar);
        FramePtr frame = FlatFrame(AV_PIX_FMT_YUV420P, c.srcWidth, c.srcHeight);
        VideoConverter converter;
        ASSERT_TRUE(converter.SetUp(Settings(0, 0, c.srcWidth, c.srcHeight, c.outWidth, c.outHeight, c.zoom)));
        const AVFrame* out = converter.Convert(frame.get());
        ASSERT_NE(out, nullptr);
        const int w = c.outWidth, h = c.outHeight;
        EXPECT_EQ(Misses(out, 0, 0, 0, w, c.bar, 16, 0), 0);
        EXPECT_EQ(Misses(out, 0, 0, h - c.bar, w, h, 16, 0), 0);
        EXPECT_EQ(Misses(out, 0, 0, c.bar, w, h - c.bar, 200), 0);
        // Chroma rows are half the luma rows at 4:2:0, so a bar of 86 rows is 43 chroma rows.
        EXPECT_EQ(Misses(out, 1, 0, 0, w / 2, c.bar / 2, 128, 0), 0);
        // For h = 576 and a bar of 86, this is chroma rows 245 to 288 of plane 2.
        EXPECT_EQ(Misses(out, 2, 0, (h - c.bar) / 2, w / 2, h / 2, 128, 0), 0);
        EXPECT_EQ(Misses(out, 1, 0, c.bar / 2, w / 2, (h - c.bar) / 2, 60), 0);
    }
}

// Stretch scales 720 × 576 straight to 640 × 480, with no bars.
TEST(VideoConverter, StretchFillsTheFrame) {
    FramePtr frame = FlatFrame(AV_PIX_FMT_YUV420P, 720, 576);
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 720, 576, 640, 480, 1)));
    const AVFrame* out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Misses(out, 0, 0, 0, 640, 480, 200), 0);
    EXPECT_EQ(Misses(out, 1, 0, 0, 320, 240, 60), 0);
    EXPECT_EQ(Misses(out, 2, 0, 0, 320, 240, 190), 0);
}

TEST(VideoConverter, PassesThroughOnlyWhenNothingIsToDo) {
    VideoConverter converter;
    // The crop and output are the same size, so no scaling or bars are needed.
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 640, 480, 640, 480, 0)));
    FramePtr plain = FlatFrame(AV_PIX_FMT_YUV420P, 640, 480);
    // Limited-range 4:2:0 at the output size is returned as the input frame itself.
    EXPECT_EQ(converter.Convert(plain.get()), plain.get());

    // Same layout, but full range or 4:2:2: converted, not passed on.
    plain->color_range = AVCOL_RANGE_JPEG;
    const AVFrame* out = converter.Convert(plain.get());
    ASSERT_NE(out, plain.get());
    // Full range is mapped to limited: 16 + (200 × 219 + 127) / 255 = 16 + 172 = 188.
    EXPECT_EQ(Misses(out, 0, 0, 0, 640, 480, 16 + (200 * 219 + 127) / 255), 0);
    FramePtr wide = FlatFrame(AV_PIX_FMT_YUV422P, 640, 480);
    // 4:2:2 chroma must be halved vertically to 4:2:0, so this frame is converted too.
    out = converter.Convert(wide.get());
    ASSERT_NE(out, wide.get());
    EXPECT_EQ(Misses(out, 1, 0, 0, 320, 240, 60), 0);
}

// A 640 × 480 crop at (40, 48) needs no scaling, so every sample must match the source exactly.
// The chroma offset is (20, 24) because both crop edges are even.
TEST(VideoConverter, CropOfOutputSizeKeepsItsPosition) {
    FramePtr frame = MakeFrame(
        AV_PIX_FMT_YUV420P, 720, 576, [](int x, int y) -> uint8_t { return uint8_t(x * 3 + y * 7); },
        [](int x, int y) -> uint8_t { return uint8_t(x + y * 5); },
        [](int x, int y) -> uint8_t { return uint8_t(x * 11 + y); });
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(40, 48, 680, 528, 640, 480, 0)));
    const AVFrame* out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    int misses = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) misses += At(out, 0, x, y) != At(frame.get(), 0, x + 40, y + 48);
    for (int plane : {1, 2})
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) misses += At(out, plane, x, y) != At(frame.get(), plane, x + 20, y + 24);
    EXPECT_EQ(misses, 0);
}

// The picture takes luma columns 36 to 285, or 249 columns. Its chroma covers columns 18 to 143,
// 125 = ceil(249 / 2). The plane has 161 = ceil(321 / 2) columns and 121 = ceil(241 / 2) rows.
TEST(VideoConverter, OddSizesRoundChromaUp) {
    // 499 × 479 4:2:2 into 321 × 241 keep-original: bars of 36 left and right,
    // 125 chroma columns of picture between 18-column chroma bars.
    FramePtr frame = FlatFrame(AV_PIX_FMT_YUV422P, 499, 479);
    VideoConverter converter;
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 499, 479, 321, 241, 0)));
    EXPECT_EQ(converter.layout().padLeft, 36);
    EXPECT_EQ(converter.layout().padRight, 36);
    const AVFrame* out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Misses(out, 0, 36, 0, 285, 241, 200), 0);
    EXPECT_EQ(Misses(out, 0, 285, 0, 321, 241, 16, 0), 0);
    EXPECT_EQ(Misses(out, 1, 18, 0, 143, 121, 60), 0);   // last chroma row included
    EXPECT_EQ(Misses(out, 1, 143, 0, 161, 121, 128, 0), 0);

    // Same size, no bars: the last chroma column and row are picture too.
    ASSERT_TRUE(converter.SetUp(Settings(0, 0, 499, 479, 499, 479, 0)));
    out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    // 499 × 479 gives 250 × 240 chroma by rounding up.
    EXPECT_EQ(Misses(out, 1, 0, 0, 250, 240, 60), 0);
    EXPECT_EQ(Misses(out, 2, 0, 0, 250, 240, 190), 0);
}

TEST(VideoConverter, CropOutsideTheFrameIsClipped) {
    FramePtr frame = FlatFrame(AV_PIX_FMT_YUV420P, 320, 240);
    VideoConverter converter;
    // The crop runs past the 320 × 240 frame on every side. It is clipped to the frame, which is
    // then stretched, so no bar appears.
    ASSERT_TRUE(converter.SetUp(Settings(-16, 0, 640, 480, 640, 480, 1)));
    const AVFrame* out = converter.Convert(frame.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Misses(out, 0, 0, 0, 640, 480, 200), 0);
    ASSERT_TRUE(converter.SetUp(Settings(400, 300, 720, 576, 640, 480, 1)));
    // SetUp accepts this crop, but against this frame it starts past both edges, so Convert
    // returns null.
    EXPECT_EQ(converter.Convert(frame.get()), nullptr);
}

// First decoded picture of `path`, through the program's own open.
FramePtr FirstPicture(const std::string& path) {
    // Returns an empty FramePtr if the file does not open, has no video codec, or yields no
    // picture.
    DecodeContext ctx;
    if (!ctx.Open(path.c_str()) || !ctx.videoCodec()) return {};
    AVCodecContext* codec = ctx.videoCodec();
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    while (av_read_frame(ctx.formatContext(), packet.get()) >= 0) {
        if (packet->stream_index == ctx.videoIndex()) avcodec_send_packet(codec, packet.get());
        // The packet is unreferenced before av_read_frame fills it again. Packets from other
        // streams are dropped unsent.
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(codec, frame.get()) == 0) return frame;
    }
    // A null packet drains the decoder, giving one more chance for a picture it still holds.
    avcodec_send_packet(codec, nullptr);
    if (avcodec_receive_frame(codec, frame.get()) == 0) return frame;
    return {};
}

TEST(VideoConverter, ConvertsFromTheRealPixelFormat) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        AVPixelFormat decoded;
        int cropLeft, cropTop;
    };
    const Case cases[] = {
        {"conv_mjpeg.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "2"}, AV_PIX_FMT_YUVJ422P, 0, 0},
        {"conv_png.mkv", {"-c:v", "png", "-pix_fmt", "rgb24"}, AV_PIX_FMT_RGB24, 0, 0},
        {"conv_png.mkv", {"-c:v", "png", "-pix_fmt", "rgb24"}, AV_PIX_FMT_RGB24, 13, 7},
        {"conv_10bit.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuv420p10le"}, AV_PIX_FMT_YUV420P10LE, 0, 0},
        {"conv_yuyv.nut", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, AV_PIX_FMT_YUYV422, 13, 7},
        {"conv_mono.nut", {"-c:v", "rawvideo", "-pix_fmt", "monob"}, AV_PIX_FMT_MONOBLACK, 13, 7},
    };
    // Each fixture is one 320 × 240 frame of lavfi testsrc2, encoded with the case's codec and
    // pixel format.
    const int w = 320, h = 240;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " crop " + std::to_string(c.cropLeft));
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                         "-frames:v", "1"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        const std::string path = test::Fixture(c.name, args);
        // The reference holds Y (w × h), then U and V (w × h / 4 each), so it is 115200 bytes for
        // 320 × 240.
        const std::vector<unsigned char> ref = test::DecodeFrame(path, 0, "yuv420p");
        ASSERT_EQ(ref.size(), size_t(w * h * 3 / 2));
        FramePtr frame = FirstPicture(path);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->format, c.decoded);

        VideoConverter converter;
        // The output shrinks by the crop, so no scaling is involved. With the odd 13, 7 crop, the
        // chroma grid shifts.
        const int outWidth = w - c.cropLeft, outHeight = h - c.cropTop;
        ASSERT_TRUE(converter.SetUp(Settings(c.cropLeft, c.cropTop, w, h, outWidth, outHeight, 0)));
        const AVFrame* out = converter.Convert(frame.get());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P);

        // Luma everywhere; chroma where the crop keeps the 4:2:0 grid.
        double total = 0;
        int worst = 0;
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x) {
                const int d = std::abs(At(out, 0, x, y) - ref[(y + c.cropTop) * w + x + c.cropLeft]);
                total += d;
                worst = std::max(worst, d);
            }
        // The mean luma error must stay under half a level, and no sample may be more than 4 off.
        EXPECT_LT(total / (outWidth * outHeight), 0.5);
        EXPECT_LE(worst, 4);
        if (c.cropLeft == 0 && c.cropTop == 0) {
            double chroma = 0;
            for (int plane : {1, 2})
                for (int y = 0; y < h / 2; ++y)
                    for (int x = 0; x < w / 2; ++x)
                        chroma += std::abs(At(out, plane, x, y) -
                                           ref[w * h + (plane - 1) * (w * h / 4) + y * (w / 2) + x]);
            // w × h / 2 is the number of chroma samples in both planes, 2 × 160 × 120 = 38400.
            EXPECT_LT(chroma / (w * h / 2), 0.5);
        }
    }
}

}  // namespace
}  // namespace reel
