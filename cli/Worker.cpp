/*
 * Runs one conversion inside a worker process and, from the command line, drives several such
 * workers at once. RunWorker reads a JSON request as the first line of standard input and starts a
 * JobRunner. A WorkerObserver turns the runner's reports into JSON lines on standard output
 * through a shared LineWriter, and an optional SharedPreviewRenderer writes scaled pictures into
 * shared memory. Later input lines are commands, and a self-pipe written by the signal handler and
 * by RunEnded wakes the poll loop at once. RunJobsInWorkers is the parent side: a WorkerDriver
 * runs the jobs, ParallelObserver prints their lines and progress, and a 200 ms poll loop turns an
 * interrupt into a stop.
 */
#include "cli/Worker.h"

#include "graph/core/BaseRenderer.h"
#include "jobs/JobRunner.h"
#include "jobs/PartFile.h"
#include "jobs/WorkerDriver.h"
#include "jobs/WorkerProtocol.h"
#include "media/FFmpegPtr.h"
#include "platform/Threads.h"
#include "platform/Time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace reel::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- The worker ----------------------------------------------------------------

int gWorkerWake[2] = {-1, -1};
// The handler only stores the signal number here and writes a byte into gWorkerWake (made by
// RunWorker), so the main loop's poll wakes and calls stop on its next check.
volatile sig_atomic_t gWorkerSignal = 0;

// errno is saved and restored because the write may change it under the interrupted code; the pipe
// is non-blocking, so a full pipe makes the write fail instead of blocking, and one pending byte
// is enough to wake the loop.
void OnWorkerSignal(int signal) {
    gWorkerSignal = signal;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(gWorkerWake[1], "s", 1);
    errno = saved;
}

// Standard output, one whole line at a time from any thread. A parent that
// is gone makes every later write fail; the run is then stopped.
class LineWriter {
public:
    // The lock is held over the whole write loop, so lines from different threads never mix; a
    // partial write continues from `done`, EINTR retries, and 0 or any other error marks the
    // writer broken for good (with SIGPIPE ignored, a closed pipe shows up here as an error rather
    // than ending the process).
    bool Write(const std::string& line) {
        std::lock_guard lock(lock_);
        if (broken_) return false;
        const std::string text = line + "\n";
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken_ = true;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }
    // Read by the main loop each turn to stop the run when the parent is gone.
    bool Broken() {
        std::lock_guard lock(lock_);
        return broken_;
    }

private:
    std::mutex lock_;
    bool broken_ = false;
};

