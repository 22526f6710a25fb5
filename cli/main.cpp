// reelconv-cli: the converter without windows.
//
// Each input becomes one job (all of them one job with --merge) made as the
// program makes it: probed, the chosen catalog profile's settings with the
// job's own trim, crop, zoom and volume, an output named title + "_trans" +
// extension in the output folder. The jobs run on a JobRunner, as in the
// run window; this thread waits on a pipe that the signal handler and the
// runner's end write to, and shows the progress every 200 ms: a bar on a
// terminal, a plain line every 2 s elsewhere, or JSON lines on stdout.
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) stop the run as the
// window's Cancel does: the file under way is finished with its trailer,
// renamed into place and reported as partial, and the exit status is 128 +
// the signal's number. A second signal ends the program at once; the file
// under way then stays under its part name and the final name is untouched.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/WatchFolder.h"
#include "cli/Worker.h"
#include "jobs/Job.h"
#include "jobs/JobRunner.h"
#include "jobs/SizeForecast.h"
#include "jobs/RunLog.h"
#include "media/DecodeContext.h"
#include "media/EncoderSettings.h"
#include "media/OutputWriter.h"
#include "media/Tracks.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "profiles/FormatCategories.h"
#include "profiles/Profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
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
volatile sig_atomic_t gInterrupted = 0;  // the number of the signal that stopped the run

void OnSignal(int signal) {
    gInterrupted = signal;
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
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0 &&
           sigaction(SIGHUP, &sa, nullptr) == 0;
}

// Every line on stderr and stdout is written under this lock: the runner's
// thread and this one both write.
std::mutex gOutput;
// The program's own messages; stderr, or a copy of it while -q sends the
// libraries' direct writes to /dev/null.
FILE* gErr = stderr;

void Error(const std::string& text) {
    std::lock_guard lock(gOutput);
    std::fprintf(gErr, "%s: %s\n", kProgram, text.c_str());
}

// Something the user should know that is not a failure.
void Note(const std::string& text) {
    std::lock_guard lock(gOutput);
    std::fprintf(gErr, "%s: note: %s\n", kProgram, text.c_str());
}

// Encoders that print banners of their own (not through the libraries'
// log) write to file descriptor 2: it goes to /dev/null, and the program's
// messages to a copy of the old one.
bool SilenceLibraries() {
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return false;
    FILE* err = fdopen(saved, "w");
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!err || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (err) std::fclose(err);
        else close(saved);
        if (null >= 0) close(null);
        return false;
    }
    close(null);
    std::setvbuf(err, nullptr, _IONBF, 0);
    gErr = err;
    return true;
}

std::string VersionText() {
    auto lib = [](const char* name, unsigned v) {
        return std::string(name) + " " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
               std::to_string(v & 0xff);
    };
    return std::string(kProgram) + " " + REEL_VERSION + " (" + lib("libavformat", avformat_version()) + ", " +
           lib("libavcodec", avcodec_version()) + ", " + lib("libavutil", avutil_version()) + ")\n";
}

// ---- Listings --------------------------------------------------------------

