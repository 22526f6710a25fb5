/*
 * Edits a job's trim range, crop rectangle, zoom mode and volume on a working copy (working_) of
 * the job's settings, and writes that copy back only on OK. Two pages, trim and crop, share one
 * window; ShowPage swaps which controls are visible. A preview (preview_) plays the source; a
 * refresh timer moves the position slider and time label. Child controls report back through
 * posted messages that event() routes: the range selector, sliders, crop tracker and playback
 * graph. SetJob fills every field from the job; the first show posts kMsgEditorStart so playback
 * starts after the window appears.
 */
#include "dialogs/TrimCropEditor.h"

#include "controls/SkinLineEdit.h"
#include "controls/SkinButton.h"
#include "controls/SkinSlider.h"
#include "controls/SkinLabel.h"
#include "controls/Messages.h"
#include "dialogs/RangeSelector.h"
#include "dialogs/SpinArrows.h"
#include "graph/core/Flow.h"
#include "graph/render/GraphEvents.h"
#include "platform/Services.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace reel {

namespace {

// The number of time units in one second, as used by the clock values and preview positions.
constexpr int64_t kSecond = kUnitsPerSecond;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Writes a field without reporting it as an edit.
void SetQuietly(QLineEdit* edit, const QString& text) {
    // While the blocker lives the field emits no textChanged. So refreshing a crop field never
    // re-enters OnCropFieldEdited, and refreshing a time field never counts as typing.
    const QSignalBlocker block(edit);
    edit->setText(text);
}

}  // namespace

TrimCropEditor::TrimCropEditor(QWidget* parent) : SkinDialog(parent) {
    // If the skin cannot be loaded, the dialog falls back to 800 x 600. Every control below is
    // placed at fixed coordinates in that layout.
    if (!SetSkin(QStringLiteral("cropbk.png")))
        setFixedSize(800, 600);
    setWindowTitle(tr("Trim & Crop"));
    setMouseTracking(true);
    ExcludeFromDrag(EditPreview::kSourceArea);
    ExcludeFromDrag(EditPreview::kOutputArea);
    // The tracker's crop changes arrive as CropTracker::kMsgCropChanged in event(), and
    // OnCropChanged handles them.
    tracker_.SetOwner(this);
    CreateControls();
}

TrimCropEditor::~TrimCropEditor() {
    // The refresh timer is stopped before the preview is torn down, so no OnTimer call queries a
    // dismantled preview.
    timer_.stop();
    preview_.TearDown();
}

// ---------------------------------------------------------------- controls

SkinButton* TrimCropEditor::AddButton(int id, const char* image, int x, int y) {
    auto* button = new SkinButton(this);
    button->SetImage(QString::fromUtf8(image), x, y);
    // The id is captured by value, so every button is routed through the single switch in
    // OnCommand.
    connect(button, &SkinButton::clicked, this, [this, id] { OnCommand(id); });
    // Stored by id. Button() looks ids up without inserting, while the operator[] uses elsewhere
    // expect the id to exist already.
    buttons_[id] = button;
    return button;
}

SkinLabel* TrimCropEditor::AddLabel(int id, const QString& text, const QRect& r) {
    auto* label = new SkinLabel(text, this);
    label->setGeometry(r);
    label->TakeBackground();
    labels_[id] = label;
    return label;
}

SkinLineEdit* TrimCropEditor::AddEdit(int id, const QRect& r) {
    auto* edit = new SkinLineEdit(this);
    edit->setGeometry(r);
    edit->setFont(SkinFont(12));
    edits_[id] = edit;
    return edit;
}

