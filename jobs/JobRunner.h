// The job runner: converts an ordered list of jobs into an output folder, for
// the run window and the command line alike.
//
// A run is made with the jobs (copied), the run's settings and an observer,
// and started with Start(). It walks the checked jobs in list order, one job
// each (merge: all checked jobs are one job, written into the first one's
// output), on a thread of its own named "runner". For each job it makes the
// play items, applies the output rules (an existing output is replaced only
// when the observer agrees; a job's own source is never written), builds a
// ConversionGraph, attaches the preview renderer, runs the graph and waits for
// its end: the sink's completion, a failure, a stop, or the end grace (a
// source that has sent everything is given kEndGraceMs to complete). Then it
// finishes the file, removes one that holds nothing, and records the job's
// result. Every graph call is made on the runner thread.
//
// Control: Pause, Continue, Stop, SetPreview and AnswerOverwrite may be called
// from any thread and return at once; the runner acts on them within its next
// turn (at most kTurnMs later). Stop finishes the file under way (it is then
// Partial, unless the source had been read through: then it is whole and
// Converted) and skips the jobs after it. The destructor stops the run and
// waits for its thread. Each turn also checks that the file being written
// is still there: a removed output folder fails the job at once.
//
// Observing: the observer is called on the runner thread, never under the
// runner's lock, so it may call the control functions or read Progress() but
// must not wait for the run to end. Front ends marshal to their own thread
// (the run window posts events; the command line prints). Progress() is a
// snapshot that any thread may read at any time; its elapsed time is worked
// out from the run's clock when it is read, so a test clock gives exact
// values.
//
// Passes: a job at an average bit rate with two passes (or a size to fit)
// first drives a pass that only measures, into a private folder
// (PassFolder) that goes with the job, then the pass that writes. Progress
// covers both as one job: each pass is its share of the job's length. A job
// with a size to fit (jobs/SizeTarget) whose file comes out over it, or well
// under it, is driven once more at a corrected rate before it takes its
// final name; a file still over it is not kept. A stop in a pass before the
// one that writes, or in a corrective one, leaves nothing.
//
// Time: the run's clock counts milliseconds while the run is not paused, from
// Start() to the end of the last job; each job's own elapsed time starts when
// its graph first runs.
#pragma once

#include "graph/core/Filter.h"
#include "jobs/Job.h"
#include "jobs/RunDriver.h"
#include "media/OutputSettings.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reel {

class ConversionGraph;
class PartFile;

// How one job of a run ended.
enum class JobOutcome {
    Converted,   // the output file is complete
    Skipped,     // its output exists and the user kept it
    Failed,      // nothing usable was written; `reason` says why
    Partial,     // stopped before its end; the file is finished up to `at`
};

// "converted", "skipped", "failed" or "partial".
const char* JobOutcomeName(JobOutcome outcome);

// Where a failed job failed, so each front end can phrase it.
enum class FailedStep {
    None,
    Output,    // the output rules refused the job (exists, is a source, no name)
    Load,      // its items or its graph could not be made
    Preview,   // the preview could not be attached
    Start,     // the graph would not run
    Convert,   // a write, the encoder or the trailer failed; nothing was kept
    Empty,     // nothing in the source could be decoded; the file was removed
    Settings,  // the job's own settings cannot be converted (an empty trim)
};

struct JobResult {
    std::string output;                 // output path
    std::vector<std::string> sources;   // the job's source paths (several in a merge)
    JobOutcome outcome = JobOutcome::Failed;
    FailedStep step = FailedStep::None;
    std::string reason;                 // Failed, ended early (below); "stopped" for Partial
    int64_t at = 0;                     // Partial: where the file ends, 100 ns
    int64_t length = 0;                 // Converted: the job's length, 100 ns
    // Converted, but the output ends more than one frame before its trim end
    // or the source's header end: `at` is where, `reason` says it by name.
    bool endedEarly = false;
};

enum class RunState {
    Starting,   // before the first job
    Preparing,  // building the next job's graph
    Asking,     // waiting for the observer's answer about an existing output
    Running,
    Paused,
    Stopping,   // finishing the file after a stop
    Finished,
};

