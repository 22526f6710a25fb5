// The conversation between a run and a worker process (`reelconv-cli
// --worker`), which converts one job of the run in a process of its own.
//
// Both sides speak JSON, one object per line. The parent first writes the
// request: the job (or, for a merge, the jobs that make one output) and the
// run's settings. The worker then reports on its standard output:
//
//   {"event":"started", "output":..., "part":..., "hasVideo":...}
//   {"event":"progress", "state":"running", "position":..., "duration":..., ...}
//   {"event":"question", "kind":"overwrite", "output":...}
//   {"event":"picture", "width":..., "height":...}   (the preview memory changed)
//   {"event":"ended", "result":{...}, "partLeft":false}
//   {"event":"finished"}
//
// and takes commands on its standard input: {"command":"pause"},
// "continue", "stop", {"command":"preview","on":true} and
// {"command":"answer","overwrite":"yes"|"no"|"refuse"}. Times are 100-ns
// units. A text that is not UTF-8 (a file name in another encoding) is
// written as {"hex":"..."} so that every byte comes back as it went.
//
// The preview crosses in shared memory, never in the pipe: the parent makes a
// memory file of PreviewMemorySize bytes and hands it to the worker as an
// open file descriptor; the worker writes its latest output picture there,
// scaled to fit the preview size, as a PreviewHeader followed by YV12 planes
// (V before U, rows as wide as the picture), and says "picture". The header's
// sequence count is odd while a picture is being written.
#pragma once

#include "jobs/JobRunner.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reel {

// A JSON value, as small as the protocol needs. Numbers keep their text so
// 64-bit integers come back exactly.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text;  // a number's digits, or a string's bytes
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue* Find(const std::string& key) const;
    bool IsNumber() const { return type == Type::Number; }
    int64_t Int(int64_t fallback = 0) const;
    double Double(double fallback = 0) const;
};

// Reads one JSON text; false with `error` when it is not one (or nests more
// than 32 deep).
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

// Bytes as a JSON string, or as {"hex":"..."} when they are not UTF-8.
std::string JsonText(const std::string& bytes);
// The bytes of a value written by JsonText; false for anything else.
bool TextOf(const JsonValue& value, std::string& bytes);

// The preview's size when the parent shows one.
struct PreviewArea {
    int fd = -1;     // the memory file, open in the worker
    int width = 0;   // the picture fits inside width x height
    int height = 0;
};

// What a worker converts.
struct WorkerRequest {
    std::vector<Job> jobs;     // one, or the jobs of a merge
    std::string outputFolder;
    bool merge = false;
    bool previewOn = true;
    int threads = 0;
    // Outputs the run has already written or tried: the job takes another name.
    std::vector<std::string> takenOutputs;
    PreviewArea preview;
};

std::string EncodeRequest(const WorkerRequest& request);
bool DecodeRequest(const std::string& line, WorkerRequest& request, std::string& error);

// One job's fields; DecodeJob leaves a field missing from `value` as it is.
std::string EncodeJob(const Job& job);
bool DecodeJob(const JsonValue& value, Job& job, std::string& error);

std::string EncodeResult(const JobResult& result);
bool DecodeResult(const JsonValue& value, JobResult& result);

// "running", "paused", ...; RunState::Running for a name it does not know.
const char* RunStateName(RunState state);
RunState RunStateOf(const std::string& name);

// The preview memory: a header, then the picture.
struct PreviewHeader {
    std::atomic<uint32_t> sequence;  // odd while the picture is written
    int32_t width;
    int32_t height;
    int32_t reserved;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Bytes of the memory for a preview area of `width` x `height`.
size_t PreviewMemorySize(int width, int height);

// The preview memory mapped in this process: made here (the parent) or
// opened on a descriptor handed over (the worker). Unmapped and closed when
// the object goes.
class PreviewMemory {
public:
    ~PreviewMemory();
    PreviewMemory(const PreviewMemory&) = delete;
    PreviewMemory& operator=(const PreviewMemory&) = delete;

    // A new memory file (close-on-exec) for `width` x `height`; null on failure.
    static std::unique_ptr<PreviewMemory> Create(int width, int height);
    // The memory file `fd` (taken over) for `width` x `height`; null on failure.
    static std::unique_ptr<PreviewMemory> Open(int fd, int width, int height);

    int Fd() const { return fd_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Writes a picture of at most Width() x Height() (YV12, rows as wide
    // as the picture).
    void Write(const uint8_t* yv12, int width, int height);
    // Copies the latest picture; false when there is none or it changed
    // while being read.
    bool Read(std::vector<uint8_t>& yv12, int& width, int& height) const;

private:
    PreviewMemory() = default;
    PreviewHeader* Header() const { return static_cast<PreviewHeader*>(map_); }

    int fd_ = -1;
    void* map_ = nullptr;
    size_t size_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace reel
