/*
 * Drives the conversion window. The constructor builds the skinned controls and posts a start
 * message, so StartRun runs only once the event loop is live. StartRun checks the output folder,
 * opens the run log, and creates either a worker-process runner or an in-process runner. The
 * runner's observer calls are wrapped in RunEvent objects and posted, so customEvent handles them
 * on the window thread, while a QBasicTimer polls progress snapshots. finished_ guards the entry
 * points after the window ends, and FinishRun chooses between a stopped report, a summary, an
 * opened folder and a shut-down countdown. The free functions build those end texts from the
 * JobResult list.
 */
#include "app/ConversionRunDialog.h"

#include "controls/LinkLabel.h"
#include "controls/Messages.h"
#include "controls/SkinButton.h"
#include "controls/SkinCheckBox.h"
#include "controls/SkinLabel.h"
#include "controls/SkinLayout.h"
#include "controls/SkinProgressBar.h"
#include "graph/render/VideoRenderer.h"
#include "jobs/Preferences.h"
#include "jobs/RunLog.h"
#include "jobs/RunReport.h"
#include "platform/DesktopBus.h"
#include "jobs/WorkerDriver.h"
#include "platform/Services.h"
#include "platform/Threads.h"
#include "platform/Time.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace reel {
namespace {

namespace C = layout::converting;

// Both go through FormatDuration in the runner's units; HmsOfMs first scales milliseconds by
// kUnitsPerMs.
QString Hms(int64_t units) { return QString::fromStdString(FormatDuration(units)); }
QString HmsOfMs(int64_t ms) { return Hms(ms * kUnitsPerMs); }

std::string NameOf(const std::string& path) { return std::string(FileNameOf(path)); }

// What the runner reports, carried to the window's thread.
class RunEvent : public QEvent {
public:
    // Only one payload is filled, chosen by kind: progress for JobStarted and result for JobEnded;
    // RunEnded and OverwriteAsked carry none.
    enum class Kind { JobStarted, JobEnded, RunEnded, OverwriteAsked };
    // Every kind shares the single event type kMsgRunEvent, so customEvent tells them apart by
    // kind rather than by type.
    explicit RunEvent(Kind kind) : QEvent(MessageType(kMsgRunEvent)), kind(kind) {}
    Kind kind;
    RunProgress progress;
    JobResult result;
};


std::string Std(const QString& text) { return text.toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Why the run cannot write into `folder`, naming it; "" when it can.
std::string OutputFolderProblem(const std::string& folder) {
    // An empty folder name is caught before the file system is touched.
    if (folder.empty())
        return Std(QCoreApplication::translate(
            "reel::ConversionRunDialog", "No output folder is set. Choose one with Browse or in Preferences."));
    std::error_code ec;
    // The error_code overload does not throw; when the status cannot be read, exists() is false
    // and the missing-folder text is given.
    const auto status = std::filesystem::status(folder, ec);
    if (!std::filesystem::exists(status))
        return Std(QCoreApplication::translate(
                       "reel::ConversionRunDialog",
                       "The output folder \"%1\" does not exist. Choose another with Browse or in Preferences.")
                       .arg(Q(folder)));
    if (!std::filesystem::is_directory(status))
        return Std(QCoreApplication::translate("reel::ConversionRunDialog", "The output folder \"%1\" is not a folder.")
                       .arg(Q(folder)));
    // Writing files needs W_OK, and creating them inside the directory also needs X_OK to search
    // it; errno from access gives the reason shown.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Std(QCoreApplication::translate("reel::ConversionRunDialog",
                                               "The output folder \"%1\" cannot be written to: %2.")
                       .arg(Q(folder), QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

}  // namespace

// Only Load and Preview failures get a prefix naming the step; every other step shows the runner's
// reason unchanged.
std::string FailureText(const JobResult& r) {
    switch (r.step) {
    case FailedStep::Load:
        return Std(QCoreApplication::translate("reel::ConversionRunDialog", "Load error: %1").arg(Q(r.reason)));
    case FailedStep::Preview:
        return Std(QCoreApplication::translate("reel::ConversionRunDialog", "SetPreView error: %1").arg(Q(r.reason)));
    default: return r.reason;
    }
}

namespace {

// The jobs that converted but ended well before their header said, one line
// each.
std::string EndedEarlyLines(const std::vector<JobResult>& results) {
    // Each line starts with a newline, so the result can be appended straight after a heading or a
    // failure list.
    std::string early;
    for (const auto& r : results)
        if (r.outcome == JobOutcome::Converted && r.endedEarly) early += "\n" + r.reason;
    return early;
}

}  // namespace

// Jobs with any other outcome, such as Partial, count as neither converted nor failed. For
// example, 3 converted and 1 failed gives "1 file was not converted (3 of 4 converted):" followed
// by one line for the failure.
std::string FailureList(const std::vector<JobResult>& results) {
    int converted = 0;
    int failed = 0;
    for (const auto& r : results) {
        if (r.outcome == JobOutcome::Converted) ++converted;
        if (r.outcome == JobOutcome::Failed) ++failed;
    }
    // With no failure there is no list, even when some jobs ended early; RunSummary tells about
    // those instead.
    if (failed == 0) return {};
    std::string text =
        Std((failed == 1 ? QCoreApplication::translate("reel::ConversionRunDialog",
                                                       "%1 file was not converted (%2 of %3 converted):")
                         : QCoreApplication::translate("reel::ConversionRunDialog",
                                                       "%1 files were not converted (%2 of %3 converted):"))
                .arg(failed)
                .arg(converted)
                .arg(converted + failed));
    for (const auto& r : results)
        if (r.outcome == JobOutcome::Failed) text += "\n" + NameOf(r.output) + ": " + FailureText(r);
    return text + EndedEarlyLines(results);
}

// The order of precedence is failures, then jobs that ended early, then "Video Convert OK" if any
// job converted. With none converted and none failed, the result is empty.
std::string RunSummary(const std::vector<JobResult>& results) {
    std::string failures = FailureList(results);
    if (!failures.empty()) return failures;
    if (const std::string early = EndedEarlyLines(results); !early.empty())
        return Std(QCoreApplication::translate("reel::ConversionRunDialog", "Video Convert OK, but:")) + early;
    for (const auto& r : results)
        if (r.outcome == JobOutcome::Converted)
            return Std(QCoreApplication::translate("reel::ConversionRunDialog", "Video Convert OK"));
    return {};
}

// ticks_ starts as the steady clock; SetTickSource can replace it before StartRun copies it into
// the run settings.
ConversionRunDialog::ConversionRunDialog(std::vector<Job> jobs, bool merge, QWidget* parent)
    : SkinDialog(parent), jobs_(std::move(jobs)), merge_(merge), ticks_(SteadyMs) {
    setWindowTitle(tr("Converting"));
    if (!SetSkin(QStringLiteral("convertingbk.png")))
        resize(C::kSize);

    // Each label is stored in statics_ by its id, so Static, Text and later updates can find it;
    // vertical centring is always added to the given horizontal alignment.
    auto addStatic = [this](int id, const QString& text, const QRect& r, Qt::Alignment align = Qt::AlignLeft) {
        auto* label = new SkinLabel(text, this);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setGeometry(r);
        label->TakeBackground();
        statics_[id] = label;
        return label;
    };
    addStatic(kIdTitle, tr("Converting"), layout::kTitleText)->setFont(SkinFont(13, QFont::DemiBold));
    addStatic(kIdFileName, {}, C::kFileName);
    addStatic(kIdCounter, {}, C::kCounter, Qt::AlignRight);
    addStatic(kIdElapsedLabel, tr("Elapsed time:"), C::kElapsedLabel);
    addStatic(kIdElapsedValue, QStringLiteral("00:00:00"), C::kElapsedValue);
    addStatic(kIdRemainingLabel, tr("Remaining time:"), C::kRemainingLabel);
    addStatic(kIdRemainingValue, QStringLiteral("--:--:--"), C::kRemainingValue);
    addStatic(kIdConvertedLabel, tr("Converted length of the current file:"), C::kConvertedLabel);
    addStatic(kIdConvertedValue, QStringLiteral("00:00:00/00:00:00"), C::kConvertedValue);

    fileBar_ = new SkinProgressBar(this);
    fileBar_->setGeometry(C::kProgressFile);
    fileBar_->SetImage(QStringLiteral("progress1.png"));
    // Both bars work in thousandths. A fraction is shown as fraction×1000, so a run that is 0.4235
    // done sets the total bar to 423.
    fileBar_->SetRange(0, 1000);
    totalBar_ = new SkinProgressBar(this);
    totalBar_->setGeometry(C::kProgressTotal);
    totalBar_->SetImage(QStringLiteral("progress2.png"));
    totalBar_->SetRange(0, 1000);

    // The text is translated here, so callers pass QT_TR_NOOP markers. Every click goes through
    // OnCommand with the box's id, the same path tests use.
    auto addCheck = [this](int id, const char* text, const QRect& r, bool checked) {
        auto* box = new SkinCheckBox(tr(text), this);
        box->setGeometry(r);
        box->setChecked(checked);
        connect(box, &QCheckBox::clicked, this, [this, id] { OnCommand(id); });
        checks_[id] = box;
    };
    addCheck(kIdShowPreview, QT_TR_NOOP("Show Preview"), C::kShowPreview, true);
    // The box starts as the preferences say; what it shows when the run ends decides.
    addCheck(kIdShutDown, QT_TR_NOOP("Shut down computer when conversion completed"), C::kShutDown,
             GetPreferences().ConvertDoneAction == kShutDownAction);
    addCheck(kIdOpenFolder, QT_TR_NOOP("Open output folder when conversion completed"), C::kOpenFolder, true);

    // Only the rectangle's top-left corner is used; the image gives the button its size.
    auto addButton = [this](int id, const char* image, const QRect& r, const char* tip) {
        auto* button = new SkinButton(this);
        button->SetImage(QString::fromUtf8(image), r.left(), r.top());
        button->setToolTip(tr(tip));
        connect(button, &SkinButton::clicked, this, [this, id] { OnCommand(id); });
        buttons_[id] = button;
    };
    // Pause and Continue share one rectangle, and ShowPauseButton keeps exactly one of them
    // visible.
    addButton(kIdPause, "Pause2.png", C::kPauseButton, QT_TR_NOOP("Pause"));
    addButton(kIdContinue, "continue2.png", C::kPauseButton, QT_TR_NOOP("Continue"));
    addButton(kIdCancel, "Cancel.png", C::kCancelButton, QT_TR_NOOP("Cancel"));
    addButton(kIdClose, "close.png", C::kCloseButton, QT_TR_NOOP("Close"));
    ShowPauseButton(true);

    logLink_ = new LinkLabel(this);
    logLink_->SetText(tr("Show Log"));
    logLink_->setToolTip(tr("The activity log of this run"));
    // The log link sits at the shut-down box's left edge, 5 pixels below the top of the pause
    // button, and stays hidden until OpenRunLog succeeds.
    logLink_->move(C::kShutDown.left(), C::kPauseButton.top() + 5);
    logLink_->resize(logLink_->sizeHint());
    logLink_->hide();
    // Both titles are saved before any percentage is added, so EndDesktopRun can restore them
    // exactly.
    title_ = windowTitle();
    if (parent) parentTitle_ = parent->window()->windowTitle();

    // Unchecked jobs are skipped. Each checked job adds its trim length in seconds, so a trim of
    // 90×kUnitsPerSecond adds 90.0.
    for (const Job& job : jobs_) {
        if (!job.checked) continue;
        ++jobTotal_;
        totalSeconds_ += double(job.settings.trimLength) / double(kUnitsPerSecond);
    }
    CenterOnScreen();
    // Posted rather than called, because StartRun may show messages and end the window with
    // done(), which needs the event loop that exec() starts.
    PostMessage(this, kMsgStartRun, 0, 0);
}

// finished_ is set first so that customEvent drops any RunEvent still queued while the runner is
// being torn down.
ConversionRunDialog::~ConversionRunDialog() {
    finished_ = true;
    timer_.stop();
    // Stops the run and waits for the file under way to be finished.
    runner_.reset();
    EndDesktopRun();
}

// ---- Controls --------------------------------------------------------------

SkinLabel* ConversionRunDialog::Static(int id) const {
    // find is used rather than operator[], so an unknown id returns null instead of inserting an
    // entry.
    const auto it = statics_.find(id);
    return it == statics_.end() ? nullptr : it->second;
}

QString ConversionRunDialog::Text(int id) const {
    const SkinLabel* s = Static(id);
    return s ? s->text() : QString();
}

SkinButton* ConversionRunDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

SkinCheckBox* ConversionRunDialog::CheckBox(int id) const {
    const auto it = checks_.find(id);
    return it == checks_.end() ? nullptr : it->second;
}

SkinProgressBar* ConversionRunDialog::Progress(int id) const {
    // Only the two bar ids map to a bar; any other id gives null.
    return id == kIdProgressFile ? fileBar_ : id == kIdProgressTotal ? totalBar_ : nullptr;
}

void ConversionRunDialog::ShowPauseButton(bool pause) {
    buttons_[kIdPause]->setVisible(pause);
    buttons_[kIdContinue]->setVisible(!pause);
}

// Ids not listed here, including the shut-down and open-folder boxes, do nothing; the state of
// those boxes is read only at the end of the run.
void ConversionRunDialog::OnCommand(int id) {
    switch (id) {
    case kIdPause:
    case kIdContinue: OnPauseContinue(); break;
    case kIdShowPreview: OnShowPreview(); break;
    case kIdCancel: OnCancel(); break;
    case kIdClose: OnClose(); break;
    default: break;
    }
}

// Escape and closing the window do not end the dialog at once. OnCancel asks the runner to stop,
// and the window ends when RunEnded arrives.
void ConversionRunDialog::reject() { OnCancel(); }

// ---- The runner's reports ----------------------------------------------------

void ConversionRunDialog::JobStarted(const RunProgress& progress) {
    // The data is copied into a heap event; Qt takes ownership of posted events and deletes them
    // after delivery.
    auto* event = new RunEvent(RunEvent::Kind::JobStarted);
    event->progress = progress;
    QCoreApplication::postEvent(this, event);
}

void ConversionRunDialog::JobEnded(const JobResult& result) {
    auto* event = new RunEvent(RunEvent::Kind::JobEnded);
    event->result = result;
    QCoreApplication::postEvent(this, event);
}

void ConversionRunDialog::RunEnded() {
    QCoreApplication::postEvent(this, new RunEvent(RunEvent::Kind::RunEnded));
}

// The runner thread cannot wait for a dialog, so it gets Later at once. The window asks the user
// on its own thread and sends the answer back through AnswerOverwrite.
RunObserver::Overwrite ConversionRunDialog::OverwriteAsked(const std::string&) {
    QCoreApplication::postEvent(this, new RunEvent(RunEvent::Kind::OverwriteAsked));
    return Overwrite::Later;
}

void ConversionRunDialog::customEvent(QEvent* event) {
    if (event->type() == MessageType(kMsgStartRun)) {
        StartRun();
    } else if (event->type() == MessageType(kMsgRunEvent)) {
        // Reports still queued after Quit or the destructor are ignored.
        if (finished_) return;
        const auto* run = static_cast<RunEvent*>(event);
        switch (run->kind) {
        case RunEvent::Kind::JobStarted: OnJobStarted(run->progress); break;
        case RunEvent::Kind::JobEnded: OnJobEnded(run->result); break;
        case RunEvent::Kind::OverwriteAsked: OnOverwriteAsked(); break;
        case RunEvent::Kind::RunEnded: FinishRun(); break;
        }
    } else {
        SkinDialog::customEvent(event);
    }
}

void ConversionRunDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) OnProgressTimer();
    else SkinDialog::timerEvent(event);
}