void TrimCropEditor::CreateControls() {
    AddButton(kIdOk, "ok2.png", 625, 560)->setAccessibleName(QStringLiteral("OK"));
    AddButton(kIdCancel, "cancel.png", 705, 560)->setAccessibleName(tr("Cancel"));
    AddButton(kIdMinimize, "min.png", 755, 6)->setAccessibleName(tr("Minimize"));
    AddButton(kIdClose, "close.png", 775, 6)->setAccessibleName(tr("Close"));
    AddButton(kIdCropPage, "crop2.png", 40, 465)->setAccessibleName(tr("Crop"));
    AddButton(kIdTrimPage, "trim2.png", 94, 465)->setAccessibleName(tr("Trim"));
    AddButton(kIdPlay, "play.png", 45, 405)->setAccessibleName(tr("Play"));
    // Play and Pause sit on the same spot; SwapPlayButtons shows exactly one of them.
    AddButton(kIdPause, "pause.png", 45, 405)->hide();
    buttons_[kIdPause]->setAccessibleName(tr("Pause"));
    AddButton(kIdSeekStart, "nextframe.png", 100, 405)->setToolTip(tr("Go to the trim start"));
    AddButton(kIdMarkIn, "makein.png", 155, 405)->setToolTip(tr("Mark in"));
    AddButton(kIdMarkOut, "makeout.png", 210, 405)->setToolTip(tr("Mark out"));

    // Trim page. The fields are wide enough for hh:mm:ss.fff whole.
    AddLabel(kIdStartLabel, tr("Start Time:"), {20, 516, 70, 20});
    AddEdit(kIdStartEdit, {90, 515, 98, 20})->setAccessibleName(tr("Start time"));
    AddButton(kIdApplyStart, "ok.png", 192, 514)->setAccessibleName(tr("Apply the start time"));
    AddLabel(kIdEndLabel, tr("End Time:"), {260, 516, 64, 20});
    AddEdit(kIdEndEdit, {324, 515, 98, 20})->setAccessibleName(tr("End time"));
    AddButton(kIdApplyEnd, "ok.png", 426, 514)->setAccessibleName(tr("Apply the end time"));
    AddLabel(kIdLengthLabel, tr("Select Length:"), {494, 516, 92, 20});
    AddEdit(kIdLengthEdit, {586, 515, 98, 20})->setReadOnly(true);
    edits_[kIdLengthEdit]->setAccessibleName(tr("Selected length"));
    AddButton(kIdReset, "reset.png", 705, 515)->setAccessibleName(tr("Reset"));
    // Pressing Return in a time field applies it the same way as its Apply button.
    connect(edits_[kIdStartEdit], &QLineEdit::returnPressed, this, [this] { ApplyStart(); });
    connect(edits_[kIdEndEdit], &QLineEdit::returnPressed, this, [this] { ApplyEnd(); });

    // Crop page.
    AddLabel(kIdZoomLabel, tr("Zoom Mode"), {30, 495, 150, 20});
    zoom_ = new QComboBox(this);
    zoom_->setGeometry(30, 515, 150, 20);
    zoom_->setFont(SkinFont(12));
    zoom_->setAccessibleName(tr("Zoom mode"));
    zoom_->addItems({tr("Keep Original"), tr("Full Screen"), QStringLiteral("16:9"),
                     QStringLiteral("4:3")});
    // activated is emitted only on a user's choice, not on setCurrentIndex. So the programmatic
    // updates in RefreshCropFields and SetZoom do not loop back here.
    connect(zoom_, &QComboBox::activated, this, [this](int index) { OnZoomChanged(index); });
    struct EdgeFields { CropEdge edge; int label, edit, spin, x; const char* text; };
    const EdgeFields edges[] = {
        {CropEdge::Left, kIdLeftLabel, kIdLeftEdit, kIdLeftSpin, 200, QT_TR_NOOP("Left")},
        {CropEdge::Top, kIdTopLabel, kIdTopEdit, kIdTopSpin, 310, QT_TR_NOOP("Top")},
        {CropEdge::Right, kIdRightLabel, kIdRightEdit, kIdRightSpin, 420, QT_TR_NOOP("Right")},
        {CropEdge::Bottom, kIdBottomLabel, kIdBottomEdit, kIdBottomSpin, 530, QT_TR_NOOP("Bottom")},
    };
    for (const EdgeFields& e : edges) {
        AddLabel(e.label, tr(e.text), {e.x, 495, 70, 20});
        SkinLineEdit* edit = AddEdit(e.edit, {e.x, 515, 70, 20});
        edit->setAccessibleName(tr(e.text));
        auto* spin = new SpinArrows(this);
        // The arrows sit directly right of the 70-pixel field and use it as their buddy.
        spin->setGeometry(e.x + 70, 515, 20, 20);
        spin->SetBuddy(edit);
        spins_[e.spin] = spin;
        const CropEdge edge = e.edge;
        // textChanged fires on each keystroke and when the arrows rewrite the text. Both paths
        // therefore reach OnCropFieldEdited, which updates the crop at once.
        connect(edit, &QLineEdit::textChanged, this, [this, edge](const QString& text) { OnCropFieldEdited(edge, text); });
        // Leaving the field shows the value that was kept.
        connect(edit, &QLineEdit::editingFinished, this, [this] { RefreshCropFields(); });
    }

    // Position, range and volume.
    position_ = new SkinSlider(this);
    position_->move(26, 367);
    position_->SetId(kIdPositionSlider);
    position_->SetMode(SkinSlider::Range);
    position_->SetImages(QStringLiteral("sliderbk_crop1.png"), QStringLiteral("sliderbk_crop2.png"));
    position_->SetRange(0, 1000);
    position_->setAccessibleName(tr("Position"));
    selector_ = new RangeSelector(this);
    // The selector sits right under the position slider and is 9 pixels wider on each side.
    selector_->setGeometry(position_->geometry().translated(0, position_->height()).adjusted(-9, 0, 9, 0));
    // SetUp copies the skin under the selector's current geometry, so it must come after
    // setGeometry.
    selector_->SetUp(Skin());
    // 0..1000 matches the position slider's range. Positions in kMsgRangeChanged therefore share
    // the scale of PositionOfTime and TimeAtPosition.
    selector_->SetRange(0, 1000);
    volume_ = new SkinSlider(this);
    volume_->move(627, 414);
    volume_->SetId(kIdVolumeSlider);
    volume_->SetImages(QStringLiteral("sliderbk1.png"), QStringLiteral("sliderbk2.png"));
    // 0..512 is the same range SetJob and OnSliderTrack clamp working_.volume to.
    volume_->SetRange(0, 512);
    volume_->SetMode(SkinSlider::FollowThumb);
    volume_->setToolTip(tr("Volume"));
    volume_->setAccessibleName(tr("Volume"));

    // Wider than its 110 pixels, and ending before the volume, so that
    // "00:00:00.000/00:00:00.000" fits the font.
    AddLabel(kIdTimeLabel, QStringLiteral("00:00:00/00:00:00"), {355, 417, 240, 15});
    labels_[kIdTimeLabel]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(kIdOriginalLabel, tr("Original Priview"), {140, 38, 110, 20});
    AddLabel(kIdOutputLabel, tr("Output Priview"), {550, 38, 100, 20});
    // The window opens on the trim page; SetJob may switch it to the crop page.
    ShowPage(kTrimPage);
}