bool LoadCatalog() {
    std::string error;
    if (ProfileCatalog::Instance().LoadCatalog(&error)) {
        if (const std::string damaged = ProfileCatalog::Instance().UserProfilesError(); !damaged.empty())
            Error(damaged);
        return true;
    }
    Error(error);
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
    std::printf("%d\t%s\n", kUserCategory, ToUtf8(kUserCategoryName).c_str());
    ProfileCatalog::Instance().ForEach([](const Profile& p) {
        if (const int command = UserCommandForProfile(p.id))
            std::printf("\t%d\t%u\t%s\n", command, p.id, ToUtf8(FieldText(p.ProfileName)).c_str());
    });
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
    // One line per track; the title, which may hold spaces, last.
    TrackList tracks;
    if (ListTracks(path.c_str(), tracks)) {
        auto language = [](const std::string& l) { return l.empty() ? std::string("und") : l; };
        for (size_t i = 0; i < tracks.audio.size(); ++i) {
            const AudioTrackInfo& a = tracks.audio[i];
            std::printf("audioTrack=%zu language=%s codec=%s channels=%d default=%d title=%s\n", i,
                        language(a.language).c_str(), a.codec.c_str(), a.channels, a.isDefault ? 1 : 0,
                        a.title.c_str());
        }
        for (size_t i = 0; i < tracks.subtitles.size(); ++i) {
            const SubtitleTrackInfo& t = tracks.subtitles[i];
            std::printf("subtitleTrack=%zu language=%s codec=%s kind=%s title=%s\n", i,
                        language(t.language).c_str(), t.codec.c_str(), t.text ? "text" : "picture",
                        t.title.c_str());
        }
    }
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
    // A bit rate, two passes or a size asked for make the average bit rate
    // rule; a quality asked for, constant quality. A constant-quality
    // profile given another encoder starts from that encoder's own value.
    if (o.videoBitRate || o.twoPass || o.targetSize) s.rateMode = RateMode::AverageBitRate;
    s.twoPass = o.twoPass;
    if (o.quality) {
        s.rateMode = RateMode::ConstantQuality;
        s.quality = *o.quality;
    } else if (o.videoCodec && s.rateMode == RateMode::ConstantQuality) {
        const QualityScale* scale = QualityScaleFor(FieldText(s.videoCodecName));
        if (scale) s.quality = scale->standard;
        else s.rateMode = RateMode::AverageBitRate;
    }
    // A side the video encoder cannot take (an odd one where it keeps half
    // as many colour samples) goes to the nearest one it can.
    if (s.videoOn && s.outWidth > 0 && s.outHeight > 0) {
        const std::string codec(FieldText(s.videoCodecName));
        const PictureStep step = EncoderPictureStep(codec.c_str());
        const int width = RoundToStep(s.outWidth, step.width);
        const int height = RoundToStep(s.outHeight, step.height);
        if ((width != s.outWidth || height != s.outHeight) && !o.quiet)
            Note("the picture size " + std::to_string(s.outWidth) + "x" + std::to_string(s.outHeight) +
                 " is rounded to " + std::to_string(width) + "x" + std::to_string(height) +
                 ", the nearest that video encoder '" + codec + "' takes");
        s.outWidth = width;
        s.outHeight = height;
    }
    return profile;
}

// The audio track and subtitle choice of the options; false with a reason.
bool ApplyTrackOptions(const Options& o, Job& job, std::string& reason) {
    if (!o.audioTrack && o.subtitles.mode == 0) return true;
    TrackList tracks;
    if (!ListTracks(job.sourcePath.c_str(), tracks)) return reason = "cannot read its tracks", false;
    if (o.audioTrack) {
        const int n = *o.audioTrack;
        if (size_t(n) >= tracks.audio.size())
            return reason = "--audio-track " + std::to_string(n) + ": it has " + std::to_string(tracks.audio.size()) +
                            " audio track(s), numbered from 0",
                   false;
        if (!ChooseAudioTrack(job, n + 1)) return reason = "cannot decode audio track " + std::to_string(n), false;
    }
    OutputSettings& s = job.settings;
    if (o.subtitles.mode == 1) {
        if (!ContainerKeepsSubtitles(job.outputName))
            return reason = "--subtitles keep: " + job.outputExt + " files cannot carry subtitle tracks (MKV, MP4 and MOV can)",
                   false;
        if (const std::string why = SubtitlesNotKept(job.outputName, job.outputExt, tracks); !why.empty())
            return reason = "--subtitles keep: its " + why, false;
        s.subtitleMode = SubtitleMode::Keep;
    } else if (o.subtitles.mode == 2) {
        const int n = o.subtitles.track;
        if (size_t(n) >= tracks.subtitles.size())
            return reason = "--subtitles burn:" + std::to_string(n) + ": it has " +
                            std::to_string(tracks.subtitles.size()) + " subtitle track(s), numbered from 0",
                   false;
        if (!job.info.hasVideo || !s.videoOn)
            return reason = "--subtitles burn:" + std::to_string(n) + ": the output has no picture", false;
        s.subtitleMode = SubtitleMode::Burn;
        s.subtitleTrack = n;
    }
    return true;
}

