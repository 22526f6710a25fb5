/*
 * Runs a run's checked jobs in separate conversion processes, each started with --worker, up to a
 * set number at a time. Each process is spoken to in newline-ended JSON over a socket pair. The
 * public methods set flags under lock_ and write a byte to the wake pipe. Main runs on its own
 * thread and is the only code that touches workers_, questions_ and asking_: each turn it copies
 * the flags, sends commands, starts the next worker, polls the sockets, and turns their lines into
 * progress and results. running_, results_, pids_ and the clock are shared through lock_. Start is
 * called once; the destructor stops the run, then joins the thread.
 */
#include "jobs/WorkerDriver.h"

#include "jobs/PartFile.h"
#include "jobs/WorkerProtocol.h"
#include "platform/Paths.h"
#include "platform/Threads.h"
#include "platform/Time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

// Handed to posix_spawn so that each worker gets this process's environment.
extern char** environ;

namespace reel {

namespace fs = std::filesystem;

namespace {

// The preview memory's descriptor is duplicated onto this number in the worker, and the request
// names that number.
constexpr int kPreviewFd = 3;

}  // namespace

// One conversion process and what the driver thread knows of it; only that thread reads or changes
// it.
struct WorkerDriver::Worker {
    std::vector<const Job*> jobs;  // one, or a merge's
    int number = 0;                // 1-based job number of the run
    pid_t pid = -1;
    int socket = -1;               // its standard input and output
    std::unique_ptr<PreviewMemory> preview;
    std::string input;             // bytes read, not yet a whole line
    bool reserved = false;         // it told its output (or its outcome)
    bool hasResult = false;
    bool previewOn = false;        // what it was last told
    bool finished = false;         // it said its run ended
    std::string output;
    std::string part;
    RunProgress progress;
};

// Looks for the conversion program in this executable's folder, then in its parent; "" when
// neither place holds a regular file of that name.
std::string WorkerProgram() {
    const std::string dir = ExecutableDir();
    if (dir.empty()) return {};
    std::error_code ec;
    for (const fs::path& candidate : {fs::path(dir) / "reelconv-cli", fs::path(dir) / ".." / "reelconv-cli"})
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    return {};
}

// Words the wait status of a worker that ended without a result: its signal, its exit status, or
// neither.
std::string UnexpectedEndReason(int status) {
    if (WIFSIGNALED(status))
        return "the conversion process ended unexpectedly (signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "the conversion process ended unexpectedly (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return "the conversion process ended unexpectedly";
}

WorkerDriver::WorkerDriver(std::vector<Job> jobs, WorkerSettings settings, RunObserver* observer)
    : jobs_(std::move(jobs)),
      settings_(std::move(settings)),
      observer_(observer),
      clock_(settings_.run.clock ? settings_.run.clock : std::function<int64_t()>(SteadyMs)) {
    // total_ sums the trim lengths of the checked jobs, so an untrimmed job adds nothing to it. A
    // merge counts as one job, or as none when nothing is checked.
    int checked = 0;
    for (const Job& job : jobs_) {
        if (!job.checked) continue;
        ++checked;
        total_ += std::max<int64_t>(0, job.settings.trimLength);
    }
    jobCount_ = settings_.run.merge ? std::min(checked, 1) : checked;
    previewOn_ = settings_.run.previewOn;
    taken_ = settings_.run.takenOutputs;
}

// The thread is joined before the wake pipe is closed, because Main polls and drains its read end.
WorkerDriver::~WorkerDriver() {
    Stop();
    if (thread_.joinable()) thread_.join();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

bool WorkerDriver::Start() {
    {
        std::lock_guard lock(lock_);
        // A second Start, or one after a failed start, is refused. The run's clock starts here,
        // before the thread exists.
        if (started_ || finished_) return false;
        started_ = true;
        clockRunning_ = true;
        segmentStart_ = Now();
    }
    // Both ends are non-blocking: Poke never waits on a full pipe, and Main's drain loop stops
    // once the pipe is empty. If the pipe or the thread cannot be made, finished_ is set, so
    // Finished and WaitFinished report the end at once.
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::lock_guard lock(lock_);
        finished_ = true;
        return false;
    }
    try {
        thread_ = std::thread(&WorkerDriver::Main, this);
    } catch (const std::system_error&) {
        std::lock_guard lock(lock_);
        finished_ = true;
        return false;
    }
    return true;
}

namespace {
void Poke(int fd) {
    // A lost byte does no harm, because a full pipe already wakes the thread.
    if (fd >= 0) [[maybe_unused]] const ssize_t n = ::write(fd, "w", 1);
}
}  // namespace

void WorkerDriver::Pause() {
    {
        std::lock_guard lock(lock_);
        if (pauseRequested_ || finished_) return;
        pauseRequested_ = true;
        // Pause banks the running segment and Continue opens a new one. Example: started at 1000
        // ms and paused at 4000 ms banks 3000 ms; continued at 9000 ms, Progress at 10000 ms then
        // shows 4000 ms.
        if (clockRunning_) bankedMs_ += std::max<int64_t>(0, Now() - segmentStart_);
        clockRunning_ = false;
    }
    Poke(wake_[1]);
}

void WorkerDriver::Continue() {
    {
        std::lock_guard lock(lock_);
        if (!pauseRequested_ || finished_) return;
        pauseRequested_ = false;
        clockRunning_ = true;
        segmentStart_ = Now();
    }
    Poke(wake_[1]);
}

bool WorkerDriver::PauseRequested() const {
    std::lock_guard lock(lock_);
    return pauseRequested_;
}

// Unlike Pause, Stop still acts after the run has ended, since the destructor calls it.
void WorkerDriver::Stop() {
    {
        std::lock_guard lock(lock_);
        stopRequested_ = true;
    }
    Poke(wake_[1]);
}

void WorkerDriver::SetPreview(bool on) {
    {
        std::lock_guard lock(lock_);
        previewOn_ = on;
    }
    Poke(wake_[1]);
}

bool WorkerDriver::PreviewOn() const {
    std::lock_guard lock(lock_);
    return previewOn_;
}

// Stored for Main, which sends it only to a worker whose question was put off.
void WorkerDriver::AnswerOverwrite(bool overwrite) {
    {
        std::lock_guard lock(lock_);
        answer_ = overwrite;
    }
    Poke(wake_[1]);
}

int64_t WorkerDriver::ElapsedLocked(int64_t now) const {
    return bankedMs_ + (clockRunning_ ? std::max<int64_t>(0, now - segmentStart_) : 0);
}

RunProgress WorkerDriver::Progress() const {
    std::lock_guard lock(lock_);
    RunProgress p;
    // The front entry of running_ is the earliest job still under way; when there is none, the
    // last result stands in for it.
    if (!running_.empty()) p = running_.front();
    else if (!results_.empty()) {
        p.jobNumber = int(results_.size());
        p.output = results_.back().output;
        p.jobEnded = true;
    }
    p.jobCount = jobCount_;
    p.total = total_;
    // The run's fraction counts what the other jobs under way have done.
    p.done = done_;
    // Starts at 1 because the front job's own position is already in p.position. done_ holds only
    // converted jobs' lengths; each other running job adds its position, clamped to 0..duration.
    for (size_t i = 1; i < running_.size(); ++i)
        p.done += std::clamp<int64_t>(running_[i].position, 0, std::max<int64_t>(running_[i].duration, 0));
    p.elapsedMs = ElapsedLocked(Now());
    // Finished wins. With nothing running, no results yet means Starting and some results mean
    // Preparing; a pause only relabels Running.
    if (finished_) p.state = RunState::Finished;
    else if (running_.empty()) p.state = results_.empty() ? RunState::Starting : RunState::Preparing;
    else if (pauseRequested_ && p.state == RunState::Running) p.state = RunState::Paused;
    return p;
}

std::vector<RunProgress> WorkerDriver::Running() const {
    std::lock_guard lock(lock_);
    std::vector<RunProgress> running = running_;
    for (RunProgress& p : running) {
        p.jobCount = jobCount_;
        p.total = total_;
        if (pauseRequested_ && p.state == RunState::Running) p.state = RunState::Paused;
    }
    return running;
}

bool WorkerDriver::Finished() const {
    std::lock_guard lock(lock_);
    return finished_;
}

// A negative timeout waits without limit; otherwise it returns whether the run finished within the
// time.
bool WorkerDriver::WaitFinished(int timeoutMs) {
    std::unique_lock lock(lock_);
    if (timeoutMs < 0) {
        ended_.wait(lock, [this] { return finished_; });
        return true;
    }
    return ended_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
}

std::vector<JobResult> WorkerDriver::Results() const {
    std::lock_guard lock(lock_);
    return results_;
}

std::vector<int> WorkerDriver::WorkerPids() const {
    std::lock_guard lock(lock_);
    return pids_;
}

// ---- The driver thread ----------------------------------------------------------

bool WorkerDriver::Launch(Worker& w, std::string& error) {
    // An empty program path fails the job with a start error before anything is created.
    if (settings_.program.empty()) {
        error = "the conversion program (reelconv-cli) was not found beside this program";
        return false;
    }
    int pair[2];
    // One end becomes the worker's standard input and output. SOCK_CLOEXEC keeps both ends out of
    // other spawned processes, while the dup2 copies made in the worker are not close-on-exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot start the conversion process: ") + std::strerror(errno);
        return false;
    }
    WorkerRequest request;
    for (const Job* job : w.jobs) request.jobs.push_back(*job);
    request.outputFolder = settings_.run.outputFolder;
    request.merge = settings_.run.merge;
    request.threads = settings_.run.threads;
    // The names that earlier workers have taken go along, so this worker avoids them.
    request.takenOutputs = taken_;
    {
        std::lock_guard lock(lock_);
        // Read under lock_ because SetPreview may change it from another thread; w.previewOn
        // remembers what was sent.
        request.previewOn = w.previewOn = previewOn_;
    }
    if (settings_.previewWidth > 0 && settings_.previewHeight > 0) {
        w.preview = PreviewMemory::Create(settings_.previewWidth, settings_.previewHeight);
        // Without the memory, the request carries no preview but the worker still starts.
        if (w.preview) request.preview = {kPreviewFd, settings_.previewWidth, settings_.previewHeight};
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    if (w.preview) posix_spawn_file_actions_adddup2(&actions, w.preview->Fd(), kPreviewFd);
    std::string program = settings_.program;
    std::string flag = "--worker";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, hence strerror(rc).
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        w.preview.reset();
        error = "cannot start the conversion process " + program + ": " + std::strerror(rc);
        return false;
    }
    // With the worker's end closed above, the worker's exit shows up as end of file on this
    // socket.
    w.pid = pid;
    w.socket = pair[0];
    {
        std::lock_guard lock(lock_);
        pids_.push_back(pid);
    }
    // The request is the first line the worker reads.
    Send(w, EncodeRequest(request));
    if (sentPause_) Send(w, "{\"command\":\"pause\"}");
    return true;
}

void WorkerDriver::Send(Worker& w, const std::string& line) {
    if (w.socket < 0) return;
    const std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        // MSG_NOSIGNAL turns a write to a worker that is gone into an error instead of SIGPIPE; a
        // partial send is continued.
        const ssize_t n = ::send(w.socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // it is gone: its end is seen on its output
        done += size_t(n);
    }
}

void WorkerDriver::Record(JobResult result) {
    {
        std::lock_guard lock(lock_);
        // Only a converted job moves the run's done count, by its length; the observer hears of
        // the result outside the lock.
        if (result.outcome == JobOutcome::Converted) done_ += result.length;
        results_.push_back(result);
    }
    if (observer_) observer_->JobEnded(result);
}

void WorkerDriver::HandleLine(Worker& w, const std::string& line) {
    JsonValue v;
    std::string error;
    // Lines that are not JSON, or that carry no event name, are dropped.
    if (!ParseJson(line, v, error)) return;
    const JsonValue* event = v.Find("event");
    if (!event || event->type != JsonValue::Type::String) return;
    const std::string& name = event->text;
    if (name == "started") {
        const JsonValue* output = v.Find("output");
        const JsonValue* part = v.Find("part");
        if (output) TextOf(*output, w.output);
        if (part) TextOf(*part, w.part);
        // Once reserved, the worker lets the next one start; its output joins taken_ for the
        // requests still to be sent.
        w.reserved = true;
        if (!w.output.empty()) taken_.push_back(w.output);
        w.progress.state = RunState::Preparing;
        w.progress.jobNumber = w.number;
        w.progress.jobCount = jobCount_;
        w.progress.output = w.output;
        w.progress.total = total_;
        RunProgress copy;
        {
            std::lock_guard lock(lock_);
            running_.push_back(w.progress);
            copy = w.progress;
            copy.elapsedMs = ElapsedLocked(Now());
        }
        // The observer gets a copy made under the lock, carrying the run's elapsed time.
        if (observer_) observer_->JobStarted(copy);
    } else if (name == "progress") {
        const JsonValue* state = v.Find("state");
        w.progress.state = state ? RunStateOf(state->text) : RunState::Running;
        // A missing field reads as 0, and a missing state as Running.
        w.progress.position = v.Find("position") ? v.Find("position")->Int() : 0;
        w.progress.duration = v.Find("duration") ? v.Find("duration")->Int() : 0;
        w.progress.jobElapsedMs = v.Find("jobElapsedMs") ? v.Find("jobElapsedMs")->Int() : 0;
        const JsonValue* video = v.Find("hasVideo");
        w.progress.hasVideo = video && video->boolean;
        // The lock is held to the end of this branch while the worker's entry in running_ is
        // replaced.
        std::lock_guard lock(lock_);
        for (RunProgress& p : running_)
            if (p.jobNumber == w.number) p = w.progress;
    } else if (name == "question") {
        // Questions are queued and put to the observer one at a time.
        questions_.push_back(&w);
        AskNext();
    } else if (name == "picture") {
        std::vector<uint8_t> picture;
        int width = 0, height = 0;
        // Only the front worker's pictures are shown; the other workers still make theirs.
        if (w.preview && settings_.showPreview && &w == FrontWorker() && w.preview->Read(picture, width, height))
            settings_.showPreview(picture.data(), width, height);
    } else if (name == "finished") {
        // Lets EndWorker tell a worker that was stopped before its job began from one that died.
        w.finished = true;
    } else if (name == "ended") {
        const JsonValue* result = v.Find("result");
        JobResult r;
        if (!result || !DecodeResult(*result, r)) return;
        // hasResult keeps EndWorker from recording a failure for this worker.
        w.hasResult = true;
        w.reserved = true;
        {
            std::lock_guard lock(lock_);
            running_.erase(std::remove_if(running_.begin(), running_.end(),
                                          [&](const RunProgress& p) { return p.jobNumber == w.number; }),
                           running_.end());
        }
        Record(std::move(r));
    }
}

WorkerDriver::Worker* WorkerDriver::FrontWorker() const {
    // Workers sit in launch order, so this is the earliest one that has no result and is still
    // connected.
    for (const auto& w : workers_)
        if (!w->hasResult && w->socket >= 0) return w.get();
    return nullptr;
}

void WorkerDriver::AskNext() {
    // Nothing more is asked while an answer is awaited; without an observer, the overwrite is
    // refused.
    if (asking_ || questions_.empty()) return;
    Worker* w = questions_.front();
    questions_.pop_front();
    const RunObserver::Overwrite answer =
        observer_ ? observer_->OverwriteAsked(w->output) : RunObserver::Overwrite::Refuse;
    switch (answer) {
    case RunObserver::Overwrite::Yes: Send(*w, "{\"command\":\"answer\",\"overwrite\":\"yes\"}"); break;
    case RunObserver::Overwrite::No: Send(*w, "{\"command\":\"answer\",\"overwrite\":\"no\"}"); break;
    case RunObserver::Overwrite::Refuse: Send(*w, "{\"command\":\"answer\",\"overwrite\":\"refuse\"}"); break;
    // Later parks the worker in asking_ and clears any old answer, so Main forwards only an answer
    // given after this question.
    case RunObserver::Overwrite::Later: {
        std::lock_guard lock(lock_);
        answer_.reset();
        asking_ = w;
        return;
    }
    }
    // Any other answer is sent at once, and the next queued question follows.
    AskNext();
}

void WorkerDriver::EndWorker(Worker& w) {
    // Closing the socket marks the worker for removal at the end of Main's turn; waitpid then
    // reaps the process, retrying after signals.
    if (w.socket >= 0) ::close(w.socket);
    w.socket = -1;
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(lock_);
        pids_.erase(std::remove(pids_.begin(), pids_.end(), w.pid), pids_.end());
    }
    // The memory goes with its worker.
    w.preview.reset();
    // Its queued question goes with it, and a question put off for it is given up.
    questions_.erase(std::remove(questions_.begin(), questions_.end(), &w), questions_.end());
    if (asking_ == &w) asking_ = nullptr;
    {
        std::lock_guard lock(lock_);
        running_.erase(std::remove_if(running_.begin(), running_.end(),
                                      [&](const RunProgress& p) { return p.jobNumber == w.number; }),
                       running_.end());
    }
    // A worker stopped before its job began (during the question about an
    // existing output) ends its run without an outcome, as the in-process
    // runner does; any other end without one is a failure.
    if (!w.hasResult && !(w.finished && sentStop_)) {
        JobResult r;
        r.output = w.output;
        for (const Job* job : w.jobs) r.sources.push_back(job->sourcePath);
        r.outcome = JobOutcome::Failed;
        r.step = FailedStep::Convert;
        r.reason = UnexpectedEndReason(status);
        // Its part file is held by nobody now; a reservation that gets it
        // removes it.
        if (!w.output.empty()) {
            std::error_code ec;
            if (fs::exists(PartPathOf(w.output), ec)) {
                PartFile reservation;
                std::string ignored;
                if (reservation.Reserve(w.output, ignored) == PartFile::Result::Reserved)
                    reservation.Discard();
            }
        }
        Record(std::move(r));
    }
    // With asking_ possibly cleared, the next queued question can now be asked.
    AskNext();
}

