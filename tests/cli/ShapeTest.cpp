// The picture a player shows after a conversion: its shape (the non-black
// area's width x the stream's sample aspect / its height), its turn, its
// interlacing and its frame rate, measured on the output file with the
// ffmpeg tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliHarness.h"

namespace reel::test {
namespace {

// A light grey picture with a white block in its top-left corner, 1 s.
std::string Source(const std::string& name, const std::string& size, const std::string& extraFilter = {},
                   const std::vector<std::string>& extra = {}) {
    // A lavfi colour source with a white block over the top-left quarter (w=iw/4, h=ih/4), so that
    // corner is the brightest and reveals any flip or turn; extraFilter is appended to the same
    // chain, e.g. ",setsar=64/45".
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        "color=c=0xB0B0B0:size=" + size + ":rate=25:duration=1,drawbox=x=0:y=0:w=iw/4:h=ih/4:color=white:t=fill" +
            extraFilter,
        "-c:v", "mpeg4", "-q:v", "3"};
    // Any extra options follow the encoder settings.
    args.insert(args.end(), extra.begin(), extra.end());
    return Fixture(name, args);
}

// `source` with a display matrix that turns it by `degrees` (the "rotate"
// tag, applied as players apply it).
std::string Turned(const std::string& source, int degrees) {
    // The stream is copied and only the rotate tag is added; the degrees go into the file name so
    // each turn has its own fixture.
    return Fixture("shape_turned_" + std::to_string(degrees) + ".mp4",
                   {"-i", source, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees)});
}

// Parses "num:den" or "num/den", e.g. "64:45" gives about 1.422; a missing separator or a zero or
// negative part gives 0, which Show treats as square pixels.
double Ratio(const std::string& text) {
    const size_t colon = text.find_first_of(":/");
    if (colon == std::string::npos) return 0;
    const double num = std::atof(text.substr(0, colon).c_str());
    const double den = std::atof(text.substr(colon + 1).c_str());
    return num > 0 && den > 0 ? num / den : 0;
}

// What a decoded frame shows: its size, the stream's sample aspect, the bounding box of pixels
// brighter than 80, and the grey plane stored row by row, one byte per pixel.
struct Shown {
    int width = 0, height = 0;  // the decoded frame
    double sampleAspect = 1;
    int left = 0, top = 0, right = 0, bottom = 0;  // the non-black area, exclusive
    std::vector<unsigned char> luma;

    // The displayed shape of the picture area, e.g. a 360x576 area at 64/45 gives 360 * 64 / 45 /
    // 576, about 0.889.
    double shape() const { return double(right - left) * sampleAspect / double(bottom - top); }
    double frameShape() const { return double(width) * sampleAspect / double(height); }
    // Mean luma of a corner block of the picture area: 0 top-left, 1 top-right,
    // 2 bottom-left, 3 bottom-right.
    double Corner(int corner) const {
        const int w = (right - left) / 8, h = (bottom - top) / 8;
        // corner % 2 picks the right edge and corner / 2 the bottom, so 3 is bottom-right; each
        // block is an eighth of the area in each direction.
        const int x0 = corner % 2 ? right - w : left, y0 = corner / 2 ? bottom - h : top;
        double sum = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) sum += luma[size_t(y) * size_t(width) + size_t(x)];
        return sum / (w * h);
    }
    int BrightestCorner() const {
        int best = 0;
        // A later corner replaces the best only when strictly brighter, so ties keep the lower
        // index.
        for (int c = 1; c < 4; ++c)
            if (Corner(c) > Corner(best)) best = c;
        return best;
    }
};

// The picture at 0.5 s of `path` as the ffmpeg tool shows it (turned by a
// display matrix when there is one).
Shown Show(const std::string& path) {
    Shown s;
    const ProbeMap probe = Probe(path);
    const int video = FindStream(probe, "video");
    if (video < 0) {
        ADD_FAILURE() << "no video in " << path;
        return s;
    }
    // The grey frame has one byte per pixel, so its size must equal width times height; this is
    // checked below.
    s.luma = DecodeFrame(path, 0.5, "gray");
    s.width = std::atoi(StreamField(probe, video, "width").c_str());
    s.height = std::atoi(StreamField(probe, video, "height").c_str());
    const double sar = Ratio(StreamField(probe, video, "sample_aspect_ratio"));
    s.sampleAspect = sar > 0 ? sar : 1;
    // ffprobe reports the stored size, but the decoded frame is turned by the display matrix, so
    // at 90 or 270 degrees the byte count matches only after swapping width and height.
    if (s.luma.size() != size_t(s.width) * size_t(s.height)) std::swap(s.width, s.height);  // turned
    if (s.luma.size() != size_t(s.width) * size_t(s.height)) {
        ADD_FAILURE() << "cannot decode " << path;
        return s;
    }
    // left and top start at the far edges and right and bottom at 0, so an all-dark frame keeps
    // right <= left, which the check below reports.
    s.left = s.width, s.top = s.height;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.luma[size_t(y) * size_t(s.width) + size_t(x)] > 80) {
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x + 1);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y + 1);
            }
    if (s.right <= s.left || s.bottom <= s.top) ADD_FAILURE() << "no picture in " << path;
    return s;
}