// One input made into a job; false with a reason (the input is named by the
// caller).
bool MakeInputJob(const std::string& input, const Profile& profile, const Options& o, Job& job,
                  std::string& reason) {
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return reason = "cannot be read: " + ec.message(), false;
    if (!fs::exists(status)) return reason = "no such file", false;
    if (fs::is_directory(status)) return reason = "is a folder", false;
    // Only a regular file can be probed and read twice over.
    if (fs::is_fifo(status)) return reason = "is a named pipe (FIFO): only regular files can be converted", false;
    if (fs::is_character_file(status) || fs::is_block_file(status))
        return reason = "is a device: only regular files can be converted", false;
    if (!fs::is_regular_file(status)) return reason = "is not a regular file: only regular files can be converted", false;
    if (access(input.c_str(), R_OK) != 0) return reason = std::string("cannot be read: ") + std::strerror(errno), false;
    if (fs::file_size(input, ec) == 0 && !ec) return reason = "the file is empty", false;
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
    // The probe's duration is an estimate; the length asked for is a limit.
    if (o.length) job.lengthAsked = *o.length;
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
    if (o.targetSize) job.targetSize = *o.targetSize;
    if (o.zoom) s.zoomMode = static_cast<ZoomMode>(*o.zoom);
    if (o.volume) s.volume = *o.volume;
    return ApplyTrackOptions(o, job, reason);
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
        std::fprintf(gErr, "\r[%s] %3d%%  %s elapsed  %s left  %s\033[K%s", bar.c_str(), percent,
                     FormatTime(int64_t(elapsed * double(kUnitsPerSecond))).c_str(), left.c_str(),
                     name_.c_str(), last ? "\n" : "");
        std::fflush(gErr);
    }

private:
    std::string name_;
};


// Text as a JSON string, quotes included. A byte that is not part of
// well-formed UTF-8 (a file name in another encoding) becomes U+FFFD, one
// for each such byte, so every line is valid JSON.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        const size_t length = Utf8SequenceLength(std::string_view(text).substr(i));
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') out += {'\\', c};
        else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else out.append(text, i, length);
        i += length;
    }
    return out + "\"";
}

std::string JsonNumber(double v, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

}  // namespace

// One progress object, as a line: `speed` and `eta` (seconds) are null when
// negative, `reason` and `input` are left out when empty.
std::string JsonLineText(const std::string& file, const std::string& output, int index, int count, double percent,
                         double outTime, double speed, double eta, const char* state, const std::string& reason,
                         int input) {
    std::string line = "{\"file\":" + JsonString(file) + ",\"output\":" + JsonString(output) +
                       ",\"index\":" + std::to_string(index) + ",\"count\":" + std::to_string(count) +
                       ",\"percent\":" + JsonNumber(percent, 1) + ",\"out_time\":" + JsonNumber(outTime, 3) +
                       ",\"speed\":" + (speed < 0 ? std::string("null") : JsonNumber(speed, 2)) +
                       ",\"eta\":" + (eta < 0 ? std::string("null") : JsonNumber(eta, 1)) +
                       ",\"state\":" + JsonString(state);
    if (!reason.empty()) line += ",\"reason\":" + JsonString(reason);
    if (input > 0) line += ",\"input\":" + std::to_string(input);
    return line + "}\n";
}

namespace {

// The line of an input that failed before any conversion: index 0 (it is
// no job of the run), no output.
void JsonInputFailed(const std::string& input, int count, const std::string& reason, int place) {
    std::lock_guard lock(gOutput);
    std::fputs(JsonLineText(input, "", 0, count, 0, 0, -1, -1, "failed", reason, place).c_str(), stdout);
    std::fflush(stdout);
}

// What the command line says of a run: one line per job as it starts, the
// progress (a bar, plain lines or JSON lines), and one line per failure,
// partial file or refusal. Its calls come from the runner thread; Tick from
// this one.
class CliObserver final : public RunObserver {
public:
    enum class Show { Bar, Plain, Json, None };

    CliObserver(const Options& o, std::vector<std::string> labels, std::vector<int> inputs, RunLog* log)
        : o_(o), labels_(std::move(labels)), inputs_(std::move(inputs)), show_(ShowFor(o)), log_(log) {}

    void SetRunner(JobRunner* runner) { runner_ = runner; }
    // Every file the run writes, also partial ones, is added to `written`.
    void CollectOutputs(std::vector<std::string>* written) { written_ = written; }