// The worker's preview: YV12 pictures from the sink's preview pin, scaled to
// fit the preview area and written into the shared memory, at most ten a
// second. Streaming thread.
class SharedPreviewRenderer final : public BaseRenderer {
public:
    SharedPreviewRenderer(std::unique_ptr<PreviewMemory> memory, LineWriter& out)
        : memory_(std::move(memory)), out_(out) {}

private:
    // Only YV12 video with a positive width and absolute height is accepted, which is what the
    // plane arithmetic below assumes.
    Flow CheckMediaType(const MediaType& mt) override {
        return mt.major == MajorType::Video && mt.subtype == SubType::YV12 && mt.width > 0 && mt.AbsHeight() > 0
                   ? Flow::Ok
                   : Flow::Refused;
    }
    Flow SetMediaType(const MediaType& mt) override {
        std::lock_guard lock(lock_);
        width_ = mt.width;
        height_ = mt.AbsHeight();
        stride_ = mt.stride;
        // Fit inside the area, keeping the picture's proportions; even sides.
        const double scale = std::min(double(memory_->Width()) / width_, double(memory_->Height()) / height_);
        // Clearing the low bit makes each side even, so the half-size chroma planes divide
        // exactly; a 720x576 source in a 320x180 area gives scale 0.3125, so 225 becomes 224 and
        // 180 stays 180; at least 2x2 is kept.
        outWidth_ = std::max(2, int(width_ * scale) & ~1);
        outHeight_ = std::max(2, int(height_ * scale) & ~1);
        // The clamp keeps rounding from ever giving a side larger than the area.
        outWidth_ = std::min(outWidth_, memory_->Width());
        outHeight_ = std::min(outHeight_, memory_->Height());
        // One full-size Y plane plus two quarter-size chroma planes: 224x180 gives 40320 + 2 * 112
        // * 90 = 60480 bytes.
        picture_.assign(size_t(outWidth_) * outHeight_ + 2 * size_t(outWidth_ / 2) * (outHeight_ / 2), 0);
        return Flow::Ok;
    }
    // Pictures within 100 ms of the last written one are dropped, which keeps the rate at ten a
    // second at most.
    void DoRenderSample(const MediaSample& sample) override {
        std::lock_guard lock(lock_);
        const auto now = Clock::now();
        if (last_ && now - *last_ < std::chrono::milliseconds(100)) return;
        // A sample too small for three planes at this stride is skipped rather than read past;
        // stride 1920 and height 1080 need 2073600 + 2 * 960 * 540 = 3110400 bytes.
        if (stride_ < width_ || int64_t(stride_) * height_ + 2 * int64_t(stride_ / 2) * (height_ / 2) > sample.Size())
            return;
        // The scaler is handed to sws_getCachedContext and taken back, so the same context is
        // reused while the sizes stay the same.
        scaler_.reset(sws_getCachedContext(scaler_.release(), width_, height_, AV_PIX_FMT_YUV420P, outWidth_,
                                           outHeight_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                           nullptr));
        if (!scaler_) return;
        const uint8_t* in = sample.Pointer();
        // YV12: V before U.
        const uint8_t* v = in + size_t(stride_) * height_;
        const uint8_t* u = v + size_t(stride_ / 2) * (height_ / 2);
        // swscale's YUV420P wants Y, U, V in that order, so U and V are swapped from their order
        // in the sample.
        const uint8_t* src[3] = {in, u, v};
        const int srcStride[3] = {stride_, stride_ / 2, stride_ / 2};
        uint8_t* y = picture_.data();
        uint8_t* outV = y + size_t(outWidth_) * outHeight_;
        uint8_t* outU = outV + size_t(outWidth_ / 2) * (outHeight_ / 2);
        // The output keeps YV12's layout too (V plane before U), so the U and V pointers are
        // placed to match it.
        uint8_t* dst[3] = {y, outU, outV};
        const int dstStride[3] = {outWidth_, outWidth_ / 2, outWidth_ / 2};
        sws_scale(scaler_.get(), src, srcStride, 0, height_, dst, dstStride);
        // The picture event carries the scaled size so the parent knows how much of the shared
        // area to read; last_ only moves when a picture was actually written.
        memory_->Write(picture_.data(), outWidth_, outHeight_);
        last_ = now;
        out_.Write("{\"event\":\"picture\",\"width\":" + std::to_string(outWidth_) +
                   ",\"height\":" + std::to_string(outHeight_) + "}");
    }

    const std::unique_ptr<PreviewMemory> memory_;
    LineWriter& out_;
    std::mutex lock_;
    int width_ = 0, height_ = 0, stride_ = 0;
    int outWidth_ = 0, outHeight_ = 0;
    std::vector<uint8_t> picture_;
    SwsContextPtr scaler_;
    std::optional<Clock::time_point> last_;
};

// Tells the parent what the runner reports; the overwrite question waits
// for the parent's answer (or a stop, or the end of the commands).
class WorkerObserver final : public RunObserver {
public:
    explicit WorkerObserver(LineWriter& out) : out_(out) {}

