/*
 * Watches a folder and converts each file once it has stopped changing, remembering across
 * restarts what was done. Watch opens and locks a WatchLedger file, then loops. Each pass lists
 * the folder, stamps every regular file by size and modification time, and feeds the ones the
 * ledger has not settled to a SettleTracker. A file whose stamp has held still for the settle
 * time, and that no process has open for writing, goes to hooks.convert. Results and outputs go to
 * the ledger as lines. Between passes the loop sleeps in poll on the wake descriptor and an
 * inotify descriptor, whose events only cut the wait short.
 */
#include "cli/WatchFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace reel::cli {

namespace fs = std::filesystem;

namespace {

// A steady clock is used so that wall-clock changes neither hasten nor delay settling.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A path on one ledger line: backslash, tab and line break escaped.
std::string EscapePath(const std::string& path) {
    // A tab in a name becomes the two characters \t, so each record stays on one line and the tab
    // before the path is the line's only real tab.
    std::string out;
    for (const char c : path) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string UnescapePath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end is kept as it is, and an unknown escape such as \x yields x.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

char KindLetter(WatchLedger::Kind kind) {
    switch (kind) {
    case WatchLedger::Kind::Converted: return 'C';
    case WatchLedger::Kind::Failed: return 'F';
    case WatchLedger::Kind::Output: return 'O';
    }
    return 'F';
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. A zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The access mode a process opened one of its descriptors with, from
// /proc/PID/fdinfo/FD; -1 when it cannot be read.
int AccessModeOf(const std::string& pidDir, const char* fd) {
    std::ifstream in(pidDir + "/fdinfo/" + fd);
    std::string key;
    // Each fdinfo line starts with a key; for any key other than flags:, the rest of the line is
    // skipped.
    while (in >> key) {
        if (key == "flags:") {
            std::string octal;
            in >> octal;
            // The flags field is octal, and O_ACCMODE keeps its access bits, so 0100002 gives
            // O_RDWR.
            return int(std::strtol(octal.c_str(), nullptr, 8) & O_ACCMODE);
        }
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

}  // namespace

// ---- SettleTracker ---------------------------------------------------------

void SettleTracker::Observe(const std::string& path, const FileStamp& stamp, int64_t nowMs) {
    // An unchanged stamp keeps its first sighting time, and a changed one restarts the clock. A
    // file seen at 0 and again at 3000 ms with the same stamp, under a 5000 ms settle time,
    // settles at 5000.
    auto [it, added] = files_.try_emplace(path, Seen{stamp, nowMs});
    if (!added && it->second.stamp != stamp) it->second = Seen{stamp, nowMs};
}

void SettleTracker::KeepOnly(const std::vector<std::string>& present) {
    std::erase_if(files_, [&](const auto& entry) {
        return std::find(present.begin(), present.end(), entry.first) == present.end();
    });
}

std::vector<std::string> SettleTracker::Settled(int64_t nowMs) const {
    std::vector<std::string> out;
    for (const auto& [path, seen] : files_)
        if (nowMs - seen.sinceMs >= settleMs_) out.push_back(path);
    return out;
}

std::optional<FileStamp> SettleTracker::StampOf(const std::string& path) const {
    const auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second.stamp;
}

std::optional<int64_t> SettleTracker::NextSettleInMs(int64_t nowMs) const {
    std::optional<int64_t> next;
    for (const auto& [path, seen] : files_) {
        // Files that have already settled count as 0. The result is nullopt when nothing is
        // tracked, which Watch reads as no deadline.
        const int64_t left = std::max<int64_t>(0, seen.sinceMs + settleMs_ - nowMs);
        if (!next || left < *next) next = left;
    }
    return next;
}

// ---- WatchLedger -----------------------------------------------------------

WatchLedger::~WatchLedger() {
    if (fd_ >= 0) close(fd_);
}

bool WatchLedger::Open(const std::string& file, const std::string& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    // O_APPEND puts each record at the end of the file. The flock below holds while this
    // descriptor is open, so closing it in the destructor ends the claim on the folder.
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return error = "cannot open the watch record \"" + file + "\": " + std::strerror(errno), false;
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return error = "the folder \"" + folder + "\" is already watched by another reelconv-cli", false;
    std::ifstream in(file);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        first = false;
        std::istringstream fields(line);
        char kind = 0;
        FileStamp stamp;
        std::string path;
        if (!(fields >> kind >> stamp.size >> stamp.mtimeNs) || fields.get() != '\t' || !std::getline(fields, path))
            continue;  // the header, or a line cut short by a crash
        const Kind k = kind == 'C' ? Kind::Converted : kind == 'O' ? Kind::Output : Kind::Failed;
        if (kind != 'C' && kind != 'F' && kind != 'O') continue;
        // Later lines for a path replace earlier ones, so the last record counts.
        entries_[UnescapePath(path)] = Entry{k, stamp};
    }
    // Only an empty file gets the header, which the reader above skips as a line of the wrong
    // form.
    if (first && !WriteAll(fd_, "# reelconv-cli --watch " + EscapePath(folder) + "\n"))
        return error = "cannot write the watch record \"" + file + "\": " + std::strerror(errno), false;
    return true;
}

bool WatchLedger::Settled(const std::string& path, const FileStamp& stamp) const {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    // An output's record settles it at any stamp. A converted or failed file is looked at again
    // once its size or time changes.
    return it->second.kind == Kind::Output || it->second.stamp == stamp;
}

size_t WatchLedger::ConvertedCount() const {
    return size_t(std::count_if(entries_.begin(), entries_.end(),
                                [](const auto& e) { return e.second.kind == Kind::Converted; }));
}

bool WatchLedger::Record(Kind kind, const std::string& path, const FileStamp& stamp, std::string& error) {
    // The in-memory copy is updated first, so even when the write fails this run will not take the
    // file again.
    entries_[path] = Entry{kind, stamp};
    const std::string line = std::string(1, KindLetter(kind)) + " " + std::to_string(stamp.size) + " " +
                             std::to_string(stamp.mtimeNs) + "\t" + EscapePath(path) + "\n";
    // fdatasync puts the line on disk before the next conversion starts, so a later crash does not
    // lose it.
    if (!WriteAll(fd_, line) || fdatasync(fd_) != 0)
        return error = std::string("cannot write the watch record: ") + std::strerror(errno), false;
    return true;
}

std::string LedgerFileFor(const std::string& folder) {
    // The record file's name comes from StableHashHex of the folder text, under StateDir().
    return StateDir() + "/watch-" + StableHashHex(folder) + ".list";
}

// ---- Files -----------------------------------------------------------------

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st = {};
    // Only regular files are stamped; directories and other kinds read as nullopt.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool OpenForWriting(const std::string& path) {
    struct stat target = {};
    if (stat(path.c_str(), &target) != 0) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (const dirent* p = readdir(proc)) {
        // The break sits here so that the inner loop's directory is closed first.
        if (found) break;
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string pidDir = std::string("/proc/") + p->d_name;
        DIR* fds = opendir((pidDir + "/fd").c_str());
        if (!fds) continue;  // gone, or another user's
        while (const dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st = {};
            // The descriptor's file itself, wherever it was opened from.
            if (stat((pidDir + "/fd/" + f->d_name).c_str(), &st) != 0) continue;
            if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
            // Write-only, read-write and unreadable modes all count as writing.
            if (AccessModeOf(pidDir, f->d_name) != O_RDONLY) {
                found = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

// ---- The watch -------------------------------------------------------------

int Watch(const WatchSettings& settings, const WatchHooks& hooks) {
    WatchLedger ledger;
    std::string error;
    if (!ledger.Open(settings.ledgerFile, settings.folder, error)) {
        hooks.say(error);
        return 1;
    }
    int64_t pollMs = settings.pollMs;
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const bool watching =
        events >= 0 && inotify_add_watch(events, settings.folder.c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB |
                                             IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) >= 0;
    // Without inotify, the loop falls back to looking at the folder every 5 s.
    if (!watching && pollMs <= 0) pollMs = 5000;
    {
        std::string line = "watching \"" + settings.folder + "\": a file is taken once unchanged for " +
                           std::to_string(settings.settleMs / 1000.0).substr(0, 4) + " s";
        if (pollMs > 0) line += "; the folder is looked at every " + std::to_string(pollMs / 1000) + " s";
        if (const size_t before = ledger.ConvertedCount(); before > 0)
            line += "; " + std::to_string(before) + " converted before " + (before == 1 ? "is" : "are") +
                    " left alone";
        hooks.say(line);
    }
    bool recordFault = false;
    auto record = [&](WatchLedger::Kind kind, const std::string& path, const FileStamp& stamp) {
        std::string fault;
        // Only the first failure is reported, so a failing disk does not repeat the warning for
        // every file.
        if (!ledger.Record(kind, path, stamp, fault) && !recordFault) {
            recordFault = true;
            hooks.say(fault + " (a restart may convert again what this run converts)");
        }
    };

    SettleTracker tracker(settings.settleMs);
    int result = 0;
    while (!hooks.stopped()) {
        const int64_t now = NowMs();
        std::vector<std::string> present;
        std::error_code ec;
        fs::directory_iterator it(settings.folder, ec), end;
        if (ec) {
            hooks.say("the watched folder \"" + settings.folder + "\" cannot be read: " + ec.message());
            result = 1;
            break;
        }
        for (; it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;  // part files, copies under way
            const std::string path = it->path().string();
            const std::optional<FileStamp> stamp = StampOf(path);
            // Empty files, files the ledger has settled and anything that cannot be stamped are
            // left out, and KeepOnly below then forgets them.
            if (!stamp || stamp->size == 0 || ledger.Settled(path, *stamp)) continue;
            tracker.Observe(path, *stamp, now);
            present.push_back(path);
        }
        tracker.KeepOnly(present);

        bool waitingForWriter = false;
        for (const std::string& path : tracker.Settled(now)) {
            if (hooks.stopped()) break;
            const std::optional<FileStamp> seen = tracker.StampOf(path);
            if (!seen || StampOf(path) != seen) continue;  // changed since: the next look settles it again
            // A file still held open for writing waits, and the loop wakes within a second to look
            // again.
            if (OpenForWriting(path)) {
                waitingForWriter = true;
                continue;
            }
            const WatchConversion done = hooks.convert(path);
            for (const std::string& output : done.outputs) {
                // Named as the folder's listing names it, whatever spelling -o had.
                std::error_code pathEc;
                const fs::path found = fs::weakly_canonical(fs::absolute(output, pathEc), pathEc);
                // An output that cannot be stamped is still recorded, with an empty stamp, since
                // an output settles whatever its stamp.
                record(WatchLedger::Kind::Output, pathEc ? output : found.string(),
                       StampOf(output).value_or(FileStamp{}));
            }
            // The path is forgotten before the result is read, so a stopped conversion leaves the
            // file to be timed afresh.
            tracker.Forget(path);
            if (done.result == WatchConversion::Result::Stopped) {
                // A stop during a conversion gives 2 and records nothing for the input, so the
                // next run converts it again.
                result = 2;
                break;
            }
            const bool converted = done.result == WatchConversion::Result::Converted;
            // The stamp from before the conversion is recorded, so a file that changed meanwhile
            // no longer matches and is taken again.
            record(converted ? WatchLedger::Kind::Converted : WatchLedger::Kind::Failed, path, *seen);
            if (!converted) hooks.say("\"" + path + "\" is tried again once it changes");
        }
        if (result != 0) break;

        int64_t waitMs = -1;
        // The wait is at least 50 ms, so a file that is due now does not make the loop spin.
        if (const auto next = tracker.NextSettleInMs(NowMs())) waitMs = std::max<int64_t>(*next, 50);
        if (waitingForWriter) waitMs = waitMs < 0 ? 1000 : std::min<int64_t>(waitMs, 1000);
        // waitMs stays -1 only when nothing is tracked, no writer is awaited and there is no poll
        // interval; poll then blocks until a wake-up or a folder event.
        if (pollMs > 0) waitMs = waitMs < 0 ? pollMs : std::min(waitMs, pollMs);
        // poll ignores a -1 descriptor, which leaves only the wake descriptor when inotify is
        // unavailable.
        pollfd fds[2] = {{hooks.wakeFd, POLLIN, 0}, {watching ? events : -1, POLLIN, 0}};
        if (poll(fds, 2, int(std::min<int64_t>(waitMs, INT_MAX))) > 0) {
            char buffer[4096];
            // Both descriptors are drained, since only the wake-up matters: the next pass relists
            // the folder instead of reading the events.
            if (fds[0].revents & POLLIN)
                while (read(hooks.wakeFd, buffer, sizeof buffer) > 0) {
                }
            if (fds[1].revents & POLLIN)
                while (read(events, buffer, sizeof buffer) > 0) {
                }
        }
    }
    if (events >= 0) close(events);
    return result;
}

}  // namespace reel::cli