void ConversionRunDialog::StartRun() {
    // Runs once: a repeated start message, or one arriving after the window ended, does nothing.
    if (finished_ || runner_) return;
    if (jobTotal_ == 0) {
        GetServices().ShowMessage(Std(tr("No file be selected")));
        Quit(Rejected);
        return;
    }
    // A folder that is not there fails every job; it is told once, by name.
    if (const std::string problem = OutputFolderProblem(GetPreferences().OutputFolder); !problem.empty()) {
        GetServices().ShowMessage(problem);
        Quit(Rejected);
        return;
    }
    // The renderer is shared. The in-process runner holds it as previewRenderer and the worker
    // path captures it in showPreview, so it lives as long as either still uses it.
    renderer_ = std::make_shared<VideoRenderer>(this);
    renderer_->SetAspectMode(AspectMode::Letterbox);
    renderer_->SetBorderColor(Qt::black);

    RunSettings settings;
    settings.outputFolder = GetPreferences().OutputFolder;
    settings.merge = merge_;
    // The jobs at once share the CPU usage.
    const int simultaneous = std::max(1, GetPreferences().SimultaneousConversions);
    settings.threads = std::max(1, ThreadsForCpuUsage(GetPreferences().MaxCpuUsage) / simultaneous);
    settings.previewOn = checks_[kIdShowPreview]->isChecked();
    settings.clock = ticks_;
    // The log opens before the runner exists, so its start entry comes before any job's line.
    OpenRunLog(settings);
    // When a worker program is found, jobs go to worker processes; an empty result keeps them in
    // this process.
    if (std::string program = WorkerProgram(); !program.empty()) {
        WorkerSettings workers;
        workers.run = std::move(settings);
        workers.program = std::move(program);
        workers.simultaneous = simultaneous;
        // Clearing the low bit rounds each side down to even, so 325×245 becomes 324×244. YV12
        // halves both sides for its chroma planes.
        workers.previewWidth = kPreviewRect.width() & ~1;
        workers.previewHeight = kPreviewRect.height() & ~1;
        workers.showPreview = [renderer = renderer_](const uint8_t* yv12, int width, int height) {
            renderer->ShowPicture(yv12, width, height);
        };
        runner_ = std::make_unique<WorkerDriver>(jobs_, std::move(workers), this);
    } else {
        settings.previewRenderer = renderer_;
        runner_ = std::make_unique<JobRunner>(jobs_, std::move(settings), this);
    }
    if (!runner_->Start()) {
        if (log_) log_->Write("the conversion cannot start");
        GetServices().ShowMessage(Std(tr("The conversion cannot start")));
        Quit(Rejected);
        return;
    }
    // Sleep is held only after the runner has started; EndDesktopRun releases it.
    if (DesktopBus* desktop = GetDesktopBus()) desktop->HoldSleep(tr("Converting video files"));
    // This sets titlePercent_ to 0, which is what makes EndDesktopRun restore the titles later.
    ShowRunPercent(0);
    timer_.start(kProgressMs, this);
}

