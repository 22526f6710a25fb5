#include "cli/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/Records.h"

namespace reel::cli {
namespace {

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
    kMerge,
    kListProfiles,
    kListCategories,
    kProbe,
};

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
    {"rate", required_argument, nullptr, kRate},
    {"channels", required_argument, nullptr, kChannels},
    {"merge", no_argument, nullptr, kMerge},
    {"overwrite", no_argument, nullptr, 'y'},
    {"list-profiles", no_argument, nullptr, kListProfiles},
    {"list-categories", no_argument, nullptr, kListCategories},
    {"probe", required_argument, nullptr, kProbe},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number in [lo, hi].
std::optional<long long> ParseInt(const std::string& text, long long lo, long long hi) {
    if (text.empty() || text[0] == ' ' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

// Bits per second, optionally with a "k" or "M" suffix.
std::optional<int> ParseBitRate(const std::string& text) {
    if (text.empty()) return std::nullopt;
    long long scale = 1;
    std::string digits = text;
    const char last = text.back();
    if (last == 'k' || last == 'K') scale = 1000;
    if (last == 'm' || last == 'M') scale = 1000000;
    if (scale != 1) digits.pop_back();
    const auto v = ParseInt(digits, 1, 2000000000LL / scale);
    if (!v) return std::nullopt;
    return int(*v * scale);
}

// Splits at `sep`; every piece must be a whole number.
bool ParseInts(const std::string& text, char sep, std::vector<long long>& out, size_t count) {
    out.clear();
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        const auto v = ParseInt(text.substr(from, at - from), -1000000, 1000000);
        if (!v) return false;
        out.push_back(*v);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out.size() == count;
}

}  // namespace

std::optional<int64_t> ParseTime(const std::string& text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(':', from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    if (parts.size() > 3) return std::nullopt;
    // Seconds may have decimals; the fields before them are whole numbers.
    const std::string& secText = parts.back();
    if (secText.empty() || secText.find_first_not_of("0123456789.") != std::string::npos ||
        secText.find('.') != secText.rfind('.') || secText == ".")
        return std::nullopt;
    const double seconds = std::strtod(secText.c_str(), nullptr);
    double total = seconds;
    double unit = 60;
    for (int i = int(parts.size()) - 2; i >= 0; --i, unit *= 60) {
        const auto v = ParseInt(parts[size_t(i)], 0, 1000000);
        if (!v) return std::nullopt;
        total += double(*v) * unit;
    }
    if (parts.size() > 1 && seconds >= 60) return std::nullopt;
    if (parts.size() > 2 && std::stoll(parts[1]) >= 60) return std::nullopt;
    const double units = std::round(total * double(kUnitsPerSecond));
    if (!(units < 9.0e18)) return std::nullopt;
    return int64_t(units);
}

std::string FormatTime(int64_t units) {
    const long long s = units > 0 ? units / kUnitsPerSecond : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string UsageText() {
    return R"(Usage: reelconv-cli [options] INPUT...
Converts each INPUT into a new file in the output folder, named after the
input's title + "_trans" + the profile's extension.

Options:
  -p, --profile ID|NAME   catalog profile by id or name (default 0)
  -o, --output-folder DIR where the outputs go (default: the current folder)
      --start HH:MM:SS    convert from this time of each input
      --length HH:MM:SS   convert this much of each input
      --crop L,T,R,B      keep this area of the picture (right, bottom exclusive)
      --zoom MODE         fit of the kept area: keep, full, 16:9 or 4:3
      --volume N          0..512; 256 leaves the sound unchanged
      --size WxH|source   output picture size, or the source's display size
      --fps N|source      output frames per second x 1000 (25000, 29970, ...),
                          or the source's rate (at most 60 fps)
      --vcodec NAME       video encoder, or "none" for no video
      --acodec NAME       audio encoder, or "none" for no audio
      --vbitrate N        video bits per second ("1500k", "2M" also work)
      --abitrate N        audio bits per second
      --rate N            audio samples per second
      --channels N        audio channels
      --merge             convert all inputs, one after the other, into one
                          file named after the first
  -y, --overwrite         replace existing output files
      --list-profiles     list the catalog: id, extension, name
      --list-categories   list the picker's categories and their items
      --probe FILE        show what the program reads from FILE
  -q, --quiet             print errors only
  -h, --help              show this text

Exit status: 0 when every input was converted, 1 when one failed or the run
was interrupted, 2 on a usage error.
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    optind = 0;  // a fresh scan (GNU: also resets its internal state)
    opterr = 0;
    auto bad = [&](const std::string& what) {
        error = what;
        return false;
    };
    std::vector<long long> v;
    int c;
    int index = 0;
    while ((c = getopt_long(argc, argv, ":p:o:yqh", kLongOptions, &index)) != -1) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case 'p': o.profile = arg; break;
        case 'o':
            if (arg.empty()) return bad("--output-folder needs a folder");
            o.outputFolder = arg;
            break;
        case 'y': o.overwrite = true; break;
        case 'q': o.quiet = true; break;
        case 'h': o.help = true; break;
        case kStart:
            if (!(o.start = ParseTime(arg))) return bad("invalid --start time '" + arg + "'");
            break;
        case kLength:
            if (!(o.length = ParseTime(arg)) || *o.length == 0)
                return bad("invalid --length time '" + arg + "'");
            break;
        case kCrop:
            if (!ParseInts(arg, ',', v, 4) || v[0] < 0 || v[1] < 0 || v[2] <= v[0] || v[3] <= v[1])
                return bad("invalid --crop '" + arg + "' (left,top,right,bottom)");
            o.crop = Crop{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
            break;
        case kZoom:
            if (arg == "keep") o.zoom = 0;
            else if (arg == "full") o.zoom = 1;
            else if (arg == "16:9") o.zoom = 2;
            else if (arg == "4:3") o.zoom = 3;
            else return bad("invalid --zoom '" + arg + "' (keep, full, 16:9 or 4:3)");
            break;
        case kVolume: {
            const auto n = ParseInt(arg, 0, 512);
            if (!n) return bad("invalid --volume '" + arg + "' (0..512)");
            o.volume = int(*n);
            break;
        }
        case kSize:
            if (arg == "source") {
                o.width = 0;
                o.height = 0;
                break;
            }
            if (!ParseInts(arg, 'x', v, 2) || v[0] < 16 || v[1] < 16 || v[0] > 8192 || v[1] > 8192)
                return bad("invalid --size '" + arg + "' (WxH, 16..8192 each, or source)");
            o.width = int(v[0]);
            o.height = int(v[1]);
            break;
        case kFps: {
            if (arg == "source") {
                o.fps = 0;
                break;
            }
            const auto n = ParseInt(arg, 1000, 1000000);
            if (!n) return bad("invalid --fps '" + arg + "' (frames per second x 1000, or source)");
            o.fps = int(*n);
            break;
        }
        case kVcodec:
        case kAcodec: {
            std::string name = arg == "none" ? std::string() : arg;
            if (name.size() > 15)
                return bad("encoder name '" + arg + "' is longer than 15 characters");
            (c == kVcodec ? o.videoCodec : o.audioCodec) = name;
            break;
        }
        case kVbitrate:
        case kAbitrate: {
            const auto n = ParseBitRate(arg);
            if (!n) return bad("invalid bit rate '" + arg + "'");
            (c == kVbitrate ? o.videoBitRate : o.audioBitRate) = *n;
            break;
        }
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
        case kMerge: o.merge = true; break;
        case kListProfiles: o.listProfiles = true; break;
        case kListCategories: o.listCategories = true; break;
        case kProbe: o.probe.push_back(arg); break;
        case ':':
            return bad(std::string("option ") + argv[optind - 1] + " needs a value");
        default: {
            const std::string what = optopt ? std::string("-") + char(optopt) : argv[optind - 1];
            return bad("unknown option " + what);
        }
        }
    }
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    return true;
}

}  // namespace reel::cli
