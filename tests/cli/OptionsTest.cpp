// The command line's time, rate, size and bit-rate forms, as the ffmpeg tool
// takes them.
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace reel::cli {
namespace {

// One second in the units ParseTime returns, so 1.5 s is 15000000.
constexpr int64_t kSecond = 10000000;  // 100-ns units

// ParseOptions on "reelconv-cli" followed by `args`.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    // Prepends the program name as argv[0]. `storage` owns the strings, so the char pointers stay
    // valid through the call.
    std::vector<std::string> storage = {"reelconv-cli"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    // Ends argv with a null pointer as a real argv does. argc counts only the strings.
    argv.push_back(nullptr);
    return ParseOptions(int(storage.size()), argv.data(), o, error);
}

TEST(CliOptions, TimesRatesSizesAndBitRates) {
    // Hours may exceed 99, but in an h:m:s or m:s form the minutes and seconds must stay below 60.
    // So 1:75 and 90:00 are refused, while 100:00:00 gives 360000 s. 01:02:03.25 is 3723.25 s,
    // which is 14893/4 s. The ms, s and us suffixes take decimals, so 1.5ms is 15000 units.
    const struct {
        const char* text;
        std::optional<int64_t> units;
    } times[] = {
        {"90", 90 * kSecond},          {"1.5", kSecond * 3 / 2},     {"1:30", 90 * kSecond},
        {"00:01:30.5", 905 * kSecond / 10}, {"1500ms", kSecond * 3 / 2}, {"2s", 2 * kSecond},
        {"250000us", kSecond / 4},     {"100:00:00", 360000 * kSecond}, {"0", 0},
        {"1:75", std::nullopt},        {"1:60:00", std::nullopt},   {"-5", std::nullopt},
        {"1e3", std::nullopt},         {"1..5", std::nullopt},      {"", std::nullopt},
        {"1:2:3:4", std::nullopt},     {"ms", std::nullopt},        {"5 s", std::nullopt},
        {"90:00", std::nullopt},       {"1.5ms", kSecond * 3 / 2000}, {"01:02:03.25", 14893 * kSecond / 4},
    };
    // EXPECT_EQ on optionals fails both when a value is missing where one is due and when the
    // values differ.
    for (const auto& c : times) EXPECT_EQ(ParseTime(c.text), c.units) << c.text;

    // Rates are in thousandths, so fractions end at three decimals: 30000/1001 gives 29970 and
    // 24000/1001 gives 23976. Accepted rates run from 1 to 1000 fps, and a zero denominator is
    // refused. "ntsc" here is a rate, but as a size it means 720x480.
    const struct {
        const char* text;
        std::optional<int> x1000;
    } rates[] = {
        {"25", 25000},        {"29.97", 29970},        {"30000/1001", 29970},      {"24000/1001", 23976},
        {"12.5", 12500},      {"ntsc", 29970},         {"pal", 25000},             {"film", 24000},
        {"ntsc-film", 23976}, {"1", 1000},             {"1000", 1000000},          {"2000", std::nullopt},
        {"25000", std::nullopt}, {"0.5", std::nullopt}, {"25/0", std::nullopt},    {"x", std::nullopt},
        {"-25", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : rates) EXPECT_EQ(ParseFrameRate(c.text), c.x1000) << c.text;

    // Each side must lie in 16..8192. Named sizes give fixed pictures, and a near name such as
    // hd721 is refused.
    const struct {
        const char* text;
        int width, height;  // 0 x 0: refused
    } sizes[] = {
        {"640x480", 640, 480}, {"hd720", 1280, 720}, {"ntsc", 720, 480}, {"pal", 720, 576}, {"vga", 640, 480},
        {"641x481", 641, 481}, {"16x16", 16, 16},    {"8192x8192", 8192, 8192},
        {"15x16", 0, 0},       {"16x8193", 0, 0},    {"320", 0, 0},   {"640x", 0, 0}, {"x", 0, 0},
        {"-640x480", 0, 0},    {"", 0, 0},           {"hd721", 0, 0},
    };
    for (const auto& c : sizes) {
        const std::optional<PictureSize> size = ParseSize(c.text);
        // A refused size compares as 0 by 0.
        EXPECT_EQ(size ? size->width : 0, c.width) << c.text;
        EXPECT_EQ(size ? size->height : 0, c.height) << c.text;
    }

    // k and M in either case, and G, multiply by powers of 1000. 2G is accepted, but 3G exceeds
    // the int the result is held in. Zero, a trailing "b" and a bare suffix are refused.
    const struct {
        const char* text;
        std::optional<int> bits;
    } bitRates[] = {
        {"1500000", 1500000}, {"1500k", 1500000}, {"1.5M", 1500000}, {"1.5m", 1500000},
        {"128K", 128000},     {"2G", 2000000000}, {"0.5k", 500},     {"3G", std::nullopt},
        {"0", std::nullopt},  {"k", std::nullopt}, {"1.5.M", std::nullopt}, {"-1k", std::nullopt},
        {"12kb", std::nullopt},
    };
    for (const auto& c : bitRates) EXPECT_EQ(ParseBitRate(c.text), c.bits) << c.text;

    // Sizes: k, M, G and kB, MB, GB are powers of 1000; KiB, MiB, GiB of 1024.
    const struct {
        const char* text;
        // Held in int64_t, so 2GiB = 2147483648 fits. A "B" suffix means plain bytes. A space, a
        // "Mb" suffix and the P prefix are refused.
        std::optional<int64_t> bytes;
    } byteSizes[] = {
        {"25M", 25000000},     {"700MB", 700000000},      {"8MiB", 8388608},      {"1.5G", 1500000000},
        {"2GiB", 2147483648LL}, {"512KiB", 524288},        {"100kB", 100000},      {"1000", 1000},
        {"64B", 64},           {"0.5M", 500000},          {"0", std::nullopt},    {"M", std::nullopt},
        {"-1M", std::nullopt}, {"25 M", std::nullopt},    {"25Mb", std::nullopt}, {"2PB", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : byteSizes) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

TEST(CliOptions, RateModesAndTheirConflicts) {
    const struct {
        std::vector<std::string> args;
        // Only needs to be found somewhere inside the message, so the expected text can be a
        // fragment.
        const char* error;  // "" when the line is taken
    } cases[] = {
        {{"--quality", "23", "a.mp4"}, ""},
        {{"--two-pass", "--vbitrate", "1M", "a.mp4"}, ""},
        {{"--target-size", "25M", "a.mp4"}, ""},
        {{"--quality", "64", "a.mp4"}, "invalid --quality '64'"},
        {{"--quality", "x", "a.mp4"}, "invalid --quality 'x'"},
        {{"--quality", "23", "--two-pass", "a.mp4"}, "--two-pass and --quality cannot be used together"},
        {{"--quality", "23", "--target-size", "8MiB", "a.mp4"}, "--target-size and --quality"},
        {{"--target-size", "8MiB", "--vbitrate", "1M", "a.mp4"}, "--target-size and --vbitrate"},
        {{"--target-size", "8MiB", "--merge", "a.mp4", "b.mp4"}, "--target-size and --merge"},
        {{"--target-size", "lots", "a.mp4"}, "invalid --target-size 'lots'"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        const bool ok = Parse(c.args, o, error);
        // Parsing must succeed exactly when no error is expected.
        EXPECT_EQ(ok, c.error[0] == 0) << c.args[0] << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    Options o;
    std::string error;
    // --target-size goes together with --two-pass, and 8MiB is stored as 8388608 bytes.
    ASSERT_TRUE(Parse({"--target-size", "8MiB", "--two-pass", "a.mp4"}, o, error)) << error;
    EXPECT_EQ(o.targetSize, 8388608);
    EXPECT_TRUE(o.twoPass);
}

TEST(CliOptions, ProgressVerbosityAndVersion) {
    const struct {
        std::vector<std::string> args;
        bool ok;
        ProgressMode progress;
        bool quiet, verbose, version;
    } cases[] = {
        {{"a.mp4"}, true, ProgressMode::Auto, false, false, false},
        {{"--progress", "json", "a.mp4"}, true, ProgressMode::Json, false, false, false},
        {{"--progress", "plain", "-q", "a.mp4"}, true, ProgressMode::Plain, true, false, false},
        {{"--progress=none", "-v", "a.mp4"}, true, ProgressMode::None, false, true, false},
        {{"--version"}, true, ProgressMode::Auto, false, false, true},
        {{"--progress", "xml", "a.mp4"}, false, ProgressMode::Auto, false, false, false},
        {{"-q", "-v", "a.mp4"}, false, ProgressMode::Auto, false, false, false},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        // Prints only the first and last arguments, which is enough to tell these cases apart.
        const std::string shown = c.args.empty() ? "" : c.args.front() + " " + c.args.back();
        ASSERT_EQ(Parse(c.args, o, error), c.ok) << shown << ": " << error;
        // A refused line must leave an error message; its Options are not checked.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.progress, c.progress) << shown;
        EXPECT_EQ(o.quiet, c.quiet) << shown;
        EXPECT_EQ(o.verbose, c.verbose) << shown;
        EXPECT_EQ(o.version, c.version) << shown;
    }
}

TEST(CliOptions, CpuShareOrThreadCount) {
    // --cpu takes a whole percentage from 1 to 100 and --threads a count from 1 to 64. The two
    // cannot be given together, and each stays empty when absent.
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::optional<int> cpu, threads;
    } cases[] = {
        {{"a.mp4"}, true, std::nullopt, std::nullopt},
        {{"--cpu", "50", "a.mp4"}, true, 50, std::nullopt},
        {{"--cpu=1", "a.mp4"}, true, 1, std::nullopt},
        {{"--cpu", "100", "a.mp4"}, true, 100, std::nullopt},
        {{"--threads", "1", "a.mp4"}, true, std::nullopt, 1},
        {{"--threads=64", "a.mp4"}, true, std::nullopt, 64},
        {{"--cpu", "0", "a.mp4"}, false, std::nullopt, std::nullopt},
        {{"--cpu", "101", "a.mp4"}, false, std::nullopt, std::nullopt},
        {{"--cpu", "50%", "a.mp4"}, false, std::nullopt, std::nullopt},
        {{"--threads", "0", "a.mp4"}, false, std::nullopt, std::nullopt},
        {{"--threads", "65", "a.mp4"}, false, std::nullopt, std::nullopt},
        {{"--cpu", "50", "--threads", "2", "a.mp4"}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        std::string shown;
        // All arguments are joined, so a failure shows the whole line.
        for (const std::string& a : c.args) shown += a + " ";
        ASSERT_EQ(Parse(c.args, o, error), c.ok) << shown << ": " << error;
        if (!c.ok) continue;
        EXPECT_EQ(o.cpuPercent, c.cpu) << shown;
        EXPECT_EQ(o.threads, c.threads) << shown;
    }
}

}  // namespace
}  // namespace reel::cli
