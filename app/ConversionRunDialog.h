// The conversion run: the modal progress window that converts the checked
// jobs of the job list into the output folder.
//
// ConversionRunDialog gets every row of the job list (in list order) and the merge
// switch from the main window's "Start". It walks the checked rows one job at
// a time; each job gets a new ConversionGraph (source, sink with a new
// writer, preview renderer) built by the "start next job" message, run, and
// stopped when its completion reaches the window as a graph-notify message.
// Stopping finishes the file; the next job is started by a posted message, so
// a job's file is finished before the next graph is built. In merge mode the
// checked jobs are one job written into the first one's output.
//
// Progress: a 200 ms timer reads the position and duration of the running
// job for the two bars (current file, and the whole run over the summed trim
// lengths) and the elapsed, remaining and converted-length texts. The clock
// counts only while running: Pause banks the elapsed time, Continue starts a
// new segment; each job starts its clock from zero.
//
// Outcomes: a job either completes (its file is whole), fails (the graph
// could not be built, a write, the encoder or the trailer failed, nothing in
// it could be decoded), or is skipped (its output exists and the user keeps
// it). Failures do not stop the run; they are told at its end, each naming its
// file, and a run with a failure never says "Video Convert OK". Cancel and a
// confirmed close finish the current file with its trailer and tell the user
// that the file is partial. A job whose source has sent everything is ended
// two seconds later even when the sink never completes, so no job runs
// forever.
//
// Threads: everything runs on the user-interface thread. The graph's
// streaming threads only post the graph-notify message; the graph is stopped
// (its threads joined) and torn down before the window goes.
#pragma once

#include "app/Job.h"
#include "controls/SkinDialog.h"
#include "graph/filters/ConversionGraph.h"
#include "media/Records.h"

#include <QBasicTimer>
#include <QRect>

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

class ConversionRunDialog : public SkinDialog {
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
    // How long a job whose source has ended may wait for its completion.
    static constexpr int64_t kEndGraceMs = 2000;

    // Milliseconds of a monotonic clock.
    using TickSource = std::function<int64_t()>;

    // How a job ended.
    enum class Outcome { Converted, Failed, Skipped, Partial };
    struct JobResult {
        std::string output;  // UTF-8 path of the file
        Outcome outcome;
        std::string reason;  // Failed and Partial: what happened
    };

    // `rows` are every row of the job list in list order; the jobs they point
    // to must outlive the window. The first job starts once the window's
    // event loop runs (exec).
    ConversionRunDialog(std::vector<JobRow> rows, bool merge, QWidget* parent = nullptr);
    ~ConversionRunDialog() override;

    // Runs a command as if the user chose it: one of the button or check-box
    // ids.
    void OnCommand(int id);
    // The 200 ms progress step.
    void OnProgressTimer();
    // Replaces the clock (tests drive time themselves).
    void SetTickSource(TickSource ticks) { ticks_ = std::move(ticks); }

    // ---- state, for tests
    int JobTotal() const { return jobTotal_; }
    int JobNumber() const { return jobNumber_; }
    int CurrentRow() const { return currentRow_; }
    double TotalSeconds() const { return totalSeconds_; }
    double DoneSeconds() const { return doneSeconds_; }
    bool IsRunningFlag() const { return running_; }
    bool IsFinished() const { return finished_; }
    const std::vector<JobResult>& Results() const { return results_; }
    ConversionGraph& Graph() { return graph_; }
    VideoRenderer* Renderer() const { return renderer_.get(); }
    bool ProgressTimerActive() const { return timer_.isActive(); }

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

private:
    void StartNextJob();
    // Builds, previews and runs the job of `items_`; false when it failed (the
    // failure is recorded).
    bool LaunchJob();
    void OnGraphNotify();
    // The current job's input has ended: finish its file, record it, go on.
    void CompleteJob();
    // A write failed: finish what can be finished and record the failure.
    void FailRunningJob();
    void FinishRun();
    void OnPauseContinue();
    void OnShowPreview();
    void OnCancel();
    void OnClose();
    // Stops the running job (Cancel, Close): its file is finished and, when
    // it had not completed, the user is told it is partial.
    void StopForQuit();
    // Ends the window once: timer off, graph stopped and torn down.
    void Quit(int result);
    void ReleaseGraph();

    void UpdateTimes(double fraction);
    void SetBars(int file, int total);
    void ShowPauseButton(bool pause);
    void RecordFailure(const std::string& output, const std::string& reason);
    int64_t Now() const { return ticks_(); }
    std::string CurrentOutput() const;

    // Rows and mode, fixed at construction.
    std::vector<JobRow> rows_;
    const bool merge_;
    int jobTotal_ = 0;
    double totalSeconds_ = 0;

    // The run.
    int currentRow_ = -1;
    int jobNumber_ = 0;
    double doneSeconds_ = 0;
    std::vector<PlayItem> items_;
    ConversionGraph graph_;
    std::shared_ptr<VideoRenderer> renderer_;
    bool jobActive_ = false;      // a graph is built and its file not finished
    bool finished_ = false;       // the window is ending
    int64_t sourceEndedAt_ = -1;  // tick when the source was first seen ended
    std::vector<JobResult> results_;

    // The clock.
    TickSource ticks_;
    int64_t startTick_ = 0;
    int64_t latestTick_ = 0;
    int64_t bankedMs_ = 0;
    bool running_ = false;
    QBasicTimer timer_;

    std::map<int, SkinLabel*> statics_;
    std::map<int, SkinButton*> buttons_;
    std::map<int, SkinCheckBox*> checks_;
    SkinProgressBar* fileBar_ = nullptr;
    SkinProgressBar* totalBar_ = nullptr;
};

// What the end of a run says about `results`: "Video Convert OK" when no job
// failed and one was converted; with failures, how many and each failed file
// with its reason; "" when every job was skipped.
std::string RunSummary(const std::vector<ConversionRunDialog::JobResult>& results);

}  // namespace reel
