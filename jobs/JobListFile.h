// The job list as it is kept between runs of the program: each job's source
// file, check mark, output name, trim range, crop rectangle, zoom mode,
// volume, audio track and subtitle choice, in an INI-like text file written
// whole with WriteFileAtomically (a crash leaves the old list or the new one).
//
//   [Jobs]
//   Count=2
//   [Job1]
//   Source=/home/me/clip.mp4
//   Checked=1
//   Output=clip_trans.mp4
//   TrimStart=0
//   ...            (each of kJobFields by its key)
//
// Values are written byte for byte, with "\" written "\\" and a line break
// "\n", so any file name survives.
#pragma once

#include "jobs/Job.h"

#include <string>
#include <vector>

namespace reel {

// The part of a job the file keeps: its source, check mark, output name and
// its own values in `settings` (kJobFields, as stored: perhaps out of range);
// the rest of `settings` is not kept.
struct SavedJob {
    std::string sourcePath;
    std::string outputName;
    bool checked = true;
    OutputSettings settings = [] {
        OutputSettings s{};
        TakeWholeSource(s, StreamInfo{});
        return s;
    }();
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
