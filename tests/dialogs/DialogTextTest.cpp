// The text rules of the secondary dialogs, without windows.
#include "dialogs/DialogText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reel {
namespace {

// Each comma-separated entry shows the text after its first "$", or the whole entry when it has
// none. An empty entry between two commas still gives an empty label, while a trailing comma or an
// empty list adds none.
TEST(ChoiceLabelsTest, ShowsLabelsOfValueItemsAndPlainItemsWhole) {
    const struct {
        std::u16string list;
        std::vector<std::u16string> labels;
    } cases[] = {
        {u"64000$Low,98304$High", {u"Low", u"High"}},
        {u"320*240,640*480", {u"320*240", u"640*480"}},
        {u"1$Mono,2", {u"Mono", u"2"}},
        {u"a$b$c", {u"b$c"}},              // split at the first "$" only
        {u"1$One,,3$Three", {u"One", u"", u"Three"}},
        {u"1$One,", {u"One"}},             // nothing after the last ","
        {u"", {}},
    };
    // The list is copied unit by unit into a narrow string, which is enough to name the failing
    // case because these lists are plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(ChoiceLabels(c.list), c.labels) << std::string(c.list.begin(), c.list.end());
}

// A resolution needs exactly one "*" between two whole numbers, each from 1 to 16384. Blanks may
// sit around either number. A sign, trailing text, a second star, a zero or a number too large for
// int all fail.
TEST(ParseResolutionTest, AcceptsOnlyTwoPositiveSizesJoinedByAStar) {
    const struct {
        std::u16string text;
        bool ok;
        int width, height;
    } cases[] = {
        {u"1280*720", true, 1280, 720},
        {u" 640 * 480 ", true, 640, 480},
        {u"1*1", true, 1, 1},
        {u"16384*16384", true, 16384, 16384},
        {u"1280x720", false, 0, 0},
        {u"", false, 0, 0},
        {u"*", false, 0, 0},
        {u"640*", false, 0, 0},
        {u"*480", false, 0, 0},
        {u"0*480", false, 0, 0},
        {u"640*0", false, 0, 0},
        {u"-640*480", false, 0, 0},
        {u"640*480abc", false, 0, 0},
        {u"640*480*2", false, 0, 0},
        {u"16385*480", false, 0, 0},
        {u"99999999999999999999*480", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Both outputs start at -7 so the checks below can show that a refused text leaves them
        // untouched, while an accepted one writes both.
        int w = -7, h = -7;
        const std::string shown(c.text.begin(), c.text.end());
        // ASSERT ends the test at the first wrong verdict, so the output checks only run for a
        // case whose verdict matched.
        ASSERT_EQ(ParseResolution(c.text, w, h), c.ok) << shown;
        EXPECT_EQ(w, c.ok ? c.width : -7) << shown;
        EXPECT_EQ(h, c.ok ? c.height : -7) << shown;
    }
    // Formatting joins with the same "*" the parser expects, so "1280*720" reads back as 1280 and
    // 720.
    EXPECT_EQ(FormatResolution(1280, 720), u"1280*720");
}

// The trailing "%" is optional on input and so is a leading blank, but a digit is required: "",
// "%" and "abc" fail. The -1 start shows that a refused text leaves percent unchanged.
TEST(CpuUsageTest, FormatsAndReadsThePercentEntries) {
    EXPECT_EQ(FormatCpuUsage(50), "50%");
    EXPECT_EQ(FormatCpuUsage(100), "100%");
    const struct {
        const char* text;
        bool ok;
        int percent;
    } cases[] = {{"70%", true, 70}, {"100%", true, 100}, {" 80", true, 80}, {"", false, 0}, {"%", false, 0},
                 {"abc", false, 0}};
    for (const auto& c : cases) {
        int percent = -1;
        EXPECT_EQ(ParseCpuUsage(c.text, percent), c.ok) << c.text;
        EXPECT_EQ(percent, c.ok ? c.percent : -1) << c.text;
    }
}

// Every byte is zeroed, so each field a test does not set reads as zero, including hasVideo and
// hasAudio.
StreamInfo Info() {
    StreamInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

TEST(DescribeStreamsTest, FormatsEachStreamAndLeavesAMissingOneEmpty) {
    StreamInfo both = Info();
    both.hasVideo = 1;
    both.width = 640;
    both.height = 480;
    both.videoBitRate = 1500000;
    both.frameRateX1000 = 25000;
    both.hasAudio = 1;
    both.audioBitRate = 128000;
    both.sampleRate = 44100;
    both.channels = 2;
    StreamTexts t = DescribeStreams(both);
    EXPECT_EQ(t.resolution, "640x480");
    // Bit rates are in bits per second and are shown in kbps. Video uses two decimals (1500000
    // gives 1500.00) and audio uses three (128000 gives 128.000).
    EXPECT_EQ(t.videoBitRate, "1500.00 kbps");
    // frameRateX1000 holds the rate times a thousand: 25000 prints as 25.000 and 29970 as 29.970.
    EXPECT_EQ(t.frameRate, "25.000 fps");
    EXPECT_EQ(t.audioBitRate, "128.000 kbps");
    EXPECT_EQ(t.sampleRate, "44100 Hz");
    EXPECT_EQ(t.channels, "Channels Stereo");

    StreamInfo odd = both;
    odd.frameRateX1000 = 29970;
    odd.videoBitRate = 1234;
    odd.audioBitRate = 96001;
    t = DescribeStreams(odd);
    EXPECT_EQ(t.frameRate, "29.970 fps");
    // 1234 bps is 1.234 kbps, cut to two decimals as 1.23, while audio's 96001 keeps all three as
    // 96.001.
    EXPECT_EQ(t.videoBitRate, "1.23 kbps");
    EXPECT_EQ(t.audioBitRate, "96.001 kbps");

    StreamInfo unknownRates = both;
    // A zero bit rate reads as unknown and shows the word rather than "0.00 kbps".
    unknownRates.videoBitRate = 0;
    unknownRates.audioBitRate = 0;
    t = DescribeStreams(unknownRates);
    EXPECT_EQ(t.videoBitRate, "Unknown");
    EXPECT_EQ(t.audioBitRate, "Unknown");

    StreamInfo audioOnly = both;
    audioOnly.hasVideo = 0;
    t = DescribeStreams(audioOnly);
    // Joining the three video texts checks that all of them are empty in one comparison.
    EXPECT_EQ(t.resolution + t.videoBitRate + t.frameRate, "");
    EXPECT_EQ(t.sampleRate, "44100 Hz");

    StreamInfo videoOnly = both;
    videoOnly.hasAudio = 0;
    t = DescribeStreams(videoOnly);
    EXPECT_EQ(t.audioBitRate + t.sampleRate + t.channels, "");
    EXPECT_EQ(t.resolution, "640x480");
}

TEST(DescribeStreamsTest, GivesTheDisplayShapeFromSizeAndSampleAspect) {
    const struct {
        int width, height, sampleNum, sampleDen;
        const char* text;
    } cases[] = {
        {720, 576, 64, 45, "16:9"},    // PAL widescreen
        {720, 576, 16, 15, "4:3"},
        {720, 480, 32, 27, "16:9"},    // NTSC widescreen
        {1920, 1080, 0, 0, "16:9"},    // unknown: square samples
        {1920, 1080, 1, 0, "16:9"},
        {160, 120, 1, 1, "4:3"},
        {1440, 1080, 4, 3, "16:9"},
        {1920, 800, 1, 1, "12:5"},
        {1280, 534, 1, 1, "2.40:1"},   // no common shape in small terms
        {1920, 1088, 1, 1, "1.76:1"},
        {1080, 1920, 1, 1, "9:16"},    // upright phone video
        {0, 576, 64, 45, ""},
    };
    // The display width is width times sampleNum over sampleDen. 720 × 64/45 = 1024 against 576
    // reduces to 16:9, and 720 × 16/15 = 768 against 576 gives 4:3. A zero in either sample term
    // counts as square samples. 1280:534 has no small shape and prints as a two-decimal ratio.
    // 1920:1088 prints 1.76:1 rather than 16:9. A zero width gives no text.
    for (const auto& c : cases)
        EXPECT_EQ(DisplayAspectText(c.width, c.height, c.sampleNum, c.sampleDen), c.text)
            << c.width << "x" << c.height << " at " << c.sampleNum << ":" << c.sampleDen;

    StreamInfo info = Info();
    info.hasVideo = 1;
    info.width = 720;
    info.height = 576;
    info.aspectNum = 64;
    info.aspectDen = 45;
    EXPECT_EQ(DescribeStreams(info).aspectRatio, "16:9");
    // Once hasVideo is cleared the shape text is empty, even though size and aspect fields stay
    // set.
    info.hasVideo = 0;
    EXPECT_EQ(DescribeStreams(info).aspectRatio, "");
}

TEST(DescribeStreamsTest, NamesTheChannelCount) {
    // One and two channels get names, larger counts are numbered, and zero gives no text.
    EXPECT_EQ(ChannelsText(1), "Channel Mono");
    EXPECT_EQ(ChannelsText(2), "Channels Stereo");
    EXPECT_EQ(ChannelsText(6), "6 Channels");
    EXPECT_EQ(ChannelsText(0), "");
}

}  // namespace
}  // namespace reel