void ConversionRunDialog::OnJobStarted(const RunProgress& progress) {
    // A long name keeps its start and its extension.
    SkinLabel* nameLabel = statics_[kIdFileName];
    const QString name = QString::fromStdString(NameOf(progress.output));
    // The name is elided in the middle to the label's width, and the full name stays in the
    // tooltip.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, nameLabel->width()));
    nameLabel->setToolTip(name);
    statics_[kIdCounter]->setText(QString::asprintf("[ %d/%d ]", progress.jobNumber, progress.jobCount));
    // The file bar restarts at 0, while the total bar continues from the whole run's fraction.
    SetBars(0, int(progress.RunFraction() * 1000.0));
    // An empty destination hides the preview until ShowProgress sees video in the new job.
    if (renderer_) renderer_->SetDestinationRect(QRect());
}

void ConversionRunDialog::OnJobEnded(const JobResult& result) {
    results_.push_back(result);
    if (log_) log_->JobEnded(result);
    // Only converted jobs fill the file bar and show length/length. Other outcomes leave the bars
    // as the last timer tick set them.
    if (result.outcome == JobOutcome::Converted && runner_) {
        const RunProgress progress = runner_->Progress();
        SetBars(1000, int(progress.RunFraction() * 1000.0));
        ShowRunPercent(progress.RunFraction());
        statics_[kIdConvertedValue]->setText(Hms(result.length) + "/" + Hms(result.length));
    }
}

