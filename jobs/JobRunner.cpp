/*
 * Converts the checked jobs on one background thread. Start launches Main, which hands each job
 * (or, with merge, all of them as one output) to RunJob. RunJob reserves an output name, builds
 * play items, settles an existing file, plans size and passes, then uses Drive to run a
 * ConversionGraph; Finish decides Converted, Partial or Failed and commits or discards the
 * PartFile. Pause, Continue, Stop, SetPreview and AnswerOverwrite only set fields under lock_ and
 * notify wake_, which the run thread waits on. Progress copies progress_ under that lock; the
 * elapsed clock adds up running segments and stands still while paused or asking.
 */
#include "jobs/JobRunner.h"

#include "graph/filters/ConversionGraph.h"
#include "jobs/PartFile.h"
#include "jobs/PassFolder.h"
#include "jobs/SizeTarget.h"
#include "media/DecodeContext.h"
#include "media/Tracks.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "platform/Time.h"
#include "profiles/SameAsSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace reel {

const char* JobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Converted: return "converted";
    case JobOutcome::Skipped: return "skipped";
    case JobOutcome::Failed: return "failed";
    case JobOutcome::Partial: return "partial";
    }
    // Reached only for a value that is none of the enumerators.
    return "failed";
}

namespace {

namespace fs = std::filesystem;

// Adding 0.5 before truncating rounds positive values to the nearest unit.
int64_t Units(double seconds) { return int64_t(seconds * double(kUnitsPerSecond) + 0.5); }

// "hh:mm:ss.cc": a short file's end is told to the hundredth.
std::string FormatDurationHundredths(int64_t units) {
    // Negative values count as 0. With 100-ns units, 12.345 s gives 1234 hundredths, printed
    // "00:00:12.34".
    const int64_t hundredths = std::max<int64_t>(units, 0) / (kUnitsPerSecond / 100);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%02d", int(hundredths % 100));
    // hundredths / 100 * kUnitsPerSecond rebuilds the whole seconds for FormatDuration; the
    // remainder supplies the ".cc" part.
    return FormatDuration(hundredths / 100 * kUnitsPerSecond) + fraction;
}

// The source's picture for "same as source". The rate is the stream's base
// rate when its average agrees with it, else the average (a variable-rate
// source); the job's probe stands in when the file cannot be opened again.
SourcePicture SourcePictureOf(const Job& job) {
    SourcePicture p;
    const OutputSettings& s = job.settings;
    // A crop counts only when it is non-empty; otherwise the probed picture size is used.
    const bool cropped = s.cropRight > s.cropLeft && s.cropBottom > s.cropTop;
    p.width = cropped ? s.cropRight - s.cropLeft : job.info.width;
    p.height = cropped ? s.cropBottom - s.cropTop : job.info.height;
    p.framesPerSecond = job.info.frameRateX1000 / 1000.0;
    p.aspectNum = job.info.aspectNum;
    p.aspectDen = job.info.aspectDen;
    DecodeContext ctx;
    // The file is opened again only when the source's rate is wanted; otherwise the probed rate
    // stays, e.g. frameRateX1000 29970 gives 29.97.
    if (!WantsSourceRate(s) || !ctx.Open(job.sourcePath.c_str()) || !ctx.videoStream()) return p;
    const AVRational base = ctx.videoStream()->r_frame_rate;
    const AVRational average = ctx.videoStream()->avg_frame_rate;
    const double r = base.num > 0 && base.den > 0 ? av_q2d(base) : 0;
    const double a = average.num > 0 && average.den > 0 ? av_q2d(average) : 0;
    // The rates differ when they are more than 1% of the average apart. A base rate of 30 with an
    // average of 25 gives 25; 25 with 24.9 keeps 25.
    if (a > 0 && (r <= 0 || std::fabs(r - a) > a * 0.01)) p.framesPerSecond = a;
    else if (r > 0) p.framesPerSecond = r;
    return p;
}

// The play item of one job; false with a reason naming a path that no file
// can have.
bool MakePlayItem(const Job& job, const std::string& outputPath, PlayItem& item,
                  std::string& reason) {
    item = PlayItem{};
    // The lambda returns false, so each check below is a single return.
    auto refuse = [&](std::string_view path, const char* why) {
        reason = Quoted(path) + ": " + why;
        return false;
    };
    if (job.sourcePath.empty()) return refuse(job.sourcePath, "no source file");
    if (outputPath.empty()) return refuse(outputPath, "no output file");
    // A path holding NUL or longer than kMaxPathBytes is refused before it reaches the graph.
    if (job.sourcePath.find('\0') != std::string::npos ||
        job.sourcePath.size() > kMaxPathBytes)
        return refuse(job.sourcePath, "the path is too long");
    if (outputPath.find('\0') != std::string::npos || outputPath.size() > kMaxPathBytes)
        return refuse(outputPath, "the path is too long");
    // outputPath is the file the graph writes; MakeItems passes the reservation's part path.
    item.sourcePath = job.sourcePath;
    item.outputPath = outputPath;
    item.info = job.info;
    item.settings = job.settings;
    item.lengthAsked = job.lengthAsked;
    // Same-as-source is resolved on the item's copy, so the job keeps its "same as source" choice.
    if (WantsSourceRate(item.settings) || WantsSourceSize(item.settings))
        ResolveSameAsSource(item.settings, SourcePictureOf(job));
    return true;
}

enum class OutputCheck {
    Free,      // nothing is there
    Exists,    // a file is there: replaced only when the user agrees
    IsSource,  // it is one of the job's own sources: never written
};

OutputCheck CheckOutput(const std::string& finalPath, const std::vector<PlayItem>& items) {
    std::error_code ec;
    const fs::path output(finalPath);
    // If checking existence fails, the output counts as Free.
    if (!fs::exists(output, ec)) return OutputCheck::Free;
    for (const PlayItem& item : items)
        if (fs::equivalent(output, fs::path(item.sourcePath), ec)) return OutputCheck::IsSource;
    return OutputCheck::Exists;
}

// Why the file being written at `part` (final name `output`) is gone: its
// folder was removed, or the file itself; "" while it is there.
std::string OutputGone(const std::string& part, const std::string& output) {
    if (part.empty()) return {};
    std::error_code ec;
    // An error while checking counts as "still there", so only a sure absence is reported.
    if (fs::exists(part, ec) || ec) return {};
    const fs::path folder = fs::path(output).parent_path();
    // The folder is checked first so that a removed folder is named instead of the file.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "the output folder " + Quoted(folder.string()) + " was removed during the conversion";
    return "the file being written for " + Quoted(output) + " was removed during the conversion";
}

}  // namespace

