// reelconv-cli: the converter without windows.
//
// Each input becomes one job (all of them one job with --merge) made as the
// program makes it: probed, the chosen catalog profile's settings with the
// job's own trim, crop, zoom and volume, an output named title + "_trans" +
// extension in the output folder. The jobs run on a JobRunner, as in the
// run window; this thread waits on a pipe that the signal handler and the
// runner's end write to, and draws the progress every 200 ms. Ctrl-C and
// SIGTERM stop the run as the window's Cancel does: the file under way is
// finished with its trailer and reported as partial.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "jobs/Job.h"
#include "jobs/JobRunner.h"
#include "media/DecodeContext.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "profiles/FormatCategories.h"
#include "profiles/Profile.h"

extern "C" {
#include <libavutil/log.h>
}

namespace reel::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "reelconv-cli";
// The self-pipe: [0] is polled by the main thread, [1] is written by the
// signal handler and by the runner's end.
int gWake[2] = {-1, -1};
volatile sig_atomic_t gInterrupted = 0;

void OnSignal(int) {
    gInterrupted = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(gWake[1], "s", 1);
    errno = saved;
}

void Wake() { [[maybe_unused]] const ssize_t n = write(gWake[1], "e", 1); }

void DrainWake() {
    char buf[64];
    while (read(gWake[0], buf, sizeof buf) > 0) {
    }
}

