// The job record and the rules the job list applies to it.
//
// A Job is one source file of the job list: its full path (the job's
// identity), the output extension, the probe result and the conversion
// settings. The main window owns every Job; a list row points to one and
// holds what is not in the record: the check mark and the output file name.
// The conversion run receives the rows as JobRow values in list order.
//
// The functions here are the plain rules behind the list (names, lengths,
// applying a profile), kept apart from the window so they are tested alone.
// Paths are UTF-16; the probe and the conversion get them as UTF-8, whole.
#pragma once

#include "media/Records.h"
#include "profiles/Profile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reel {

struct Job {
    std::u16string sourcePath;  // full path of the source file
    char16_t outputExt[8];      // copy of the profile's FormatExt, ".mp4"
    StreamInfo info;            // the probe's result
    OutputSettings settings;    // the profile's block; trim, zoom, crop and volume are the job's own
};

// One row of the job list as the conversion run sees it.
struct JobRow {
    Job* job = nullptr;
    bool checked = false;
    std::u16string outputName;  // file name only; written into the output folder
};

// Whole seconds of a 100-ns duration as "hh:mm:ss" (hours may exceed 99);
// negative durations show as "00:00:00".
std::string FormatDuration(int64_t units);

// The part after the last "/" (the whole text when there is none).
std::u16string FileNameOf(std::u16string_view path);
// A file name without its extension: cut before the last "." unless that dot
// starts the name (".profile" stays whole).
std::u16string FileTitleOf(std::u16string_view name);

// The output name of a new job: title + "_trans" + extension.
std::u16string NewOutputName(std::u16string_view sourceName, std::u16string_view ext);
// The output name after a profile change: `current` cut before its last "."
// (when it has one) + `ext`; "conv_" in front when that equals the source's
// file name.
std::u16string RebuildOutputName(std::u16string_view current, std::u16string_view sourceName,
                                 std::u16string_view ext);

// Copies the profile's settings block and extension into the job, keeping
// the job's trim range, zoom mode, crop rectangle and volume.
void ApplyProfile(Job& job, const Profile& profile);

// Makes the job for `path` under `profile`: probes the file (ProbeForJob),
// then trims to the whole duration, no zoom, the whole picture and volume
// 256. False when the probe fails.
bool MakeJob(std::u16string_view path, const Profile& profile, Job& job);

// The PlayItem for a job: source path and `outputPath` as UTF-8, the probe
// result and the settings. False when either path does not fit the record.
bool MakePlayItem(const Job& job, std::string_view outputPath, PlayItem& item);

}  // namespace reel