// Returns null for an id that has no button, leaving the map unchanged.
SkinButton* TrimCropEditor::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QLineEdit* TrimCropEditor::Edit(int id) const {
    const auto it = edits_.find(id);
    return it == edits_.end() ? nullptr : it->second;
}

SpinArrows* TrimCropEditor::Spin(int id) const {
    const auto it = spins_.find(id);
    return it == spins_.end() ? nullptr : it->second;
}

SkinLabel* TrimCropEditor::Label(int id) const {
    const auto it = labels_.find(id);
    return it == labels_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- job

bool TrimCropEditor::HasVideo() const { return job_ && job_->info.hasVideo && SourceWidth() > 0 && SourceHeight() > 0; }
// Without a job, the duration and both source sizes read as 0. HasVideo then reads as false.
int64_t TrimCropEditor::Duration() const { return job_ ? job_->info.duration : 0; }
int TrimCropEditor::SourceWidth() const { return job_ ? job_->info.width : 0; }
int TrimCropEditor::SourceHeight() const { return job_ ? job_->info.height : 0; }

EdgeRect TrimCropEditor::Crop() const {
    return {working_.cropLeft, working_.cropTop, working_.cropRight, working_.cropBottom};
}

// A null job only clears job_; working_, the fields and the tracker keep what they showed before.
// Otherwise the settings are copied and normalised: crop clamped to the source, zoom made valid,
// volume limited to 0..512. After that every field, the slider fill and the selector are refreshed
// from the copy.
void TrimCropEditor::SetJob(Job* job, int page) {
    job_ = job;
    if (!job_)
        return;
    working_ = job_->settings;
    if (HasVideo()) {
        const EdgeRect crop = ClampCrop(Crop(), SourceWidth(), SourceHeight());
        working_.cropLeft = crop.left;
        working_.cropTop = crop.top;
        working_.cropRight = crop.right;
        working_.cropBottom = crop.bottom;
        // Here the tracker bounds span the whole source area. Play narrows them to the
        // aspect-fitted display_ once the preview has video.
        tracker_.SetBounds(EdgeRect::From(EditPreview::kSourceArea), kMinCropSize, kMinCropSize);
        tracker_.SetRect(SourceToScreen(crop, tracker_.Bounds(), SourceWidth(), SourceHeight()));
    } else {
        tracker_.ClearBounds();
    }
    working_.zoomMode = ValidZoom(working_.zoomMode);
    working_.volume = std::clamp(working_.volume, 0, 512);
    Button(kIdCropPage)->setEnabled(HasVideo());
    // A request for the crop page falls back to the trim page when the job has no usable video.
    ShowPage(page == kCropPage && HasVideo() ? kCropPage : kTrimPage);
    RefreshTrimFields();
    RefreshCropFields();
    RefreshVolume();
    // ShowTrimRange comes last because it also sets rangeStart_/rangeEnd_, the baselines
    // OnRangeChanged compares with.
    ShowTrimRange();
}

// ---------------------------------------------------------------- pages and fields

void TrimCropEditor::ShowPage(int page) {
    page_ = page;
    const bool trim = page == kTrimPage;
    for (int id : {kIdStartLabel, kIdEndLabel, kIdLengthLabel})
        labels_[id]->setVisible(trim);
    for (int id : {kIdStartEdit, kIdEndEdit, kIdLengthEdit})
        edits_[id]->setVisible(trim);
    for (int id : {kIdApplyStart, kIdApplyEnd})
        buttons_[id]->setVisible(trim);
    for (int id : {kIdZoomLabel, kIdLeftLabel, kIdTopLabel, kIdRightLabel, kIdBottomLabel})
        labels_[id]->setVisible(!trim);
    for (int id : {kIdLeftEdit, kIdTopEdit, kIdRightEdit, kIdBottomEdit})
        edits_[id]->setVisible(!trim);
    for (auto& [id, spin] : spins_)
        spin->setVisible(!trim);
    zoom_->setVisible(!trim);
    // Each page button is marked open or closed to match the page shown.
    buttons_[kIdCropPage]->SetPageOpen(!trim);
    buttons_[kIdTrimPage]->SetPageOpen(trim);
}

void TrimCropEditor::RefreshTrimFields() {
    SetQuietly(edits_[kIdStartEdit], Q(FormatClock(working_.trimStart)));
    // The end field shows start plus length; the length field shows the length itself.
    SetQuietly(edits_[kIdEndEdit], Q(FormatClock(working_.trimStart + working_.trimLength)));
    SetQuietly(edits_[kIdLengthEdit], Q(FormatClock(working_.trimLength)));
}

void TrimCropEditor::RefreshCropFields() {
    {
        const QSignalBlocker block(zoom_);
        // The combo index and the ZoomMode value are the same number in both directions, as
        // OnZoomChanged casts the index straight back.
        zoom_->setCurrentIndex(int(working_.zoomMode));
    }
    SetQuietly(edits_[kIdLeftEdit], QString::number(working_.cropLeft));
    SetQuietly(edits_[kIdTopEdit], QString::number(working_.cropTop));
    SetQuietly(edits_[kIdRightEdit], QString::number(working_.cropRight));
    SetQuietly(edits_[kIdBottomEdit], QString::number(working_.cropBottom));
    // The ranges follow the opposite edges. Example: on a 640 x 480 source cropped to left 10,
    // right 640, the left arrows run 0..640 and the right ones 11..640. ApplyCropEdit decides the
    // value that is kept.
    spins_[kIdLeftSpin]->SetRange(0, working_.cropRight);
    spins_[kIdTopSpin]->SetRange(0, working_.cropBottom);
    spins_[kIdRightSpin]->SetRange(working_.cropLeft + 1, SourceWidth());
    spins_[kIdBottomSpin]->SetRange(working_.cropTop + 1, SourceHeight());
}

void TrimCropEditor::RefreshVolume() {
    // The thumb is not moved while the user is dragging it.
    if (!volume_->IsTracking())
        volume_->SetValue(working_.volume);
}

void TrimCropEditor::ShowTrimRange() {
    const int64_t duration = Duration();
    const int64_t end = working_.trimStart + working_.trimLength;
    position_->SetFillRange(PositionOfTime(working_.trimStart, duration), PositionOfTime(end, duration));
    // With a zero duration no fraction can be formed, so the selector keeps its thumbs. Example:
    // duration 100 s, start 25 s, length 50 s gives fractions 0.25 and 0.75.
    if (duration > 0) {
        selector_->SetFractions(std::clamp(float(working_.trimStart) / float(duration), 0.0f, 1.0f),
                                std::clamp(float(end) / float(duration), 0.0f, 1.0f));
    }
    // The baselines are read back from the selector, in its own rounding. So OnRangeChanged sees a
    // thumb as moved only when its posted position differs from these.
    rangeStart_ = selector_->StartPosition();
    rangeEnd_ = selector_->EndPosition();
}

void TrimCropEditor::SetTrim(const TrimRange& range) {
    working_.trimStart = range.start;
    working_.trimLength = range.length;
    RefreshTrimFields();
    ShowTrimRange();
}

// ---------------------------------------------------------------- trim

bool TrimCropEditor::ApplyStart() {
    // Text that does not parse as a clock time shows an error and puts the last kept times back in
    // the fields.
    const std::optional<int64_t> t = ParseClock(edits_[kIdStartEdit]->text().toStdString());
    if (!t) {
        GetServices().ShowMessage(kTimeFormatError);
        RefreshTrimFields();
        return false;
    }
    // A start equal to or after the current end is refused, and the fields are restored.
    if (*t >= Trim().End()) {
        GetServices().ShowMessage(kEndBeforeStart);
        RefreshTrimFields();
        return false;
    }
    SetTrim(ApplyTrimStart(Trim(), *t));
    return true;
}

bool TrimCropEditor::ApplyEnd() {
    const std::optional<int64_t> t = ParseClock(edits_[kIdEndEdit]->text().toStdString());
    if (!t) {
        GetServices().ShowMessage(kTimeFormatError);
        RefreshTrimFields();
        return false;
    }
    // An end equal to or before the start is refused.
    if (*t <= working_.trimStart) {
        GetServices().ShowMessage(kEndBeforeStart);
        RefreshTrimFields();
        return false;
    }
    SetTrim(ApplyTrimEnd(Trim(), *t, Duration()));
    return true;
}

void TrimCropEditor::OnRangeChanged(int start, int end) {
    // Only the thumb that moved changes its end of the range, at the full
    // precision of its position; the far right is the whole length.
    const int64_t duration = Duration();
    if (start != rangeStart_)
        SetTrim(ApplyTrimStart(Trim(), TimeAtPosition(duration, start)));
    if (end != rangeEnd_)
        SetTrim(ApplyTrimEnd(Trim(), TimeAtPosition(duration, end), duration));
}

// Marks use the preview's current position. If the preview reports none, nothing happens. Marks
// follow the same rules as the typed times: in before the end, out after the start.
void TrimCropEditor::OnMark(bool in) {
    int64_t t = 0;
    if (!preview_.GetPosition(t))
        return;
    if (in) {
        if (t >= Trim().End()) {
            GetServices().ShowMessage(kEndBeforeStart);
            return;
        }
        SetTrim(ApplyTrimStart(Trim(), t));
    } else {
        if (t <= working_.trimStart) {
            GetServices().ShowMessage(kEndBeforeStart);
            return;
        }
        SetTrim(ApplyTrimEnd(Trim(), t, Duration()));
    }
}

void TrimCropEditor::OnSeekToStart() { preview_.SetPosition(working_.trimStart); }

void TrimCropEditor::OnReset() {
    // On the trim page, Reset selects the whole duration. On the crop page with video it restores
    // the full frame and Keep Original zoom. The volume returns to kUnityVolume on both pages.
    if (page_ == kTrimPage) {
        SetTrim({0, Duration()});
    } else if (HasVideo()) {
        working_.cropLeft = 0;
        working_.cropTop = 0;
        working_.cropRight = SourceWidth();
        working_.cropBottom = SourceHeight();
        SetZoom(ZoomMode::KeepOriginal);
        // The preview and tracker are updated before the fields are refreshed, because
        // CropSourceToScreen may replace working_ with the crop the preview applied.
        CropSourceToScreen();
        RefreshCropFields();
    }
    working_.volume = kUnityVolume;
    preview_.SetVolume(kUnityVolume);
    RefreshVolume();
}

// ---------------------------------------------------------------- crop

EdgeRect TrimCropEditor::CurrentOutputRect() const {
    // The fallback aspect is the source width over height, for example 1920 / 1080 = 1.78. Without
    // video it is 0.
    const float fallback = HasVideo() ? float(SourceWidth()) / float(SourceHeight()) : 0.0f;
    return OutputPictureRect(EdgeRect::From(kOutputPictureArea), working_.outWidth, working_.outHeight,
                             working_.zoomMode, fallback);
}

void TrimCropEditor::SetZoom(ZoomMode mode) {
    working_.zoomMode = ValidZoom(mode);
    {
        const QSignalBlocker block(zoom_);
        zoom_->setCurrentIndex(int(working_.zoomMode));
    }
    // Keep Original letterboxes the output picture; every other zoom mode stretches it.
    preview_.SetOutputAspect(working_.zoomMode == ZoomMode::KeepOriginal ? AspectMode::Letterbox
                                                                         : AspectMode::Stretch);
    if (preview_.HasVideo2())
        preview_.SetOutputDestination(CurrentOutputRect().ToQRect());
    // Only the output preview area is repainted for a zoom change.
    update(kOutputPictureArea);
}

void TrimCropEditor::OnZoomChanged(int index) { SetZoom(static_cast<ZoomMode>(index)); }

void TrimCropEditor::OnCropFieldEdited(CropEdge edge, const QString& text) {
    if (!HasVideo())
        return;
    const int value = ParseLeadingInt(text.toStdU16String());
    // An edit that leaves the clamped crop unchanged stops here, so the preview and tracker are
    // not updated for nothing.
    const EdgeRect crop = ApplyCropEdit(Crop(), edge, value, SourceWidth(), SourceHeight());
    if (crop == Crop())
        return;
    working_.cropLeft = crop.left;
    working_.cropTop = crop.top;
    working_.cropRight = crop.right;
    working_.cropBottom = crop.bottom;
    CropSourceToScreen();
    // The arrows follow the new edges; the typed text stays as it is.
    spins_[kIdLeftSpin]->SetRange(0, working_.cropRight);
    spins_[kIdTopSpin]->SetRange(0, working_.cropBottom);
    spins_[kIdRightSpin]->SetRange(working_.cropLeft + 1, SourceWidth());
    spins_[kIdBottomSpin]->SetRange(working_.cropTop + 1, SourceHeight());
}

void TrimCropEditor::CropSourceToScreen() {
    // When the preview has video, the crop it reports as applied becomes working_. The tracker and
    // the output destination are then based on that value.
    preview_.ApplyCrop(Crop());
    if (preview_.HasVideo()) {
        const EdgeRect applied = preview_.AppliedCrop();
        working_.cropLeft = applied.left;
        working_.cropTop = applied.top;
        working_.cropRight = applied.right;
        working_.cropBottom = applied.bottom;
    }
    if (tracker_.HasBounds())
        tracker_.SetRect(SourceToScreen(Crop(), tracker_.Bounds(), SourceWidth(), SourceHeight()));
    if (preview_.HasVideo2())
        preview_.SetOutputDestination(CurrentOutputRect().ToQRect());
}

void TrimCropEditor::OnCropChanged() {
    if (!HasVideo() || !tracker_.HasBounds())
        return;
    // The tracker's screen rectangle is mapped back to source pixels and clamped to the source
    // size. It then goes to the preview and the fields.
    const EdgeRect crop = ClampCrop(ScreenToSource(tracker_.Rect(), tracker_.Bounds(), SourceWidth(), SourceHeight()),
                                    SourceWidth(), SourceHeight());
    preview_.ApplyCrop(crop);
    working_.cropLeft = crop.left;
    working_.cropTop = crop.top;
    working_.cropRight = crop.right;
    working_.cropBottom = crop.bottom;
    RefreshCropFields();
}

// ---------------------------------------------------------------- playback

void TrimCropEditor::SwapPlayButtons(bool playing) {
    buttons_[kIdPlay]->setVisible(!playing);
    buttons_[kIdPause]->setVisible(playing);
}

void TrimCropEditor::Play() {
    if (!job_)
        return;
    // A paused graph simply resumes. In every other case the preview is rebuilt from the source
    // with the job's audio track.
    if (!(preview_.HasGraph() && preview_.IsPaused())) {
        preview_.TearDown();
        if (!preview_.Build(job_->sourcePath, this, job_->settings.audioTrack)) {
            // If the build fails, a message is shown and the buttons stay as they were; the
            // refresh timer is not started.
            GetServices().ShowMessage(kLoadError);
            return;
        }
        if (preview_.HasVideo() && HasVideo()) {
            // display_ is the largest source-aspect rectangle in the source area; from here on the
            // crop handles are bounded by it.
            display_ = FitRectToAspect(EdgeRect::From(EditPreview::kSourceArea),
                                       float(SourceWidth()) / float(SourceHeight()));
            tracker_.SetBounds(display_, kMinCropSize, kMinCropSize);
            preview_.SetOutputAspect(working_.zoomMode == ZoomMode::KeepOriginal ? AspectMode::Letterbox
                                                                                 : AspectMode::Stretch);
            CropSourceToScreen();
            RefreshCropFields();
        }
        preview_.SetVolume(working_.volume);
    }
    preview_.Run();
    if (!timer_.isActive())
        timer_.start(kRefreshMs, this);
    SwapPlayButtons(true);
}

void TrimCropEditor::Pause() {
    if (!preview_.IsPaused())
        preview_.Pause();
    SwapPlayButtons(false);
}

void TrimCropEditor::StopPlayback() {
    // Stop is called only on a built graph that is not already stopped. The timer is stopped in
    // any case.
    if (preview_.HasGraph() && !preview_.IsStopped())
        preview_.Stop();
    timer_.stop();
}

void TrimCropEditor::OnTimer() {
    double current = 0.0;
    // total defaults to one second, so an unknown or zero duration never divides by zero.
    double total = 1.0;
    int64_t value = 0;
    if (preview_.GetPosition(value))
        current = double(value) / double(kSecond);
    if (preview_.GetDuration(value) && value > 0)
        total = double(value) / double(kSecond);
    // Rounded, so that a thumb put somewhere stays there.
    const int position = std::clamp(int(std::lround(current * 1000.0 / total)), 0, 1000);
    // The thumb is not moved while the user is dragging it.
    if (position != position_->Pos() && !position_->IsTracking())
        position_->SetPos(position);
    labels_[kIdTimeLabel]->setText(
        Q(FormatClock(int64_t(current * double(kSecond))) + "/" + FormatClock(int64_t(total * double(kSecond)))));
}

void TrimCropEditor::OnGraphNotify() {
    GraphEvent event;
    // Every pending graph event is drained. Only completion or an aborting error stops playback
    // and rewinds the slider.
    while (preview_.TakeEvent(event)) {
        if (event.code != kEventComplete && event.code != kEventErrorAbort)
            continue;
        StopPlayback();
        SwapPlayButtons(false);
        if (!position_->IsTracking())
            position_->SetPos(0);
    }
}

void TrimCropEditor::OnSliderTrack(int id, int position) {
    if (id != kIdVolumeSlider)
        return;
    // Only the volume slider is handled while tracking; the position slider acts on release.
    working_.volume = std::clamp(position, 0, 512);
    preview_.SetVolume(working_.volume);
}

void TrimCropEditor::OnSliderReleased(int id) {
    if (id != kIdPositionSlider)
        return;
    int64_t duration = 0;
    const double total = preview_.GetDuration(duration) ? double(duration) / double(kSecond) : 1.0;
    // The slider's 0..1000 maps onto the duration. Example: position 500 of a 120 s source seeks
    // to 60 s, given in time units.
    preview_.SetPosition(int64_t(total * position_->Pos() / 1000.0 * double(kSecond)));
}

// ---------------------------------------------------------------- commands

void TrimCropEditor::OnCommand(int id) {
    switch (id) {
    case kIdOk: OnOk(); break;
    case kIdCancel: reject(); break;
    case kIdClose: OnClose(); break;
    case kIdMinimize: Minimize(); break;
    case kIdCropPage:
        // The crop page opens only when the job has usable video.
        if (HasVideo())
            ShowPage(kCropPage);
        break;
    case kIdTrimPage: ShowPage(kTrimPage); break;
    case kIdPlay: Play(); break;
    case kIdPause: Pause(); break;
    case kIdSeekStart: OnSeekToStart(); break;
    case kIdMarkIn: OnMark(true); break;
    case kIdMarkOut: OnMark(false); break;
    case kIdApplyStart: ApplyStart(); break;
    case kIdApplyEnd: ApplyEnd(); break;
    case kIdReset: OnReset(); break;
    default: break;
    }
}

void TrimCropEditor::OnOk() {
    // Without a job there is nothing to save, so OK just closes.
    if (!job_) {
        accept();
        return;
    }
    // A time typed but not applied counts.
    if (edits_[kIdStartEdit]->text() != Q(FormatClock(working_.trimStart)) && !ApplyStart())
        return;
    if (edits_[kIdEndEdit]->text() != Q(FormatClock(working_.trimStart + working_.trimLength)) && !ApplyEnd())
        return;
    // A negative length is refused. A zero length is refused only when the source has a duration.
    if (working_.trimLength < 0 || (working_.trimLength == 0 && Duration() > 0)) {
        GetServices().ShowMessage(kEndBeforeStart);
        return;
    }
    // The job's settings change only here, so Cancel and Close leave them untouched.
    job_->settings = working_;
    accept();
}

void TrimCropEditor::OnClose() {
    // The dialog closes only when the answer is 1.
    if (GetServices().AskYesNo(kQuitQuestion) == 1)
        reject();
}

void TrimCropEditor::done(int result) {
    // done runs for every way of closing. Playback, the refresh timer and any crop drag are
    // stopped on each one.
    StopPlayback();
    SwapPlayButtons(false);
    tracker_.Cancel();
    SkinDialog::done(result);
}

// ---------------------------------------------------------------- events

bool TrimCropEditor::event(QEvent* event) {
    // Posted messages arrive as event types above QEvent::User, so n is the message code itself.
    const int n = int(event->type()) - int(QEvent::User);
    switch (n) {
    case kMsgEditorStart:
        // The start message is queued, so the window may be hidden by the time it arrives. In that
        // case nothing starts.
        if (isVisible()) {
            Play();
            // The timer is started even when Play returned early, so the position and time label
            // still refresh.
            if (!timer_.isActive())
                timer_.start(kRefreshMs, this);
        }
        return true;
    case kGraphNotifyEvent - QEvent::User:
        OnGraphNotify();
        return true;
    case CropTracker::kMsgCropChanged:
        OnCropChanged();
        return true;
    case kMsgRangeChanged: {
        // wParam and lParam carry the start and end positions, on the selector's 0..1000 scale.
        auto* message = static_cast<MessageEvent*>(event);
        OnRangeChanged(int(message->wParam()), int(message->lParam()));
        return true;
    }
    case kMsgSliderTrack: {
        auto* message = static_cast<MessageEvent*>(event);
        OnSliderTrack(int(message->wParam()), int(message->lParam()));
        return true;
    }
    case kMsgSliderReleased: {
        auto* message = static_cast<MessageEvent*>(event);
        OnSliderReleased(int(message->wParam()));
        return true;
    }
    default:
        return SkinDialog::event(event);
    }
}

void TrimCropEditor::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    // Centering and the automatic start happen only on the first show.
    if (started_)
        return;
    started_ = true;
    CenterOnScreen();
    // Posting defers playback until after the show has been handled.
    PostMessage(this, kMsgEditorStart, 0, 0);
}

