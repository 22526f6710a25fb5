/*
 * Makes and names jobs. MakeJob probes the source into StreamInfo, builds the settings with
 * NewJobSettings and names the output with NewOutputName. The path helpers split text on the last
 * "/" and the last "."; the output-name helpers build names from those pieces. ResetOutOfRange and
 * ChooseAudioTrack change a job that already exists: they check its values against the probed
 * StreamInfo, and they open the source again only to count subtitle tracks or to probe a new audio
 * track. The helpers return std::string_view into the caller's text, so each result lives only as
 * long as that text.
 */
#include "jobs/Job.h"

#include "media/DecodeContext.h"
#include "media/Tracks.h"
#include "platform/Text.h"
#include "platform/Time.h"

#include <cstdio>
#include <string>

namespace reel {

std::string FormatDuration(int64_t units) {
    // Division truncates to whole seconds. A total of 3725 s gives 3725/3600 = 1, 3725/60%60 = 2
    // and 3725%60 = 5, so "01:02:05". Zero and negative durations give 0.
    const int64_t total = units > 0 ? units / kUnitsPerSecond : 0;
    char text[32];
    // Hours have no upper bound, so 100 hours prints as "100:00:00"; the buffer has room for the
    // widest count of hours.
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(total / 3600),
                  static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
    return text;
}

std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    // Only "/" separates: "/v/b.mp4" gives "b.mp4", and a name with no slash comes back whole.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FileTitleOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    // "clip.tar.gz" gives "clip.tar" and "a." gives "a"; a dot at index 0 keeps ".profile" whole.
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view ExtensionOf(std::string_view path) {
    const std::string_view name = FileNameOf(path);
    // The extension is whatever follows the title, dot included, so ".profile" and "clip" both
    // give "".
    return name.substr(FileTitleOf(name).size());
}

std::string NewOutputName(std::string_view sourcePath, std::string_view ext) {
    // "/v/clip.mp4" with ".mkv" gives "clip_trans.mkv".
    std::string name(FileTitleOf(FileNameOf(sourcePath)));
    name += "_trans";
    name += ext;
    return name;
}

std::string RebuildOutputName(std::string_view current, std::string_view sourceName,
                              std::string_view ext) {
    // Unlike FileTitleOf, a leading dot is cut here, so a current name ".mkv" with ext ".mp4"
    // becomes ".mp4".
    const size_t dot = current.rfind('.');
    std::string name(dot == std::string_view::npos ? current : current.substr(0, dot));
    name += ext;
    // A current name "clip.mkv" with ext ".mp4" and source name "clip.mp4" becomes
    // "conv_clip.mp4", so the rebuilt name never equals the source's file name.
    if (name == sourceName) name.insert(0, "conv_");
    return name;
}

std::string OutputPathIn(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "out" + "a.mp4" gives "out/a.mp4", "out/" is not doubled, and an empty folder leaves just
    // "a.mp4".
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string UniqueOutputName(std::string_view name, const std::function<bool(const std::string&)>& taken) {
    std::string candidate(name);
    if (!taken(candidate)) return candidate;
    const std::string_view title = FileTitleOf(name);
    const std::string_view ext = name.substr(title.size());
    // The loop has no bound and ends only when `taken` reports a free name. If "clip.mp4" and
    // "clip (2).mp4" are both taken, the result is "clip (3).mp4".
    for (int n = 2;; ++n) {
        candidate.assign(title);
        candidate += " (" + std::to_string(n) + ")";
        candidate += ext;
        if (!taken(candidate)) return candidate;
    }
}

bool HasEmptyTrim(const Job& job) {
    // A duration of 0 or less counts as unknown, and then a zero length means "to the end" rather
    // than empty.
    return job.settings.trimLength < 0 || (job.settings.trimLength == 0 && job.info.duration > 0);
}

std::string ResetOutOfRange(Job& job) {
    OutputSettings& s = job.settings;
    const StreamInfo& info = job.info;
    std::string reset;
    const auto note = [&reset](const char* what) { reset += (reset.empty() ? "" : ", ") + std::string(what); };

    // A negative duration counts as unknown (0), which turns off every check against the source's
    // end below.
    const int64_t duration = info.duration > 0 ? info.duration : 0;
    // The start is checked first, so the length check below measures from the corrected start. A
    // 10 s source with a start of 12 s gets a start of 0.
    if (s.trimStart < 0 || (duration > 0 && s.trimStart >= duration)) {
        s.trimStart = 0;
        note("trim start");
    }
    // With a duration of 10 s, a start of 4 s and a length of 8 s, the length becomes 6 s. With an
    // unknown duration, only a negative length resets, and it resets to 0.
    if (s.trimLength < 0 || (duration > 0 && (s.trimLength == 0 || s.trimLength > duration - s.trimStart))) {
        s.trimLength = duration > 0 ? duration - s.trimStart : 0;
        note("trim length");
    }
    const bool picture = info.width > 0 && info.height > 0;
    // With a picture, the rectangle must be non-empty and inside the frame: at 640x480, a right
    // edge of 700 resets the crop to 0,0,640,480. Without a picture, only an all-zero crop passes.
    const bool cropInside = picture ? s.cropLeft >= 0 && s.cropTop >= 0 && s.cropLeft < s.cropRight &&
                                          s.cropTop < s.cropBottom && s.cropRight <= info.width &&
                                          s.cropBottom <= info.height
                                    : s.cropLeft == 0 && s.cropTop == 0 && s.cropRight == 0 && s.cropBottom == 0;
    if (!cropInside) {
        s.cropLeft = s.cropTop = 0;
        s.cropRight = picture ? info.width : 0;
        s.cropBottom = picture ? info.height : 0;
        note("crop");
    }
    // A zoom mode counts as valid only when ValidZoom returns it unchanged.
    if (ValidZoom(s.zoomMode) != s.zoomMode) {
        s.zoomMode = ZoomMode::KeepOriginal;
        note("zoom");
    }
    if (s.volume < 0 || s.volume > 512) {
        s.volume = kUnityVolume;
        note("volume");
    }
    const auto mode = static_cast<int32_t>(s.subtitleMode);
    // The mode is compared as a number because values read from a file may not be one of the
    // enumerators; only 0..2 pass.
    bool subtitlesBad = mode < 0 || mode > 2 || s.subtitleTrack < 0;
    if (!subtitlesBad && s.subtitleMode == SubtitleMode::Burn) {
        TrackList tracks;
        // Only burning opens the source to count subtitle tracks. A failed listing also resets,
        // and subtitleTrack is a 0-based index into tracks.subtitles.
        subtitlesBad = !ListTracks(job.sourcePath.c_str(), tracks) || size_t(s.subtitleTrack) >= tracks.subtitles.size();
    }
    if (subtitlesBad) {
        s.subtitleMode = SubtitleMode::None;
        s.subtitleTrack = 0;
        note("subtitles");
    }
    const std::string& name = job.outputName;
    // The NUL check is needed because std::string can hold an embedded '\0'.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." ||
        name == ".." || name.size() > 255) {
        job.outputName = NewOutputName(job.sourcePath, job.outputExt);
        note("output name");
    }
    // Names are joined with ", " in the order checked, e.g. "trim start, volume".
    return reset;
}

OutputSettings NewJobSettings(const OutputSettings& profile, const StreamInfo& info) {
    OutputSettings s = profile;
    TakeWholeSource(s, info);
    return s;
}

void ApplyProfile(Job& job, const Profile& profile) {
    // The job's settings are saved before the profile overwrites them; CopyJobFields then puts the
    // job's own fields back. outputName is not rebuilt here.
    const OutputSettings own = job.settings;
    job.settings = profile.settings;
    CopyJobFields(job.settings, own);
    job.outputExt = ToUtf8(FieldText(profile.FormatExt));
}

bool ChooseAudioTrack(Job& job, int audioTrack) {
    StreamInfo info{};
    // The probe fills a local StreamInfo, so a failure leaves the job unchanged.
    if (audioTrack < 0 || !ProbeForJob(job.sourcePath.c_str(), info, audioTrack)) return false;
    // For n > 0 the probe must report the 0-based track n-1; a probe that settled on another track
    // counts as failure.
    if (audioTrack > 0 && info.audioTrack != audioTrack - 1) return false;
    // The trim and crop stay: the picture and the timeline are the same.
    job.info = info;
    job.settings.audioTrack = audioTrack;
    return true;
}

bool MakeJob(std::string_view path, const Profile& profile, Job& job) {
    // The job is reset first. On a failed probe it still holds the path, the extension and the
    // profile settings, with a default info.
    job = Job{};
    job.sourcePath.assign(path);
    job.outputExt = ToUtf8(FieldText(profile.FormatExt));
    job.settings = profile.settings;
    if (!ProbeForJob(job.sourcePath.c_str(), job.info)) return false;
    // Settings are recomputed now that info is known; the copy taken before the probe is replaced.
    job.settings = NewJobSettings(profile.settings, job.info);
    job.outputName = NewOutputName(job.sourcePath, job.outputExt);
    return true;
}

}  // namespace reel