double RunProgress::FileFraction() const {
    // The file fraction stays at 0.99 at most until the job ends, so a draining job never shows as
    // finished. A zero duration gives 0.
    if (duration <= 0) return 0.0;
    return std::clamp(double(position) / double(duration), 0.0, jobEnded ? 1.0 : 0.99);
}

double RunProgress::RunFraction() const {
    if (total <= 0) return 0.0;
    // The current job counts at most 99% of its duration, and nothing once it has ended, because
    // Record has by then added its length to done (only when converted). For example, total 100,
    // done 40, position 30 of a 20 duration gives current 19.8, so 0.598.
    const int64_t current =
        jobEnded ? 0 : std::clamp<int64_t>(position, 0, std::max<int64_t>(duration, 0) * 99 / 100);
    return std::clamp(double(done + current) / double(total), 0.0, 1.0);
}

int64_t EstimateRemainingMs(double fraction, int64_t elapsedMs) {
    // Remaining time is elapsed·(1−f)/f: 30 s at 0.25 gives 90 s. It is unknown (−1) up to 100 ms
    // or at a fraction of 0.
    if (elapsedMs <= 100 || fraction <= 0) return -1;
    fraction = std::min(fraction, 1.0);
    return int64_t((1.0 - fraction) * double(elapsedMs) / fraction + 0.5);
}

// Without a clock in the settings, SteadyMs is used.
JobRunner::JobRunner(std::vector<Job> jobs, RunSettings settings, RunObserver* observer)
    : jobs_(std::move(jobs)),
      settings_(std::move(settings)),
      observer_(observer),
      clock_(settings_.clock ? settings_.clock : SteadyMs) {
    // total adds up the trim lengths of the checked jobs, with negative lengths counted as 0; a
    // merge counts as one job.
    int checked = 0;
    for (const Job& job : jobs_) {
        if (!job.checked) continue;
        ++checked;
        progress_.total += std::max<int64_t>(0, job.settings.trimLength);
    }
    jobCount_ = settings_.merge ? std::min(checked, 1) : checked;
    // Outputs already taken elsewhere are seeded here so that ReserveOutput avoids them.
    runOutputs_.insert(settings_.takenOutputs.begin(), settings_.takenOutputs.end());
    previewOn_ = settings_.previewOn;
    progress_.jobCount = jobCount_;
}

