// reelconv-cli's rate modes as a user runs them: constant quality, two
// passes and a size to fit, checked on the files with ffprobe.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "CliHarness.h"
#include "jobs/PartFile.h"

namespace reel::test {
namespace {

namespace fs = std::filesystem;

const char* const kH264 = "H.264/MPEG-4 AVC Video(*.mp4)";

std::string OutputOf(const TempDir& dir, const std::string& input, const std::string& extension) {
    return dir.file(fs::path(input).stem().string() + "_trans" + extension);
}

// testsrc2 with sound; `noise` adds grain that changes every picture, which
// is what makes a rate hard to hold.
std::string RateFixture(const std::string& name, int seconds, int noise) {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + d, "-f",
                                     "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d,
                                     "-ac", "2"};
    if (noise > 0) args.insert(args.end(), {"-vf", "noise=alls=" + std::to_string(noise) + ":allf=t+u"});
    args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-shortest"});
    return Fixture(name, args);
}

// The folder the program makes its pass folders in, empty at the start and
// checked empty at the end; TMPDIR points there while the object lives.
class PassTemp {
public:
    PassTemp() {
        fs::create_directory(dir_.file("tmp"));
        const char* old = getenv("TMPDIR");
        if (old) old_ = old, hadOld_ = true;
        setenv("TMPDIR", dir_.file("tmp").c_str(), 1);
    }
    ~PassTemp() {
        if (hadOld_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    std::string path() const { return dir_.file("tmp"); }
    bool Empty() const { return fs::is_empty(path()); }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

long long FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : (long long)size;
}

void ExpectCleanDecode(const std::string& path) {
    const RunResult r = Run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "") << path;
}

TEST(CliRate, ConstantQualityIsTheModernDefaultAndFilesShrinkAsTheValueRises) {
    const std::string input = RateFixture("rate_short.mp4", 4, 0);
    TempDir dir;
    // The modern profile's own value reaches the encoder (x264 writes its
    // settings into the stream).
    RunResult r = Cli({"-q", "-p", "H.264 Same as Source(*.mkv)", "-o", dir.path(), input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string modern = ReadFile(OutputOf(dir, input, ".mkv"));
    EXPECT_NE(modern.find("rc=crf"), std::string::npos);
    EXPECT_NE(modern.find("crf=22.0"), std::string::npos);
    long long previous = 0;
    for (const char* q : {"16", "24", "32"}) {
        SCOPED_TRACE(q);
        TempDir out;
        r = Cli({"-q", "-p", kH264, "--quality", q, "-o", out.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(out, input, ".mp4");
        const std::string bytes = ReadFile(output);
        EXPECT_NE(bytes.find(std::string("crf=") + q + ".0"), std::string::npos);
        const long long size = FileSize(output);
        if (previous) {
            EXPECT_LT(size, previous);
        }
        previous = size;
        ExpectCleanDecode(output);
    }
    // A value the encoder's scale does not have is named.
    r = Cli({"-q", "-p", kH264, "--quality", "60", "-o", dir.path(), input});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("quality 60 is outside the scale of video encoder 'libx264' (0 best to 51"),
              std::string::npos)
        << r.err;
}

// Two passes hold the asked rate closely, leave no statistics behind, and a
// stop in the first pass leaves nothing at all.
TEST(CliRate, TwoPassesHitTheAskedRateAndCleanUpOnEveryEnd) {
    const std::string input = RateFixture("rate_grain_10s.mp4", 10, 12);
    PassTemp temp;
    for (const std::string rate : {"300000", "700000"}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const RunResult r =
            Cli({"-q", "-p", kH264, "--vbitrate", rate, "--two-pass", "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, ".mp4");
        const ProbeMap probe = Probe(output);
        const int video = FindStream(probe, "video");
        ASSERT_GE(video, 0);
        const double got = std::stod(StreamField(probe, video, "bit_rate"));
        EXPECT_NEAR(got / std::stod(rate), 1.0, 0.03) << got << " b/s";
        ExpectCleanDecode(output);
        EXPECT_TRUE(temp.Empty()) << "the first pass's statistics are left in " << temp.path();
    }

    const std::string longInput = RateFixture("rate_long_30s.mp4", 30, 0);
    // Stopped in the first pass: no file, no part file, no statistics.
    // Stopped in the second: the file is finished as far as it got.
    for (const bool secondPass : {false, true}) {
        SCOPED_TRACE(secondPass ? "second pass" : "first pass");
        TempDir dir;
        const std::string output = OutputOf(dir, longInput, ".mp4");
        const std::string part = PartPathOf(output);
        CliProcess cli({"-p", kH264, "--two-pass", "-o", dir.path(), longInput});
        std::error_code ec;
        for (;;) {
            if (secondPass ? fs::file_size(part, ec) > 50000 && !ec
                           : fs::exists(part, ec) && !fs::is_empty(temp.path(), ec))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cli.Signal(SIGINT);
        const RunResult r = cli.Wait();
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_FALSE(fs::exists(part));
        EXPECT_TRUE(temp.Empty());
        if (secondPass) {
            EXPECT_NE(r.err.find("is partial"), std::string::npos) << r.err;
            ExpectCleanDecode(output);
        } else {
            EXPECT_FALSE(fs::exists(output)) << r.err;
            EXPECT_NE(r.err.find("stopped in the first pass"), std::string::npos) << r.err;
        }
    }
}

// A size to fit is never exceeded and nearly filled, on a short clip, a long
// one and one full of motion; a size too small is refused before anything is
// converted, naming the least size that works, and that size works.
TEST(CliRate, ATargetSizeIsNeverExceededAndNearlyFilled) {
    const struct {
        const char* name;
        int seconds, noise;
        const char* target;
        long long bytes;
    } cases[] = {
        {"rate_short.mp4", 4, 0, "250kB", 250000},
        {"rate_long_30s.mp4", 30, 0, "1.5M", 1500000},
        {"rate_motion_6s.mp4", 6, 40, "700KiB", 716800},
    };
    PassTemp temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = RateFixture(c.name, c.seconds, c.noise);
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", kH264, "--target-size", c.target, "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = OutputOf(dir, input, ".mp4");
        const long long size = FileSize(output);
        EXPECT_LE(size, c.bytes);
        EXPECT_GE(size, c.bytes * 95 / 100);
        ExpectCleanDecode(output);
        const ProbeMap probe = Probe(output);
        EXPECT_NEAR(std::stod(probe.at("format.duration")), c.seconds, 0.1);
        EXPECT_TRUE(temp.Empty());
    }

    const std::string input = RateFixture("rate_long_30s.mp4", 30, 0);
    TempDir dir;
    RunResult r = Cli({"-q", "-p", kH264, "--target-size", "20k", "-o", dir.path(), input});
    EXPECT_EQ(r.exitCode, 1);
    std::smatch least;
    ASSERT_TRUE(std::regex_search(r.err, least, std::regex("the smallest that can work is ([0-9.]+) MB"))) << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written for a refused size";
    const std::string smallest = least[1].str() + "M";
    r = Cli({"-q", "-p", kH264, "--target-size", smallest, "-o", dir.path(), input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LE(FileSize(OutputOf(dir, input, ".mp4")), (long long)(std::stod(least[1].str()) * 1e6));
}

}  // namespace
}  // namespace reel::test