    // The part path is sent with the output so the parent knows which partial file belongs to this
    // job.
    void JobStarted(const RunProgress& p) override {
        out_.Write("{\"event\":\"started\",\"output\":" + JsonText(p.output) +
                   ",\"part\":" + JsonText(PartPathOf(p.output)) + "}");
    }
    // Results are kept under the lock for RunEnded and Results; the line is written after the lock
    // is released.
    void JobEnded(const JobResult& r) override {
        {
            std::lock_guard lock(lock_);
            results_.push_back(r);
        }
        out_.Write("{\"event\":\"ended\",\"result\":" + EncodeResult(r) + "}");
    }
    void RunEnded() override {
        // Each job's part file is gone by now, unless something failed to
        // remove it: the parent is told either way.
        bool left = false;
        std::string parts;
        {
            std::lock_guard lock(lock_);
            for (const JobResult& r : results_) {
                const std::string part = PartPathOf(r.output);
                std::error_code ec;
                // A result with no output has no part file to look for; the error_code form makes
                // a failed check count as absent instead of throwing.
                if (!r.output.empty() && fs::exists(part, ec)) {
                    left = true;
                    parts += (parts.empty() ? "" : ",") + JsonText(part);
                }
            }
        }
        out_.Write(std::string("{\"event\":\"finished\",\"partLeft\":") + (left ? "true" : "false") +
                   ",\"parts\":[" + parts + "]}");
        // ended_ is set before the wake byte, so the loop woken by that byte already sees Ended().
        ended_ = true;
        // The main loop ends now, not at its next turn.
        [[maybe_unused]] const ssize_t n = write(gWorkerWake[1], "e", 1);
    }
    // Called on the runner's thread, which blocks here until the main loop answers. The old answer
    // is cleared so it is not reused for this question. The lock is dropped while writing. The
    // wait's predicate also catches an answer that arrives before the wait begins. After
    // NoMoreAnswers, no question is sent and Refuse comes back at once.
    Overwrite OverwriteAsked(const std::string& output) override {
        std::unique_lock lock(lock_);
        answer_.reset();
        if (!noMoreAnswers_) {
            lock.unlock();
            out_.Write("{\"event\":\"question\",\"kind\":\"overwrite\",\"output\":" + JsonText(output) + "}");
            lock.lock();
        }
        wake_.wait(lock, [this] { return answer_.has_value() || noMoreAnswers_; });
        return answer_.value_or(Overwrite::Refuse);
    }

    // The main thread's reply to the waiting question; the notify comes after the lock is
    // released.
    void Answer(Overwrite answer) {
        {
            std::lock_guard lock(lock_);
            answer_ = answer;
        }
        wake_.notify_all();
    }
    // Stop, or the end of the commands: a question now gets no answer.
    void NoMoreAnswers() {
        {
            std::lock_guard lock(lock_);
            noMoreAnswers_ = true;
        }
        wake_.notify_all();
    }
    // Atomic, so the main loop reads it without the lock.
    bool Ended() const { return ended_; }
    std::vector<JobResult> Results() {
        std::lock_guard lock(lock_);
        return results_;
    }

private:
    LineWriter& out_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Overwrite> answer_;
    bool noMoreAnswers_ = false;
    std::vector<JobResult> results_;
    std::atomic<bool> ended_{false};
};

// The whole line is built first so the main loop can compare it with the last one sent.
std::string ProgressLine(const RunProgress& p) {
    return std::string("{\"event\":\"progress\",\"state\":\"") + RunStateName(p.state) +
           "\",\"position\":" + std::to_string(p.position) + ",\"duration\":" + std::to_string(p.duration) +
           ",\"hasVideo\":" + (p.hasVideo ? "true" : "false") + ",\"jobEnded\":" + (p.jobEnded ? "true" : "false") +
           ",\"jobElapsedMs\":" + std::to_string(p.jobElapsedMs) + "}";
}

// Reads standard input up to `limit` bytes into `buffer`; false at its end.
bool ReadMore(std::string& buffer) {
    char chunk[4096];
    for (;;) {
        // One read per call appends whatever has arrived, which may be several lines or part of
        // one; EINTR retries, and both the end of input and an error give false.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
        return true;
    }
}

// Takes the first full line and its newline off the buffer; with no newline yet, the buffer is
// left as it is.
bool TakeLine(std::string& buffer, std::string& line) {
    const size_t end = buffer.find('\n');
    if (end == std::string::npos) return false;
    line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return true;
}

}  // namespace

