// The conversion run window: the modal progress window over a JobRunner.
//
// ConversionRunDialog gets the job list (in list order, checked or not) and
// the merge switch from the main window's "Start". Once the window's event
// loop runs, an output folder that is missing or cannot be written is told
// by name and ends the window before any job starts; otherwise it makes a
// JobRunner for the jobs into that folder, with one preview renderer of its
// own that the runner puts into each job's graph, and starts it. Each job is
// converted in a worker process (WorkerDriver), as many at once as the
// preferences' "Simultaneous conversions" say, sharing the CPU usage; the
// earliest job under way is the one whose preview and file bar show, and
// the name and counter list every job under way. Only when the worker
// program is missing do the jobs run in this process (JobRunner). The
// window only shows what the runner reports and passes
// on what the user asks: the runner's observer calls arrive on the runner
// thread and are posted to the window; a 200 ms timer reads the runner's
// progress snapshot for the two bars (current file, whole run) and the
// elapsed, remaining and converted-length texts.
//
// Commands: Pause and Continue toggle the runner; "Show Preview" switches the
// preview; Cancel, Escape and a confirmed Close stop the runner, which
// finishes the file under way, and the window tells that it is partial once
// the runner has ended. The question about an existing output is asked when
// the runner reports it and answered back to the runner.
//
// The end: failures are told at the end, each naming its file ("Video
// Convert OK" only when none failed; a merge that worked ends quietly); the
// output folder is opened or the computer shut down as chosen, after a merge
// too. The shut-down box starts checked when the preferences' action after a
// conversion is "Shut Down", and its state at the end decides. Every shut-down
// waits for a 60 s countdown with Cancel that tells how the run went (after a
// failure, a report is written into the output folder first and the countdown
// names it); Cancel ends the run as without a shut-down, and a refused
// shut-down is told with its reason. Cancel and Close tell the earlier
// failures with the partial file. The elapsed and remaining times cover the
// whole run.
//
// The desktop: while the run converts, the computer is kept from sleeping and
// the run's percentage is in the window titles and on the launcher; a run
// that ends while no window of the program is active is told in a desktop
// notification (platform/DesktopBus, when the program has one).
//
// The log: each run writes its activity log into RunLogFolder() (the last
// kRunLogsKept are kept); "Show Log" opens it while the run lasts, and the
// report of failures at the end has a button that opens it.
//
// Threads: the window, its timer and its renderer belong to the user-interface
// thread; the runner's thread only posts events to it. The destructor stops
// the runner and waits for it, so no posted event outlives the window.
#pragma once

#include "controls/SkinDialog.h"
#include "jobs/Job.h"
#include "jobs/JobRunner.h"
#include "jobs/RunDriver.h"

#include <QBasicTimer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reel {

class SkinButton;
class SkinProgressBar;
class SkinLabel;
class SkinCheckBox;
class VideoRenderer;
class LinkLabel;
class RunLog;

class ConversionRunDialog : public SkinDialog, public RunObserver {
    Q_OBJECT

public:
    enum ControlId : int {
        kIdCancel = 2, kIdPause = 3, kIdShowPreview = 1023, kIdProgressFile = 1024,
        kIdProgressTotal = 1025, kIdCounter = 1026, kIdFileName = 1027, kIdClose = 1031,
        kIdContinue = 1065, kIdTitle = 1070, kIdShutDown = 1099, kIdOpenFolder = 1100,
        kIdConvertedValue = 1104, kIdElapsedValue = 1116, kIdRemainingValue = 1117,
        kIdElapsedLabel = 1152, kIdRemainingLabel = 1153, kIdConvertedLabel = 1154,
    };
    static constexpr int kProgressMs = 200;
    // The preview: left 85, top 65, right 410, bottom 310.
    static constexpr QRect kPreviewRect{85, 65, 325, 245};

    // Milliseconds of a monotonic clock.
    using TickSource = std::function<int64_t()>;

    using Outcome = JobOutcome;

    // `jobs` are every job of the list in list order. The first job starts
    // once the window's event loop runs (exec).
    ConversionRunDialog(std::vector<Job> jobs, bool merge, QWidget* parent = nullptr);
    ~ConversionRunDialog() override;

