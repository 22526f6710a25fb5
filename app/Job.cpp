/*
 * Pure helpers behind the job list: duration text, file-name and output-name rules, and filling a
 * Job or a PlayItem. MakeJob builds a job from a probe and a profile. ApplyProfile later swaps in
 * another profile's settings block but keeps the job's own edits. MakePlayItem turns a job into
 * the fixed-size record the player takes.
 */
#include "app/Job.h"

#include "media/DecodeContext.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace reel {

std::string FormatDuration(int64_t units) {
    // Zero or negative units give 0 seconds. For example, 3725 seconds prints as 01:02:05, and 100
    // hours as 100:00:00.
    const int64_t total = units > 0 ? units / kUnitsPerSecond : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(total / 3600),
                  static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
    return text;
}

std::u16string FileNameOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string FileTitleOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0)
        return std::u16string(name);
    return std::u16string(name.substr(0, dot));
}

std::u16string NewOutputName(std::u16string_view sourceName, std::u16string_view ext) {
    return FileTitleOf(sourceName) + u"_trans" + std::u16string(ext);
}

std::u16string RebuildOutputName(std::u16string_view current, std::u16string_view sourceName,
                                 std::u16string_view ext) {
    // Unlike FileTitleOf, a dot at position 0 also cuts here. For example, "clip.avi" with ".mp4"
    // gives "clip.mp4", and it becomes "conv_clip.mp4" when the source itself is named "clip.mp4".
    const size_t dot = current.rfind(u'.');
    std::u16string name(dot == std::u16string_view::npos ? current : current.substr(0, dot));
    name += ext;
    if (name == sourceName)
        name.insert(0, u"conv_");
    return name;
}

void ApplyProfile(Job& job, const Profile& profile) {
    // Saved first because the whole block is overwritten on the next line; the fields restored
    // below are the job's own edits.
    const OutputSettings own = job.settings;
    job.settings = profile.settings;
    job.settings.trimStart = own.trimStart;
    job.settings.trimLength = own.trimLength;
    job.settings.zoomMode = own.zoomMode;
    job.settings.cropLeft = own.cropLeft;
    job.settings.cropTop = own.cropTop;
    job.settings.cropRight = own.cropRight;
    job.settings.cropBottom = own.cropBottom;
    job.settings.volume = own.volume;
    CopyText(job.outputExt, FieldText(profile.FormatExt));
}

bool MakeJob(std::u16string_view path, const Profile& profile, Job& job) {
    job.sourcePath.assign(path);
    job.settings = profile.settings;
    CopyText(job.outputExt, FieldText(profile.FormatExt));
    // Zeroed before probing so a failed probe leaves no stale stream data; on failure the path,
    // settings and extension are already filled in.
    std::memset(&job.info, 0, sizeof job.info);
    if (!ProbeForJob(job.sourcePath.c_str(), job.info))
        return false;
    job.settings.trimStart = 0;
    job.settings.trimLength = job.info.duration;
    job.settings.zoomMode = 0;
    job.settings.cropLeft = 0;
    job.settings.cropTop = 0;
    job.settings.cropRight = job.info.width;
    job.settings.cropBottom = job.info.height;
    job.settings.volume = 256;
    return true;
}

bool MakePlayItem(const Job& job, std::string_view outputPath, PlayItem& item) {
    std::memset(&item, 0, sizeof item);
    const std::string source = ToUtf8(job.sourcePath);
    // Using >= keeps at least one zeroed byte after each copied text in the cleared record.
    if (source.size() >= sizeof item.sourcePath || outputPath.size() >= sizeof item.outputPath)
        return false;
    CopyText(item.sourcePath, source);
    CopyText(item.outputPath, outputPath);
    item.info = job.info;
    item.settings = job.settings;
    return true;
}

}  // namespace reel