// Exit codes: 2 when refused before any job runs, 1 when a job neither converted nor was skipped,
// or when no job ended, and 0 otherwise.
int RunWorker() {
    // FFmpeg's own log is held to fatal messages only.
    av_log_set_level(AV_LOG_FATAL);
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe is made before the handlers are installed, since they write to it. Non-blocking
    // lets the drain loop stop when it is empty, and close-on-exec keeps it out of child
    // processes.
    if (pipe2(gWorkerWake, O_NONBLOCK | O_CLOEXEC) != 0) return 2;
    struct sigaction sa = {};
    sa.sa_handler = OnWorkerSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    LineWriter out;
    // The request: the first line.
    std::string buffer, line;
    bool inputOpen = true;
    // Reads until the first full line. More than 64 MiB without a newline refuses. If input ends
    // with text but no newline, that text is the request. inputOpen records the end so the loop
    // below stops polling standard input.
    while (!TakeLine(buffer, line)) {
        if (buffer.size() > (64u << 20) || !(inputOpen = ReadMore(buffer))) {
            if (!inputOpen && !buffer.empty()) {
                line.swap(buffer);
                break;
            }
            out.Write("{\"event\":\"refused\",\"reason\":\"no request on standard input\"}");
            return 2;
        }
    }
    WorkerRequest request;
    std::string error;
    if (!DecodeRequest(line, request, error)) {
        out.Write("{\"event\":\"refused\",\"reason\":" + JsonText("the request cannot be read: " + error) + "}");
        return 2;
    }

    WorkerObserver observer(out);
    RunSettings settings;
    settings.outputFolder = request.outputFolder;
    settings.merge = request.merge;
    settings.previewOn = request.previewOn;
    settings.threads = request.threads;
    settings.takenOutputs = request.takenOutputs;
    // Without a preview descriptor, or when the memory cannot be opened, the run goes on without a
    // preview.
    if (request.preview.fd >= 0) {
        // The memory is ours from here, closed when the renderer goes.
        if (auto memory = PreviewMemory::Open(request.preview.fd, request.preview.width, request.preview.height))
            settings.previewRenderer = std::make_shared<SharedPreviewRenderer>(std::move(memory), out);
    }
    JobRunner runner(std::move(request.jobs), std::move(settings), &observer);
    if (!runner.Start()) {
        out.Write("{\"event\":\"refused\",\"reason\":\"the conversion cannot start\"}");
        return 2;
    }

    std::string lastProgress;
    auto lastSent = Clock::now();
    bool stopped = false;
    // Runs once only; NoMoreAnswers after Stop releases a question waiting in OverwriteAsked with
    // Refuse, so the runner's thread can finish.
    const auto stop = [&] {
        if (stopped) return;
        stopped = true;
        runner.Stop();
        observer.NoMoreAnswers();
    };
    while (!runner.Finished() && !observer.Ended()) {
        // After the end of input the descriptor is -1, which poll ignores; the loop still wakes
        // every kTurnMs for progress.
        pollfd fds[2] = {{gWorkerWake[0], POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        poll(fds, 2, JobRunner::kTurnMs);
        // All pending bytes are drained so the next poll blocks again; the non-blocking read fails
        // once the pipe is empty.
        if (fds[0].revents) {
            char drain[16];
            while (read(gWorkerWake[0], drain, sizeof drain) > 0) {
            }
        }
        // The flag is checked every turn, not only after a wake byte.
        if (gWorkerSignal) stop();
        if (inputOpen && fds[1].revents) {
            // The end of the commands is no stop: `--worker < job.json` runs
            // to its end. Questions then go unanswered (refused).
            if (!ReadMore(buffer)) {
                inputOpen = false;
                observer.NoMoreAnswers();
            }
            // Each full line is one JSON command; lines that do not parse, lack a string "command"
            // or name an unknown command are ignored.
            while (TakeLine(buffer, line)) {
                JsonValue command;
                std::string ignored;
                if (!ParseJson(line, command, ignored)) continue;
                const JsonValue* name = command.Find("command");
                if (!name || name->type != JsonValue::Type::String) continue;
                if (name->text == "pause") runner.Pause();
                else if (name->text == "continue") runner.Continue();
                else if (name->text == "stop") stop();
                else if (name->text == "preview") {
                    const JsonValue* on = command.Find("on");
                    runner.SetPreview(on && on->type == JsonValue::Type::Bool && on->boolean);
                } else if (name->text == "answer") {
                    const JsonValue* a = command.Find("overwrite");
                    const std::string text = a ? a->text : "";
                    // Anything but "yes" or "no", including a missing field, counts as a refusal.
                    observer.Answer(text == "yes"  ? RunObserver::Overwrite::Yes
                                    : text == "no" ? RunObserver::Overwrite::No
                                                   : RunObserver::Overwrite::Refuse);
                }
            }
        }
        if (out.Broken()) stop();  // the parent is gone
        const RunProgress p = runner.Progress();
        // No progress is sent while jobNumber is 0 or after the current job has ended.
        if (p.jobNumber == 0 || p.jobEnded) continue;
        const std::string progress = ProgressLine(p);
        const auto now = Clock::now();
        // A line is sent only when it differs from the last one sent, and at most once a turn.
        if (progress != lastProgress && now - lastSent >= std::chrono::milliseconds(JobRunner::kTurnMs)) {
            out.Write(progress);
            lastProgress = progress;
            lastSent = now;
        }
    }
    // The runner must be finished before its results are read for the exit code.
    runner.WaitFinished();
    for (const JobResult& r : observer.Results())
        if (r.outcome != JobOutcome::Converted && r.outcome != JobOutcome::Skipped) return 1;
    return observer.Results().empty() ? 1 : 0;
}

// ---- Several inputs at once ---------------------------------------------------

namespace {

// What the command line shows of a run on workers: a line per job as it
// starts and ends, and every 200 ms one progress line per running job and
// one for the total (a bar block on a terminal, plain lines every 2 s, or
// JSON lines each tagged with its input). Observer calls come from the
// driver's thread; Tick from the main one.
class ParallelObserver final : public RunObserver {
public:
    // None is chosen for quiet runs and for the none progress mode.
    enum class Show { Bar, Plain, Json, None };

    ParallelObserver(const Options& o, std::vector<std::string> labels, std::vector<int> inputs, Show show)
        : o_(o), labels_(std::move(labels)), inputs_(std::move(inputs)), show_(show) {}

    void SetDriver(RunDriver* driver) { driver_ = driver; }

    // The start time feeds the speed, and the output maps back to the job number in JobEnded; the
    // bar block is cleared first so the new line is not drawn over.
    void JobStarted(const RunProgress& p) override {
        std::lock_guard lock(lock_);
        started_[p.jobNumber] = Clock::now();
        outputs_[p.output] = p.jobNumber;
        ClearBlockLocked();
        if (!o_.quiet) std::fprintf(stderr, "%s -> %s\n", Label(p.jobNumber).c_str(), p.output.c_str());
        if (show_ == Show::Json) JsonLocked(p, "starting", {});
    }

    // With -y, every question is answered Yes without taking the lock; otherwise the output is
    // remembered so JobEnded does not print the reason a second time.
    Overwrite OverwriteAsked(const std::string& output) override {
        if (o_.overwrite) return Overwrite::Yes;
        std::lock_guard lock(lock_);
        ClearBlockLocked();
        std::fprintf(stderr, "reelconv-cli: the output '%s' exists (use -y to overwrite it)\n", output.c_str());
        refused_.insert(output);
        return Overwrite::Refuse;
    }

    void JobEnded(const JobResult& r) override {
        std::lock_guard lock(lock_);
        ClearBlockLocked();
        // Outputs of jobs under way are distinct; a job refused before it
        // had one is found by its source.
        int number = outputs_.count(r.output) ? outputs_[r.output] : 0;
        for (int n = 1; n <= int(labels_.size()) && number == 0; ++n)
            if (!r.sources.empty() && sources_.count(n) && sources_[n] == r.sources[0]) number = n;
        // With no job number found, the job is named by its first source, or by its output when it
        // has no source.
        const std::string label = number ? Label(number) : (r.sources.empty() ? r.output : r.sources[0]);
        if (show_ == Show::Json) {
            RunProgress p;
            p.jobNumber = number;
            p.jobCount = int(labels_.size());
            p.output = r.output;
            // The duration is the larger of length and position, so a job that ran past its stated
            // length shows 100%; only a partial job shows where it stopped.
            p.duration = std::max<int64_t>(r.length, r.at);
            p.position = r.outcome == JobOutcome::Partial ? r.at : p.duration;
            p.jobEnded = true;
            JsonLocked(p, JobOutcomeName(r.outcome), r.reason);
        }
        switch (r.outcome) {
        case JobOutcome::Converted:
            // A converted job that ended early still reports its reason.
            if (r.endedEarly) std::fprintf(stderr, "reelconv-cli: %s\n", r.reason.c_str());
            break;
        case JobOutcome::Skipped: break;
        case JobOutcome::Partial:
            interrupted_ = true;
            std::fprintf(stderr, "reelconv-cli: interrupted: '%s' is partial (it ends at %s)\n", r.output.c_str(),
                         FormatTime(r.at).c_str());
            break;
        case JobOutcome::Failed:
            failed_ = true;
            if (r.step == FailedStep::Output && refused_.count(r.output)) break;  // said when asked
            std::fprintf(stderr, "reelconv-cli: %s: %s\n", label.c_str(), r.reason.c_str());
            break;
        }
        // Flushed so each job's line appears at once, even when stderr is buffered.
        std::fflush(stderr);
    }

    void RunEnded() override { ended_ = true; }
    bool Ended() const { return ended_; }
    bool Failed() const { return failed_; }
    bool Interrupted() const { return interrupted_; }

    // Which source each job number has, for naming a job by its result.
    void SetSources(const std::vector<Job>& jobs) {
        for (size_t i = 0; i < jobs.size(); ++i) sources_[int(i) + 1] = jobs[i].sourcePath;
    }

    // The driver is asked before lock_ is taken. JSON writes one line per running job at most once
    // a second. Plain writes its block every 2 s. Bar redraws its block in place on every call.
    void Tick() {
        if (show_ == Show::None || !driver_) return;
        const std::vector<RunProgress> running = driver_->Running();
        const RunProgress total = driver_->Progress();
        std::lock_guard lock(lock_);
        const auto now = Clock::now();
        if (show_ == Show::Json) {
            if (now - lastLine_ < std::chrono::seconds(1)) return;
            lastLine_ = now;
            for (const RunProgress& p : running)
                JsonLocked(p, p.state == RunState::Paused ? "paused" : "running", {});
            return;
        }
        if (show_ == Show::Plain && now - lastLine_ < std::chrono::seconds(2)) return;
        lastLine_ = now;
        ClearBlockLocked();
        std::string block;
        for (const RunProgress& p : running) block += JobLine(p) + "\n";
        const double f = total.RunFraction();
        char line[160];
        // The percentage is capped at 100; a fraction of 0.457 shows as 45%.
        std::snprintf(line, sizeof line, "%3d%%  total: %d of %d jobs done, %zu running\n",
                      std::min(100, int(f * 100.0)), int(results()), total.jobCount, running.size());
        block += line;
        std::fputs(block.c_str(), stderr);
        std::fflush(stderr);
        // Only a bar block is counted for clearing, so plain lines stay on screen.
        if (show_ == Show::Bar) blockLines_ = int(running.size()) + 1;
    }

private:
    size_t results() const { return driver_ ? driver_->Results().size() : 0; }

    std::string Label(int number) const {
        // Job numbers are 1-based; a number out of range gives an empty label.
        return number >= 1 && number <= int(labels_.size()) ? labels_[size_t(number - 1)] : std::string();
    }
    int Input(int number) const {
        return number >= 1 && number <= int(inputs_.size()) ? inputs_[size_t(number - 1)] : 0;
    }
    double Seconds(int number) const {
        const auto it = started_.find(number);
        return it == started_.end() ? 0.0 : std::chrono::duration<double>(Clock::now() - it->second).count();
    }

    std::string JobLine(const RunProgress& p) const {
        const double f = p.FileFraction();
        const double seconds = Seconds(p.jobNumber);
        // Media seconds per wall-clock second: 30 s converted in 10 s gives 3.0; -1 until 0.1 s
        // has passed and the position is positive.
        const double speed = seconds > 0.1 && p.position > 0 ? double(p.position) / kUnitsPerSecond / seconds : -1;
        char line[512];
        std::snprintf(line, sizeof line, "%3d%%  %s of %s  %s  %s", std::min(100, int(f * 100.0)),
                      FormatTime(p.position).c_str(), FormatTime(p.duration).c_str(),
                      speed < 0 ? "-.--x" : (std::to_string(int(speed * 100) / 100) + "." +
                                             std::to_string(int(speed * 100) % 100 / 10) +
                                             std::to_string(int(speed * 100) % 10) + "x")
                                                .c_str(),
                      fs::path(p.output).filename().string().c_str());
        return line;
    }

    // A bar block on a terminal is redrawn in place: the cursor goes back
    // up over it first.
    void ClearBlockLocked() {
        // Moves the cursor up over the block and erases to the end of the screen; setting the
        // count to zero makes a second clear do nothing.
        if (show_ != Show::Bar || blockLines_ == 0) return;
        std::fprintf(stderr, "\x1b[%dA\x1b[J", blockLines_);
        blockLines_ = 0;
    }

    // One JSON line per call on standard output, flushed each time; the remaining time is -1 when
    // it cannot be estimated, a zero job count falls back to the number of labels, and a negative
    // position is shown as 0.
    void JsonLocked(const RunProgress& p, const char* state, const std::string& reason) const {
        const double f = p.FileFraction();
        const double seconds = Seconds(p.jobNumber);
        const double speed = seconds > 0.1 && p.position > 0 ? double(p.position) / kUnitsPerSecond / seconds : -1;
        const int64_t left = EstimateRemainingMs(f, int64_t(seconds * 1000));
        std::fputs(JsonLineText(Label(p.jobNumber), p.output, p.jobNumber, p.jobCount ? p.jobCount : int(labels_.size()),
                                f * 100.0, double(std::max<int64_t>(p.position, 0)) / kUnitsPerSecond, speed,
                                left < 0 ? -1.0 : double(left) / 1000.0, state, reason, Input(p.jobNumber))
                       .c_str(),
                   stdout);
        std::fflush(stdout);
    }

    const Options& o_;
    const std::vector<std::string> labels_;
    const std::vector<int> inputs_;
    const Show show_;
    RunDriver* driver_ = nullptr;
    std::map<int, std::string> sources_;
    std::mutex lock_;  // the lines written, and what follows
    std::map<int, Clock::time_point> started_;
    std::map<std::string, int> outputs_;
    std::set<std::string> refused_;
    Clock::time_point lastLine_ = Clock::now();
    int blockLines_ = 0;
    // Atomics, because the driver's thread sets them and the main thread reads them.
    std::atomic<bool> failed_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> ended_{false};
};

}  // namespace

int RunJobsInWorkers(std::vector<Job> jobs, std::vector<std::string> labels, std::vector<int> inputs,
                     const Options& o, const volatile int* interrupted, int wakeFd) {
    // Plain turns into None when quiet; Auto draws bars only when stderr is a terminal.
    ParallelObserver::Show show = ParallelObserver::Show::Plain;
    switch (o.progress) {
    case ProgressMode::Json: show = ParallelObserver::Show::Json; break;
    case ProgressMode::None: show = ParallelObserver::Show::None; break;
    case ProgressMode::Plain: show = o.quiet ? ParallelObserver::Show::None : ParallelObserver::Show::Plain; break;
    case ProgressMode::Auto:
        show = o.quiet ? ParallelObserver::Show::None
                       : isatty(STDERR_FILENO) ? ParallelObserver::Show::Bar
                                               : ParallelObserver::Show::Plain;
        break;
    }
    ParallelObserver observer(o, std::move(labels), std::move(inputs), show);
    observer.SetSources(jobs);
    // The job count from the options is at least 1.
    const int simultaneous = std::max(1, o.jobs.value_or(1));
    WorkerSettings settings;
    settings.run.outputFolder = o.outputFolder;
    settings.run.merge = o.merge;
    // The share of the cores is divided among the jobs at once.
    settings.run.threads =
        o.threads ? *o.threads : std::max(1, ThreadsForCpuUsage(o.cpuPercent.value_or(100)) / simultaneous);
    settings.program = WorkerProgram();
    settings.simultaneous = simultaneous;
    WorkerDriver driver(std::move(jobs), std::move(settings), &observer);
    // Set before Start, since Tick reads the driver through it.
    observer.SetDriver(&driver);
    if (!driver.Start()) {
        std::fprintf(stderr, "reelconv-cli: cannot start the conversion\n");
        return 1;
    }
    bool stopAsked = false;
    // The loop wakes on wakeFd or every 200 ms, and Tick draws progress each turn.
    while (!driver.Finished() && !observer.Ended()) {
        pollfd pfd{wakeFd, POLLIN, 0};
        poll(&pfd, 1, 200);
        if (pfd.revents) {
            char drain[64];
            while (read(wakeFd, drain, sizeof drain) > 0) {
            }
        }
        // The driver is told to stop only once, however long the flag stays set.
        if (*interrupted && !stopAsked) {
            stopAsked = true;
            driver.Stop();
        }
        observer.Tick();
    }
    driver.WaitFinished();
    // An interrupt value of 2 exits with 130; the plain message is skipped when a partial job has
    // already said it was interrupted.
    if (*interrupted) {
        if (!observer.Interrupted()) std::fprintf(stderr, "reelconv-cli: interrupted\n");
        return 128 + *interrupted;
    }
    return observer.Failed() ? 1 : 0;
}

}  // namespace reel::cli