void WorkerDriver::Main() {
    SetCurrentThreadName("workers");
    // A merge is one group holding every checked job; otherwise each checked job forms its own
    // group.
    std::vector<std::vector<const Job*>> pending;
    {
        std::vector<const Job*> checked;
        for (const Job& job : jobs_)
            if (job.checked) checked.push_back(&job);
        if (settings_.run.merge) {
            if (!checked.empty()) pending.push_back(checked);
        } else
            for (const Job* job : checked) pending.push_back({job});
    }
    // Example: checked jobs A, B, C become [C, B, A], so pop_back hands out A first, as job 1.
    std::reverse(pending.begin(), pending.end());  // taken from the back
    int number = 0;
    // A setting below 1 still runs one worker at a time.
    const size_t simultaneous = size_t(std::max(1, settings_.simultaneous));

    for (;;) {
        // The flags are copied under the lock and acted on outside it, so sending and observer
        // calls run without holding it.
        bool stop, pause, preview;
        std::optional<bool> answer;
        {
            std::lock_guard lock(lock_);
            stop = stopRequested_;
            pause = pauseRequested_;
            preview = previewOn_;
            if (asking_ && answer_) {
                answer = answer_;
                answer_.reset();
            }
        }
        // A put-off answer is sent only while its question still waits; that frees the next
        // question.
        if (answer && asking_) {
            Send(*asking_, std::string("{\"command\":\"answer\",\"overwrite\":\"") + (*answer ? "yes" : "no") + "\"}");
            asking_ = nullptr;
            AskNext();
        }
        // Stop goes to every worker once; after it, pause changes are no longer sent.
        if (stop && !sentStop_) {
            sentStop_ = true;
            for (auto& w : workers_) Send(*w, "{\"command\":\"stop\"}");
        }
        if (pause != sentPause_ && !sentStop_) {
            sentPause_ = pause;
            for (auto& w : workers_) Send(*w, pause ? "{\"command\":\"pause\"}" : "{\"command\":\"continue\"}");
        }
        // Every worker makes pictures while the preview is on (a job's
        // graph started without them does not make them later); only the
        // earliest job's are shown.
        for (auto& w : workers_) {
            const bool want = preview;
            if (want != w->previewOn) {
                w->previewOn = want;
                Send(*w, std::string("{\"command\":\"preview\",\"on\":") + (want ? "true" : "false") + "}");
            }
        }
        // The next job starts once every earlier one holds its name.
        const bool allReserved =
            std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->reserved; });
        // One worker starts per turn, then the loop goes round again to see fresh flags. Nothing
        // starts while stopping or paused, at the limit, or while a worker has yet to name its
        // output, so two workers never pick the same name.
        if (!stop && !pause && !pending.empty() && workers_.size() < simultaneous && allReserved) {
            auto w = std::make_unique<Worker>();
            w->jobs = pending.back();
            pending.pop_back();
            w->number = ++number;
            std::string error;
            // A failed start is recorded as a start failure and the loop moves on; its job number
            // stays used.
            if (!Launch(*w, error)) {
                JobResult r;
                for (const Job* job : w->jobs) r.sources.push_back(job->sourcePath);
                r.outcome = JobOutcome::Failed;
                r.step = FailedStep::Start;
                r.reason = error;
                Record(std::move(r));
                continue;
            }
            workers_.push_back(std::move(w));
            continue;
        }
        // On stop, groups that never started are left without a result.
        if (workers_.empty() && (pending.empty() || stop)) break;

        // fds[i] matches workers_[i - 1]: workers_ changes only after the reads, since EndWorker
        // just marks the socket.
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        for (auto& w : workers_) fds.push_back({w->socket, POLLIN, 0});
        ::poll(fds.data(), fds.size(), JobRunner::kTurnMs);
        if (fds[0].revents) {
            char drain[64];
            // Empties the wake pipe so that the next poll waits again.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Worker& w = *workers_[i - 1];
            char chunk[65536];
            const ssize_t n = ::recv(w.socket, chunk, sizeof chunk, MSG_DONTWAIT);
            // Nothing to read after all; the socket is tried again next turn.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                w.input.append(chunk, size_t(n));
                // Whole lines are handled in order, and a trailing piece waits in w.input for the
                // rest.
                for (size_t end; (end = w.input.find('\n')) != std::string::npos;) {
                    const std::string line = w.input.substr(0, end);
                    w.input.erase(0, end + 1);
                    HandleLine(w, line);
                }
                continue;
            }
            // End of file or a read error means the worker has ended.
            EndWorker(w);
        }
        workers_.erase(std::remove_if(workers_.begin(), workers_.end(), [](const auto& w) { return w->socket < 0; }),
                       workers_.end());
    }

    {
        std::lock_guard lock(lock_);
        // The clock stops for good, and no job is left shown as running.
        if (clockRunning_) bankedMs_ += std::max<int64_t>(0, Now() - segmentStart_);
        clockRunning_ = false;
        running_.clear();
    }
    // finished_ is set only after the observer has heard of the end, so WaitFinished returns after
    // RunEnded.
    if (observer_) observer_->RunEnded();
    {
        std::lock_guard lock(lock_);
        finished_ = true;
    }
    ended_.notify_all();
}

}  // namespace reel
