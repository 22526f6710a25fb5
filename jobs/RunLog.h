// The activity log of one run: what was converted with which settings, the
// media libraries' warnings and errors while the run lasts, and how each job
// ended, failures with their reason.
//
// The run window keeps one log per run in RunLogFolder() (the newest
// kRunLogsKept of them); the command line writes one where --log says. A
// RunLog is written from the front end's thread, the runner's thread and any
// library thread: each line is written whole under the log's lock. While at
// least one log is open, the libraries' log callback writes their warnings
// and errors (their own level filter still decides what reaches stderr) into
// every open log.
#pragma once

#include "jobs/JobRunner.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace reel {

inline constexpr int kRunLogsKept = 20;

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Creates `path` (replacing a file there) and starts taking the
    // libraries' messages. False with `error` set.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // One line, stamped with the local time; any thread.
    void Write(const std::string& text);

    // The run's start: where it writes, its threads, and each job it
    // converts with its source, output and settings.
    void RunStarted(const std::vector<Job>& jobs, const RunSettings& settings);
    // A job's end; a failure with its reason.
    void JobEnded(const JobResult& result);
    // The run's end: how many were converted, skipped, failed or cut short.
    void RunEnded(const std::vector<JobResult>& results, bool stopped);

private:
    mutable std::mutex lock_;
    std::FILE* file_ = nullptr;  // protected by lock_
    std::string path_;           // set by Open
};

// $XDG_STATE_HOME/reelconv/logs, by default ~/.local/state/reelconv/logs.
std::string RunLogFolder();

// Creates `folder` (and its parents), and names a new log in it after local
// time `when`: "run-YYYYMMDD-HHMMSS-NN.log", NN the first number not yet
// taken, so that names sort as the runs did. "" with `error` set.
std::string NewRunLogPath(const std::string& folder, std::time_t when, std::string& error);

// Removes the oldest "run-*.log" files of `folder` beyond the newest `keep`.
void PruneRunLogs(const std::string& folder, int keep = kRunLogsKept);

// The settings of a job as one line: "H.264 640x480 29.97 fps 1500 kb/s;
// aac 44100 Hz 2 ch 128 kb/s; from 00:00:05 for 00:01:00; crop ...".
std::string SettingsLine(const OutputSettings& s);

}  // namespace reel