void ConversionRunDialog::OnOverwriteAsked() {
    if (!runner_) return;
    // Only an answer of 1 counts as yes, the same test OnClose uses.
    runner_->AnswerOverwrite(GetServices().AskYesNo(Std(tr("The output file is exist,overlay?"))) == 1);
}

void ConversionRunDialog::FinishRun() {
    // The timer stops first, so no later snapshot redraws the bars over the end state.
    timer_.stop();
    Services& services = GetServices();
    // A "Quit video converting?" still open no longer applies.
    if (askingQuit_) services.DismissQuestion();
    // stopping_ tells the log whether the user stopped the run.
    if (log_) log_->RunEnded(results_, stopping_);
    EndDesktopRun();
    NotifyRunEnd();
    const std::string failures = FailureList(results_);
    if (stopping_) {
        // Stopped by the user: tell about the file that was cut short and the
        // files that failed before.
        std::string text;
        // When several jobs are partial, the text of the last one is kept.
        for (const JobResult& r : results_) {
            if (r.outcome != JobOutcome::Partial) continue;
            text = Std(tr("Converting was stopped. \"%1\" is partial: it holds %2 of its source.")
                           .arg(Q(NameOf(r.output)), Q(FormatDuration(r.at))));
        }
        if (!failures.empty()) text += (text.empty() ? "" : "\n\n") + failures;
        if (!text.empty()) services.ShowReport(text, failures.empty() ? std::string() : logPath_);
        Quit(Rejected);
        return;
    }
    const std::string summary = RunSummary(results_);
    bool converted = false;
    for (const auto& r : results_)
        if (r.outcome == JobOutcome::Converted) converted = true;
    const std::string folder = GetPreferences().OutputFolder;
    // It is the box's state now that counts, not the preference it started from.
    const bool shutDown = checks_[kIdShutDown]->isChecked();
    // A merge that worked ends without a message.
    const bool tell = !summary.empty() && !(merge_ && failures.empty());
    // The end without a shut-down: the folder opened as asked, the summary told.
    auto endHere = [&](bool tellSummary) {
        // The folder opens only when at least one job converted and the box is checked; if it
        // cannot be opened, the user is told by name.
        if (converted && checks_[kIdOpenFolder]->isChecked() && !services.OpenPath(folder))
            services.ShowMessage(Std(tr("The output folder \"%1\" could not be opened.").arg(Q(folder))));
        if (tellSummary) services.ShowReport(summary, failures.empty() ? std::string() : logPath_);
    };
    // A merge with no failures sets tell to false, so it ends quietly. An empty summary, meaning
    // nothing converted or failed, never leads to a shut-down.
    if (summary.empty() || !shutDown) {
        endHere(tell);
        Quit(converted ? Accepted : Rejected);
        return;
    }
    // Every shut-down gives the user a minute to stay; failures are written
    // down first so that they are not lost with the window.
    std::string countdown = summary;
    // The report goes into the output folder. An empty path means writing it failed, so the error
    // is shown with the full summary instead.
    if (RunNeedsReport(results_)) {
        std::string error;
        const std::string report = WriteRunReport(folder, results_, std::time(nullptr), error);
        countdown = Std(report.empty() ? tr("Some files were not converted. The report could not be written (%1):")
                                                 .arg(Q(error)) +
                                             QLatin1Char('\n') + Q(summary)
                                       : tr("Some files were not converted. The report is in \"%1\".").arg(Q(report)));
    }
    // A true result from CountDown leads to the shut-down; false means the user chose to stay.
    if (services.CountDown(countdown + "\n\n" + Std(tr("The computer shuts down in %1 seconds.")),
                           kShutDownDelaySeconds)) {
        std::string reason;
        // A refused shut-down is shown with its reason and, if there were failures, with the
        // summary and the log button.
        if (!services.ShutDown(reason))
            services.ShowReport(Std(tr("The computer was not shut down: %1").arg(Q(reason))) +
                                    (failures.empty() ? std::string() : "\n\n" + summary),
                                failures.empty() ? std::string() : logPath_);
    } else {
        // The user stays; a countdown that showed the summary does not
        // show it again.
        endHere(countdown != summary);
    }
    // The window is accepted only if at least one job converted.
    Quit(converted ? Accepted : Rejected);
}

