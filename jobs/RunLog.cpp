/*
 * Writes a per-run text log in which each line gets a local HH:MM:SS stamp and is flushed at once.
 * The log records the run's start with each job's settings, each job's end, and the totals. Every
 * open RunLog is listed in gLogs, so LibraryLog, installed once as the libavutil log callback,
 * copies library warnings and errors into each of them before passing the message to the default
 * handler. Helper functions pick a fresh log name from the local time in the state folder and
 * prune the oldest logs by name.
 */
#include "jobs/RunLog.h"

#include "platform/Paths.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace reel {
namespace {

namespace fs = std::filesystem;

// The open logs that take the libraries' messages; protected by gLogsLock.
std::mutex gLogsLock;
std::vector<RunLog*> gLogs;
// Tells av_log_format_line2 whether the next piece starts a new line and needs its prefix. It is
// shared by all logs and used only under gLogsLock.
int gPrintPrefix = 1;  // av_log_format_line2's state between calls

void LibraryLog(void* object, int level, const char* format, va_list args) {
    // More severe levels have smaller numbers, so this takes warnings, errors and worse; quieter
    // messages only go to the default callback.
    if (level <= AV_LOG_WARNING) {
        va_list copy;
        // A copy is formatted so that args is still unread when it is passed to
        // av_log_default_callback below.
        va_copy(copy, args);
        std::lock_guard<std::mutex> hold(gLogsLock);
        if (!gLogs.empty()) {
            char line[1024];
            av_log_format_line2(object, level, format, copy, line, sizeof line, &gPrintPrefix);
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (!text.empty()) {
                // AV_LOG_ERROR and more severe levels are tagged as errors; AV_LOG_WARNING is
                // tagged as a warning.
                const char* kind = level <= AV_LOG_ERROR ? "media error: " : "media warning: ";
                for (RunLog* log : gLogs) log->Write(kind + text);
            }
        }
        va_end(copy);
    }
    av_log_default_callback(object, level, format, args);
}

void Attach(RunLog* log) {
    static std::once_flag installed;
    // The callback is installed on the first attach only and stays installed; with no logs listed,
    // it just forwards each message.
    std::call_once(installed, [] { av_log_set_callback(LibraryLog); });
    std::lock_guard<std::mutex> hold(gLogsLock);
    gLogs.push_back(log);
}

void Detach(RunLog* log) {
    std::lock_guard<std::mutex> hold(gLogsLock);
    gLogs.erase(std::remove(gLogs.begin(), gLogs.end(), log), gLogs.end());
}

// Rounds to the nearest kilobit: 1499 gives "1 kb/s" and 1500 gives "2 kb/s".
std::string Kbps(int bits) { return std::to_string((bits + 500) / 1000) + " kb/s"; }

// milli is thousandths of a frame per second. Adding 1000 keeps leading zeros: 24010 gives part
// 10, then "010", trimmed to "01", so "24.01 fps"; 25000 gives "25 fps".
std::string Fps(int milli) {
    std::string text = std::to_string(milli / 1000);
    if (int part = milli % 1000) {
        std::string digits = std::to_string(1000 + part).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + " fps";
}

bool IsRunLogName(const std::string& name) {
    // A name must be longer than the bare "run-" plus ".log" (8 characters), start with "run-" and
    // end with ".log".
    return name.size() > 8 && name.rfind("run-", 0) == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

}  // namespace

RunLog::~RunLog() {
    // Detached before the file closes, so LibraryLog, which writes while holding gLogsLock, can no
    // longer reach this log.
    Detach(this);
    std::lock_guard<std::mutex> hold(lock_);
    if (file_) std::fclose(file_);
}

bool RunLog::Open(const std::string& path, std::string& error) {
    // An existing file is truncated, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!file) {
        error = "the log \"" + path + "\" cannot be written: " + std::strerror(errno);
        // fdopen failed, so the descriptor is still this function's to close.
        if (fd >= 0) ::close(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (file_) std::fclose(file_);
        file_ = file;
        path_ = path;
    }
    // Detaching before attaching keeps a reopened log listed once rather than twice.
    Detach(this);
    Attach(this);
    return true;
}

bool RunLog::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return file_ != nullptr;
}

void RunLog::Write(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::lock_guard<std::mutex> hold(lock_);
    // Lines written while no file is open are dropped.
    if (!file_) return;
    std::fprintf(file_, "%s %s\n", stamp, text.c_str());
    // Flushing each line keeps the file complete up to the last line written, even if the process
    // is killed.
    std::fflush(file_);
}

std::string SettingsLine(const OutputSettings& s) {
    std::string line;
    if (s.videoOn) {
        line += std::string("video ") + (s.videoCodecName[0] ? s.videoCodecName : "?") + " " +
                std::to_string(s.outWidth) + "x" + std::to_string(s.outHeight) + " " + Fps(s.frameRate) + " " +
                Kbps(s.videoBitRate);
    } else {
        line += "no video";
    }
    if (s.audioOn) {
        line += std::string("; audio ") + (s.audioCodecName[0] ? s.audioCodecName : "?") + " " +
                std::to_string(s.sampleRate) + " Hz " + std::to_string(s.channels) + " ch " + Kbps(s.audioBitRate);
        // A track value of 0 adds nothing; other values are logged one lower, so 1 shows as "track
        // 0".
        if (s.audioTrack > 0) line += " track " + std::to_string(s.audioTrack - 1);
        if (s.volume != kUnityVolume) line += " volume " + std::to_string(s.volume);
    } else {
        line += "; no audio";
    }
    line += "; from " + FormatDuration(s.trimStart) + " for " + FormatDuration(s.trimLength);
    if (s.videoOn) {
        line += "; area " + std::to_string(s.cropLeft) + "," + std::to_string(s.cropTop) + "-" +
                std::to_string(s.cropRight) + "," + std::to_string(s.cropBottom);
        static const char* const kZoom[] = {"keep", "full", "16:9", "4:3"};
        line += std::string(" zoom ") + kZoom[int(ValidZoom(s.zoomMode))];
    }
    if (s.subtitleMode == SubtitleMode::Keep) line += "; subtitles kept";
    if (s.subtitleMode == SubtitleMode::Burn) line += "; subtitle track " + std::to_string(s.subtitleTrack) + " burnt in";
    return line;
}

void RunLog::RunStarted(const std::vector<Job>& jobs, const RunSettings& settings) {
    int count = 0;
    // Only checked jobs count; in a merge each joined file still counts once.
    for (const Job& job : jobs) count += job.checked ? 1 : 0;
    Write("run of " + std::to_string(count) + (count == 1 ? " file" : " files") +
          (settings.merge ? " merged into one" : "") + " into \"" + settings.outputFolder + "\", " +
          std::to_string(std::max(1, settings.threads)) + " threads");
    bool first = true;
    for (const Job& job : jobs) {
        if (!job.checked) continue;
        // In a merge only the first checked job shows the output name; the rest show "(merged)".
        const std::string output = settings.merge && !first ? std::string("(merged)") : job.outputName;
        Write("job \"" + job.sourcePath + "\" -> \"" + output + "\": " + SettingsLine(job.settings));
        first = false;
    }
}

void RunLog::JobEnded(const JobResult& r) {
    const std::string name = "\"" + std::string(FileNameOf(r.output)) + "\"";
    switch (r.outcome) {
    case JobOutcome::Converted:
        Write(name + " converted, " + FormatDuration(r.length) + (r.endedEarly ? "; but " + r.reason : ""));
        break;
    case JobOutcome::Skipped: Write(name + " skipped: the existing file was kept"); break;
    case JobOutcome::Failed: Write(name + " failed: " + (r.reason.empty() ? "no reason given" : r.reason)); break;
    case JobOutcome::Partial:
        Write(name + " stopped: it ends at " + FormatDuration(r.at));
        break;
    }
}

void RunLog::RunEnded(const std::vector<JobResult>& results, bool stopped) {
    int counts[4] = {};
    // The totals are read back by index as converted, skipped, failed and partial, in that order.
    for (const JobResult& r : results) ++counts[int(r.outcome)];
    Write(std::string(stopped ? "run stopped: " : "run ended: ") + std::to_string(counts[0]) + " converted, " +
          std::to_string(counts[1]) + " skipped, " + std::to_string(counts[2]) + " failed, " +
          std::to_string(counts[3]) + " partial");
}

std::string RunLogFolder() { return StateDir() + "/logs"; }

std::string NewRunLogPath(const std::string& folder, std::time_t when, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "the log folder \"" + folder + "\" cannot be made: " + ec.message();
        return {};
    }
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Counters 01 to 99 are tried in turn. O_EXCL makes each try either claim the name or fail
    // with EEXIST, so runs started in the same second get different names.
    for (int n = 1; n < 100; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "run-%s-%02d.log", stamp, n);
        const std::string path = OutputPathIn(folder, name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            error = "the log \"" + path + "\" cannot be made: " + std::strerror(errno);
            return {};
        }
    }
    error = "too many logs with the same time in \"" + folder + "\"";
    return {};
}

void PruneRunLogs(const std::string& folder, int keep) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only regular files with the run-log name pattern are collected; an iteration error ends
        // the scan with the names found so far.
        if (IsRunLogName(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    // Nothing is removed while the count is within keep. A keep of 0 or less removes every run
    // log, because std::max treats a negative keep as 0.
    if (int(names.size()) <= keep) return;
    // Names embed the time as YYYYmmdd-HHMMSS followed by a two-digit counter, so text order runs
    // oldest first and the leading names are removed. With 12 logs and a keep of 10, the two
    // oldest are removed.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + size_t(std::max(keep, 0)) < names.size(); ++i)
        fs::remove(OutputPathIn(folder, names[i]), ec);
}

}  // namespace reel
