#include "app/ConversionRunDialog.h"

#include "app/Preferences.h"
#include "controls/SkinButton.h"
#include "controls/SkinProgressBar.h"
#include "controls/SkinLabel.h"
#include "controls/SkinCheckBox.h"
#include "controls/Messages.h"
#include "controls/SkinLayout.h"
#include "graph/filters/ConversionJob.h"
#include "graph/render/VideoRenderer.h"
#include "platform/Services.h"
#include "platform/Text.h"

#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace reel {
namespace {

namespace C = layout::converting;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// hh:mm:ss of a time in seconds or milliseconds.
QString HmsOfSeconds(double seconds) {
    return QString::fromStdString(FormatDuration(int64_t(seconds * double(kUnitsPerSecond))));
}
QString HmsOfMs(int64_t ms) { return QString::fromStdString(FormatDuration(ms * 10000)); }

std::string NameOf(const std::string& path) { return std::string(FileNameOf(std::string_view(path))); }

}  // namespace

std::string RunSummary(const std::vector<ConversionRunDialog::JobResult>& results) {
    int converted = 0;
    int failed = 0;
    for (const auto& r : results) {
        if (r.outcome == ConversionRunDialog::Outcome::Converted) ++converted;
        if (r.outcome == ConversionRunDialog::Outcome::Failed) ++failed;
    }
    if (failed == 0) return converted > 0 ? "Video Convert OK" : "";
    std::string text = std::to_string(failed) + (failed == 1 ? " file was" : " files were") +
                       " not converted (" + std::to_string(converted) + " of " +
                       std::to_string(converted + failed) + " converted):";
    for (const auto& r : results)
        if (r.outcome == ConversionRunDialog::Outcome::Failed) text += "\n" + NameOf(r.output) + ": " + r.reason;
    return text;
}

ConversionRunDialog::ConversionRunDialog(std::vector<JobRow> rows, bool merge, QWidget* parent)
    : SkinDialog(parent), rows_(std::move(rows)), merge_(merge), ticks_(SteadyMs) {
    setWindowTitle(QStringLiteral("Converting"));
    if (!SetSkin(QStringLiteral("convertingbk.png")))
        resize(C::kSize);

    auto addStatic = [this](int id, const QString& text, const QRect& r, Qt::Alignment align = Qt::AlignLeft) {
        auto* label = new SkinLabel(text, this);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setGeometry(r);
        label->TakeBackground();
        statics_[id] = label;
        return label;
    };
    addStatic(kIdTitle, QStringLiteral("Converting"), layout::kTitleText)->setFont(SkinFont(13, QFont::DemiBold));
    addStatic(kIdFileName, {}, C::kFileName);
    addStatic(kIdCounter, {}, C::kCounter, Qt::AlignRight);
    addStatic(kIdElapsedLabel, QStringLiteral("Elapsed time:"), C::kElapsedLabel);
    addStatic(kIdElapsedValue, QStringLiteral("00:00:00"), C::kElapsedValue);
    addStatic(kIdRemainingLabel, QStringLiteral("Remaining time:"), C::kRemainingLabel);
    addStatic(kIdRemainingValue, QStringLiteral("00:00:00"), C::kRemainingValue);
    addStatic(kIdConvertedLabel, QStringLiteral("Converted length of the current file:"), C::kConvertedLabel);
    addStatic(kIdConvertedValue, QStringLiteral("00:00:00/00:00:00"), C::kConvertedValue);

    fileBar_ = new SkinProgressBar(this);
    fileBar_->setGeometry(C::kProgressFile);
    fileBar_->SetImage(QStringLiteral("progress1.png"));
    fileBar_->SetRange(0, 1000);
    totalBar_ = new SkinProgressBar(this);
    totalBar_->setGeometry(C::kProgressTotal);
    totalBar_->SetImage(QStringLiteral("progress2.png"));
    totalBar_->SetRange(0, 1000);

    auto addCheck = [this](int id, const char* text, const QRect& r, bool checked) {
        auto* box = new SkinCheckBox(QString::fromUtf8(text), this);
        box->setGeometry(r);
        box->setChecked(checked);
        connect(box, &QCheckBox::clicked, this, [this, id] { OnCommand(id); });
        checks_[id] = box;
    };
    addCheck(kIdShowPreview, "Show Preview", C::kShowPreview, true);
    addCheck(kIdShutDown, "Shut down computer when conversion completed", C::kShutDown, false);
    addCheck(kIdOpenFolder, "Open output folder when conversion completed", C::kOpenFolder, true);

    auto addButton = [this](int id, const char* image, const QRect& r, const char* tip) {
        auto* button = new SkinButton(this);
        button->SetImage(QString::fromUtf8(image), r.left(), r.top());
        button->setToolTip(QString::fromUtf8(tip));
        connect(button, &SkinButton::clicked, this, [this, id] { OnCommand(id); });
        buttons_[id] = button;
    };
    addButton(kIdPause, "Pause2.png", C::kPauseButton, "Pause");
    addButton(kIdContinue, "continue2.png", C::kPauseButton, "Continue");
    addButton(kIdCancel, "Cancel.png", C::kCancelButton, "Cancel");
    addButton(kIdClose, "close.png", C::kCloseButton, "Close");
    ShowPauseButton(true);

    for (const JobRow& row : rows_) {
        if (!row.checked || !row.job) continue;
        ++jobTotal_;
        totalSeconds_ += double(row.job->settings.trimLength) / double(kUnitsPerSecond);
    }
    CenterOnScreen();
    PostMessage(this, kMsgStartNextJob, 0, 0);
}