// ---- Progress ---------------------------------------------------------------

void ConversionRunDialog::SetBars(int file, int total) {
    file = std::clamp(file, 0, 1000);
    total = std::clamp(total, 0, 1000);
    // Each bar is moved only when its value changes, so a timer tick with no change does not
    // repaint it.
    if (fileBar_->Pos() != file) fileBar_->SetPos(file);
    if (totalBar_->Pos() != total) totalBar_->SetPos(total);
}

void ConversionRunDialog::OnProgressTimer() {
    if (!runner_) return;
    ShowProgress(runner_->Progress());
    ShowRunning(runner_->Running());
}

void ConversionRunDialog::ShowRunning(const std::vector<RunProgress>& running) {
    // With a single job, the name and counter set by OnJobStarted stay. Jobs 2 and 3 of 5 give "a
    // | b" and "[ 2,3/5 ]".
    if (running.size() < 2) return;
    QString names, numbers;
    for (const RunProgress& p : running) {
        names += (names.isEmpty() ? "" : " | ") + QString::fromStdString(NameOf(p.output));
        numbers += (numbers.isEmpty() ? "" : ",") + QString::number(p.jobNumber);
    }
    SkinLabel* nameLabel = statics_[kIdFileName];
    nameLabel->setText(nameLabel->fontMetrics().elidedText(names, Qt::ElideMiddle, nameLabel->width()));
    nameLabel->setToolTip(names);
    statics_[kIdCounter]->setText(QStringLiteral("[ %1/%2 ]").arg(numbers).arg(running.front().jobCount));
}