struct RunProgress {
    RunState state = RunState::Starting;
    int jobNumber = 0;         // 1-based number of the job under way; 0 before the first
    int jobCount = 0;          // jobs of the run (1 in a merge)
    std::string output;        // output path of the job under way
    bool hasVideo = false;     // the job under way writes pictures
    int64_t position = 0;      // of the job under way, 100 ns
    int64_t duration = 0;      // of the job under way, 100 ns
    int64_t done = 0;          // lengths of the jobs converted so far
    int64_t total = 0;         // trim lengths of every job of the run
    bool jobEnded = false;     // the job under way has its result
    int64_t elapsedMs = 0;     // run time, pauses excluded
    int64_t jobElapsedMs = 0;  // run time of the job under way, pauses excluded

    // Fractions 0..1 of the job under way and of the whole run. The job's
    // duration is an estimate, so a job under way shows at most 99 %.
    double FileFraction() const;
    double RunFraction() const;
};

// Remaining time for a fraction done after `elapsedMs`; -1 while unknown
// (the first 100 ms, or nothing done yet).
int64_t EstimateRemainingMs(double fraction, int64_t elapsedMs);

class RunObserver {
public:
    enum class Overwrite {
        Yes,     // replace the existing file
        No,      // keep it; the job is Skipped
        Refuse,  // the job fails (FailedStep::Output)
        Later,   // the observer calls JobRunner::AnswerOverwrite when it knows
    };

    // Runner thread, never under the runner's lock.
    virtual void JobStarted(const RunProgress& progress) { (void)progress; }
    virtual void JobEnded(const JobResult& result) { (void)result; }
    virtual void RunEnded() {}
    virtual Overwrite OverwriteAsked(const std::string& output) {
        (void)output;
        return Overwrite::Refuse;
    }

protected:
    ~RunObserver() = default;
};

struct RunSettings {
    std::string outputFolder;
    bool merge = false;
    // The picture of the preview: a renderer filter (not connected, in no
    // graph) that the runner puts into each job's graph; null: no preview.
    std::shared_ptr<BaseFilter> previewRenderer;
    bool previewOn = true;
    // Encoder threads and video decoder threads of every job; 0: one.
    int threads = 0;
    // Milliseconds of a monotonic clock; empty: the steady clock.
    std::function<int64_t()> clock;
    // Outputs another part of the run has written or tried: no job takes them.
    std::vector<std::string> takenOutputs;
};

class JobRunner final : public RunDriver {
public:
    static constexpr int64_t kEndGraceMs = 2000;
    static constexpr int kTurnMs = 200;

    // `observer` (may be null) must outlive the runner.
    JobRunner(std::vector<Job> jobs, RunSettings settings, RunObserver* observer);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Jobs the run will convert (checked ones; 1 for a merge of any).
    int JobCount() const override { return jobCount_; }

    // Starts the runner thread; false when already started or when the
    // thread cannot be made.
    bool Start() override;
    void Pause() override;
    void Continue() override;
    bool PauseRequested() const override;
    // Finishes the job under way (Partial) and ends the run.
    void Stop() override;
    void SetPreview(bool on) override;
    bool PreviewOn() const override;
    // The answer to the latest OverwriteAsked that returned Later.
    void AnswerOverwrite(bool overwrite) override;

    RunProgress Progress() const override;
    // The job under way, when one is.
    std::vector<RunProgress> Running() const override;
    // The run has ended and the observer has been told (RunEnded returned).
    bool Finished() const override;
    // Waits for the run to end; false after `timeoutMs` (negative: no limit).
    bool WaitFinished(int timeoutMs = -1) override;
    // The results so far, one per job that started, in run order.
    std::vector<JobResult> Results() const override;

private:
    enum class Answer { Replace, Keep, Refuse, Stopped };

    // Why a job cannot go on.
    struct Refusal {
        FailedStep step = FailedStep::None;
        std::string reason;
    };

    // How a job's drive ended.
    struct DriveEnd {
        enum class How {
            NotStarted,  // the graph could not be built, previewed or run
            Completed,   // the sink completed, or the source's end grace ran out
            Stopped,     // Stop came first
            Failed,      // the graph failed, or the file being written is gone
        };
        How how = How::Failed;
        Refusal refusal;        // NotStarted: where and why
        std::string lost;       // Failed: why the file being written is gone
        double position = 0;    // the last position read, seconds
    };

