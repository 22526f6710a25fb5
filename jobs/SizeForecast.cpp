/*
 * Estimates how many bytes a job's output will take before it is converted, and formats that
 * estimate for display. ForecastSeconds works out the output's length from trim, source duration
 * and any length asked for. SizeRequestFor turns the job's settings and probe into the size
 * model's inputs, or gives up with a cause. ForecastBytes runs the model on those inputs, and
 * ForecastCheckedTotal sums the result over the checked jobs. FormatForecastSize stands apart and
 * only renders a byte count.
 */
#include "jobs/SizeForecast.h"

#include "platform/Time.h"
#include "profiles/SameAsSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace reel {
namespace {

// The codec name sits in a 16-byte field that need not end in a null; strnlen keeps the view
// inside it.
std::string_view CodecName(const char (&name)[16]) { return {name, strnlen(name, sizeof name)}; }

// A constant-quality job's size follows from its pictures, not from a rate:
// it gets a forecast only from a sampled encode. Until the settings carry
// that mode, every job is in an average-bit-rate mode.
bool WantsSampledForecast(const OutputSettings&) { return false; }

// True when the extension (with or without its dot, any case) is `name`.
bool ContainerIs(std::string_view ext, std::string_view name) {
    // Only the part after the last dot is compared, so ".MKV", "mkv" and "clip.mkv" all match
    // "mkv"; `name` must be lower case, since only `ext` is lowered.
    if (const size_t dot = ext.rfind('.'); dot != ext.npos) ext.remove_prefix(dot + 1);
    if (ext.size() != name.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != name[i]) return false;
    return true;
}

}  // namespace

double ForecastSeconds(const Job& job) {
    const OutputSettings& s = job.settings;
    // A negative trim start counts as 0, and a trim length of 0 or less means none. Example: a 120
    // s source trimmed from 5 s for 60 s gives min(60, 115) = 60 s; without a trim length it gives
    // the 115 s that are left, and a length asked of 30 s cuts either case to 30 s. An unknown
    // duration leaves the trim length as it is.
    const int64_t start = std::max<int64_t>(s.trimStart, 0);
    int64_t length = s.trimLength > 0 ? s.trimLength : 0;
    if (job.info.duration > 0) {
        const int64_t rest = std::max<int64_t>(job.info.duration - start, 0);
        length = length > 0 ? std::min(length, rest) : rest;
    }
    if (job.lengthAsked > 0) length = length > 0 ? std::min(length, job.lengthAsked) : job.lengthAsked;
    return double(length) / double(kUnitsPerSecond);
}

std::optional<SizeRequest> SizeRequestFor(const Job& job, std::string* why) {
    const auto none = [why](const char* cause) {
        if (why) *why = cause;
        return std::nullopt;
    };
    // A copy, so resolving "same as source" values below never changes the job's own settings.
    OutputSettings s = job.settings;
    if (WantsSampledForecast(s)) return none("constant quality");
    SizeRequest r;
    r.seconds = ForecastSeconds(job);
    if (r.seconds <= 0) return none("unknown length");
    // A stream counts only when it is switched on, the probe found one, and a codec is named.
    const bool video = s.videoOn && job.info.hasVideo && s.videoCodecName[0];
    const bool audio = s.audioOn && job.info.hasAudio && s.audioCodecName[0];
    if (!video && !audio) return none("nothing to write");
    if (video) {
        if (WantsSourceRate(s) || WantsSourceSize(s)) {
            SourcePicture p;
            p.width = job.info.width;
            p.height = job.info.height;
            p.aspectNum = job.info.aspectNum;
            p.aspectDen = job.info.aspectDen;
            // The probe's rate is stored times 1000, so it is divided back here; the settings'
            // frameRate below is scaled the same way.
            p.framesPerSecond = job.info.frameRateX1000 / 1000.0;
            ResolveSameAsSource(s, p);
        }
        r.frameRate = s.frameRate / 1000.0;
        r.videoBitRate = VideoStreamBitRate(CodecName(s.videoCodecName), s.outWidth, s.outHeight, r.frameRate,
                                            s.videoBitRate);
        // A rate left to the encoder follows from the pictures.
        if (r.videoBitRate <= 0) return none("video bit rate left to the encoder");
    }
    if (audio) {
        r.audioBitRate = AudioStreamBitRate(CodecName(s.audioCodecName), s.sampleRate, s.channels, s.audioBitRate);
        // A negative audio rate stands for lossless sound and 0 for a rate left to the encoder;
        // either leaves the job without a forecast.
        if (r.audioBitRate < 0) return none("lossless sound");
        if (r.audioBitRate == 0) return none("audio bit rate left to the encoder");
        r.audioPacketRate = AudioPacketRate(CodecName(s.audioCodecName), s.sampleRate);
    }
    // Without an extension, the whole output name is used; ContainerIs strips everything up to its
    // last dot.
    const std::string_view ext = job.outputExt.empty() ? std::string_view(job.outputName) : job.outputExt;
    r.container = ContainerOverheadFor(ext);
    // DV frames carry their sound inside their fixed size.
    if (video && ContainerIs(ext, "dv")) r.audioBitRate = 0;
    return r;
}

std::optional<int64_t> ForecastBytes(const Job& job, std::string* why) {
    const std::optional<SizeRequest> r = SizeRequestFor(job, why);
    if (!r) return std::nullopt;
    return ExpectedBytes(*r);
}

ForecastTotal ForecastCheckedTotal(const std::vector<Job>& jobs) {
    ForecastTotal total;
    for (const Job& job : jobs) {
        if (!job.checked) continue;
        // A checked job without a forecast adds nothing to the bytes and counts as unknown
        // instead; unchecked jobs are left out of both.
        if (const std::optional<int64_t> bytes = ForecastBytes(job)) total.bytes += *bytes;
        else ++total.unknown;
    }
    return total;
}

// Example: 12,400,000 bytes divides down to 12.4 and prints as "12.4 MB". 999.6 bytes crosses
// 999.5, becomes 0.9996 and prints as "1.00 KB" rather than "1000 B". Units stop at TB, so larger
// sizes show as thousands of TB, and negative counts show as "0 B".
std::string FormatForecastSize(std::optional<int64_t> bytes) {
    if (!bytes) return {};
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(std::max<int64_t>(*bytes, 0));
    int unit = 0;
    while (v >= 999.5 && unit < 4) {
        v /= 1000;
        ++unit;
    }
    char text[32];
    // Whole bytes, and values from 99.95 up, print without decimals, so a value that would round
    // to 100.0 reads "100"; the 9.995 step likewise keeps three significant digits.
    if (unit == 0 || v >= 99.95) std::snprintf(text, sizeof text, "%.0f %s", v, units[unit]);
    else if (v >= 9.995) std::snprintf(text, sizeof text, "%.1f %s", v, units[unit]);
    else std::snprintf(text, sizeof text, "%.2f %s", v, units[unit]);
    return text;
}

}  // namespace reel