void ConversionRunDialog::ShowProgress(const RunProgress& p) {
    // Snapshots taken after a job ended, or in any state other than Running or Paused, are
    // ignored, so the bars set by OnJobEnded stay.
    if (p.jobEnded || (p.state != RunState::Running && p.state != RunState::Paused)) return;
    if (renderer_) {
        // The rectangle is compared first, so the renderer is repainted only when the preview is
        // switched on or off, not on every tick.
        const QRect wanted = p.hasVideo && checks_[kIdShowPreview]->isChecked() ? kPreviewRect : QRect();
        if (renderer_->DestinationRect() != wanted) {
            renderer_->SetDestinationRect(wanted);
            renderer_->Repaint();
        }
    }
    const double f = p.FileFraction();
    const double run = p.RunFraction();
    // Both times cover the whole run; while work remains the remaining time
    // is at least a second, and unknown until there is something to go by.
    statics_[kIdElapsedValue]->setText(HmsOfMs(p.elapsedMs));
    // A negative estimate means unknown and shows dashes; any known value is raised to at least
    // one second.
    const int64_t remaining = EstimateRemainingMs(run, p.elapsedMs);
    statics_[kIdRemainingValue]->setText(remaining < 0 ? QStringLiteral("--:--:--")
                                                       : HmsOfMs(std::max<int64_t>(remaining, 1000)));
    // The file fraction is rounded while the run fraction is truncated, so 0.9996 gives 1000 on
    // the file bar and 999 on the total bar.
    SetBars(int(f * 1000.0 + 0.5), int(run * 1000.0));
    ShowRunPercent(run);
    statics_[kIdConvertedValue]->setText(Hms(p.position) + "/" + Hms(p.duration));
}

