// The job list as it is kept between runs of the program: each job's source
// file, check mark, output name, trim range, crop rectangle, zoom mode,
// volume, audio track and subtitle choice, in an INI-like text file written whole through a temporary file
// and a rename (a crash leaves the old list or the new one).
//
//   [Jobs]
//   Count=2
//   [Job1]
//   Source=/home/me/clip.mp4
//   Checked=1
//   Output=clip_trans.mp4
//   TrimStart=0
//   ...
//
// Values are written byte for byte, with "\" written "\\" and a line break
// "\n", so any file name survives.
#pragma once

#include "jobs/Job.h"

#include <string>
#include <vector>

namespace reel {

// The part of a job the file keeps.
struct SavedJob {
    std::string sourcePath;
    std::string outputName;
    bool checked = true;
    int64_t trimStart = 0;
    int64_t trimLength = 0;
    int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
    ZoomMode zoomMode = ZoomMode::KeepOriginal;  // as stored, perhaps no mode
    int32_t volume = kUnityVolume;
    int32_t audioTrack = 0;  // OutputSettings::audioTrack
    SubtitleMode subtitleMode = SubtitleMode::None;
    int32_t subtitleTrack = 0;
    int64_t targetSize = 0;  // Job::targetSize; absent in older lists
};

SavedJob SavedJobOf(const Job& job);
// Puts the saved values into `job` (made afresh for the same source). A
// value out of range for the source (ResetOutOfRange), or an audio track the
// file does not have, is put back to what a new job has; the names of those
// values are returned ("trim length, volume"), "" when there are none.
std::string RestoreSavedJob(const SavedJob& saved, Job& job);

// Writes `jobs` to `path`, creating its folder. False with `error` on failure.
bool SaveJobList(const std::string& path, const std::vector<SavedJob>& jobs, std::string& error);

enum class JobListLoad { Loaded, Missing, Damaged };
// Reads the list at `path`. Damaged (with `error`) when the file is not a
// job list as written here; `jobs` is then empty. Numbers are read as
// stored: whether they suit the source is RestoreSavedJob's check. The
// track keys may be missing (a list written before they were kept): default
// track, no subtitles.
JobListLoad LoadJobList(const std::string& path, std::vector<SavedJob>& jobs, std::string& error);

}  // namespace reel