ConversionRunDialog::~ConversionRunDialog() {
    finished_ = true;
    timer_.stop();
    ReleaseGraph();
}

// ---- Controls --------------------------------------------------------------

SkinLabel* ConversionRunDialog::Static(int id) const {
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
    return id == kIdProgressFile ? fileBar_ : id == kIdProgressTotal ? totalBar_ : nullptr;
}

void ConversionRunDialog::ShowPauseButton(bool pause) {
    buttons_[kIdPause]->setVisible(pause);
    buttons_[kIdContinue]->setVisible(!pause);
}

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

void ConversionRunDialog::reject() { OnCancel(); }

// ---- Messages --------------------------------------------------------------

void ConversionRunDialog::customEvent(QEvent* event) {
    if (event->type() == MessageType(kMsgStartNextJob)) StartNextJob();
    else if (event->type() == MessageType(kMsgGraphNotify)) OnGraphNotify();
    else SkinDialog::customEvent(event);
}

void ConversionRunDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) OnProgressTimer();
    else SkinDialog::timerEvent(event);
}

// ---- Jobs ------------------------------------------------------------------

std::string ConversionRunDialog::CurrentOutput() const { return items_.empty() ? std::string() : items_[0].outputPath; }

void ConversionRunDialog::RecordFailure(const std::string& output, const std::string& reason) {
    results_.push_back({output, Outcome::Failed, reason});
}

void ConversionRunDialog::StartNextJob() {
    if (finished_) return;
    if (jobTotal_ == 0) {
        GetServices().ShowMessage("No file be selected");
        Quit(Rejected);
        return;
    }
    const std::string folder = GetPreferences().OutputFolder;
    // The rows of this job: the next checked one, or every checked one.
    std::vector<int> jobRows;
    for (int r = currentRow_ + 1; r < int(rows_.size()); ++r) {
        if (!rows_[size_t(r)].checked || !rows_[size_t(r)].job) continue;
        jobRows.push_back(r);
        if (!merge_) break;
    }
    if (jobRows.empty() || (merge_ && jobNumber_ > 0)) {
        FinishRun();
        return;
    }
    currentRow_ = jobRows.back();
    jobNumber_ += merge_ ? jobTotal_ : 1;

    const JobRow& first = rows_[size_t(jobRows.front())];
    const std::string outputName = ToUtf8(first.outputName);
    const std::string outputPath = ConversionOutputPath(folder, outputName);
    // A long name keeps its start and its extension.
    SkinLabel* nameLabel = statics_[kIdFileName];
    const QString name = QString::fromStdU16String(first.outputName);
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, nameLabel->width()));
    nameLabel->setToolTip(name);
    statics_[kIdCounter]->setText(merge_ ? QStringLiteral("[ 1/1 ]")
                                         : QString::asprintf("[ %d/%d ]", jobNumber_, jobTotal_));
    SetBars(0, totalSeconds_ > 0 ? int(doneSeconds_ * 1000.0 / totalSeconds_) : 0);

    auto next = [this] { PostMessage(this, kMsgStartNextJob, 0, 0); };
    items_.assign(jobRows.size(), PlayItem{});
    std::string reason;
    if (outputName.empty()) reason = "the job has no output file name";
    for (size_t i = 0; i < jobRows.size() && reason.empty(); ++i) {
        const Job& job = *rows_[size_t(jobRows[i])].job;
        MakeConversionItem(ToUtf8(job.sourcePath), outputPath, job.info, job.settings, items_[i], &reason);
    }
    if (!reason.empty()) {
        RecordFailure(outputPath, "Load error: " + reason);
        next();
        return;
    }
    switch (CheckOutput(items_.data(), int(items_.size()))) {
    case OutputCheck::Free: break;
    case OutputCheck::IsSource:
        RecordFailure(outputPath, "the output would overwrite its own source file");
        next();
        return;
    case OutputCheck::Exists:
        if (GetServices().AskYesNo("The output file is exist,overlay?") != 1) {
            results_.push_back({outputPath, Outcome::Skipped, {}});
            next();
            return;
        }
        break;
    }
    if (!LaunchJob()) next();
}