// ---- Commands ---------------------------------------------------------------

void ConversionRunDialog::OnPauseContinue() {
    if (!runner_ || finished_) return;
    // The toggle follows what the runner says was requested, not which button is visible.
    if (!runner_->PauseRequested()) {
        runner_->Pause();
        ShowPauseButton(false);
    } else {
        runner_->Continue();
        ShowPauseButton(true);
    }
}

void ConversionRunDialog::OnShowPreview() {
    const bool on = checks_[kIdShowPreview]->isChecked();
    if (runner_) runner_->SetPreview(on);
    if (renderer_) {
        const bool video = runner_ && runner_->Progress().hasVideo;
        renderer_->SetDestinationRect(on && video ? kPreviewRect : QRect());
        renderer_->Repaint();
    }
    // The area under the preview is repainted, so a preview that was switched off leaves no stale
    // picture.
    update(kPreviewRect);
}

void ConversionRunDialog::StopRun() {
    // If nothing is running, the window ends at once without waiting for RunEnded.
    if (!runner_ || runner_->Finished()) {
        Quit(Rejected);
        return;
    }
    // stopping_ makes FinishRun give the stopped report; Quit comes from there once the runner
    // ends.
    stopping_ = true;
    runner_->Stop();
    // The runner finishes the file on its own thread; the window stays live.
    statics_[kIdTitle]->setText(tr("Stopping…"));
}

void ConversionRunDialog::OnCancel() {
    if (finished_) return;
    StopRun();
}

void ConversionRunDialog::OnClose() {
    if (finished_) return;
    // askingQuit_ lets FinishRun dismiss this question if the run ends while it is open.
    askingQuit_ = true;
    const int answer = GetServices().AskYesNo(Std(tr("Quit video converting?")));
    askingQuit_ = false;
    if (answer != 1) return;
    // The run may have ended while the question was up.
    if (finished_) return;
    StopRun();
}

void ConversionRunDialog::Quit(int result) {
    // Only the first call acts. finished_ is set before teardown so that queued reports are
    // dropped.
    if (finished_) return;
    finished_ = true;
    timer_.stop();
    // The runner is released before the renderer it shows previews in.
    runner_.reset();
    renderer_.reset();
    EndDesktopRun();
    done(result);
}

// ---- The log and the desktop ---------------------------------------------------