// Converts `input` with the CLI; the output's path, or "" on failure.
std::string Convert(const TempDir& dir, const std::string& input, const std::vector<std::string>& options) {
    // Audio is turned off so only the picture is converted.
    std::vector<std::string> args = {"-q", "-y", "-o", dir.path(), "--acodec", "none"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    const RunResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The profile chooses the extension, so the first of these names that exists in the folder is
    // taken.
    for (const char* ext : {".mp4", ".avi", ".vob", ".mpg", ".dv", ".mkv", ".ts"}) {
        const std::string stem = std::filesystem::path(input).stem().string();
        const std::string out = dir.file(stem + "_trans" + ext);
        if (std::filesystem::exists(out)) return out;
    }
    ADD_FAILURE() << "no output for " << input;
    return {};
}

// Square-pixel 16:9 and 4:3 sources, a 480x204 wide frame, and a 720x576 frame at sample aspect
// 64/45, which shows as 720 * 64 / 45 / 576 = 16/9.
std::string Square169() { return Source("shape_640x360.mp4", "640x360"); }
std::string Square43() { return Source("shape_320x240.mp4", "320x240"); }
std::string Scope() { return Source("shape_480x204.mp4", "480x204"); }
std::string Anamorphic() { return Source("shape_720x576_169.mp4", "720x576", ",setsar=64/45"); }

TEST(Shape, ShownShapeFollowsTheSourceAndTheZoom) {
    struct Case {
        const char* what;
        std::string (*source)();
        std::vector<std::string> options;
        double shape;       // shown by the picture area
        double frameShape;  // shown by the whole frame; 0: not checked
    };
    // A fitted picture keeps its own shape while the frame takes the output's, e.g. 16:9 into
    // 640x480 shows 16/9 inside a 4/3 frame; a zoom changes the area's shape, "full" fills the
    // frame, and the crop 460 - 100 = 360 wide by 360 high gives 1.0.
    const Case cases[] = {
        {"16:9 into an mp4 at 640x480", Square169, {"-p", "5", "--size", "640x480"}, 16.0 / 9, 4.0 / 3},
        {"4:3 into 1280x720", Square43, {"-p", "5", "--size", "1280x720"}, 4.0 / 3, 16.0 / 9},
        {"anamorphic 16:9 into an mp4 at 640x480", Anamorphic, {"-p", "5", "--size", "640x480"}, 16.0 / 9,
         4.0 / 3},
        {"2.35:1 into 1280x720", Scope, {"-p", "5", "--size", "1280x720"}, 480.0 / 204, 16.0 / 9},
        {"4:3 into 4:3", Square43, {"-p", "5", "--size", "640x480"}, 4.0 / 3, 4.0 / 3},
        {"2.35:1 into 4:3", Scope, {"-p", "5", "--size", "640x480"}, 480.0 / 204, 4.0 / 3},
        {"anamorphic into avi", Anamorphic, {"-p", "1", "--size", "640x480"}, 16.0 / 9, 4.0 / 3},
        {"anamorphic into dvd", Anamorphic, {"-p", "3"}, 16.0 / 9, 16.0 / 9},
        {"4:3 into dvd", Square43, {"-p", "3"}, 4.0 / 3, 4.0 / 3},
        {"16:9 into dv", Square169, {"-p", "2"}, 16.0 / 9, 16.0 / 9},
        {"4:3 zoomed to 16:9", Square43, {"-p", "5", "--size", "640x480", "--zoom", "16:9"}, 16.0 / 9, 0},
        {"16:9 zoomed to 4:3", Square169, {"-p", "5", "--size", "1280x720", "--zoom", "4:3"}, 4.0 / 3, 0},
        {"4:3 zoomed to 16:9 on dvd", Square43, {"-p", "3", "--zoom", "16:9"}, 16.0 / 9, 16.0 / 9},
        {"full screen fills", Scope, {"-p", "5", "--size", "640x480", "--zoom", "full"}, 4.0 / 3, 4.0 / 3},
        {"square crop of 16:9", Square169, {"-p", "5", "--size", "640x480", "--crop", "100,0,460,360"}, 1.0, 0},
        {"half of anamorphic", Anamorphic, {"-p", "5", "--size", "640x480", "--crop", "0,0,360,576"},
         360.0 * 64 / 45 / 576, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = Convert(dir, c.source(), c.options);
        // Convert has already reported the failure, so the case is skipped.
        if (out.empty()) continue;
        const Shown s = Show(out);
        EXPECT_NEAR(s.shape() / c.shape, 1.0, 0.02) << "shows " << s.shape() << " in " << s.width << "x"
                                                    << s.height << " sar " << s.sampleAspect;
        if (c.frameShape > 0) {
            EXPECT_NEAR(s.frameShape() / c.frameShape, 1.0, 0.02) << s.frameShape();
        }
        EXPECT_EQ(s.BrightestCorner(), 0) << "the marked corner moved";
    }
}

TEST(Shape, TurnedSourcesComeOutUpright) {
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        // Square43 is 320x240, so 90 and 270 degrees should show 240/320 = 3/4, while 180 keeps
        // 4/3.
        const std::string source = Turned(Square43(), degrees);
        // The source as the ffmpeg tool turns it is the reference for where the white block must
        // end up.
        const Shown player = Show(source);  // as the ffmpeg tool turns it
        TempDir dir;
        const std::string out = Convert(dir, source, {"-p", "5", "--size", "640x480"});
        if (out.empty()) continue;
        const Shown s = Show(out);
        const double expected = degrees == 180 ? 4.0 / 3 : 3.0 / 4;
        EXPECT_NEAR(s.shape() / expected, 1.0, 0.02) << s.shape();
        EXPECT_EQ(s.BrightestCorner(), player.BrightestCorner());
    }
}

// idet's multi-frame counts of `path`: {tff + bff, progressive}.
std::pair<int, int> FieldCounts(const std::string& path) {
    // idet prints its summary on stderr after reading the whole file.
    const RunResult r = Run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-vf", "idet", "-an", "-f", "null", "-"});
    const size_t at = r.err.find("Multi frame detection:");
    // Without a summary the result is {-1, -1}.
    if (at == std::string::npos) return {-1, -1};
    int tff = 0, bff = 0, progressive = 0, undetermined = 0;
    std::sscanf(r.err.c_str() + at, "Multi frame detection: TFF: %d BFF: %d Progressive: %d Undetermined: %d", &tff,
                &bff, &progressive, &undetermined);
    return {tff + bff, progressive};
}

TEST(Shape, InterlacedSourcesComeOutProgressive) {
    // Moving pictures woven into top-field-first frames, flagged as such.
    const std::string source = Fixture(
        "shape_interlaced.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=50:duration=2", "-vf",
                                 "interlace=scan=tff,setfield=tff", "-c:v", "ffv1", "-field_order", "tt"});
    const auto before = FieldCounts(source);
    ASSERT_GT(before.first, before.second) << "the fixture is not interlaced";
    TempDir dir;
    const std::string out = Convert(dir, source, {"-p", "11", "--vcodec", "ffv1", "--size", "320x240", "--fps", "25"});
    ASSERT_FALSE(out.empty());
    const auto after = FieldCounts(out);
    // After conversion, progressive frames must outnumber interlaced ones by more than four to
    // one.
    EXPECT_GT(after.second, 4 * after.first) << after.first << " interlaced, " << after.second << " progressive";
    // One picture out for every picture in.
    const ProbeMap probe = Probe(out, {"-count_frames"});
    // 50 frames in must give 50 frames out at 25 fps, not one frame per field.
    EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "nb_read_frames"), "50");
}

// --fps takes decimals, fractions and names, and each must be stored as an exact fraction, e.g.
// 29.97 as 30000/1001.
TEST(Shape, FrameRatesAreExact) {
    const struct {
        const char* fps;
        const char* rate;
    } rows[] = {{"29.97", "30000/1001"}, {"60000/1001", "60000/1001"}, {"ntsc-film", "24000/1001"}, {"pal", "25/1"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fps);
        TempDir dir;
        const std::string out = Convert(dir, Square43(), {"-p", "5", "--fps", r.fps});
        ASSERT_FALSE(out.empty());
        const ProbeMap probe = Probe(out);
        EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "r_frame_rate"), r.rate);
    }
}

}  // namespace
}  // namespace reel::test