bool ConversionRunDialog::LaunchJob() {
    const std::string output = CurrentOutput();
    // Runs on a streaming thread; the graph's threads end before the window.
    if (!graph_.BuildGraph(items_.data(), int(items_.size()),
                           [this] { PostMessage(this, kMsgGraphNotify, 0, 0); })) {
        RecordFailure(output, "Load error: " + graph_.LastError());
        ReleaseGraph();
        return false;
    }
    jobActive_ = true;
    sourceEndedAt_ = -1;

    const bool preview = checks_[kIdShowPreview]->isChecked();
    graph_.SetPreview(preview);
    // Sound alone leaves the preview area as the skin draws it.
    ConversionSinkFilter* sink = graph_.Sink();
    if (sink && sink->HasVideoOutput()) {
        renderer_ = std::make_shared<VideoRenderer>(this);
        renderer_->SetAspectMode(AspectMode::Letterbox);
        renderer_->SetBorderColor(Qt::black);
        renderer_->SetDestinationRect(preview ? kPreviewRect : QRect());
    }
    bool ok = graph_.AttachPreview(renderer_);
    std::string failure = ok ? std::string() : "SetPreView error: " + graph_.LastError();
    if (ok && !graph_.RunGraph()) {
        ok = false;
        failure = graph_.LastError().empty() ? "the conversion cannot start" : graph_.LastError();
    }
    if (!ok) {
        // Nothing was converted: the opened file is of no use.
        graph_.StopGraph();
        jobActive_ = false;
        std::remove(output.c_str());
        RecordFailure(output, failure);
        ReleaseGraph();
        return false;
    }
    if (renderer_) renderer_->Repaint();
    bankedMs_ = 0;
    startTick_ = latestTick_ = Now();
    running_ = true;
    ShowPauseButton(true);
    timer_.start(kProgressMs, this);
    return true;
}

void ConversionRunDialog::OnGraphNotify() {
    if (!jobActive_) return;
    bool completed = false;
    bool failed = false;
    GraphEvent event;
    while (graph_.TakeEvent(event)) {
        if (event.code == kEventComplete) completed = true;
        if (event.code == kEventErrorAbort || event.code == kEventUserAbort) failed = true;
    }
    if (failed) FailRunningJob();
    else if (completed) CompleteJob();
}

void ConversionRunDialog::CompleteJob() {
    if (!jobActive_) return;
    running_ = false;
    timer_.stop();
    const std::string output = CurrentOutput();
    double duration = 0;
    if (!graph_.GetDuration(duration)) duration = 0;
    const bool complete = graph_.StopGraph();
    jobActive_ = false;
    ConversionSinkFilter* sink = graph_.Sink();
    if (!complete) {
        RecordFailure(output, (graph_.LastError().empty() ? "the conversion failed" : graph_.LastError()) +
                                  " (the file is incomplete)");
    } else if (sink && sink->FramesWritten() == 0 && sink->AudioBytesReceived() == 0) {
        // A file without a single frame or sample is of no use.
        std::remove(output.c_str());
        RecordFailure(output, "nothing in the source could be decoded");
    } else {
        results_.push_back({output, Outcome::Converted, {}});
        doneSeconds_ += duration;
        SetBars(1000, totalSeconds_ > 0 ? int(doneSeconds_ * 1000.0 / totalSeconds_) : 1000);
        statics_[kIdConvertedValue]->setText(HmsOfSeconds(duration) + "/" + HmsOfSeconds(duration));
    }
    ReleaseGraph();
    PostMessage(this, kMsgStartNextJob, 0, 0);
}

void ConversionRunDialog::FailRunningJob() {
    if (!jobActive_) return;
    running_ = false;
    timer_.stop();
    const std::string output = CurrentOutput();
    graph_.StopGraph();
    jobActive_ = false;
    const std::string reason = graph_.LastError().empty() ? "the conversion failed" : graph_.LastError();
    RecordFailure(output, reason + " (the file is incomplete)");
    ReleaseGraph();
    PostMessage(this, kMsgStartNextJob, 0, 0);
}

void ConversionRunDialog::FinishRun() {
    const std::string summary = RunSummary(results_);
    bool converted = false;
    for (const auto& r : results_)
        if (r.outcome == Outcome::Converted) converted = true;
    // A merge ends quietly when it worked.
    if (merge_) {
        if (!converted && !summary.empty()) GetServices().ShowMessage(summary);
        Quit(converted ? Accepted : Rejected);
        return;
    }
    if (!summary.empty()) {
        Services& services = GetServices();
        if (checks_[kIdShutDown]->isChecked() || GetPreferences().ConvertDoneAction == kShutDownAction)
            services.ShutDown();
        else if (converted && checks_[kIdOpenFolder]->isChecked())
            services.OpenPath(GetPreferences().OutputFolder);
        services.ShowMessage(summary);
    }
    Quit(converted ? Accepted : Rejected);
}

