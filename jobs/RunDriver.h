// What the front ends drive: a run of jobs, converted in this process
// (JobRunner) or in worker processes (WorkerDriver). Both report to a
// RunObserver on a thread of their own and take the same commands; see
// JobRunner.h for what each call means.
#pragma once

#include <vector>

namespace reel {

struct RunProgress;
struct JobResult;

class RunDriver {
public:
    virtual ~RunDriver() = default;

    // Jobs the run will convert (checked ones; 1 for a merge of any).
    virtual int JobCount() const = 0;
    virtual bool Start() = 0;
    virtual void Pause() = 0;
    virtual void Continue() = 0;
    virtual bool PauseRequested() const = 0;
    virtual void Stop() = 0;
    virtual void SetPreview(bool on) = 0;
    virtual bool PreviewOn() const = 0;
    virtual void AnswerOverwrite(bool overwrite) = 0;
    // The run as a whole; its job fields describe the earliest job under way.
    virtual RunProgress Progress() const = 0;
    // Each job under way, in run order (at most one in this process).
    virtual std::vector<RunProgress> Running() const = 0;
    virtual bool Finished() const = 0;
    virtual bool WaitFinished(int timeoutMs = -1) = 0;
    virtual std::vector<JobResult> Results() const = 0;
};

}  // namespace reel