void ConversionRunDialog::OpenRunLog(const RunSettings& settings) {
    // Any failure here leaves log_ null, logPath_ empty and the link hidden.
    const std::string folder = RunLogFolder();
    std::string error;
    std::string path = NewRunLogPath(folder, std::time(nullptr), error);
    auto log = std::make_unique<RunLog>();
    // A run without a log still converts.
    if (path.empty() || !log->Open(path, error)) return;
    // Old logs are pruned only after the new log has opened.
    PruneRunLogs(folder);
    log->Write("reelconv " REEL_VERSION);
    log->RunStarted(jobs_, settings);
    log_ = std::move(log);
    logPath_ = path;
    logLink_->SetUrl(QUrl::fromLocalFile(QString::fromStdString(path)).toString());
    logLink_->show();
}

void ConversionRunDialog::ShowRunPercent(double fraction) {
    // The fraction is truncated to a whole percent, so 0.257 gives 25 and a title such as "25% -
    // Converting". An unchanged percent returns early, so the five ticks per second change the
    // titles only when a new whole percent is reached.
    const int percent = std::clamp(int(fraction * 100.0), 0, 100);
    if (percent == titlePercent_) return;
    titlePercent_ = percent;
    setWindowTitle(tr("%1% - %2").arg(percent).arg(title_));
    if (QWidget* parent = parentWidget())
        parent->window()->setWindowTitle(tr("%1% - %2").arg(percent).arg(parentTitle_));
    if (DesktopBus* desktop = GetDesktopBus()) desktop->SetLauncherProgress(fraction);
}

void ConversionRunDialog::EndDesktopRun() {
    // A negative titlePercent_ means no run is shown, so a second call, such as the destructor's
    // after Quit, does nothing.
    if (titlePercent_ < 0) return;
    titlePercent_ = -1;
    setWindowTitle(title_);
    if (QWidget* parent = parentWidget()) parent->window()->setWindowTitle(parentTitle_);
    if (DesktopBus* desktop = GetDesktopBus()) {
        desktop->ReleaseSleep();
        desktop->SetLauncherProgress(-1);
    }
}

void ConversionRunDialog::NotifyRunEnd() {
    DesktopBus* desktop = GetDesktopBus();
    // No notice is sent while any window of the program is active.
    if (!desktop || QApplication::activeWindow()) return;
    const RunNoticeText notice = RunNotice(results_);
    if (!notice.summary.isEmpty()) desktop->Notify(notice.summary, notice.body);
}

// A stopped run takes precedence for the summary, then failures. For example, a.mp4 converted and
// b.mp4 failed give "Converting finished with failures" with the body lines "Converted: a.mp4" and
// "Not converted: b.mp4: reason".
RunNoticeText RunNotice(const std::vector<JobResult>& results) {
    QStringList converted;
    QStringList failed;
    bool stopped = false;
    for (const JobResult& r : results) {
        const QString name = QString::fromStdString(NameOf(r.output));
        if (r.outcome == JobOutcome::Converted) converted << name;
        if (r.outcome == JobOutcome::Failed)
            failed << QStringLiteral("%1: %2").arg(name, QString::fromStdString(FailureText(r)));
        if (r.outcome == JobOutcome::Partial) stopped = true;
    }
    RunNoticeText notice;
    // With nothing converted, failed or stopped, the notice stays empty, and NotifyRunEnd then
    // sends nothing.
    if (converted.isEmpty() && failed.isEmpty() && !stopped) return notice;
    const char* const context = "reel::ConversionRunDialog";
    if (stopped) notice.summary = QCoreApplication::translate(context, "Converting was stopped");
    else if (failed.isEmpty()) notice.summary = QCoreApplication::translate(context, "Converting finished");
    else notice.summary = QCoreApplication::translate(context, "Converting finished with failures");
    QStringList body;
    if (converted.size() == 1)
        body << QCoreApplication::translate(context, "Converted: %1").arg(converted.first());
    else if (!converted.isEmpty())
        body << QCoreApplication::translate(context, "Converted %1 files: %2")
                    .arg(converted.size())
                    .arg(converted.join(QStringLiteral(", ")));
    if (failed.size() == 1)
        body << QCoreApplication::translate(context, "Not converted: %1").arg(failed.first());
    else if (!failed.isEmpty())
        body << QCoreApplication::translate(context, "%1 files were not converted:").arg(failed.size()) +
                    QLatin1Char('\n') + failed.join(QLatin1Char('\n'));
    notice.body = body.join(QLatin1Char('\n'));
    return notice;
}

}  // namespace reel