    void Main();
    // One job (all checked jobs in a merge), in the phases below.
    void RunJob(const std::vector<const Job*>& jobs, int number);
    // The output path of `first`, a name no earlier job of the run took and
    // no running conversion holds, reserved in `reservation`; `error` when
    // the reservation failed.
    std::string ReserveOutput(const Job& first, PartFile& reservation, std::string& error);
    // Tells the observer a job starts writing `output`.
    void BeginJob(int number, const std::string& output);
    // The play items of `jobs`, written into `reservation`'s part file, in
    // one output format: the first job's.
    std::optional<Refusal> MakeItems(const std::vector<const Job*>& jobs, const PartFile& reservation,
                                     const std::string& output, std::vector<PlayItem>& items) const;
    // The output rules for a final name already taken: never one of the
    // sources, replaced only when the observer agrees.
    Answer ResolveExisting(const std::string& output, const std::vector<PlayItem>& items, std::string& refusal);
    // Asks the observer about an existing output and waits for its answer.
    Answer AskOverwrite(const std::string& output);
    // Builds and runs the graph and waits for its end.
    DriveEnd Drive(ConversionGraph& graph, const std::vector<PlayItem>& items, const PartFile& reservation,
                   const std::string& output);
    // Drives a pass whose file is not the job's result (a first pass), or
    // writes it again (a corrective pass), to its end; the refusal when it
    // does not complete.
    std::optional<Refusal> DriveExtraPass(const std::vector<PlayItem>& items, const PartFile& reservation,
                                          const std::string& output, const char* stoppedReason);
    // Finishes the file after the drive and records the job's result;
    // `beforeCommit` (may be empty) may refuse a complete file, or write it
    // again, before it takes its final name.
    void Finish(ConversionGraph& graph, const DriveEnd& end, PartFile& reservation,
                const std::vector<const Job*>& jobs, JobResult result,
                const std::function<std::optional<Refusal>()>& beforeCommit = {});
    // The job's progress is pass `index` (from 0) of `count`.
    void SetPass(int index, int count);
    // A position in the pass under way as a position in the whole job.
    int64_t JobPositionLocked(int64_t position) const;
    // Records a failed job; the part file is removed first.
    void Fail(JobResult result, Refusal refusal, PartFile& reservation);
    void Record(JobResult result);
    void SetState(RunState state);
    int64_t Now() const { return clock_(); }
    int64_t ElapsedLocked(int64_t now) const;
    void StartClockLocked(int64_t now);
    void StopClockLocked(int64_t now);
    void Wake();

    // Fixed at construction.
    const std::vector<Job> jobs_;
    const RunSettings settings_;
    RunObserver* const observer_;
    std::function<int64_t()> clock_;
    int jobCount_ = 0;

    std::thread thread_;

    // Runner thread only.
    std::set<std::string> runOutputs_;     // outputs this run has written or tried

    // Protected by lock_.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    bool pauseRequested_ = false;
    // Set with stopRequested_; every graph of the run watches it, so a fill
    // under way when the stop comes ends too (any thread reads it).
    const std::shared_ptr<std::atomic<bool>> stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    bool previewOn_ = true;
    bool graphWoke_ = false;               // the graph has events
    std::optional<bool> answer_;           // AnswerOverwrite
    bool finished_ = false;
    RunProgress progress_;
    std::shared_ptr<const std::atomic<int64_t>> muxed_;  // the job's output time in the file
    bool draining_ = false;                // the job's streams ended; the encoders drain
    std::vector<JobResult> results_;
    bool clockRunning_ = false;            // the run's clock counts
    int64_t bankedMs_ = 0;                 // run time before the current segment
    int64_t segmentStart_ = 0;             // clock reading when the segment began
    int64_t jobStartElapsed_ = -1;         // run time when the job's graph first ran
    int passIndex_ = 0;                    // the pass under way, from 0
    int passCount_ = 1;                    // passes of the job under way
};

}  // namespace reel