JobRunner::~JobRunner() {
    // Stopping and joining means the thread never outlives the fields it uses.
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool JobRunner::Start() {
    // A second Start fails, and so does a Start after the run has finished.
    if (thread_.joinable()) return false;
    {
        std::lock_guard lock(lock_);
        if (finished_) return false;
        // The clock starts before the thread, so elapsed time counts from Start.
        StartClockLocked(Now());
    }
    try {
        thread_ = std::thread(&JobRunner::Main, this);
    } catch (const std::system_error&) {
        std::lock_guard lock(lock_);
        finished_ = true;
        progress_.state = RunState::Finished;
        return false;
    }
    return true;
}

void JobRunner::Wake() { wake_.notify_all(); }

void JobRunner::Pause() {
    {
        std::lock_guard lock(lock_);
        // The clock stops at once; the run thread sees the flag when it next wakes.
        if (pauseRequested_ || finished_) return;
        pauseRequested_ = true;
        StopClockLocked(Now());
    }
    Wake();
}

void JobRunner::Continue() {
    {
        std::lock_guard lock(lock_);
        if (!pauseRequested_ || finished_) return;
        pauseRequested_ = false;
        // While Asking, the clock stays stopped; AskOverwrite starts it after the answer.
        if (progress_.state != RunState::Asking) StartClockLocked(Now());
    }
    Wake();
}

bool JobRunner::PauseRequested() const {
    std::lock_guard lock(lock_);
    return pauseRequested_;
}

void JobRunner::Stop() {
    {
        std::lock_guard lock(lock_);
        stopRequested_ = true;
        // stopFlag_ is also handed to each graph through SetStopFlag, so a running graph sees the
        // stop without taking lock_.
        stopFlag_->store(true);
    }
    Wake();
}

void JobRunner::SetPreview(bool on) {
    {
        std::lock_guard lock(lock_);
        previewOn_ = on;
    }
    Wake();
}

bool JobRunner::PreviewOn() const {
    std::lock_guard lock(lock_);
    return previewOn_;
}

void JobRunner::AnswerOverwrite(bool overwrite) {
    {
        std::lock_guard lock(lock_);
        answer_ = overwrite;
    }
    Wake();
}

int64_t JobRunner::ElapsedLocked(int64_t now) const {
    // Elapsed is the banked time plus the running segment, with a negative difference counted as
    // 0.
    return bankedMs_ + (clockRunning_ ? std::max<int64_t>(0, now - segmentStart_) : 0);
}

void JobRunner::StartClockLocked(int64_t now) {
    if (clockRunning_) return;
    clockRunning_ = true;
    segmentStart_ = now;
}

void JobRunner::StopClockLocked(int64_t now) {
    if (!clockRunning_) return;
    bankedMs_ += std::max<int64_t>(0, now - segmentStart_);
    clockRunning_ = false;
}

RunProgress JobRunner::Progress() const {
    std::lock_guard lock(lock_);
    RunProgress p = progress_;
    // While the encoders drain, the position is what reaches the file, even
    // past the estimated duration, which then moves on with it.
    if (draining_ && muxed_ && !p.jobEnded) {
        // muxed_ holds the length that has reached the file, mapped to the pass's share. Duration
        // grows with position, so the fraction never passes 1.
        p.position = std::max(p.position, JobPositionLocked(muxed_->load()));
        p.duration = std::max(p.duration, p.position);
    }
    const int64_t elapsed = ElapsedLocked(Now());
    p.elapsedMs = elapsed;
    // jobStartElapsed_ stays −1 until the graph first runs, and the job's elapsed time is 0 until
    // then.
    p.jobElapsedMs = jobStartElapsed_ >= 0 ? std::max<int64_t>(0, elapsed - jobStartElapsed_) : 0;
    return p;
}

std::vector<RunProgress> JobRunner::Running() const {
    const RunProgress p = Progress();
    // Empty when no job is under way.
    if (p.jobNumber == 0 || p.jobEnded || p.state == RunState::Finished) return {};
    return {p};
}

bool JobRunner::Finished() const {
    std::lock_guard lock(lock_);
    return finished_;
}

bool JobRunner::WaitFinished(int timeoutMs) {
    std::unique_lock lock(lock_);
    // A negative timeout waits without limit; the predicates guard against spurious wakeups.
    if (timeoutMs < 0) {
        wake_.wait(lock, [this] { return finished_; });
        return true;
    }
    return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
}

std::vector<JobResult> JobRunner::Results() const {
    std::lock_guard lock(lock_);
    return results_;
}

void JobRunner::SetState(RunState state) {
    std::lock_guard lock(lock_);
    progress_.state = state;
}

void JobRunner::SetPass(int index, int count) {
    std::lock_guard lock(lock_);
    passIndex_ = index;
    // A count below 1 is treated as 1.
    passCount_ = std::max(1, count);
}

int64_t JobRunner::JobPositionLocked(int64_t position) const {
    if (passCount_ <= 1) return position;
    // Each pass is its share of the job's length.
    const int64_t length = std::max<int64_t>(progress_.duration, 0);
    // With 2 passes and a 100 s length, the second pass (index 1) at 40 s shows as (100 + 40) / 2
    // = 70 s.
    return (passIndex_ * length + std::clamp<int64_t>(position, 0, length)) / passCount_;
}

void JobRunner::Record(JobResult result) {
    {
        std::lock_guard lock(lock_);
        // Only converted jobs add to done; skipped, partial and failed ones add nothing.
        if (result.outcome == JobOutcome::Converted) progress_.done += result.length;
        progress_.jobEnded = true;
        // Dropping muxed_ keeps Progress from reading the ended graph's counter.
        muxed_.reset();
        draining_ = false;
        results_.push_back(result);
    }
    // The observer is called without the lock, so it may call Progress or Results.
    if (observer_) observer_->JobEnded(result);
}

// ---- The run ----------------------------------------------------------------

void JobRunner::Main() {
    SetCurrentThreadName("runner");
    std::vector<const Job*> checked;
    for (const Job& job : jobs_)
        if (job.checked) checked.push_back(&job);
    int number = 0;
    if (settings_.merge) {
        // A merge converts every checked job into one output, as job 1.
        if (!checked.empty()) RunJob(checked, ++number);
    } else {
        for (const Job* job : checked) {
            {
                std::lock_guard lock(lock_);
                // Stop is checked between jobs; jobs not yet reached get no result.
                if (stopRequested_) break;
            }
            RunJob({job}, ++number);
        }
    }
    {
        std::lock_guard lock(lock_);
        StopClockLocked(Now());
        progress_.state = RunState::Finished;
    }
    // The observer hears the end before anyone waiting for it wakes.
    if (observer_) observer_->RunEnded();
    {
        std::lock_guard lock(lock_);
        // finished_ is set only after the clock stops and the state becomes Finished.
        finished_ = true;
    }
    Wake();
}

JobRunner::Answer JobRunner::AskOverwrite(const std::string& output) {
    {
        std::lock_guard lock(lock_);
        // Clearing answer_ keeps an answer to an earlier question from being reused.
        answer_.reset();
        progress_.state = RunState::Asking;
        StopClockLocked(Now());
    }
    // The observer is asked without the lock, so it may call AnswerOverwrite itself. With no
    // observer the answer is Refuse.
    const RunObserver::Overwrite first =
        observer_ ? observer_->OverwriteAsked(output) : RunObserver::Overwrite::Refuse;
    std::unique_lock lock(lock_);
    Answer answer = Answer::Refuse;
    switch (first) {
    case RunObserver::Overwrite::Yes: answer = Answer::Replace; break;
    case RunObserver::Overwrite::No: answer = Answer::Keep; break;
    case RunObserver::Overwrite::Refuse: answer = Answer::Refuse; break;
    case RunObserver::Overwrite::Later:
        // Stop ends the wait: the observer may never answer.
        wake_.wait(lock, [this] { return answer_.has_value() || stopRequested_; });
        // A stored true means Replace; false, or no answer because of a stop, means Keep.
        answer = answer_.value_or(false) ? Answer::Replace : Answer::Keep;
        break;
    }
    // A stop overrides any answer; RunJob then records nothing for this job.
    if (stopRequested_) return Answer::Stopped;
    progress_.state = RunState::Preparing;
    // The clock restarts only if no pause was asked for while waiting.
    if (!pauseRequested_) StartClockLocked(Now());
    return answer;
}

void JobRunner::RunJob(const std::vector<const Job*>& jobs, int number) {
    const Job& first = *jobs.front();
    PartFile reservation;
    std::string reserveError;
    // The name is reserved before any check, so the result and the progress show it even when the
    // job fails.
    const std::string output = ReserveOutput(first, reservation, reserveError);
    JobResult result;
    result.output = output;
    for (const Job* job : jobs) result.sources.push_back(job->sourcePath);
    // BeginJob comes before every failure, so the observer always hears JobStarted before
    // JobEnded.
    BeginJob(number, output);

    // ReserveOutput makes no reservation for an empty name, so this check comes before the
    // reservation error.
    if (first.outputName.empty())
        return Fail(result, {FailedStep::Output, "the job has no output file name"}, reservation);
    if (!reserveError.empty()) return Fail(result, {FailedStep::Output, reserveError}, reservation);
    std::vector<PlayItem> items;
    if (std::optional<Refusal> refusal = MakeItems(jobs, reservation, output, items))
        return Fail(result, std::move(*refusal), reservation);
    std::string refusal;
    switch (ResolveExisting(output, items, refusal)) {
    case Answer::Replace: break;
    case Answer::Stopped: return;  // nothing was started
    case Answer::Keep:
        result.outcome = JobOutcome::Skipped;
        Record(result);
        return;
    case Answer::Refuse: return Fail(result, {FailedStep::Output, refusal}, reservation);
    }

    // A size to fit sets the video bit rate, and two passes where the
    // encoder makes them; a size too small for the length is refused here,
    // before anything is converted.
    SizePlan plan;
    if (first.targetSize > 0) {
        std::string why;
        if (!PlanTargetSize(items, first.outputExt, first.targetSize, plan, why))
            return Fail(result, {FailedStep::Settings, why}, reservation);
        for (PlayItem& item : items) ApplySizePlan(plan, item.settings);
    }
    // Two passes: the first only measures, into a folder of its own that
    // goes with the job however it ends.
    PassFolder passFolder;
    // Two passes need video on, a video stream, the average-bit-rate mode and the twoPass setting;
    // ApplySizePlan above may have set these.
    const OutputSettings& rate = items[0].settings;
    const bool twoPass =
        rate.videoOn && items[0].info.hasVideo && rate.rateMode == RateMode::AverageBitRate && rate.twoPass;
    if (twoPass) {
        std::string error;
        if (!passFolder.Make(error)) return Fail(result, {FailedStep::Start, error}, reservation);
        for (PlayItem& item : items) {
            item.pass = 1;
            // Each item of pass 1 writes its statistics to the pass folder's log.
            item.passLog = passFolder.LogPath();
        }
        // SetPass(0, 2) shows the first pass as the first half of the job's progress.
        SetPass(0, 2);
        if (std::optional<Refusal> refusal = DriveExtraPass(
                items, reservation, output, "stopped in the first pass, before anything was written: nothing was converted")) {
            // The prefix is added only to conversion failures; stop and load refusals keep their
            // own text.
            if (refusal->step == FailedStep::Convert) refusal->reason = "the first pass failed: " + refusal->reason;
            return Fail(result, std::move(*refusal), reservation);
        }
        for (PlayItem& item : items) item.pass = 2;
        SetPass(1, 2);
    }

    // A file made to a size is written again at a corrected rate while it
    // misses, reusing the first pass's statistics; never kept over it.
    auto fit = [&]() -> std::optional<Refusal> {
        for (int correction = 0;; ++correction) {
            std::error_code ec;
            const int64_t size = int64_t(fs::file_size(reservation.PartPath(), ec));
            if (ec) return Refusal{FailedStep::Convert, "cannot read the size of " + Quoted(output) + ": " + ec.message()};
            const SizeCheck check = CheckSize(plan, size);
            if (check == SizeCheck::Fits) return std::nullopt;
            // Once kMaxSizeCorrections rewrites have been made, or CorrectSizePlan will not change
            // the plan, an undersized file is kept and an oversized one fails.
            if (correction == kMaxSizeCorrections || !CorrectSizePlan(plan, size)) {
                if (check == SizeCheck::Under) return std::nullopt;
                return Refusal{FailedStep::Convert, "the file came out at " + SizeText(size) + ", over the " +
                                                        SizeText(plan.target) + " asked for"};
            }
            // Every item is written again at the corrected rate, over the same part file.
            for (PlayItem& item : items) item.settings.videoBitRate = plan.videoBitRate;
            // With two passes, each correction shows as the third of three shares; with one pass,
            // as the second of two.
            SetPass(twoPass ? 2 : 1, twoPass ? 3 : 2);
            if (std::optional<Refusal> refusal =
                    DriveExtraPass(items, reservation, output, "stopped while fitting the file to its size: nothing was kept"))
                return refusal;
        }
    };
    ConversionGraph graph;
    const DriveEnd end = Drive(graph, items, reservation, output);
    // fit is passed only for a target size; Finish runs it after the main graph is torn down and
    // before the commit.
    Finish(graph, end, reservation, jobs, std::move(result),
           first.targetSize > 0 ? std::function<std::optional<Refusal>()>(fit) : nullptr);
}

std::optional<JobRunner::Refusal> JobRunner::DriveExtraPass(const std::vector<PlayItem>& items,
                                                             const PartFile& reservation,
                                                             const std::string& output, const char* stoppedReason) {
    ConversionGraph graph;
    const DriveEnd end = Drive(graph, items, reservation, output);
    std::optional<Refusal> refusal;
    // StopGraph reports whether the file was finished; it is called on every end, including a
    // completed one.
    const bool complete = graph.StopGraph();
    switch (end.how) {
    case DriveEnd::How::NotStarted: refusal = end.refusal; break;
    case DriveEnd::How::Stopped: refusal = Refusal{FailedStep::Empty, stoppedReason}; break;
    case DriveEnd::How::Failed:
    case DriveEnd::How::Completed:
        // A completed pass still fails when StopGraph could not finish its file. The reason is the
        // lost-file message first, then the graph's error.
        if (end.how == DriveEnd::How::Completed && complete) break;
        refusal = Refusal{FailedStep::Convert, !end.lost.empty()          ? end.lost
                                               : graph.LastError().empty() ? "the conversion failed"
                                                                           : graph.LastError()};
        break;
    }
    graph.TearDown();
    {
        std::lock_guard lock(lock_);
        // muxed_ is cleared so that the next graph's counter takes its place.
        muxed_.reset();
    }
    return refusal;
}

// ---- The phases of a job ----------------------------------------------------

std::string JobRunner::ReserveOutput(const Job& first, PartFile& reservation, std::string& error) {
    // Outputs of one run never overwrite each other: a later job whose name
    // an earlier one took gets "title (2).ext". The same holds for a name
    // another running conversion has reserved.
    std::set<std::string> held;
    std::string output;
    for (;;) {
        // A name is taken if this job already found it in use (held) or its path is reserved in
        // this run.
        const std::string name = UniqueOutputName(first.outputName, [&](const std::string& n) {
            return held.count(n) > 0 || runOutputs_.count(OutputPathIn(settings_.outputFolder, n)) > 0;
        });
        output = OutputPathIn(settings_.outputFolder, name);
        // An empty name or an empty trim gets no reservation; RunJob and MakeItems refuse those
        // jobs.
        if (first.outputName.empty() || HasEmptyTrim(first)) break;
        // Only InUse retries with the next number; success or any other error ends the loop, with
        // the error in `error`.
        if (reservation.Reserve(output, error) != PartFile::Result::InUse) break;
        held.insert(name);
    }
    // The path stays taken for the whole run even if this job fails, so later jobs get another
    // name.
    if (!first.outputName.empty()) runOutputs_.insert(output);
    return output;
}

void JobRunner::BeginJob(int number, const std::string& output) {
    {
        std::lock_guard lock(lock_);
        progress_.state = RunState::Preparing;
        progress_.jobNumber = number;
        progress_.output = output;
        progress_.hasVideo = false;
        progress_.position = 0;
        progress_.duration = 0;
        progress_.jobEnded = false;
        muxed_.reset();
        draining_ = false;
        jobStartElapsed_ = -1;
        passIndex_ = 0;
        passCount_ = 1;
    }
    // Progress takes the lock itself, so it is called after the lock is released.
    if (observer_) observer_->JobStarted(Progress());
}

std::optional<JobRunner::Refusal> JobRunner::MakeItems(const std::vector<const Job*>& jobs,
                                                       const PartFile& reservation,
                                                       const std::string& output,
                                                       std::vector<PlayItem>& items) const {
    const Job& first = *jobs.front();
    auto named = [](const Job& job) { return Quoted(std::string(FileNameOf(job.sourcePath))); };
    // Every job of a merge must have a non-empty trim.
    for (const Job* job : jobs)
        if (HasEmptyTrim(*job))
            return Refusal{FailedStep::Settings, "the trim of " + named(*job) + " is empty: its end must come after its start"};
    // Asked-for subtitles are never dropped in silence.
    for (const Job* job : jobs)
        if (job->settings.subtitleMode == SubtitleMode::Keep && !ContainerKeepsSubtitles(first.outputName))
            return Refusal{FailedStep::Settings,
                           "the subtitles of " + named(*job) + " are to be kept, but " + first.outputExt +
                               " files cannot carry subtitle tracks (MKV, MP4 and MOV can): "
                               "choose another profile, or no subtitles in Media Properties"};
    // Picture tracks go only where the container's muxer takes their codec.
    for (const Job* job : jobs) {
        TrackList tracks;
        // When the tracks cannot be listed, this check is skipped.
        if (job->settings.subtitleMode != SubtitleMode::Keep || !ListTracks(job->sourcePath.c_str(), tracks)) continue;
        if (const std::string why = SubtitlesNotKept(first.outputName, first.outputExt, tracks); !why.empty())
            return Refusal{FailedStep::Settings, "the subtitles of " + named(*job) + " are to be kept, but " + why +
                                                     ": choose another profile, or no subtitles in Media Properties"};
    }
    items.assign(jobs.size(), PlayItem{});
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::string reason;
        // Items write to the reservation's part path, not to the final name.
        if (!MakePlayItem(*jobs[i], reservation.PartPath(), items[i], reason))
            return Refusal{FailedStep::Load, reason};
        // The writer names the file by its final name and takes the
        // container from it.
        items[i].outputName = output;
        items[i].container = std::string(ExtensionOf(output));
        // The run's thread count replaces the profile's.
        items[i].settings.threads = settings_.threads;
        // One output has one format: every item of a merge is converted to
        // the first one's, keeping its own trim, crop, zoom, volume and tracks.
        if (i > 0) {
            const OutputSettings own = items[i].settings;
            items[i].settings = items[0].settings;
            // A merged item takes the first item's format and keeps its own job fields.
            CopyJobFields(items[i].settings, own);
        }
    }
    return std::nullopt;
}