bool SetUpSignals() {
    if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // A second signal ends the program at once.
    sa.sa_flags = SA_RESETHAND;
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Every line on stderr is written under this lock: the runner's thread and
// this one both write.
std::mutex gOutput;

void Error(const std::string& text) {
    std::lock_guard lock(gOutput);
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// ---- Listings --------------------------------------------------------------

bool LoadCatalog() {
    if (ProfileCatalog::Instance().LoadCatalog()) {
        if (const std::string damaged = ProfileCatalog::Instance().UserProfilesError(); !damaged.empty())
            Error(damaged);
        return true;
    }
    Error("cannot read Format.xml (looked in the current folder, beside the program and in " +
          InstalledDataDir() + ")");
    return false;
}

void ListProfiles() {
    ProfileCatalog::Instance().ForEach([](const Profile& p) {
        std::printf("%u\t%s\t%s%s\n", p.id, ToUtf8(FieldText(p.FormatExt)).c_str(),
                    ToUtf8(FieldText(p.ProfileName)).c_str(),
                    ProfileCatalog::Instance().IsUserProfile(p.id) ? "\tuser" : "");
    });
}

std::string ItemTitle(std::u16string_view text) {
    const size_t cut = text.find(u"/n");
    return ToUtf8(text.substr(0, cut));
}

void ListCategories() {
    for (const FormatCategory& category : FormatCategories()) {
        std::printf("%d\t%s\n", category.number, ToUtf8(category.name).c_str());
        for (const FormatItem& item : FormatItems())
            if (item.category == category.number)
                std::printf("\t%d\t%d\t%s\n", item.commandId, item.profileId,
                            ItemTitle(item.text).c_str());
    }
}

bool ProbeFile(const std::string& path) {
    StreamInfo info{};
    if (!ProbeForJob(path.c_str(), info)) {
        Error(path + ": cannot read it as audio or video");
        return false;
    }
    std::printf("duration=%lld\nhasVideo=%d\nwidth=%d\nheight=%d\nvideoBitRate=%d\n"
                "frameRateX1000=%d\nhasAudio=%d\nsampleRate=%d\nchannels=%d\n"
                "audioBitRate=%d\nbitsPerSample=%d\n",
                static_cast<long long>(info.duration), info.hasVideo, info.width, info.height,
                info.videoBitRate, info.frameRateX1000, info.hasAudio, info.sampleRate,
                info.channels, info.audioBitRate, info.bitsPerSample);
    return true;
}

// ---- Jobs ------------------------------------------------------------------

bool FindProfileByIdOrName(const std::string& wanted, Profile& out) {
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    if (!wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos) {
        return wanted.size() < 10 && catalog.FindProfile(uint32_t(std::stoul(wanted)), out);
    }
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    bool exact = false;
    bool found = false;
    catalog.ForEach([&](const Profile& p) {
        const std::string name = ToUtf8(FieldText(p.ProfileName));
        if (!exact && name == wanted) {
            out = p;
            exact = found = true;
        } else if (!found && lower(name) == lower(wanted)) {
            out = p;
            found = true;
        }
    });
    return found;
}

// The profile with the encoder options applied to its block.
Profile ProfileWithOptions(Profile profile, const Options& o) {
    OutputSettings& s = profile.settings;
    if (o.width) s.outWidth = *o.width;
    if (o.height) s.outHeight = *o.height;
    if (o.fps) s.frameRate = *o.fps;
    if (o.videoBitRate) s.videoBitRate = *o.videoBitRate;
    if (o.audioBitRate) s.audioBitRate = *o.audioBitRate;
    if (o.sampleRate) s.sampleRate = *o.sampleRate;
    if (o.channels) s.channels = *o.channels;
    if (o.videoCodec) {
        CopyText(s.videoCodecName, *o.videoCodec);
        s.videoOn = !o.videoCodec->empty();
    }
    if (o.audioCodec) {
        CopyText(s.audioCodecName, *o.audioCodec);
        s.audioOn = !o.audioCodec->empty();
    }
    return profile;
}

// One input made into a job; false with a reason (the input is named by the
// caller).
bool MakeInputJob(const std::string& input, const Profile& profile, const Options& o, Job& job,
                  std::string& reason) {
    std::error_code ec;
    if (!fs::exists(input, ec)) return reason = "no such file", false;
    if (fs::is_directory(input, ec)) return reason = "is a folder", false;
    if (fs::file_size(input, ec) == 0 && !ec) return reason = "the file is empty", false;
    if (ToUtf8(ToUtf16(input)) != input) return reason = "the file name is not UTF-8", false;
    if (!MakeJob(input, profile, job))
        return reason = "cannot read it as audio or video (unknown or broken file)", false;

    const StreamInfo& info = job.info;
    OutputSettings& s = job.settings;
    if (s.videoOn && info.hasVideo) {
        // A size or rate left open is the source's, worked out by the run.
        if (s.outWidth <= 0 || s.outHeight <= 0) {
            s.outWidth = 0;
            s.outHeight = 0;
        }
        if (s.frameRate < 1000) s.frameRate = 0;
    }
    if (o.start) {
        if (info.duration > 0 && *o.start >= info.duration)
            return reason = "--start " + FormatTime(*o.start) + " is past its end (" +
                            FormatTime(info.duration) + ")",
                   false;
        s.trimStart = *o.start;
    }
    const int64_t rest = info.duration > 0 ? info.duration - s.trimStart : 0;
    s.trimLength = o.length ? (rest > 0 ? std::min(*o.length, rest) : *o.length) : rest;
    if (o.crop && info.hasVideo) {
        const Crop& c = *o.crop;
        if (c.right > info.width || c.bottom > info.height)
            return reason = "--crop " + std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                            std::to_string(c.right) + "," + std::to_string(c.bottom) +
                            " does not fit its " + std::to_string(info.width) + "x" +
                            std::to_string(info.height) + " picture",
                   false;
        s.cropLeft = c.left;
        s.cropTop = c.top;
        s.cropRight = c.right;
        s.cropBottom = c.bottom;
    }
    if (o.zoom) s.zoomMode = static_cast<ZoomMode>(*o.zoom);
    if (o.volume) s.volume = *o.volume;
    return true;
}

// ---- Progress --------------------------------------------------------------

// The progress bar of one job on a terminal; drawn under gOutput.
class ProgressBar {
public:
    explicit ProgressBar(std::string name) : name_(std::move(name)) {}

    void Draw(double f, double elapsed, bool last) const {
        const int percent = std::min(100, int(f * 100.0));
        constexpr int kWidth = 24;
        const int filled = std::min(kWidth, int(f * kWidth));
        std::string bar(size_t(filled), '#');
        bar.append(size_t(kWidth - filled), '-');
        std::string left = "--:--:--";
        if (last) left = "00:00:00";
        else if (elapsed > 0.1 && f > 0)
            left = FormatTime(int64_t((1.0 - f) * elapsed / f * double(kUnitsPerSecond) + 0.5));
        std::fprintf(stderr, "\r[%s] %3d%%  %s elapsed  %s left  %s\033[K%s", bar.c_str(), percent,
                     FormatTime(int64_t(elapsed * double(kUnitsPerSecond))).c_str(), left.c_str(),
                     name_.c_str(), last ? "\n" : "");
        std::fflush(stderr);
    }

private:
    std::string name_;
};

// What the command line says of a run: one line per job as it starts, a
// progress bar on a terminal, and one line per failure, partial file or
// refusal. Its calls come from the runner thread; Tick from this one.
class CliObserver final : public RunObserver {
public:
    CliObserver(const Options& o, std::vector<std::string> labels)
        : o_(o), labels_(std::move(labels)), bar_(!o.quiet && isatty(STDERR_FILENO)) {}

    void SetRunner(JobRunner* runner) { runner_ = runner; }

    void JobStarted(const RunProgress& p) override {
        std::lock_guard lock(gOutput);
        current_ = p.jobNumber - 1;
        started_ = Clock::now();
        if (!o_.quiet) std::fprintf(stderr, "%s -> %s\n", Label().c_str(), p.output.c_str());
        progress_ = ProgressBar(fs::path(p.output).filename().string());
    }

    Overwrite OverwriteAsked(const std::string& output) override {
        if (o_.overwrite) return Overwrite::Yes;
        refused_ = true;
        Error(Label() + ": the output '" + output + "' exists (use -y to overwrite it)");
        return Overwrite::Refuse;
    }

    void JobEnded(const JobResult& r) override {
        {
            std::lock_guard lock(gOutput);
            if (bar_ && (r.outcome == JobOutcome::Converted || r.outcome == JobOutcome::Partial)) {
                const RunProgress p = runner_->Progress();
                progress_.Draw(r.outcome == JobOutcome::Converted ? 1.0 : p.FileFraction(), Seconds(), true);
            }
        }
        const std::string label = Label();
        switch (r.outcome) {
        case JobOutcome::Converted:
        case JobOutcome::Skipped: break;
        case JobOutcome::Partial:
            interrupted_ = true;
            if (r.fileComplete)
                Error("interrupted: '" + r.output + "' is partial (it ends at " + FormatTime(r.at) + ")");
            else
                Error("interrupted: '" + r.output + "' is partial and broken: " + r.reason);
            break;
        case JobOutcome::Failed:
            failed_ = true;
            if (r.step == FailedStep::Output && refused_) break;  // said when asked
            if (r.step == FailedStep::Empty) Error(label + ": nothing in it could be decoded");
            else if (r.reason.rfind("'" + r.sources[0] + "'", 0) == 0) Error(r.reason);
            else Error(label + ": " + r.reason);
            break;
        }
        refused_ = false;
    }

    void RunEnded() override { Wake(); }

    // Draws the bar of the job under way; this thread, every 200 ms.
    void Tick() {
        if (!bar_ || !runner_) return;
        const RunProgress p = runner_->Progress();
        if (p.jobEnded || (p.state != RunState::Running && p.state != RunState::Paused)) return;
        std::lock_guard lock(gOutput);
        progress_.Draw(p.FileFraction(), Seconds(), false);
    }

    bool Failed() const { return failed_; }
    bool Interrupted() const { return interrupted_; }

private:
    std::string Label() const {
        return current_ >= 0 && current_ < int(labels_.size()) ? labels_[size_t(current_)] : std::string();
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    const Options& o_;
    const std::vector<std::string> labels_;
    const bool bar_;
    JobRunner* runner_ = nullptr;
    // Runner thread, and Tick under gOutput.
    int current_ = -1;
    Clock::time_point started_ = Clock::now();
    ProgressBar progress_{""};
    std::atomic<bool> refused_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> interrupted_{false};
};

// Runs the jobs; the exit status.
int RunJobs(std::vector<Job> jobs, std::vector<std::string> labels, const Options& o) {
    CliObserver observer(o, std::move(labels));
    RunSettings settings;
    settings.outputFolder = o.outputFolder;
    settings.merge = o.merge;
    JobRunner runner(std::move(jobs), std::move(settings), &observer);
    observer.SetRunner(&runner);
    if (!runner.Start()) {
        Error("cannot start the conversion");
        return 1;
    }
    bool stopAsked = false;
    while (!runner.Finished()) {
        pollfd pfd{gWake[0], POLLIN, 0};
        poll(&pfd, 1, 200);
        DrainWake();
        if (gInterrupted && !stopAsked) {
            stopAsked = true;
            runner.Stop();
        }
        observer.Tick();
    }
    runner.WaitFinished();
    if (gInterrupted && !observer.Interrupted()) Error("interrupted");
    return observer.Failed() || gInterrupted ? 1 : 0;
}

int Main(int argc, char** argv) {
    // The libraries' own chatter would bury the one line that matters.
    av_log_set_level(AV_LOG_FATAL);
    // The AV1 encoder logs through a channel of its own (1: errors only).
    setenv("SVT_LOG", "1", 0);
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, o, error)) {
        Error(error);
        std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
        return 2;
    }
    if (o.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    const bool listing = o.listProfiles || o.listCategories || !o.probe.empty();
    if (listing && !o.inputs.empty()) {
        Error("--list-profiles, --list-categories and --probe take no inputs");
        return 2;
    }
    if (!listing && o.inputs.empty()) {
        Error("no input files");
        std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
        return 2;
    }
    if (listing) {
        int status = 0;
        if (o.listProfiles) {
            if (!LoadCatalog()) return 1;
            ListProfiles();
        }
        if (o.listCategories) ListCategories();
        for (const std::string& file : o.probe)
            if (!ProbeFile(file)) status = 1;
        return status;
    }

    if (!LoadCatalog()) return 1;
    Profile found{};
    if (!FindProfileByIdOrName(o.profile, found)) {
        Error("unknown profile '" + o.profile + "' (see --list-profiles)");
        return 2;
    }
    const Profile profile = ProfileWithOptions(found, o);
    if (!SetUpSignals()) {
        Error("cannot set up signal handling");
        return 1;
    }

    // Normal mode: one job per input; merge: one job of all inputs, written
    // under the first one's name.
    int status = 0;
    std::vector<Job> jobs;
    std::vector<std::string> labels;
    for (const std::string& input : o.inputs) {
        Job job;
        std::string reason;
        if (!MakeInputJob(input, profile, o, job, reason)) {
            Error(input + ": " + reason);
            status = 1;
            if (o.merge) {
                Error("nothing merged: every input of a merge must be readable");
                return 1;
            }
            continue;
        }
        jobs.push_back(std::move(job));
        labels.push_back(input);
    }
    if (o.merge && !labels.empty()) {
        if (labels.size() > 1) labels[0] += " (+" + std::to_string(labels.size() - 1) + " merged)";
        labels.resize(1);
    }
    if (jobs.empty()) return status;
    const int run = RunJobs(std::move(jobs), std::move(labels), o);
    return run != 0 ? run : status;
}

}  // namespace
}  // namespace reel::cli

int main(int argc, char** argv) { return reel::cli::Main(argc, argv); }
