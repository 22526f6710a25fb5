// reelconv-cli: the converter without windows.
//
// Each input becomes one job (all of them one job with --merge) made as the
// program makes it: probed, the chosen catalog profile's settings with the
// job's own trim, crop, zoom and volume, an output named title + "_trans" +
// extension in the output folder. The job runs on a ConversionGraph; this
// thread waits for the graph's events on a pipe that the graph's notify
// callback and the signal handler write to, and draws the progress every
// 200 ms. Ctrl-C and SIGTERM stop the job as the run's Cancel does: the file
// is finished with its trailer and reported as partial.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "graph/filters/ConversionGraph.h"
#include "graph/filters/ConversionJob.h"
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
// A source that has ended without the sink completing is given this long.
constexpr auto kEndGrace = std::chrono::seconds(2);

// The self-pipe: [0] is polled by the main thread, [1] is written by the
// signal handler and by the graph's notify callback.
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

void Error(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

// "label: reason", or the reason alone when it already names the input.
void JobError(const std::string& label, const std::string& input, const std::string& reason) {
    if (reason.rfind("'" + input + "'", 0) == 0) Error(reason);
    else Error(label + ": " + reason);
}

// ---- Listings --------------------------------------------------------------

bool LoadCatalog() {
    if (ProfileCatalog::Instance().LoadCatalog()) return true;
    Error("cannot read Format.xml (looked in the current folder, beside the program and in " +
          InstalledDataDir() + ")");
    return false;
}

void ListProfiles() {
    ProfileCatalog::Instance().ForEach([](const Profile& p) {
        std::printf("%u\t%s\t%s\n", p.id, ToUtf8(FieldText(p.FormatExt)).c_str(),
                    ToUtf8(FieldText(p.ProfileName)).c_str());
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
    if (!ProbeForJob(ToUtf16(path).c_str(), info)) {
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

// The profile's block with the encoder options applied.
OutputSettings ProfileSettings(const Profile& profile, const Options& o) {
    OutputSettings s = profile.settings;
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
    return s;
}

// One input made into a job's item; false with a reason (the input is named
// by the caller).
bool MakeItem(const std::string& input, const std::string& outputPath, const OutputSettings& block,
              const Options& o, PlayItem& item, std::string& reason) {
    std::error_code ec;
    if (!fs::exists(input, ec)) return reason = "no such file", false;
    if (fs::is_directory(input, ec)) return reason = "is a folder", false;
    if (fs::file_size(input, ec) == 0 && !ec) return reason = "the file is empty", false;
    const std::u16string wide = ToUtf16(input);
    if (ToUtf8(wide) != input) return reason = "the file name is not UTF-8", false;
    StreamInfo info{};
    if (!ProbeForJob(wide.c_str(), info))
        return reason = "cannot read it as audio or video (unknown or broken file)", false;

    OutputSettings s = JobSettings(block, info);
    if (s.videoOn && info.hasVideo) {
        // Video asked of a profile without a picture size or rate: the source's.
        if (s.outWidth <= 0 || s.outHeight <= 0) {
            s.outWidth = info.width;
            s.outHeight = info.height;
        }
        if (s.frameRate < 1000) s.frameRate = info.frameRateX1000 >= 1000 ? info.frameRateX1000 : 25000;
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
    if (o.zoom) s.zoomMode = *o.zoom;
    if (o.volume) s.volume = *o.volume;
    return MakeConversionItem(input, outputPath, info, s, item, &reason);
}

// ---- Progress --------------------------------------------------------------

class Progress {
public:
    Progress(bool shown, std::string name) : shown_(shown), name_(std::move(name)) {}

    void Update(double position, double duration) {
        if (!shown_) return;
        const double f = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
        Draw(f, false);
    }
    // The last line: 100 % when the job completed.
    void End(bool completed, double position, double duration) {
        if (!shown_) return;
        double f = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
        if (completed) f = 1.0;
        Draw(f, true);
    }

private:
    void Draw(double f, bool last) {
        const double elapsed =
            std::chrono::duration<double>(Clock::now() - start_).count();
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

    const bool shown_;
    const std::string name_;
    const Clock::time_point start_ = Clock::now();
};

enum class JobEnd { Succeeded, Failed, Interrupted };

// Runs one job to its end. `label` names the input(s) in messages.
JobEnd RunJob(std::vector<PlayItem>& items, const std::string& label, const Options& o) {
    const std::string output = items[0].outputPath;
    if (!o.quiet) std::fprintf(stderr, "%s -> %s\n", label.c_str(), output.c_str());
    ConversionGraph graph;
    if (!graph.BuildGraph(items.data(), int(items.size()), Wake) || !graph.RunGraph()) {
        JobError(label, items[0].sourcePath, graph.LastError());
        return JobEnd::Failed;
    }
    Progress progress(!o.quiet && isatty(STDERR_FILENO), fs::path(output).filename().string());
    bool completed = false;
    bool failed = false;
    Clock::time_point sourceEnded{};
    double position = 0, duration = 0;
    while (!completed && !failed && !gInterrupted) {
        pollfd pfd{gWake[0], POLLIN, 0};
        poll(&pfd, 1, 200);
        DrainWake();
        GraphEvent event;
        while (graph.TakeEvent(event)) {
            if (event.code == kEventComplete) completed = true;
            if (event.code == kEventErrorAbort || event.code == kEventUserAbort) failed = true;
        }
        graph.GetPosition(position);
        graph.GetDuration(duration);
        progress.Update(position, duration);
        // The source has sent everything; completion is only a formality now.
        if (graph.Source()->Source().Finished()) {
            if (sourceEnded == Clock::time_point{}) sourceEnded = Clock::now();
            else if (Clock::now() - sourceEnded > kEndGrace) completed = true;
        }
    }
    const bool interrupted = !completed && !failed;
    const bool complete = graph.StopGraph();
    graph.GetPosition(position);
    progress.End(completed && complete, position, duration);
    if (interrupted) {
        if (complete)
            Error("interrupted: '" + output + "' is partial (it ends at " +
                  FormatTime(int64_t(position * double(kUnitsPerSecond))) + ")");
        else
            Error("interrupted: '" + output + "' is partial and broken: " + graph.LastError());
        return JobEnd::Interrupted;
    }
    if (!complete || failed) {
        JobError(label, items[0].sourcePath,
                 graph.LastError().empty() ? "the conversion failed" : graph.LastError());
        return JobEnd::Failed;
    }
    ConversionSinkFilter* sink = graph.Sink();
    if (sink->FramesWritten() == 0 && sink->AudioBytesReceived() == 0) {
        graph.TearDown();
        std::error_code ec;
        fs::remove(output, ec);
        Error(label + ": nothing in it could be decoded");
        return JobEnd::Failed;
    }
    return JobEnd::Succeeded;
}

// Checks where the job writes; false after saying why it does not.
bool OutputAllowed(const std::vector<PlayItem>& items, const std::string& label, bool overwrite) {
    switch (CheckOutput(items.data(), int(items.size()))) {
    case OutputCheck::Free: return true;
    case OutputCheck::IsSource:
        Error(label + ": the output '" + std::string(items[0].outputPath) +
              "' is one of the inputs");
        return false;
    case OutputCheck::Exists:
        if (overwrite) return true;
        Error(label + ": the output '" + std::string(items[0].outputPath) +
              "' exists (use -y to overwrite it)");
        return false;
    }
    return false;
}

int Main(int argc, char** argv) {
    // The libraries' own chatter would bury the one line that matters.
    av_log_set_level(AV_LOG_FATAL);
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
    Profile profile{};
    if (!FindProfileByIdOrName(o.profile, profile)) {
        Error("unknown profile '" + o.profile + "' (see --list-profiles)");
        return 2;
    }
    const OutputSettings block = ProfileSettings(profile, o);
    const std::string ext = ToUtf8(FieldText(profile.FormatExt));
    if (!SetUpSignals()) {
        Error("cannot set up signal handling");
        return 1;
    }

    // Normal mode: one job per input; merge: one job of all inputs, written
    // under the first one's name.
    std::vector<std::vector<std::string>> jobs;
    if (o.merge) jobs.push_back(o.inputs);
    else
        for (const std::string& input : o.inputs) jobs.push_back({input});

    int status = 0;
    for (const auto& inputs : jobs) {
        if (gInterrupted) break;
        const std::string outputPath =
            ConversionOutputPath(o.outputFolder, ConversionOutputName(inputs[0], ext));
        std::vector<PlayItem> items(inputs.size());
        bool made = true;
        for (size_t i = 0; i < inputs.size() && made; ++i) {
            std::string reason;
            if (!MakeItem(inputs[i], outputPath, block, o, items[i], reason)) {
                Error(inputs[i] + ": " + reason);
                made = false;
            }
        }
        std::string label = inputs[0];
        if (inputs.size() > 1) label += " (+" + std::to_string(inputs.size() - 1) + " merged)";
        if (!made) {
            if (o.merge) Error("nothing merged: every input of a merge must be readable");
            status = 1;
            continue;
        }
        if (!OutputAllowed(items, label, o.overwrite)) {
            status = 1;
            continue;
        }
        const JobEnd end = RunJob(items, label, o);
        if (end != JobEnd::Succeeded) status = 1;
        if (end == JobEnd::Interrupted) break;
    }
    if (gInterrupted && status == 0) {
        Error("interrupted");
        status = 1;
    }
    return status;
}

}  // namespace
}  // namespace reel::cli

int main(int argc, char** argv) { return reel::cli::Main(argc, argv); }