JobRunner::Answer JobRunner::ResolveExisting(const std::string& output, const std::vector<PlayItem>& items,
                                             std::string& refusal) {
    // The graph writes the part file; the final name is checked as it is.
    switch (CheckOutput(output, items)) {
    case OutputCheck::Free: return Answer::Replace;
    case OutputCheck::IsSource:
        refusal = "the output " + Quoted(output) + " is one of the inputs";
        return Answer::Refuse;
    case OutputCheck::Exists: break;
    }
    // AskOverwrite may block until the observer answers or a stop comes.
    const Answer answer = AskOverwrite(output);
    if (answer == Answer::Refuse) refusal = "the output " + Quoted(output) + " exists";
    return answer;
}

JobRunner::DriveEnd JobRunner::Drive(ConversionGraph& graph, const std::vector<PlayItem>& items,
                                     const PartFile& reservation, const std::string& output) {
    DriveEnd end;
    auto notStarted = [&](FailedStep step, std::string reason) {
        end.how = DriveEnd::How::NotStarted;
        end.refusal = {step, std::move(reason)};
        return end;
    };
    // The callback sets graphWoke_ and wakes the loop below, so graph events are handled without
    // waiting out kTurnMs.
    if (!graph.BuildGraph(items, [this] {
            {
                std::lock_guard lock(lock_);
                graphWoke_ = true;
            }
            Wake();
        }))
        return notStarted(FailedStep::Load, graph.LastError());
    const bool video = graph.HasVideoOutput();
    graph.SetStopFlag(stopFlag_);
    const std::shared_ptr<const std::atomic<int64_t>> muxed = graph.MuxedLength();
    {
        std::lock_guard lock(lock_);
        muxed_ = muxed;
    }
    bool previewOn = PreviewOn();
    graph.SetPreview(previewOn);
    // The renderer is attached only when the graph has video output.
    if (!graph.AttachPreview(video ? settings_.previewRenderer : nullptr))
        return notStarted(FailedStep::Preview, graph.LastError());
    bool paused = PauseRequested();
    // A pause asked for before the start builds the graph paused.
    if (!(paused ? graph.PauseGraph() : graph.RunGraph()))
        return notStarted(FailedStep::Start,
                          graph.LastError().empty() ? "the conversion cannot start" : graph.LastError());
    {
        std::lock_guard lock(lock_);
        progress_.state = paused ? RunState::Paused : RunState::Running;
        progress_.hasVideo = video;
        // The job's clock begins the first time the graph runs.
        if (!paused && jobStartElapsed_ < 0) jobStartElapsed_ = ElapsedLocked(Now());
    }

    // Until the job ends.
    bool completed = false;
    bool failed = false;
    bool stopped = false;
    int64_t sourceEndedAt = -1;
    double duration = 0;
    while (!completed && !failed && !stopped) {
        bool wantPause = false;
        bool wantPreview = previewOn;
        {
            std::unique_lock lock(lock_);
            // The wait ends on any change or after kTurnMs; either way, position and output are
            // polled below.
            wake_.wait_for(lock, std::chrono::milliseconds(kTurnMs), [&] {
                return graphWoke_ || stopRequested_ || pauseRequested_ != paused || previewOn_ != previewOn;
            });
            graphWoke_ = false;
            stopped = stopRequested_;
            wantPause = pauseRequested_;
            wantPreview = previewOn_;
        }
        if (wantPreview != previewOn) {
            previewOn = wantPreview;
            graph.SetPreview(previewOn);
        }
        if (wantPause != paused && !stopped) {
            // paused changes only when the graph accepts the switch.
            if (wantPause ? graph.PauseGraph() : graph.RunGraph()) paused = wantPause;
            // Any pause change restarts the grace period for the source's end.
            sourceEndedAt = -1;
            std::lock_guard lock(lock_);
            progress_.state = paused ? RunState::Paused : RunState::Running;
            if (!paused && jobStartElapsed_ < 0) jobStartElapsed_ = ElapsedLocked(Now());
        }
        GraphEvent event;
        while (graph.TakeEvent(event)) {
            if (event.code == kEventComplete) completed = true;
            // Both abort codes count as a failure, and a complete event in the same batch does not
            // override it.
            if (event.code == kEventErrorAbort || event.code == kEventUserAbort) failed = true;
        }
        if (graph.GetPosition(end.position) && graph.GetDuration(duration)) {
            std::lock_guard lock(lock_);
            // What has reached the file, which trails the decoders by the
            // encoder's delay.
            progress_.duration = Units(duration);
            // The position is capped at the muxed length, then mapped to the pass's share.
            progress_.position =
                JobPositionLocked(muxed ? std::min(Units(end.position), muxed->load()) : Units(end.position));
        }
        // A file removed under the conversion (its folder deleted) is told
        // now, not after the whole conversion when the rename fails.
        if (end.lost.empty() && !failed) {
            // Once set, the lost reason is kept and not checked again.
            end.lost = OutputGone(reservation.PartPath(), output);
            failed = !end.lost.empty();
        }
        // A source that has sent everything gets a short while for the sink's
        // completion, counted only while running.
        if (!paused && graph.SourceFinished()) {
            const int64_t now = Now();
            // The grace starts at the first turn that sees the source finished; once kEndGraceMs
            // have passed, the job counts as completed.
            if (sourceEndedAt < 0) sourceEndedAt = now;
            else if (now - sourceEndedAt >= kEndGraceMs) completed = true;
        }
    }
    // Failed takes precedence over completed, and completed over stopped.
    end.how = failed ? DriveEnd::How::Failed : completed ? DriveEnd::How::Completed : DriveEnd::How::Stopped;
    return end;
}

