// reelconv-cli --estimate: the sizes it forecasts against the files a
// conversion really writes, and the forms of its lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"

namespace reel::test {
namespace {

namespace fs = std::filesystem;

// 10 s of moving pictures with a little grain and pink noise for sound: the
// encoders work at their rates the way they do on filmed material.
std::string MovingClip() {
    return Fixture("estimate_moving.mkv",
                   {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30,noise=alls=4:allf=t", "-f", "lavfi", "-i",
                    "anoisesrc=r=48000:a=0.2:c=pink,lowpass=f=6000", "-t", "10", "-ac", "2", "-c:v", "libx264",
                    "-preset", "ultrafast", "-crf", "16", "-c:a", "pcm_s16le"});
}

// The "bytes" of the first JSON line of an --estimate run; -1 for null.
long long EstimatedBytes(const std::string& jsonLines) {
    std::smatch m;
    static const std::regex bytes("\"bytes\":(null|[0-9]+)");
    if (!std::regex_search(jsonLines, m, bytes)) return -2;
    return m[1] == "null" ? -1 : std::stoll(m[1]);
}

TEST(Estimate, ForecastsEachContainerWithinFivePercentOfTheFileWritten) {
    const std::string input = MovingClip();
    ASSERT_FALSE(input.empty());
    // Profile, and the extension of its output: one per container and kind
    // of encoder (x264, FFmpeg's MPEG-4, Windows Media, Flash, MPEG-1,
    // MPEG-2 in a DVD stream, 3GP, DV's fixed frames, ADTS sound).
    const struct {
        const char* profile;
        const char* ext;
    } cases[] = {{"5", ".mp4"},  {"7", ".mp4"}, {"10", ".wmv"}, {"66", ".flv"}, {"8", ".mpg"},
                 {"3", ".vob"},  {"55", ".3gp"}, {"2", ".dv"},  {"12", ".aac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("profile ") + c.profile);
        TempDir dir;
        const RunResult estimate = Cli({"--estimate", "--progress", "json", "-p", c.profile, "-o", dir.path(), input});
        ASSERT_EQ(estimate.exitCode, 0) << estimate.err;
        EXPECT_TRUE(fs::is_empty(dir.path())) << "an estimate writes nothing";
        const long long forecast = EstimatedBytes(estimate.out);
        ASSERT_GT(forecast, 0) << estimate.out;
        const RunResult run = Cli({"-q", "--progress", "none", "-p", c.profile, "-o", dir.path(), input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string output = dir.file("estimate_moving_trans" + std::string(c.ext));
        ASSERT_TRUE(fs::exists(output));
        const double written = double(fs::file_size(output));
        EXPECT_NEAR(double(forecast), written, written * 0.05) << "forecast " << forecast << ", written " << written;
    }
}

TEST(Estimate, PrintsOneLinePerInputAndTheTotalAndSaysWhenThereIsNoForecast) {
    const std::string input = MovingClip();
    const std::string clip = Clip();  // 2 s
    TempDir dir;
    // Plain lines: size, bytes, input; the total last. MKV at 1.5 Mbit/s
    // and 128 kbit/s: 3 s of the long input, all of the 2 s clip. An output
    // folder that does not exist yet is no fault when nothing is written.
    RunResult r = Cli({"--estimate", "-p", "11", "--length", "3", "-o", dir.path() + "/not-yet", input, clip});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> line(4);
    for (std::string& l : line) std::getline(lines, l);
    EXPECT_TRUE(line[3].empty()) << r.out;
    const auto bytesOf = [](const std::string& text) {
        std::istringstream fields(text);
        double shown = 0;
        std::string unit;
        long long bytes = -1;
        fields >> shown >> unit >> bytes;
        return bytes;
    };
    const long long a = bytesOf(line[0]), b = bytesOf(line[1]), total = bytesOf(line[2]);
    EXPECT_NEAR(double(a), 3 * 1628000 / 8.0, 3 * 1628000 / 8.0 * 0.01) << line[0];
    EXPECT_NEAR(double(b), 2 * 1628000 / 8.0, 2 * 1628000 / 8.0 * 0.01) << line[1];
    EXPECT_NE(line[0].find(input), std::string::npos) << line[0];
    EXPECT_NE(line[0].find(" KB "), std::string::npos) << line[0];
    EXPECT_EQ(total, a + b) << line[2];
    EXPECT_NE(line[2].find("total of 2"), std::string::npos) << line[2];

    // JSON: a lossless profile has no forecast and says why.
    r = Cli({"--estimate", "--progress", "json", "-p", "52", "-o", dir.path(), input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(EstimatedBytes(r.out), -1) << r.out;
    EXPECT_NE(r.out.find("\"reason\":\"lossless sound\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"total_bytes\":0,\"count\":1,\"unknown\":1}"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace reel::test