    void JobStarted(const RunProgress& p) override {
        std::lock_guard lock(gOutput);
        current_ = p.jobNumber - 1;
        count_ = p.jobCount;
        started_ = Clock::now();
        lastLine_ = started_;
        if (!o_.quiet) std::fprintf(gErr, "%s -> %s\n", Label().c_str(), p.output.c_str());
        progress_ = ProgressBar(fs::path(p.output).filename().string());
        if (show_ == Show::Json) JsonLine(p, "starting");
    }

    Overwrite OverwriteAsked(const std::string& output) override {
        if (o_.overwrite) return Overwrite::Yes;
        refused_ = true;
        Error(Label() + ": the output '" + output + "' exists (use -y to overwrite it)");
        return Overwrite::Refuse;
    }

    void JobEnded(const JobResult& r) override {
        if (log_) log_->JobEnded(r);
        {
            std::lock_guard lock(gOutput);
            const bool wrote = r.outcome == JobOutcome::Converted || r.outcome == JobOutcome::Partial;
            if (wrote && written_) written_->push_back(r.output);
            if (runner_ && wrote && show_ != Show::None && show_ != Show::Json) {
                RunProgress p = runner_->Progress();
                if (r.outcome == JobOutcome::Converted) p.position = std::max(p.duration, p.position);
                else p.position = r.at;
                if (show_ == Show::Bar) progress_.Draw(p.FileFraction(), Seconds(), true);
                else PlainLine(p);
            }
            if (show_ == Show::Json) {
                RunProgress p = runner_ ? runner_->Progress() : RunProgress{};
                if (r.outcome == JobOutcome::Converted) p.position = std::max(p.duration, p.position);
                else if (r.outcome == JobOutcome::Partial) p.position = r.at;
                JsonLine(p, JobOutcomeName(r.outcome), r.reason);
            }
        }
        const std::string label = Label();
        switch (r.outcome) {
        case JobOutcome::Converted:
            if (r.endedEarly) Error(r.reason);
            break;
        case JobOutcome::Skipped: break;
        case JobOutcome::Partial:
            interrupted_ = true;
            Error("interrupted: '" + r.output + "' is partial (it ends at " + FormatTime(r.at) + ")");
            break;
        case JobOutcome::Failed:
            failed_ = true;
            if (r.step == FailedStep::Output && refused_) break;  // said when asked
            // A stop before anything was written is told as the stop it was.
            if (r.step == FailedStep::Empty && r.reason.rfind("stopped", 0) != 0)
                Error(label + ": nothing in it could be decoded");
            else if (r.reason.rfind("'" + r.sources[0] + "'", 0) == 0) Error(r.reason);
            else Error(label + ": " + r.reason);
            break;
        }
        refused_ = false;
    }

    // The runner counts as finished only once this returns, so the main
    // loop also watches `ended_`: a wake that came before the runner's own
    // flag would otherwise leave it asleep until its next turn.
    void RunEnded() override {
        ended_ = true;
        Wake();
    }
    bool Ended() const { return ended_; }

    // Shows the progress of the job under way; this thread, every 200 ms.
    void Tick() {
        if (show_ == Show::None || !runner_) return;
        const RunProgress p = runner_->Progress();
        if (p.jobEnded || (p.state != RunState::Running && p.state != RunState::Paused)) return;
        std::lock_guard lock(gOutput);
        if (show_ == Show::Bar) {
            progress_.Draw(p.FileFraction(), Seconds(), false);
            return;
        }
        const auto now = Clock::now();
        if (now - lastLine_ < (show_ == Show::Json ? kJsonPeriod : kPlainPeriod)) return;
        lastLine_ = now;
        if (show_ == Show::Plain) PlainLine(p);
        else JsonLine(p, p.state == RunState::Paused ? "paused" : "running");
    }

    bool Failed() const { return failed_; }
    bool Interrupted() const { return interrupted_; }

private:
    static constexpr auto kPlainPeriod = std::chrono::seconds(2);
    static constexpr auto kJsonPeriod = std::chrono::seconds(1);

    static Show ShowFor(const Options& o) {
        switch (o.progress) {
        case ProgressMode::Json: return Show::Json;
        case ProgressMode::None: return Show::None;
        case ProgressMode::Plain: return o.quiet ? Show::None : Show::Plain;
        case ProgressMode::Auto: break;
        }
        if (o.quiet) return Show::None;
        return isatty(STDERR_FILENO) ? Show::Bar : Show::Plain;
    }

