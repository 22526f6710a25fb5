// Watching a folder: each media file that appears in it is converted once.
//
// A file is taken only when it is finished: its size and modification time
// have stayed the same for the settle time, as this program saw them, and no
// process it can see has the file open for writing. Hidden names (part files,
// the temporary names of copying tools) and the program's own outputs are
// never taken, so an output folder inside the watched one, or the watched
// folder itself, is safe. Only the folder's own files are watched, not its
// subfolders.
//
// What was decided is kept in a ledger in the state folder, one per watched
// folder, as appended lines: converted, failed or output, with the file's
// size and time when it was taken. A restart takes only what is new or has
// changed since; a file that failed is tried again only once it changes.
// The ledger is locked while a watcher runs, so two watchers never share a
// folder.
//
// The folder's file events (inotify) wake the watcher; on file systems that
// send none (NFS, SMB) the folder is also looked at every poll period.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reel::cli {

// A file as last seen: its size and modification time.
struct FileStamp {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Files seen changing, and since when each has stayed the same.
class SettleTracker {
public:
    explicit SettleTracker(int64_t settleMs) : settleMs_(settleMs) {}

    // Notes the file's stamp at `nowMs`; a new or changed stamp starts its
    // settle time again.
    void Observe(const std::string& path, const FileStamp& stamp, int64_t nowMs);
    // Forgets every file not in `present`.
    void KeepOnly(const std::vector<std::string>& present);
    void Forget(const std::string& path) { files_.erase(path); }

    // The files whose stamps have stayed the same for the settle time, in
    // name order.
    std::vector<std::string> Settled(int64_t nowMs) const;
    std::optional<FileStamp> StampOf(const std::string& path) const;
    // Milliseconds until the next file settles; nullopt when none waits.
    std::optional<int64_t> NextSettleInMs(int64_t nowMs) const;

private:
    struct Seen {
        FileStamp stamp;
        int64_t sinceMs = 0;
    };
    int64_t settleMs_;
    std::map<std::string, Seen> files_;
};

// The decisions made for one watched folder, kept across runs.
class WatchLedger {
public:
    enum class Kind { Converted, Failed, Output };

    WatchLedger() = default;
    ~WatchLedger();
    WatchLedger(const WatchLedger&) = delete;
    WatchLedger& operator=(const WatchLedger&) = delete;

    // Opens (creating it and its folder) and locks the ledger at `file` and
    // reads what it holds; false with `error` when it cannot be opened or
    // another watcher holds it.
    bool Open(const std::string& file, const std::string& folder, std::string& error);

    // Whether `path` with `stamp` needs nothing: converted or failed with
    // this stamp, or an output of this program.
    bool Settled(const std::string& path, const FileStamp& stamp) const;
    size_t ConvertedCount() const;

    // Appends a decision and flushes it to disk; false with `error` when the
    // write fails (the decision is still kept for this run).
    bool Record(Kind kind, const std::string& path, const FileStamp& stamp, std::string& error);

private:
    struct Entry {
        Kind kind;
        FileStamp stamp;
    };
    int fd_ = -1;
    std::map<std::string, Entry> entries_;
};

// The ledger file of `folder` (an absolute path) in the state folder.
std::string LedgerFileFor(const std::string& folder);

// Whether a process this user may inspect has `path` open for writing.
bool OpenForWriting(const std::string& path);

// The stamp of a regular file (symbolic links followed); nullopt for
// anything else.
std::optional<FileStamp> StampOf(const std::string& path);

struct WatchSettings {
    std::string folder;        // absolute
    int64_t settleMs = 5000;
    int64_t pollMs = 0;        // 0: file events only (polling when they fail)
    std::string ledgerFile;
};

// What converting one file came to.
struct WatchConversion {
    enum class Result { Converted, Failed, Stopped } result = Result::Failed;
    std::vector<std::string> outputs;  // every file written, also partial ones
};

struct WatchHooks {
    std::function<WatchConversion(const std::string& path)> convert;
    std::function<void(const std::string& line)> say;
    // A file descriptor that becomes readable when the watcher should look
    // at `stopped` (a signal); `stopped` ends the watch.
    int wakeFd = -1;
    std::function<bool()> stopped;
};

// Watches until stopped: 0 when stopped between files, 1 when the folder or
// the ledger cannot be used (said through `say`), and 2 when a conversion
// was stopped part way.
int Watch(const WatchSettings& settings, const WatchHooks& hooks);

}  // namespace reel::cli
