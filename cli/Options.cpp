/*
 * Reads reelconv-cli's command line into an Options value. ParseOptions walks argv with
 * getopt_long and hands each option's text to a small parser that checks its form and range. It
 * stores the result, or stops at the first bad value with a one-line reason. After the loop it
 * takes the rest of argv as inputs and refuses combinations that cannot go together. Times, frame
 * rates and picture sizes are read by libavutil's parsers, bit rates and plain numbers here, and
 * byte sizes by ParseSizeText.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobs/SizeTarget.h"
#include "media/OutputSettings.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/rational.h>
}

namespace reel::cli {
namespace {

// Codes start at 256, so no long-only option can equal a short option's character, which
// getopt_long returns for the short forms.
enum LongOnly {
    kStart = 256,
    kLength,
    kCrop,
    kZoom,
    kVolume,
    kSize,
    kFps,
    kVcodec,
    kAcodec,
    kVbitrate,
    kAbitrate,
    kRate,
    kChannels,
    kCpu,
    kThreads,
    kMerge,
    kListProfiles,
    kListCategories,
    kProbe,
    kProgress,
    kVersion,
    kAudioTrack,
    kSubtitles,
    kWatch,
    kSettle,
    kPoll,
    kQuality,
    kTwoPass,
    kTargetSize,
    kEstimate,
    kLog,
    kJobs,
    kWorker,
};

// getopt_long reads this table up to the all-zero entry. The flag pointer is null throughout, so
// each match is returned as its val: a short letter or a LongOnly code, which ParseOptions
// switches on.
const option kLongOptions[] = {
    {"profile", required_argument, nullptr, 'p'},
    {"output-folder", required_argument, nullptr, 'o'},
    {"start", required_argument, nullptr, kStart},
    {"length", required_argument, nullptr, kLength},
    {"crop", required_argument, nullptr, kCrop},
    {"zoom", required_argument, nullptr, kZoom},
    {"volume", required_argument, nullptr, kVolume},
    {"size", required_argument, nullptr, kSize},
    {"fps", required_argument, nullptr, kFps},
    {"vcodec", required_argument, nullptr, kVcodec},
    {"acodec", required_argument, nullptr, kAcodec},
    {"vbitrate", required_argument, nullptr, kVbitrate},
    {"abitrate", required_argument, nullptr, kAbitrate},
    {"quality", required_argument, nullptr, kQuality},
    {"two-pass", no_argument, nullptr, kTwoPass},
    {"target-size", required_argument, nullptr, kTargetSize},
    {"rate", required_argument, nullptr, kRate},
    {"channels", required_argument, nullptr, kChannels},
    {"cpu", required_argument, nullptr, kCpu},
    {"threads", required_argument, nullptr, kThreads},
    {"merge", no_argument, nullptr, kMerge},
    {"estimate", no_argument, nullptr, kEstimate},
    {"jobs", required_argument, nullptr, kJobs},
    {"worker", no_argument, nullptr, kWorker},
    {"overwrite", no_argument, nullptr, 'y'},
    {"list-profiles", no_argument, nullptr, kListProfiles},
    {"list-categories", no_argument, nullptr, kListCategories},
    {"probe", required_argument, nullptr, kProbe},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"progress", required_argument, nullptr, kProgress},
    {"version", no_argument, nullptr, kVersion},
    {"audio-track", required_argument, nullptr, kAudioTrack},
    {"subtitles", required_argument, nullptr, kSubtitles},
    {"watch", required_argument, nullptr, kWatch},
    {"settle", required_argument, nullptr, kSettle},
    {"poll", required_argument, nullptr, kPoll},
    {"log", required_argument, nullptr, kLog},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number in [lo, hi].
std::optional<long long> ParseInt(const std::string& text, long long lo, long long hi) {
    // strtoll would skip a leading space and accept a plus sign, so both are refused here. A minus
    // sign still passes, and the range decides whether it is allowed.
    if (text.empty() || text[0] == ' ' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // end must reach the terminator, so "12x" fails. errno catches values outside long long before
    // lo and hi are compared.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

// A plain decimal number: digits with at most one ".", no sign, no exponent.
std::optional<double> ParseDecimal(const std::string& text) {
    // These checks leave only digits and at most one dot, so strtod reads the whole text: "1."
    // gives 1 and ".5" gives 0.5, while "1e3" and "-1" are refused.
    if (text.empty() || text.size() > 32 || text == "." ||
        text.find_first_not_of("0123456789.") != std::string::npos || text.find('.') != text.rfind('.'))
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

// Splits at `sep`; every piece must be a whole number.
bool ParseInts(const std::string& text, char sep, std::vector<long long>& out, size_t count) {
    out.clear();
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        // When no separator is left, at is npos and substr takes the rest of the text. An empty
        // piece, as in "1,,2", fails in ParseInt.
        const auto v = ParseInt(text.substr(from, at - from), -1000000, 1000000);
        if (!v) return false;
        out.push_back(*v);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    // A wrong number of pieces fails only after all pieces are read: "0,0,640" has three where
    // four are wanted.
    return out.size() == count;
}

}  // namespace

std::optional<int64_t> ParseTime(const std::string& text) {
    int64_t us = 0;
    // us is capped at INT64_MAX / 10, so the scaling below cannot overflow while kUnitsPerSecond /
    // 1000000 is at most 10. A negative time is refused.
    if (av_parse_time(&us, text.c_str(), 1) < 0 || us < 0 || us > INT64_MAX / 10) return std::nullopt;
    return us * (kUnitsPerSecond / 1000000);
}

std::optional<int> ParseFrameRate(const std::string& text) {
    AVRational rate{0, 1};
    if (av_parse_video_rate(&rate, text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0) return std::nullopt;
    // The rate is kept in thousandths: 29.97 and 30000/1001 both round to 29970.
    const double x1000 = std::round(av_q2d(rate) * 1000);
    // The test is written as a negation so that a NaN also fails.
    if (!(x1000 >= 1000 && x1000 <= 1000000)) return std::nullopt;
    return int(x1000);
}

std::optional<PictureSize> ParseSize(const std::string& text) {
    PictureSize size;
    // libavutil resolves named sizes first, and then the 16..8192 bounds apply to each side.
    if (av_parse_video_size(&size.width, &size.height, text.c_str()) < 0 || size.width < 16 || size.height < 16 ||
        size.width > 8192 || size.height > 8192)
        return std::nullopt;
    return size;
}

std::optional<int> ParseBitRate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double scale = 1;
    std::string digits = text;
    // A trailing k, M or G, in either case, scales by a power of 1000 and is dropped before the
    // number is read.
    switch (text.back()) {
    case 'k': case 'K': scale = 1e3; break;
    case 'm': case 'M': scale = 1e6; break;
    case 'g': case 'G': scale = 1e9; break;
    default: break;
    }
    if (scale != 1) digits.pop_back();
    const auto v = ParseDecimal(digits);
    if (!v) return std::nullopt;
    // "1.5M" gives 1.5 x 1e6 = 1500000. "0.4" rounds to 0 and is refused, as is anything over 2e9,
    // which keeps the result within int.
    const double bits = std::round(*v * scale);
    if (!(bits >= 1 && bits <= 2e9)) return std::nullopt;
    return int(bits);
}

std::string FormatTime(int64_t units) {
    // Negative times print as 00:00:00. Hours are not wrapped, so 3725 s gives "01:02:05" and
    // 360000 s gives "100:00:00".
    const long long s = units > 0 ? units / kUnitsPerSecond : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::optional<int64_t> ParseByteSize(const std::string& text) { return ParseSizeText(text); }

// Several bounds written here (volume, cpu, threads, jobs) repeat those ParseOptions enforces, so
// a change to one wants the same change in the other.
std::string UsageText() {
    return R"(Usage: reelconv-cli [options] INPUT...
Converts each INPUT into a new file in the output folder, named after the
input's title + "_trans" + the profile's extension.

Options:
  -p, --profile ID|NAME   catalog profile by id or name (default 0)
  -o, --output-folder DIR where the outputs go (default: the current folder)
      --start TIME        convert from this time of each input
      --length TIME       convert this much of each input
      --crop L,T,R,B      keep this area of the picture (right, bottom exclusive)
      --zoom MODE         fit of the kept area: keep, full, 16:9 or 4:3
      --volume N          0..512; 256 leaves the sound unchanged
      --audio-track N     convert audio track N (0 is the first; --probe
                          lists them); default: the file's default track
      --subtitles MODE    none (default); keep: the subtitle tracks into
                          MKV, MP4 or MOV outputs (pictures where the
                          container takes them); burn:N: draw subtitle
                          track N (0 is the first; text or pictures)
                          into the picture
      --size SIZE|source  output picture size: WxH (640x480) or a name (hd720,
                          vga, pal, ...), or the source's display size; an
                          odd side is rounded to even for encoders that
                          halve the colour planes
      --fps RATE|source   output frames per second: 25, 29.97, 30000/1001,
                          ntsc, pal, film, ..., or the source's rate (at
                          most 60 fps)
      --vcodec NAME       video encoder, or "none" for no video
      --acodec NAME       audio encoder, or "none" for no audio
      --vbitrate RATE     video bits per second: 1500000, 1500k, 1.5M
      --abitrate RATE     audio bits per second: 128000, 128k
      --quality N         constant quality instead of a bit rate, on the
                          video encoder's own scale (lower is better):
                          x264/x265 CRF 0..51, VP9 and AV1 (AOM) 0..63,
                          AV1 (SVT) 1..63, MPEG-1/2/4 quantiser 1..31
      --two-pass          two passes at the average bit rate (x264, x265,
                          VP9, AV1 (AOM), MPEG-1/2/4)
      --target-size SIZE  make each output at most SIZE and not much less:
                          25M, 700MB (powers of 1000), 8MiB (of 1024);
                          the video bit rate follows from the length
      --rate N            audio samples per second
      --channels N        audio channels
      --cpu PERCENT       use this share of the cores the program may run on,
                          1..100 (default 100): encoder and decoder threads
      --threads N         use N encoder and decoder threads (1..64)
      --merge             convert all inputs, one after the other, into one
                          file named after the first
      --estimate          print each output's expected size and the total,
                          converting nothing
      --jobs N            convert N inputs at once, each in a process of its
                          own (1..64; default 1: one after the other, here)
      --worker            convert the one job described in JSON on standard
                          input, reporting in JSON lines (for the programs)
  -y, --overwrite         replace existing output files
      --watch DIR         convert each media file that appears in DIR (also
                          moved in) once it is finished, until stopped; what
                          was converted is remembered across restarts
      --settle SECONDS    with --watch: a file is finished once its size and
                          time stay the same this long and no program has it
                          open for writing (default 5)
      --poll SECONDS      with --watch: also look at DIR this often, for
                          file systems that send no file events (NFS, SMB)
      --list-profiles     list the catalog: id, extension, name
      --list-categories   list the picker's categories and their items
      --probe FILE        show what the program reads from FILE
      --progress MODE     auto: a bar on a terminal, else a line every 2 s;
                          plain: a line every 2 s; json: one JSON object per
                          line on standard output; none
  -q, --quiet             print errors only
  -v, --verbose           show the media libraries' own messages too
      --log FILE          write the run's activity to FILE: each job with
                          its settings, the media libraries' warnings, and
                          each failure with its reason
  -h, --help              show this text
      --version           show the version

TIME is seconds (90, 1.5, 1500ms) or [HH:]MM:SS[.frac] (1:30, 00:01:30.5).
SIZE and RATE names are those of the ffmpeg tool.

Exit status: 0 when every input was converted, 1 when one failed, 2 on a
usage error, 130 after Ctrl-C and 143 after SIGTERM (the file under way is
finished and reported as partial).
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    optind = 0;  // a fresh scan (GNU: also resets its internal state)
    // opterr = 0 keeps getopt silent, so every problem comes back through error. The leading ':'
    // in the option string makes a missing value return ':' instead of '?'.
    opterr = 0;
    // Sets the reason and yields false, so each check can end the parse with return bad(...).
    auto bad = [&](const std::string& what) {
        error = what;
        return false;
    };
    // Reused by --crop, the one option split into several numbers.
    std::vector<long long> v;
    int c;
    int index = 0;
    while ((c = getopt_long(argc, argv, ":p:o:yqvh", kLongOptions, &index)) != -1) {
        // optarg is null for options without a value, which then see an empty string.
        const std::string arg = optarg ? optarg : "";
        // Each value option overwrites what an earlier one stored, apart from --probe, which
        // collects every file it is given.
        switch (c) {
        // The profile is kept as text; whether it names a catalog entry is not checked here.
        case 'p': o.profile = arg; break;
        case 'o':
            if (arg.empty()) return bad("--output-folder needs a folder");
            o.outputFolder = arg;
            break;
        case 'y': o.overwrite = true; break;
        case 'q': o.quiet = true; break;
        case 'v': o.verbose = true; break;
        case kVersion: o.version = true; break;
        case kProgress:
            if (arg == "auto") o.progress = ProgressMode::Auto;
            else if (arg == "plain") o.progress = ProgressMode::Plain;
            else if (arg == "json") o.progress = ProgressMode::Json;
            else if (arg == "none") o.progress = ProgressMode::None;
            else return bad("invalid --progress '" + arg + "' (auto, plain, json or none)");
            break;
        case 'h': o.help = true; break;
        case kStart:
            if (!(o.start = ParseTime(arg))) return bad("invalid --start time '" + arg + "'");
            break;
        case kLength:
            // Zero is refused for --length but allowed for --start.
            if (!(o.length = ParseTime(arg)) || *o.length == 0)
                return bad("invalid --length time '" + arg + "'");
            break;
        case kCrop:
            // Right and bottom must lie beyond left and top: "10,10,5,20" fails because 5 <= 10.
            // Since left and top are at least 0, a negative right or bottom cannot pass.
            if (!ParseInts(arg, ',', v, 4) || v[0] < 0 || v[1] < 0 || v[2] <= v[0] || v[3] <= v[1])
                return bad("invalid --crop '" + arg + "' (left,top,right,bottom)");
            o.crop = Crop{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
            break;
        case kZoom:
            // Matching is exact, so "Full" or "16/9" is refused.
            if (arg == "keep") o.zoom = 0;
            else if (arg == "full") o.zoom = 1;
            else if (arg == "16:9") o.zoom = 2;
            else if (arg == "4:3") o.zoom = 3;
            else return bad("invalid --zoom '" + arg + "' (keep, full, 16:9 or 4:3)");
            break;
        case kAudioTrack: {
            const auto n = ParseInt(arg, 0, 999);
            if (!n) return bad("invalid --audio-track '" + arg + "' (0 is the first track)");
            o.audioTrack = int(*n);
            break;
        }
        case kSubtitles:
            if (arg == "none") o.subtitles = SubtitleChoice{};
            else if (arg == "keep") o.subtitles = SubtitleChoice{1, 0};
            else if (const auto n = arg.rfind("burn:", 0) == 0 ? ParseInt(arg.substr(5), 0, 999) : std::nullopt)
                o.subtitles = SubtitleChoice{2, int(*n)};
            else return bad("invalid --subtitles '" + arg + "' (none, keep or burn:N)");
            break;
        case kVolume: {
            const auto n = ParseInt(arg, 0, 512);
            if (!n) return bad("invalid --volume '" + arg + "' (0..512)");
            o.volume = int(*n);
            break;
        }
        case kSize: {
            if (arg == "source") {
                // Zero width and height, unlike unset ones, ask for the source's display size.
                o.width = 0;
                o.height = 0;
                break;
            }
            const std::optional<PictureSize> size = ParseSize(arg);
            if (!size) return bad("invalid --size '" + arg + "' (WxH, 16..8192 each, a name such as hd720, or source)");
            o.width = size->width;
            o.height = size->height;
            break;
        }
        case kFps:
            if (arg == "source") {
                // Likewise, 0 asks for the source's rate, which differs from leaving fps unset.
                o.fps = 0;
                break;
            }
            if (!(o.fps = ParseFrameRate(arg)))
                return bad("invalid --fps '" + arg + "' (1 to 1000 frames per second: 25, 29.97, 30000/1001, or source)");
            break;
        case kVcodec:
        case kAcodec: {
            // "none" is stored as an empty name, which differs from leaving the encoder unset. The
            // length check comes after, so "none" itself passes.
            std::string name = arg == "none" ? std::string() : arg;
            if (name.size() > 15)
                return bad("encoder name '" + arg + "' is longer than 15 characters");
            (c == kVcodec ? o.videoCodec : o.audioCodec) = name;
            break;
        }
        case kVbitrate:
        case kAbitrate: {
            const auto n = ParseBitRate(arg);
            if (!n) return bad("invalid bit rate '" + arg + "' (bits per second: 1500000, 1500k, 1.5M)");
            (c == kVbitrate ? o.videoBitRate : o.audioBitRate) = *n;
            break;
        }
        case kQuality: {
            // Only 0..63 is checked here, the widest of the encoders' scales; whether a value
            // suits the chosen encoder is not.
            const auto n = ParseInt(arg, 0, 63);
            if (!n) return bad("invalid --quality '" + arg + "' (a whole number on the encoder's scale, 0..63)");
            o.quality = int(*n);
            break;
        }
        case kTwoPass: o.twoPass = true; break;
        case kTargetSize:
            if (!(o.targetSize = ParseByteSize(arg)))
                return bad("invalid --target-size '" + arg + "' (bytes, or 25M, 700MB, 8MiB, 1.5G)");
            break;
        case kRate: {
            const auto n = ParseInt(arg, 1000, 384000);
            if (!n) return bad("invalid --rate '" + arg + "' (samples per second)");
            o.sampleRate = int(*n);
            break;
        }
        case kChannels: {
            const auto n = ParseInt(arg, 1, 8);
            if (!n) return bad("invalid --channels '" + arg + "' (1..8)");
            o.channels = int(*n);
            break;
        }
        case kCpu: {
            const auto n = ParseInt(arg, 1, 100);
            if (!n) return bad("invalid --cpu '" + arg + "' (percent, 1..100)");
            o.cpuPercent = int(*n);
            break;
        }
        case kThreads: {
            const auto n = ParseInt(arg, 1, 64);
            if (!n) return bad("invalid --threads '" + arg + "' (1..64)");
            o.threads = int(*n);
            break;
        }
        case kMerge: o.merge = true; break;
        case kEstimate: o.estimate = true; break;
        case kJobs: {
            const auto n = ParseInt(arg, 1, 64);
            if (!n) return bad("invalid --jobs '" + arg + "' (1..64)");
            o.jobs = int(*n);
            break;
        }
        case kWorker: o.worker = true; break;
        case kListProfiles: o.listProfiles = true; break;
        case kListCategories: o.listCategories = true; break;
        case kProbe: o.probe.push_back(arg); break;
        case kWatch:
            if (arg.empty()) return bad("--watch needs a folder");
            o.watch = arg;
            break;
        case kSettle:
        case kPoll: {
            const auto seconds = ParseDecimal(arg);
            const bool settle = c == kSettle;
            // --poll must be at least 0.1 s, while --settle may be 0, so "0.05" fails for --poll
            // only.
            if (!seconds || *seconds < (settle ? 0 : 0.1) || *seconds > 86400)
                return bad(std::string("invalid ") + (settle ? "--settle" : "--poll") + " '" + arg + "' (seconds" +
                           (settle ? ", 0..86400)" : ", 0.1..86400)"));
            (settle ? o.settleSeconds : o.pollSeconds) = *seconds;
            break;
        }
        case kLog:
            if (arg.empty()) return bad("--log needs a file");
            o.logFile = arg;
            break;
        case ':':
            // With the leading ':' in the option string, a missing value lands here, and
            // argv[optind - 1] is the option that wanted it, such as "--start".
            return bad(std::string("option ") + argv[optind - 1] + " needs a value");
        default: {
            // An unknown short option sets optopt to its letter. An unknown long one leaves it 0,
            // and its word is taken from argv instead.
            const std::string what = optopt ? std::string("-") + char(optopt) : argv[optind - 1];
            return bad("unknown option " + what);
        }
        }
    }
    // Whatever getopt_long left after the options are the inputs.
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    // The checks below test presence: an optional counts once it is set, whatever its value. So
    // --quality 0 still clashes with --two-pass, and --settle 0 still needs --watch.
    if (o.quiet && o.verbose) return bad("-q and -v cannot be used together");
    if (o.cpuPercent && o.threads) return bad("--cpu and --threads cannot be used together");
    if (!o.watch && (o.settleSeconds || o.pollSeconds)) return bad("--settle and --poll go with --watch");
    // A watch finds its own files, so named inputs and --merge are refused with it.
    if (o.watch && (o.merge || !o.inputs.empty())) return bad("--watch takes no inputs and no --merge");
    if (o.quality && (o.twoPass || o.targetSize))
        return bad(std::string(o.twoPass ? "--two-pass" : "--target-size") +
                   " and --quality cannot be used together: a constant quality makes the size it makes");
    if (o.targetSize && o.videoBitRate)
        return bad("--target-size and --vbitrate cannot be used together: the size sets the video bit rate");
    if (o.targetSize && o.merge)
        return bad("--target-size and --merge cannot be used together");
    return true;
}

}  // namespace reel::cli