    // Speed against real time, -1 while unknown.
    double Speed(const RunProgress& p) const {
        const double elapsed = Seconds();
        return elapsed > 0.1 && p.position > 0 ? double(p.position) / double(kUnitsPerSecond) / elapsed : -1;
    }

    // A position as "hh:mm:ss.d".
    static std::string Position(int64_t units) {
        const int64_t tenths = std::max<int64_t>(units, 0) / (kUnitsPerSecond / 10);
        return FormatTime(tenths / 10 * kUnitsPerSecond) + "." + std::to_string(tenths % 10);
    }

    // " 42%  00:00:01.2 of 00:00:02.0  2.10x  00:00:03 left  clip_trans.mp4"; under gOutput.
    void PlainLine(const RunProgress& p) const {
        const double f = p.FileFraction();
        const int64_t left = EstimateRemainingMs(f, int64_t(Seconds() * 1000));
        const double speed = Speed(p);
        std::fprintf(gErr, "%3d%%  %s of %s  %s  %s left  %s\n", std::min(100, int(f * 100.0)),
                     Position(p.position).c_str(), Position(p.duration).c_str(),
                     speed < 0 ? "-.--x" : (JsonNumber(speed, 2) + "x").c_str(),
                     left < 0 ? "--:--:--" : FormatTime(left * (kUnitsPerSecond / 1000)).c_str(),
                     fs::path(p.output).filename().string().c_str());
        std::fflush(gErr);
    }

    // One JSON object on stdout; under gOutput.
    void JsonLine(const RunProgress& p, const char* state, const std::string& reason = {}) const {
        const double f = p.FileFraction();
        const int64_t left = EstimateRemainingMs(f, int64_t(Seconds() * 1000));
        const std::string line =
            JsonLineText(Label(), p.output, current_ + 1, count_, f * 100.0,
                         double(std::max<int64_t>(p.position, 0)) / double(kUnitsPerSecond), Speed(p),
                         left < 0 ? -1.0 : double(left) / 1000.0, state, reason,
                         current_ >= 0 && current_ < int(inputs_.size()) ? inputs_[size_t(current_)] : 0);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }

