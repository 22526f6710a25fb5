// The run on worker processes: each job (a merge: its one job) is converted
// by `reelconv-cli --worker` in a process of its own, up to `simultaneous`
// at once, and reported to the same RunObserver as a JobRunner reports to.
//
// A thread of the driver ("workers") starts each worker with an argument
// vector (posix_spawn, never a shell), its standard input and output joined
// to one end of a socket pair, writes it the request (WorkerProtocol.h) and
// then reads its lines. The next worker starts only once the one before has
// reserved its output: every job of the run is told the outputs taken
// before it, so names stay in run order and never collide. The observer is
// called on that thread, never under the driver's lock.
//
// A worker that ends without telling its outcome (killed by a signal, an
// abort, a lost pipe) fails its job with "the conversion process ended
// unexpectedly (signal N)"; its part file, which nobody holds any more, is
// removed, and the other jobs go on. Pause, Continue, Stop, SetPreview and
// the overwrite answer are passed to every worker concerned; questions from
// several workers reach the observer one at a time.
//
// Preview: with a preview size, each worker gets a memory file of its own
// (PreviewMemory) as file descriptor 3 and the preview switch. Only the
// earliest job under way is shown: when its worker says it wrote a picture,
// the driver reads it and hands it to `showPreview` (driver thread). The
// memory is unmapped and closed when its worker ends.
#pragma once

#include "jobs/JobRunner.h"
#include "jobs/RunDriver.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace reel {

struct WorkerSettings {
    RunSettings run;       // its previewRenderer is not used
    std::string program;   // started as `program --worker`
    int simultaneous = 1;  // jobs converted at once
    int previewWidth = 0;  // the preview area; 0: no preview memory
    int previewHeight = 0;
    // A new preview picture (YV12, V before U, rows as wide as the picture);
    // driver thread.
    std::function<void(const uint8_t* yv12, int width, int height)> showPreview;
};

// reelconv-cli beside the running program; "" when there is none.
std::string WorkerProgram();

// The reason a job gets when its worker ended without an outcome: `status`
// as waitpid gives it.
std::string UnexpectedEndReason(int status);

class WorkerDriver final : public RunDriver {
public:
    // `observer` (may be null) must outlive the driver.
    WorkerDriver(std::vector<Job> jobs, WorkerSettings settings, RunObserver* observer);
    ~WorkerDriver() override;
    WorkerDriver(const WorkerDriver&) = delete;
    WorkerDriver& operator=(const WorkerDriver&) = delete;

    int JobCount() const override { return jobCount_; }
    bool Start() override;
    void Pause() override;
    void Continue() override;
    bool PauseRequested() const override;
    void Stop() override;
    void SetPreview(bool on) override;
    bool PreviewOn() const override;
    void AnswerOverwrite(bool overwrite) override;
    RunProgress Progress() const override;
    std::vector<RunProgress> Running() const override;
    bool Finished() const override;
    bool WaitFinished(int timeoutMs = -1) override;
    std::vector<JobResult> Results() const override;

    // Process ids of the workers running now (tests).
    std::vector<int> WorkerPids() const;

private:
    struct Worker;

    void Main();
    bool Launch(Worker& w, std::string& error);
    void HandleLine(Worker& w, const std::string& line);
    void EndWorker(Worker& w);
    void Record(JobResult result);
    void Send(Worker& w, const std::string& line);
    void AskNext();
    // The earliest worker whose job is under way; null when none.
    Worker* FrontWorker() const;
    int64_t Now() const { return clock_(); }
    int64_t ElapsedLocked(int64_t now) const;

    // Fixed at construction.
    const std::vector<Job> jobs_;
    const WorkerSettings settings_;
    RunObserver* const observer_;
    std::function<int64_t()> clock_;
    int jobCount_ = 0;
    int64_t total_ = 0;
    int wake_[2] = {-1, -1};  // a pipe: control calls wake the driver thread

    std::thread thread_;

    // Driver thread only.
    std::vector<std::unique_ptr<Worker>> workers_;  // running, in run order
    std::vector<std::string> taken_;                // outputs of the run so far
    std::deque<Worker*> questions_;                 // workers waiting for an answer
    Worker* asking_ = nullptr;                      // whose question the observer holds
    bool sentPause_ = false;
    bool sentStop_ = false;

    // Protected by lock_.
    mutable std::mutex lock_;
    std::condition_variable ended_;
    bool stopRequested_ = false;
    bool pauseRequested_ = false;
    bool previewOn_ = true;
    std::optional<bool> answer_;
    bool finished_ = false;
    bool started_ = false;
    std::vector<RunProgress> running_;  // one per worker under way, in run order
    int64_t done_ = 0;                  // lengths of the jobs converted so far
    std::vector<JobResult> results_;
    std::vector<int> pids_;             // workers running now
    bool clockRunning_ = false;
    int64_t bankedMs_ = 0;
    int64_t segmentStart_ = 0;
};

}  // namespace reel
