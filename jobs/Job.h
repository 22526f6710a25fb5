// The job: one source file to convert, as the job list and the command line
// both hold it, and the plain rules that make and name jobs.
//
// A Job is a value: the source path (its identity in the list), whether it is
// checked, the output file name, the profile's extension, the probe's result
// and the conversion settings. The settings are the profile's block with the
// job's own trim range, zoom mode, crop rectangle and volume; NewJobSettings
// is the one place that says what a new job starts with.
//
// Text is UTF-8 everywhere here; the windows convert at their edge. Output
// names are file names only: the runner puts them into the output folder.
#pragma once

#include "media/OutputSettings.h"
#include "profiles/Profile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace reel {

struct Job {
    std::string sourcePath;  // full path of the source file
    std::string outputName;  // file name written into the output folder
    std::string outputExt;   // the profile's extension, ".mp4"
    bool checked = true;     // converted by the next run
    StreamInfo info{};       // the probe's result
    OutputSettings settings{};
    int64_t lengthAsked = 0; // a length asked for (command line), 100 ns: it
                             //   bounds the output even past the probed end
    int64_t targetSize = 0;  // bytes the output may take at most; 0: none. The
                             //   runner plans the video bit rate by it (jobs/SizeTarget)
};

// Whole seconds of a 100-ns duration as "hh:mm:ss" (hours may exceed 99);
// negative durations show as "00:00:00".
std::string FormatDuration(int64_t units);

// The part after the last "/" (the whole text when there is none).
std::string_view FileNameOf(std::string_view path);
// A file name without its extension: cut before the last "." unless that dot
// starts the name (".profile" stays whole).
std::string_view FileTitleOf(std::string_view name);
// The extension of the file name at the end of `path`, with its dot
// (".mp4"): what FileTitleOf cuts off; "" when there is none.
std::string_view ExtensionOf(std::string_view path);

// The output name of a new job: the source's title + "_trans" + `ext`.
std::string NewOutputName(std::string_view sourcePath, std::string_view ext);
// The output name after a profile change: `current` cut before its last "."
// (when it has one) + `ext`; "conv_" in front when that equals the source's
// file name.
std::string RebuildOutputName(std::string_view current, std::string_view sourceName,
                              std::string_view ext);
// `folder` + "/" + `name`, without doubling a "/" that ends the folder; the
// name alone for an empty folder.
std::string OutputPathIn(std::string_view folder, std::string_view name);

// The name `name` itself when `taken` says it is free, else "title (2).ext",
// "title (3).ext", … the first free one.
std::string UniqueOutputName(std::string_view name, const std::function<bool(const std::string&)>& taken);

// True when the job's trim covers nothing: a negative length, or a zero
// length on a source of known duration (zero means "to the end" only when
// the duration is unknown).
bool HasEmptyTrim(const Job& job);

// Puts each of the job's own values that its probed source cannot have back
// to what a new job has, and names those values ("trim start, volume"); ""
// when all are in range. In range: a trim start not below 0 and before a
// known duration; a trim length above 0 that ends at the duration at most
// (not below 0 when the duration is unknown); a crop inside the picture and
// not empty (all 0 without a picture); a zoom mode; a volume of 0..512; a
// subtitle mode, and for burning a subtitle track the file has; an output
// file name that is a name (not empty, no "/", not "." or "..", at most 255
// bytes). A bad trim start resets the start; a bad length runs to the end.
std::string ResetOutOfRange(Job& job);

// What a new job converts: the profile's block from 0 over the whole
// duration, the whole picture, the picture's own shape, unchanged volume.
OutputSettings NewJobSettings(const OutputSettings& profile, const StreamInfo& info);

// Copies the profile's settings block and extension into the job, keeping
// the job's trim range, zoom mode, crop rectangle and volume.
void ApplyProfile(Job& job, const Profile& profile);

// Chooses the audio track the job converts (OutputSettings::audioTrack: 0
// the file's default, n its n-th audio track) and probes the file again for
// it. False when the file has no such track or the probe fails; the job is
// unchanged then.
bool ChooseAudioTrack(Job& job, int audioTrack);

// Makes the job for `path` under `profile`: probes the file, then takes
// NewJobSettings and the new output name. False when the probe fails.
bool MakeJob(std::string_view path, const Profile& profile, Job& job);

}  // namespace reel
