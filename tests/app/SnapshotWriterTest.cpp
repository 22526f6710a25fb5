// Still pictures written by extension, checked by decoding them with ffmpeg.
#include "graph/player/SnapshotWriter.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace reel {
namespace {

// An odd-sized picture: left half red, right half blue.
QImage TwoColours() {
    // Odd-sized picture, 37 by 21 pixels: columns 0 to 17 are red and columns 18 to 36 are blue,
    // since 18 plus 19 is 37.
    QImage image(37, 21, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 18, 21, QColor(220, 30, 30));
    p.fillRect(18, 0, 19, 21, QColor(20, 40, 200));
    return image;
}

TEST(SnapshotWriter, TheExtensionInAnyCasePicksTheFormat) {
    test::TempDir dir;
    const struct {
        const char* name;
        const char* codec;
    } cases[] = {{"a.bmp", "bmp"}, {"b.BMP", "bmp"}, {"c.jpg", "mjpeg"}, {"d.JPEG", "mjpeg"},
                 {"e.gif", "gif"}, {"f.Gif", "gif"}, {"g.png", "png"}};
    // Each case saves the same picture and checks the codec ffprobe reports, so upper, lower and
    // mixed case extensions must map to the same format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(SaveSnapshotImage(TwoColours(), path));
        const test::ProbeMap probe = test::Probe(path);
        EXPECT_EQ(test::StreamField(probe, 0, "codec_name"), c.codec);
        EXPECT_EQ(test::StreamField(probe, 0, "width"), "37");
        EXPECT_EQ(test::StreamField(probe, 0, "height"), "21");
        // The colours survive (JPEG within its loss, GIF through its palette).
        const std::vector<unsigned char> rgb = test::DecodeFrame(path, 0, "rgb24");
        // Decoded as rgb24, the frame holds 3 bytes per pixel: 37 × 21 × 3 = 2331.
        ASSERT_EQ(rgb.size(), 37u * 21u * 3u);
        // Samples row 10 at column 4, well inside the red half (byte offset (10 × 37 + 4) × 3 =
        // 1122), and column 30, well inside the blue half, away from the edge where JPEG blurs.
        const unsigned char* left = &rgb[(10 * 37 + 4) * 3];
        const unsigned char* right = &rgb[(10 * 37 + 30) * 3];
        // A tolerance of 24 covers JPEG loss and GIF palette rounding; only the red and blue
        // channels are checked.
        EXPECT_NEAR(left[0], 220, 24);
        EXPECT_NEAR(left[2], 30, 24);
        EXPECT_NEAR(right[0], 20, 24);
        EXPECT_NEAR(right[2], 200, 24);
    }
}

// What cannot be written leaves no file and says why.
TEST(SnapshotWriter, WhatCannotBeWrittenLeavesNoFile) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("locked"));
    // Owner read and execute without write, so nothing can be created inside the folder.
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
    const bool locked = ::access(dir.file("locked").c_str(), W_OK) != 0;  // root writes anyway
    const struct {
        const char* name;
        bool picture;
        std::string why;
    } cases[] = {
        {"picture.xyz", true, "\"xyz\" is not an image type that can be written"},
        {"missing/x.bmp", true, "the folder " + dir.file("missing") + " does not exist"},
        {"missing/x.gif", true, "the folder " + dir.file("missing") + " does not exist"},
        {"missing/x.jpeg", true, "the folder " + dir.file("missing") + " does not exist"},
        {"locked/x.bmp", true, "the folder " + dir.file("locked") + " cannot be written to (Permission denied)"},
        {"locked/x.gif", true, "the folder " + dir.file("locked") + " cannot be written to (Permission denied)"},
        {"empty.gif", false, "there is no picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where writing into the locked folder still succeeds, its cases cannot fail and are
        // skipped.
        if (!locked && std::string(c.name).rfind("locked", 0) == 0)
            continue;
        std::string why;
        // The empty QImage in the last case is the "no picture" input.
        EXPECT_FALSE(SaveSnapshotImage(c.picture ? TwoColours() : QImage(), dir.file(c.name), &why));
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.name)));
    }
    // A failed save into a missing folder must not create that folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace reel