void JobRunner::Finish(ConversionGraph& graph, const DriveEnd& end, PartFile& reservation,
                       const std::vector<const Job*>& jobs, JobResult result,
                       const std::function<std::optional<Refusal>()>& beforeCommit) {
    if (end.how == DriveEnd::How::NotStarted) {
        graph.StopGraph();
        graph.TearDown();
        return Fail(std::move(result), end.refusal, reservation);
    }
    bool completed = end.how == DriveEnd::How::Completed;
    // A completed job stays Running while the encoders drain, its position
    // following what reaches the file.
    {
        std::lock_guard lock(lock_);
        // draining_ lets Progress follow the muxed length while the encoders finish.
        draining_ = completed;
        // A stopped or failed job shows Stopping while the graph is stopped.
        if (!completed) progress_.state = RunState::Stopping;
    }
    double duration = 0;
    double position = end.position;
    if (!graph.GetDuration(duration)) duration = 0;
    // If GetPosition fails, the position from the drive loop stays.
    graph.GetPosition(position);
    // A stop after the source has sent everything (its streams' ends, or
    // the trim's) makes a whole file.
    const bool allSent = graph.SourceFinished();
    // SourceFinished is read before StopGraph, which would change what it reports.
    const bool complete = graph.StopGraph();
    if (end.how == DriveEnd::How::Failed) {
        std::string reason = !end.lost.empty()          ? end.lost
                             : graph.LastError().empty() ? "the conversion failed"
                                                         : graph.LastError();
        graph.TearDown();
        return Fail(std::move(result), {FailedStep::Convert, std::move(reason)}, reservation);
    }
    // So does one whose file came out whole as the stop met the source's end.
    if (end.how == DriveEnd::How::Stopped && complete && (allSent || graph.HoldsEverything())) completed = true;
    // A stopped job counts as completed only when the file was finished and either the source had
    // sent everything or the graph holds it all.
    if (completed) {
        if (!complete) {
            std::string reason = graph.LastError().empty() ? "the conversion failed" : graph.LastError();
            graph.TearDown();
            return Fail(std::move(result), {FailedStep::Convert, std::move(reason)}, reservation);
        }
        // A finished file with nothing written fails instead of being committed.
        if (!graph.WroteAnything()) {
            graph.TearDown();
            return Fail(std::move(result), {FailedStep::Empty, "nothing in the source could be decoded"}, reservation);
        }
        RefTime at = 0;
        result.outcome = JobOutcome::Converted;
        // The length is the graph's duration; an early end uses the point where it ended.
        result.length = Units(duration);
        if (graph.EndedEarly(&at)) {
            // Not a plain success: the source is probably damaged.
            result.endedEarly = true;
            result.at = at;
            result.length = at;
            // A merge names the output, since no single source is at fault.
            const std::string& named = jobs.size() == 1 ? jobs.front()->sourcePath : result.output;
            result.reason = Quoted(named) + " ended early at " + FormatDurationHundredths(at) +
                            ": the file seems damaged";
        }
        graph.TearDown();
        // beforeCommit runs after TearDown because it drives new graphs over the same part file.
        if (beforeCommit)
            if (std::optional<Refusal> refusal = beforeCommit())
                return Fail(std::move(result), std::move(*refusal), reservation);
        // A failed commit fails the job, and Fail discards the reservation.
        if (std::string error; !reservation.Commit(error))
            return Fail(std::move(result), {FailedStep::Convert, std::move(error)}, reservation);
        {
            std::lock_guard lock(lock_);
            passIndex_ = 0;
            passCount_ = 1;
            // The job shows at its full length.
            progress_.position = progress_.duration = result.length;
        }
        Record(result);
        return;
    }
    // Stopped: a finished file with something in it takes the final name;
    // anything else leaves nothing behind.
    const bool wrote = graph.WroteAnything();
    // WroteAnything and LastError are read before TearDown.
    const std::string error = graph.LastError();
    graph.TearDown();
    if (!wrote)
        return Fail(std::move(result),
                    {FailedStep::Empty, "stopped before anything was written: nothing was converted"}, reservation);
    if (!complete)
        return Fail(std::move(result),
                    {FailedStep::Convert, "stopped, and the file could not be finished (" +
                                              (error.empty() ? std::string("the trailer failed") : error) +
                                              "): nothing was kept"},
                    reservation);
    if (std::string commitError; !reservation.Commit(commitError))
        return Fail(std::move(result), {FailedStep::Convert, std::move(commitError)}, reservation);
    result.outcome = JobOutcome::Partial;
    // Partial records how far the conversion got.
    result.at = Units(position);
    result.reason = "stopped";
    Record(result);
}

void JobRunner::Fail(JobResult result, Refusal refusal, PartFile& reservation) {
    // Every failure discards the reservation.
    reservation.Discard();
    // Conversion failures that do not already say "nothing was" get ": nothing was kept", so "the
    // conversion failed" becomes "the conversion failed: nothing was kept".
    if (refusal.step == FailedStep::Convert && refusal.reason.find("nothing was") == std::string::npos)
        refusal.reason += ": nothing was kept";
    result.outcome = JobOutcome::Failed;
    result.step = refusal.step;
    result.reason = std::move(refusal.reason);
    Record(std::move(result));
}

}  // namespace reel
