// The command line of reelconv-cli: what it asks for, read from argv.
//
// ParseOptions checks the form of every option (numbers, times, sizes,
// names); what depends on the catalog or on an input (the profile, whether a
// crop fits the picture) is checked later by the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reel::cli {

struct Crop {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What a run does with subtitle tracks: mode 0 none, 1 keep, 2 burn `track`.
struct SubtitleChoice {
    int mode = 0;
    int track = 0;
};

// How a run shows its progress.
enum class ProgressMode {
    Auto,   // a bar on a terminal, else one plain line every 2 s (stderr)
    Plain,  // one plain line every 2 s (stderr)
    Json,   // one JSON object per line (stdout)
    None,   // nothing but the job lines and errors
};

struct Options {
    std::string profile = "0";      // id or name
    std::string outputFolder = ".";
    std::optional<int64_t> start;   // 100 ns
    std::optional<int64_t> length;  // 100 ns
    std::optional<Crop> crop;
    std::optional<int> zoom;        // 0 keep, 1 full, 2 16:9, 3 4:3
    std::optional<int> volume;      // 0..512
    std::optional<int> audioTrack;  // among the audio tracks, 0 the first
    SubtitleChoice subtitles;
    std::optional<int> width, height;
    std::optional<int> fps;         // frames per second x 1000
    std::optional<std::string> videoCodec;  // "" for none
    std::optional<std::string> audioCodec;
    std::optional<int> videoBitRate, audioBitRate;  // bits per second
    std::optional<int> quality;     // constant quality on the encoder's scale
    bool twoPass = false;           // two passes at the average bit rate
    std::optional<int64_t> targetSize;  // bytes each output may take at most
    std::optional<int> sampleRate, channels;
    std::optional<int> cpuPercent;  // 1..100: that share of the usable cores
    std::optional<int> threads;     // 1..64: exactly that many
    bool merge = false;
    bool estimate = false;  // print the expected sizes, convert nothing
    std::optional<int> jobs;  // inputs converted at once, each in a worker
    bool worker = false;      // one job from standard input (cli/Worker.h)
    bool overwrite = false;
    bool quiet = false;    // errors only; the libraries' banners too
    bool verbose = false;  // the libraries' own messages as well
    ProgressMode progress = ProgressMode::Auto;
    std::string logFile;   // the run's activity log; "" none
    bool help = false;
    bool version = false;
    bool listProfiles = false;
    bool listCategories = false;
    std::vector<std::string> probe;  // files to probe
    std::optional<std::string> watch;  // the folder to watch
    std::optional<double> settleSeconds, pollSeconds;
    std::vector<std::string> inputs;
};

// Reads argv. False with a one-line reason in `error` on a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The forms of times, frame rates and sizes are libavutil's, as the ffmpeg
// tool takes them.

// A time: "[HH:]MM:SS[.frac]", or seconds "S[.frac]" with an optional "s",
// "ms" or "us" unit ("90", "1:30", "00:01:30.5", "1500ms"); 100-ns units,
// nullopt for anything else or a negative time.
std::optional<int64_t> ParseTime(const std::string& text);
// A frame rate: "25", "29.97", "30000/1001" or a name ("ntsc", "pal",
// "film"). Frames per second x 1000 in 1000..1000000 (1 to 1000 frames
// per second); nullopt for anything else.
std::optional<int> ParseFrameRate(const std::string& text);
struct PictureSize {
    int width = 0;
    int height = 0;
};
// A picture size: "640x480" or a name ("hd720", "vga", "pal"); each side
// 16..8192. Odd sides are kept (what an encoder takes is the run's concern).
std::optional<PictureSize> ParseSize(const std::string& text);
// Bits per second: "1500000", "1500k", "1.5M", "2G" (k, M, G are powers of
// 1000; "m" reads as "M"). 1..2000000000; nullopt for anything else.
std::optional<int> ParseBitRate(const std::string& text);
// A file size as ParseSizeText (jobs/SizeTarget) reads it: 25M, 700MB
// (powers of 1000), 8MiB (of 1024).
std::optional<int64_t> ParseByteSize(const std::string& text);
// A time as "hh:mm:ss" (whole seconds, hours may exceed 99).
std::string FormatTime(int64_t units);

// The help text.
std::string UsageText();

}  // namespace reel::cli