    // Runs a command as if the user chose it: one of the button or check-box
    // ids.
    void OnCommand(int id);
    // The 200 ms progress step.
    void OnProgressTimer();
    // Replaces the clock (tests drive time themselves); before the run starts.
    void SetTickSource(TickSource ticks) { ticks_ = std::move(ticks); }

    // ---- state, for tests
    int JobTotal() const { return jobTotal_; }
    double TotalSeconds() const { return totalSeconds_; }
    bool IsFinished() const { return finished_; }
    const std::vector<JobResult>& Results() const { return results_; }
    // The run; null before the event loop starts it and after the window ended.
    RunDriver* Runner() const { return runner_.get(); }
    VideoRenderer* Renderer() const { return renderer_.get(); }
    bool ProgressTimerActive() const { return timer_.isActive(); }
    // The run's log; "" before the run and when none could be written.
    const std::string& LogPath() const { return logPath_; }
    LinkLabel* LogLink() const { return logLink_; }

    SkinLabel* Static(int id) const;
    QString Text(int id) const;
    SkinButton* Button(int id) const;
    SkinCheckBox* CheckBox(int id) const;
    SkinProgressBar* Progress(int id) const;

    // Escape and the window's own close: as Cancel.
    void reject() override;

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    // RunObserver, on the runner thread: each posts an event to the window.
    void JobStarted(const RunProgress& progress) override;
    void JobEnded(const JobResult& result) override;
    void RunEnded() override;
    Overwrite OverwriteAsked(const std::string& output) override;

private:
    void StartRun();
    void OnJobStarted(const RunProgress& progress);
    void OnJobEnded(const JobResult& result);
    void OnOverwriteAsked();
    void FinishRun();
    void OnPauseContinue();
    void OnShowPreview();
    void OnCancel();
    void OnClose();
    // Asks the runner to stop; the window ends when it has.
    void StopRun();
    // Ends the window once: timer off, runner stopped and joined.
    void Quit(int result);

    void ShowProgress(const RunProgress& progress);
    // Names and numbers the jobs under way when there are several.
    void ShowRunning(const std::vector<RunProgress>& running);
    void SetBars(int file, int total);
    void ShowPauseButton(bool pause);
    // The run's percentage in the titles and on the launcher.
    void ShowRunPercent(double fraction);
    void OpenRunLog(const RunSettings& settings);
    // Lets the computer sleep again and takes the progress off the titles
    // and the launcher.
    void EndDesktopRun();
    // The end of the run told to the desktop when no window of the program
    // is active.
    void NotifyRunEnd();

    // Fixed at construction.
    std::vector<Job> jobs_;
    const bool merge_;
    int jobTotal_ = 0;
    double totalSeconds_ = 0;

    TickSource ticks_;
    std::unique_ptr<RunDriver> runner_;
    std::shared_ptr<VideoRenderer> renderer_;
    std::vector<JobResult> results_;
    bool stopping_ = false;   // the user stopped the run
    bool finished_ = false;   // the window is ending
    bool askingQuit_ = false; // "Quit video converting?" is open
    QBasicTimer timer_;

    std::map<int, SkinLabel*> statics_;
    std::map<int, SkinButton*> buttons_;
    std::map<int, SkinCheckBox*> checks_;
    SkinProgressBar* fileBar_ = nullptr;
    SkinProgressBar* totalBar_ = nullptr;
    LinkLabel* logLink_ = nullptr;

    std::unique_ptr<RunLog> log_;
    std::string logPath_;
    QString title_;        // the window's own title
    QString parentTitle_;  // the main window's title before the run
    int titlePercent_ = -1;
};

// What the desktop notification at the end of a run says: a summary and a
// body naming the converted files and each failed one with its reason.
struct RunNoticeText {
    QString summary;
    QString body;
};
RunNoticeText RunNotice(const std::vector<JobResult>& results);

// What the end of a run says about `results`: "Video Convert OK" when no job
// failed and one was converted; with failures, how many and each failed file
// with its reason; "" when every job was skipped.
std::string RunSummary(const std::vector<JobResult>& results);

// The reason a failed job shows in the run window.
std::string FailureText(const JobResult& result);

// The failed jobs as the end of a run lists them; "" when none failed.
std::string FailureList(const std::vector<JobResult>& results);

// Seconds the countdown before a shut-down lasts.
inline constexpr int kShutDownDelaySeconds = 60;

}  // namespace reel
