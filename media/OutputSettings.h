// The plain records that carry a conversion's parameters through the program.
//
// StreamInfo is a probe's result, OutputSettings what one job produces, and
// PlayItem one source with its output path, probe result and settings as the
// source filter is loaded with it. StreamInfo and OutputSettings are
// fixed-size blocks copied by value; a PlayItem's paths are byte strings as
// the file system takes them (any bytes but NUL, not necessarily UTF-8).
// Times are signed 64-bit counts of 100-nanosecond units; codec names are
// NUL-terminated.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "platform/Time.h"

namespace reel {

// How the kept picture area is fitted into the output frame.
enum class ZoomMode : int32_t {
    KeepOriginal = 0,  // the area's own shape, inside bars
    FullScreen = 1,    // stretched over the whole frame
    Wide = 2,          // shown at 16:9, inside bars
    Standard = 3,      // shown at 4:3, inside bars
};

// A stored zoom value that names none of the modes counts as KeepOriginal.
constexpr ZoomMode ValidZoom(ZoomMode mode) {
    const auto v = static_cast<int32_t>(mode);
    return v >= 0 && v <= 3 ? mode : ZoomMode::KeepOriginal;
}

// The volume that leaves the sound unchanged (the scale is 0..512).
inline constexpr int32_t kUnityVolume = 256;

struct StreamInfo {
    int64_t duration;        // container duration, 100 ns; 0 when unknown
    int32_t hasVideo;        // 1 when a video decoder opened
    int32_t width;           // picture size as shown upright (decoded size,
    int32_t height;          //   sides swapped for a quarter turn)
    int32_t videoBitRate;    // bits per second
    int32_t frameRateX1000;  // real base frame rate × 1000 (job probe only)
    int32_t hasAudio;        // 1 when an audio decoder opened with a usable format
    int32_t sampleRate;      // Hz
    int32_t channels;        // as the decoder reports after opening
    int32_t audioBitRate;    // bits per second (job probe only)
    int32_t bitsPerSample;   // bytes per sample × 8, or the raw format code
    int32_t aspectNum;       // sample aspect of the upright picture; 0 when unknown
    int32_t aspectDen;       //   (square pixels)
    int32_t rotation;        // clockwise turn that makes the decoded picture upright: 0, 90, 180, 270
    int32_t interlaced;      // 1 when the stream says its pictures are interlaced
    int32_t audioTrack;      // the audio stream's place among the audio tracks; -1 none
    char audioLanguage[8];   // its language tag ("eng"), NUL-terminated; "" when unknown
    int32_t colorPrimaries;  // the video's colour tags as FFmpeg's AVColorPrimaries,
    int32_t colorTransfer;   //   AVColorTransferCharacteristic, AVColorSpace (a YUV
    int32_t colorMatrix;     //   matrix) and AVColorRange values; 0 when the source
    int32_t colorRange;      //   leaves them unspecified
};

// What a job does with the source's subtitle tracks.
enum class SubtitleMode : int32_t {
    None = 0,  // dropped
    Keep = 1,  // text tracks written as subtitle tracks where the container takes them
    Burn = 2,  // one track (subtitleTrack) drawn into the picture
};

// Whose needs set the video encoder's choices (media/EncoderSettings).
enum class EncoderPurpose : int32_t {
    General = 0,  // any player: the encoder's good settings
    Device = 1,   // a shipped profile made for a device: its limits
};

// How the video encoder spends its bits.
enum class RateMode : int32_t {
    AverageBitRate = 0,   // videoBitRate on average, in one pass or two (twoPass)
    ConstantQuality = 1,  // `quality` on the encoder's own scale, no rate cap
};

struct OutputSettings {
    int64_t trimStart;       // first source instant to convert, 100 ns
    int64_t trimLength;      // output time to produce, 100 ns
    int32_t videoOn;         // non-zero: the output has a video stream
    ZoomMode zoomMode;       // how the kept area fits the frame
    int32_t cropLeft;        // source area kept; right and bottom exclusive
    int32_t cropTop;
    int32_t cropRight;
    int32_t cropBottom;
    int32_t outWidth;        // output picture size
    int32_t outHeight;
    int32_t videoBitRate;    // bits per second
    int32_t frameRate;       // frames per second × 1000
    char videoCodecName[16]; // encoder name, NUL-terminated
    int32_t audioOn;         // non-zero: the output has an audio stream
    int32_t sampleRate;      // Hz
    int32_t channels;
    int32_t audioBitRate;    // bits per second
    int32_t sampleBits;      // bits announced in the source's audio type
    int32_t volume;          // 0..512, kUnityVolume unchanged
    char audioCodecName[16]; // encoder name, NUL-terminated
    int32_t threads;         // encoder threads, and video decoder threads; 0: one
    int32_t audioTrack;      // 1 + the place of the converted audio track among the
                             //   source's audio tracks; 0 the file's default track
    SubtitleMode subtitleMode;
    int32_t subtitleTrack;   // the burnt track's place among the subtitle tracks
    int32_t floatSamples;    // non-zero: the sound travels as interleaved 32-bit
                             //   float (a conversion's), else as signed 16-bit
    EncoderPurpose purpose;  // set by the profile catalog for shipped profiles
    RateMode rateMode;       // AverageBitRate in a zeroed block
    int32_t quality;         // ConstantQuality: CRF or quantiser (media/EncoderSettings)
    int32_t twoPass;         // AverageBitRate: non-zero for a first pass that only
                             //   measures, then the pass that writes
};

struct PlayItem {
    std::string sourcePath;  // the file's own bytes
    std::string outputPath;  // the file written; empty for a preview
    std::string outputName;  // the output as messages name it; empty: outputPath
    std::string container;   // the extension that picks the container (".mp4");
                             //   empty: outputName's, else outputPath's
    StreamInfo info{};
    OutputSettings settings{};
    int64_t lengthAsked = 0; // 100 ns; 0: none (see ItemLength)
    int pass = 0;            // 0 one pass; 1, 2 the passes of a two-pass run
    std::string passLog;     // the first pass's statistics file (OutputWriter::SetPass)
};

// A job's own values among its settings: what the job sets for its source
// (trim range, zoom mode, crop rectangle, volume, audio track, subtitles),
// as against the output format a profile gives (everything else). This is
// the one list of them: a new job's values, a profile change, a merge and
// the kept job list all go by it.
struct JobField {
    const char* key;  // its name in the kept job list
    bool optional;    // a list kept before it was kept may lack it (then 0)
    int64_t (*get)(const OutputSettings&);
    bool (*set)(OutputSettings&, int64_t);  // false: the value does not fit
    int64_t (*whole)(const StreamInfo&);    // a job that converts all of the source
};

namespace job_field {

template <typename T>
struct Stored {
    using type = T;
};
template <typename T>
    requires std::is_enum_v<T>
struct Stored<T> {
    using type = std::underlying_type_t<T>;
};

template <auto Member>
int64_t Get(const OutputSettings& s) {
    return static_cast<int64_t>(s.*Member);
}

template <auto Member>
bool Set(OutputSettings& s, int64_t v) {
    using T = std::remove_reference_t<decltype(s.*Member)>;
    using S = typename Stored<T>::type;
    if (v < int64_t(std::numeric_limits<S>::min()) || v > int64_t(std::numeric_limits<S>::max())) return false;
    s.*Member = static_cast<T>(v);
    return true;
}

template <auto Member>
constexpr JobField Make(const char* key, bool optional, int64_t (*whole)(const StreamInfo&)) {
    return {key, optional, &Get<Member>, &Set<Member>, whole};
}

}  // namespace job_field

inline constexpr JobField kJobFields[] = {
    job_field::Make<&OutputSettings::trimStart>("TrimStart", false, [](const StreamInfo&) -> int64_t { return 0; }),
    job_field::Make<&OutputSettings::trimLength>("TrimLength", false,
                                                 [](const StreamInfo& i) -> int64_t { return i.duration; }),
    job_field::Make<&OutputSettings::cropLeft>("CropLeft", false, [](const StreamInfo&) -> int64_t { return 0; }),
    job_field::Make<&OutputSettings::cropTop>("CropTop", false, [](const StreamInfo&) -> int64_t { return 0; }),
    job_field::Make<&OutputSettings::cropRight>("CropRight", false,
                                                [](const StreamInfo& i) -> int64_t { return i.width; }),
    job_field::Make<&OutputSettings::cropBottom>("CropBottom", false,
                                                 [](const StreamInfo& i) -> int64_t { return i.height; }),
    job_field::Make<&OutputSettings::zoomMode>(
        "Zoom", false, [](const StreamInfo&) -> int64_t { return int64_t(ZoomMode::KeepOriginal); }),
    job_field::Make<&OutputSettings::volume>("Volume", false,
                                             [](const StreamInfo&) -> int64_t { return kUnityVolume; }),
    job_field::Make<&OutputSettings::audioTrack>("AudioTrack", true, [](const StreamInfo&) -> int64_t { return 0; }),
    job_field::Make<&OutputSettings::subtitleMode>(
        "Subtitles", true, [](const StreamInfo&) -> int64_t { return int64_t(SubtitleMode::None); }),
    job_field::Make<&OutputSettings::subtitleTrack>("SubtitleTrack", true,
                                                    [](const StreamInfo&) -> int64_t { return 0; }),
};

// Gives `s` the values of a job that converts all of a source probed as
// `info`: from 0 over the whole duration, the whole picture in its own shape,
// the volume unchanged, the default audio track, no subtitles. Every new job
// and every preview starts from these.
inline void TakeWholeSource(OutputSettings& s, const StreamInfo& info) {
    for (const JobField& f : kJobFields) f.set(s, f.whole(info));
}

// Copies the job's own values from `from` into `to`, leaving the output
// format as `to` has it.
inline void CopyJobFields(OutputSettings& to, const OutputSettings& from) {
    for (const JobField& f : kJobFields) f.set(to, f.get(from));
}

// Output time an item is cut to, 100 ns; 0 when it runs until its streams
// end: no trim length, or one that reaches the end the probe reported (a
// header's duration is an estimate, never a limit). A length asked for
// (lengthAsked) is a limit wherever the probe says the file ends.
inline int64_t ItemLength(const PlayItem& item) {
    int64_t length = item.settings.trimLength;
    const int64_t start = item.settings.trimStart > 0 ? item.settings.trimStart : 0;
    const int64_t duration = item.info.duration;
    if (length <= 0 || (duration > 0 && (start >= duration || length >= duration - start))) length = 0;
    if (item.lengthAsked > 0 && (length == 0 || item.lengthAsked < length)) length = item.lengthAsked;
    return length;
}

static_assert(std::is_trivially_copyable_v<StreamInfo> && std::is_standard_layout_v<StreamInfo>);
static_assert(std::is_trivially_copyable_v<OutputSettings> &&
              std::is_standard_layout_v<OutputSettings>);

}  // namespace reel