void TrimCropEditor::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) {
        OnTimer();
        return;
    }
    SkinDialog::timerEvent(event);
}

void TrimCropEditor::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A left press that the tracker accepts starts a crop drag. The cursor is set to match the
    // zone that was hit.
    if (event->button() == Qt::LeftButton && tracker_.Press(p)) {
        setCursor(CropTracker::CursorFor(tracker_.HitTest(p)));
        event->accept();
        return;
    }
    SkinDialog::mousePressEvent(event);
}

void TrimCropEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A move without the left button held means the release was missed, so the drag is cancelled.
    if (tracker_.Dragging()) {
        if (event->buttons() & Qt::LeftButton)
            tracker_.Move(p);
        else
            tracker_.Cancel();
        event->accept();
        return;
    }
    // Outside a drag, the cursor follows whichever tracker zone lies under the mouse.
    if (const int zone = tracker_.HitTest(p); zone != CropTracker::kNone)
        setCursor(CropTracker::CursorFor(zone));
    else
        unsetCursor();
    SkinDialog::mouseMoveEvent(event);
}

void TrimCropEditor::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release ends a crop drag; other releases go to the dialog.
    if (tracker_.Dragging() && event->button() == Qt::LeftButton) {
        tracker_.Release(event->position().toPoint());
        event->accept();
        return;
    }
    SkinDialog::mouseReleaseEvent(event);
}

}  // namespace reel