// ---- Progress ---------------------------------------------------------------

void ConversionRunDialog::SetBars(int file, int total) {
    file = std::clamp(file, 0, 1000);
    total = std::clamp(total, 0, 1000);
    if (fileBar_->Pos() != file) fileBar_->SetPos(file);
    if (totalBar_->Pos() != total) totalBar_->SetPos(total);
}

void ConversionRunDialog::OnProgressTimer() {
    if (!jobActive_) return;
    double p = 0;
    if (!graph_.GetPosition(p)) p = 0;
    double d = 1;
    if (!graph_.GetDuration(d) || d <= 0) d = 1;
    const double f = std::clamp(p / d, 0.0, 1.0);
    if (running_) {
        latestTick_ = Now();
        UpdateTimes(f);
    }
    const int total = totalSeconds_ > 0 ? int((doneSeconds_ + p) * 1000.0 / totalSeconds_) : 0;
    SetBars(int(f * 1000.0 + 0.5), total);
    statics_[kIdConvertedValue]->setText(HmsOfSeconds(p) + "/" + HmsOfSeconds(d));

    // A source that has sent everything gets a short while for the sink's
    // completion, counted only while running.
    PlaybackSourceFilter* source = graph_.Source();
    if (running_ && source && source->Source().Finished()) {
        const int64_t now = Now();
        if (sourceEndedAt_ < 0) sourceEndedAt_ = now;
        else if (now - sourceEndedAt_ >= kEndGraceMs) CompleteJob();
    }
}

void ConversionRunDialog::UpdateTimes(double fraction) {
    const int64_t elapsed = bankedMs_ + (latestTick_ - startTick_);
    statics_[kIdElapsedValue]->setText(HmsOfMs(elapsed));
    if (elapsed > 100 && fraction > 0) {
        const auto remaining = int64_t((1.0 - fraction) * double(elapsed) / fraction + 0.5);
        statics_[kIdRemainingValue]->setText(HmsOfMs(remaining));
    }
}

// ---- Commands ---------------------------------------------------------------

void ConversionRunDialog::OnPauseContinue() {
    if (!jobActive_) return;
    if (graph_.IsRunning()) {
        const int64_t now = Now();
        bankedMs_ += now - startTick_;
        latestTick_ = now;
        running_ = false;
        sourceEndedAt_ = -1;
        graph_.PauseGraph();
        ShowPauseButton(false);
    } else {
        startTick_ = Now();
        running_ = true;
        graph_.RunGraph();
        ShowPauseButton(true);
    }
}

void ConversionRunDialog::OnShowPreview() {
    const bool on = checks_[kIdShowPreview]->isChecked();
    if (renderer_) {
        renderer_->SetDestinationRect(on ? kPreviewRect : QRect());
        renderer_->Repaint();
    }
    graph_.SetPreview(on);
    update(kPreviewRect);
}

void ConversionRunDialog::StopForQuit() {
    if (!jobActive_) return;
    running_ = false;
    timer_.stop();
    const std::string output = CurrentOutput();
    double position = 0;
    graph_.GetPosition(position);
    const bool complete = graph_.StopGraph();
    jobActive_ = false;
    const std::string name = NameOf(output);
    std::string text;
    if (complete) {
        text = "Converting was stopped. \"" + name + "\" is partial: it holds " +
               FormatDuration(int64_t(position * double(kUnitsPerSecond))) + " of its source.";
        results_.push_back({output, Outcome::Partial, "stopped"});
    } else {
        text = "Converting was stopped. \"" + name + "\" is partial and could not be finished: " + graph_.LastError();
        results_.push_back({output, Outcome::Partial, graph_.LastError()});
    }
    ReleaseGraph();
    GetServices().ShowMessage(text);
}

void ConversionRunDialog::OnCancel() {
    if (finished_) return;
    StopForQuit();
    Quit(Rejected);
}

void ConversionRunDialog::OnClose() {
    if (finished_) return;
    if (GetServices().AskYesNo("Quit video converting?") != 1) return;
    // The job may have ended while the question was up.
    if (finished_) return;
    StopForQuit();
    Quit(Rejected);
}

void ConversionRunDialog::ReleaseGraph() {
    graph_.TearDown();
    renderer_.reset();
}

void ConversionRunDialog::Quit(int result) {
    if (finished_) return;
    finished_ = true;
    running_ = false;
    timer_.stop();
    ReleaseGraph();
    jobActive_ = false;
    done(result);
}

}  // namespace reel