    std::string Label() const {
        return current_ >= 0 && current_ < int(labels_.size()) ? labels_[size_t(current_)] : std::string();
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    const Options& o_;
    const std::vector<std::string> labels_;
    const std::vector<int> inputs_;  // each job's place among the inputs, 1-based
    const Show show_;
    RunLog* const log_;
    JobRunner* runner_ = nullptr;
    std::vector<std::string>* written_ = nullptr;  // under gOutput
    // Runner thread, and Tick under gOutput.
    int current_ = -1;
    int count_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastLine_ = Clock::now();
    ProgressBar progress_{""};
    std::atomic<bool> refused_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> ended_{false};
};

// Why the run cannot write into the output folder, naming it; "" when it
// can or when none is given (each output goes beside its input).
std::string OutputFolderFault(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return "the output folder \"" + folder + "\" does not exist";
    if (!fs::is_directory(status)) return "the output folder \"" + folder + "\" is not a folder";
    return {};
}

// Prints each job's expected size and the total of those that have one,
// converting nothing: "  12.4 MB    12412345  clip.mkv" per input (a dash
// where there is no forecast, and why), then the total; with JSON
// progress, one object per line. A merge is one output of every input.
void PrintEstimate(const std::vector<Job>& jobs, const std::vector<std::string>& labels, const Options& o) {
    struct Line {
        std::string label, output, why;
        std::optional<int64_t> bytes;
    };
    std::vector<Line> lines;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Line line;
        line.bytes = ForecastBytes(jobs[i], &line.why);
        if (o.merge && !lines.empty()) {
            Line& merged = lines.front();
            merged.bytes = merged.bytes && line.bytes ? std::optional(*merged.bytes + *line.bytes) : std::nullopt;
            if (merged.why.empty()) merged.why = line.why;
            continue;
        }
        line.label = i < labels.size() ? labels[i] : jobs[i].sourcePath;
        line.output = OutputPathIn(o.outputFolder, jobs[i].outputName);
        lines.push_back(std::move(line));
    }
    int64_t total = 0;
    int unknown = 0;
    std::lock_guard lock(gOutput);
    for (const Line& line : lines) {
        if (line.bytes) total += *line.bytes;
        else ++unknown;
        if (o.progress == ProgressMode::Json) {
            std::string text = "{\"file\":" + JsonString(line.label) + ",\"output\":" + JsonString(line.output) +
                               ",\"bytes\":" + (line.bytes ? std::to_string(*line.bytes) : std::string("null"));
            if (!line.bytes) text += ",\"reason\":" + JsonString(line.why);
            std::fputs((text + "}\n").c_str(), stdout);
        } else {
            const std::string size = line.bytes ? FormatForecastSize(line.bytes) : "-";
            const std::string bytes = line.bytes ? std::to_string(*line.bytes) : "-";
            std::printf("%9s %13s  %s%s\n", size.c_str(), bytes.c_str(), line.label.c_str(),
                        line.bytes ? "" : (" (no forecast: " + line.why + ")").c_str());
        }
    }
    if (o.progress == ProgressMode::Json)
        std::printf("{\"total_bytes\":%lld,\"count\":%zu,\"unknown\":%d}\n", static_cast<long long>(total),
                    lines.size(), unknown);
    else
        std::printf("%9s %13lld  total of %zu%s\n", FormatForecastSize(total).c_str(), static_cast<long long>(total),
                    lines.size(), unknown ? (", " + std::to_string(unknown) + " without a forecast").c_str() : "");
    std::fflush(stdout);
}

// Runs the jobs; the exit status. The files written are added to `written`.
int RunJobs(std::vector<Job> jobs, std::vector<std::string> labels, std::vector<int> inputs, const Options& o,
            RunLog* log, std::vector<std::string>* written = nullptr) {
    CliObserver observer(o, std::move(labels), std::move(inputs), log);
    observer.CollectOutputs(written);
    RunSettings settings;
    settings.outputFolder = o.outputFolder;
    settings.merge = o.merge;
    settings.threads = o.threads ? *o.threads : ThreadsForCpuUsage(o.cpuPercent.value_or(100));
    if (log) log->RunStarted(jobs, settings);
    JobRunner runner(std::move(jobs), std::move(settings), &observer);
    observer.SetRunner(&runner);
    if (!runner.Start()) {
        Error("cannot start the conversion");
        return 1;
    }
    bool stopAsked = false;
    while (!runner.Finished() && !observer.Ended()) {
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
    if (log) log->RunEnded(runner.Results(), gInterrupted != 0);
    if (gInterrupted && !observer.Interrupted()) Error("interrupted");
    if (gInterrupted) return 128 + gInterrupted;
    return observer.Failed() ? 1 : 0;
}

// Converts what appears in the watched folder until a signal; the exit
// status.
int WatchFolder(const Profile& profile, const Options& o, RunLog* log) {
    std::error_code ec;
    const fs::path folder = fs::canonical(*o.watch, ec);
    if (ec || !fs::is_directory(folder)) {
        Error("the watched folder \"" + *o.watch + "\" " + (ec ? "cannot be used: " + ec.message() : "is not a folder"));
        return 1;
    }
    WatchSettings settings;
    settings.folder = folder.string();
    settings.settleMs = int64_t(std::llround(o.settleSeconds.value_or(5.0) * 1000));
    settings.pollMs = int64_t(std::llround(o.pollSeconds.value_or(0.0) * 1000));
    settings.ledgerFile = LedgerFileFor(settings.folder);
    WatchHooks hooks;
    hooks.wakeFd = gWake[0];
    hooks.stopped = [] { return gInterrupted != 0; };
    hooks.say = [&](const std::string& line) {
        if (!o.quiet) Error(line);
    };
    hooks.convert = [&](const std::string& input) {
        WatchConversion done;
        Job job;
        std::string reason;
        if (!MakeInputJob(input, profile, o, job, reason)) {
            Error(input + ": " + reason);
            if (o.progress == ProgressMode::Json) JsonInputFailed(input, 0, reason, 0);
            return done;
        }
        const int status = RunJobs({std::move(job)}, {input}, {1}, o, log, &done.outputs);
        done.result = gInterrupted ? WatchConversion::Result::Stopped
                      : status == 0 ? WatchConversion::Result::Converted
                                    : WatchConversion::Result::Failed;
        return done;
    };
    const int result = Watch(settings, hooks);
    if (gInterrupted) return 128 + gInterrupted;
    return result == 0 ? 0 : 1;
}

int Main(int argc, char** argv) {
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
    if (o.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    // The libraries' own chatter would bury the one line that matters,
    // unless it is asked for.
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_FATAL);
    const bool listing = o.listProfiles || o.listCategories || !o.probe.empty();
    if (listing && !o.inputs.empty()) {
        Error("--list-profiles, --list-categories and --probe take no inputs");
        return 2;
    }
    if (o.worker) return RunWorker();
    if (!listing && o.inputs.empty() && !o.watch) {
        Error("no input files");
        std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
        return 2;
    }
    if (listing) {
        int status = 0;
        if (o.listProfiles || o.listCategories) {
            if (!LoadCatalog()) return 1;
        }
        if (o.listProfiles) ListProfiles();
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
    RunLog log;
    if (!o.logFile.empty()) {
        if (!log.Open(o.logFile, error)) {
            Error(error);
            return 1;
        }
        log.Write(std::string(kProgram) + " " + REEL_VERSION + ", profile \"" + ToUtf8(FieldText(profile.ProfileName)) + "\"");
    }
    RunLog* const runLog = log.IsOpen() ? &log : nullptr;
    if (const std::string fault = o.estimate ? std::string() : OutputFolderFault(o.outputFolder); !fault.empty()) {
        Error(fault);
        if (runLog) runLog->Write("nothing converted: " + fault);
        if (o.progress == ProgressMode::Json)
            for (size_t i = 0; i < o.inputs.size(); ++i) JsonInputFailed(o.inputs[i], 0, fault, int(i) + 1);
        return 1;
    }
    if (!SetUpSignals()) {
        Error("cannot set up signal handling");
        return 1;
    }
    if (o.quiet && !SilenceLibraries()) {
        Error("cannot silence the libraries' messages");
        return 1;
    }

    if (o.watch) return WatchFolder(profile, o, runLog);

    // Normal mode: one job per input; merge: one job of all inputs, written
    // under the first one's name.
    int status = 0;
    std::vector<Job> jobs;
    std::vector<std::string> labels;
    // Inputs refused before the run, with their reasons: JSON progress gives
    // each its line too.
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<int> refusedPlaces;
    std::vector<int> places;  // each job's place among the inputs, 1-based
    const bool json = o.progress == ProgressMode::Json;
    for (const std::string& input : o.inputs) {
        const int place = int(&input - o.inputs.data()) + 1;
        Job job;
        std::string reason;
        if (!MakeInputJob(input, profile, o, job, reason)) {
            Error(input + ": " + reason);
            if (runLog) runLog->Write("\"" + input + "\" failed: " + reason);
            status = 1;
            refused.emplace_back(input, reason);
            refusedPlaces.push_back(place);
            if (o.merge) {
                Error("nothing merged: every input of a merge must be readable");
                if (json) JsonInputFailed(input, 0, reason + " (nothing merged)", place);
                return 1;
            }
            continue;
        }
        jobs.push_back(std::move(job));
        labels.push_back(input);
        places.push_back(place);
    }
    if (o.merge && !labels.empty()) {
        if (labels.size() > 1) labels[0] += " (+" + std::to_string(labels.size() - 1) + " merged)";
        labels.resize(1);
        places.resize(1);
    }
    if (json) {
        int count = 0;
        for (const Job& job : jobs) count += job.checked ? 1 : 0;
        if (o.merge) count = std::min(count, 1);
        for (size_t i = 0; i < refused.size(); ++i)
            JsonInputFailed(refused[i].first, count, refused[i].second, refusedPlaces[i]);
    }
    if (jobs.empty()) return status;
    if (o.estimate) {
        PrintEstimate(jobs, labels, o);
        return status;
    }
    // --jobs 1 runs here, one input after the other; more run on workers.
    const int run = o.jobs.value_or(1) > 1
                        ? RunJobsInWorkers(std::move(jobs), std::move(labels), std::move(places), o, &gInterrupted,
                                           gWake[0])
                        : RunJobs(std::move(jobs), std::move(labels), std::move(places), o, runLog);
    return run != 0 ? run : status;
}

}  // namespace
}  // namespace reel::cli

int main(int argc, char** argv) { return reel::cli::Main(argc, argv); }

#if defined(__SANITIZE_ADDRESS__)
// The x265 library keeps one allocation of its logging to the end of the
// process; the leak checker is told it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif
