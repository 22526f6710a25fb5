// The trim and crop editor: one job's trim range, crop rectangle, zoom mode
// and volume, with two live previews.
//
// LOOK. A skinned, frameless, modal window ("cropbk.png", 800 x 600). On the
// left the source picture (EditPreview's source renderer) with the crop
// frame over it; on the right the picture as the output will look (the crop,
// placed by the zoom mode into the output frame's shape). Below: the
// position slider with the trim range painted on it, the two-thumb range
// selector (RangeSelector), the transport buttons, the time label and the
// volume slider; then two pages of fields, trim (start, end, length) and crop
// (zoom mode and the four crop edges), switched by two page buttons; OK and
// Cancel.
//
// DATA. SetJob hands the dialog the job and the page to open (0 trim, 1
// crop; the crop page only for a source with video). Every edit goes into a
// working copy of the job's OutputSettings; OK copies the whole copy back
// into the job, Cancel and the close button (after "Quit video editing?")
// leave the job as it was. The editor changes trimStart, trimLength,
// zoomMode, the crop rectangle and volume.
//
// FLOW. When the window is first shown it posts itself kMsgEditorStart,
// which builds the preview and plays it; a 100 ms timer moves the position
// slider and the time label. The trim fields, the range selector and the
// position slider's painted range always show the same trim range. Dragging
// the crop frame (CropTracker, fed with the window's mouse events over the
// source preview) rewrites the crop fields; typing into the crop fields moves
// the frame. The preview's graph events (completion), the sliders' and the
// selector's messages and the tracker's change all arrive as posted events.
//
// Everything runs on the user-interface thread; the preview's threads reach
// the window only through posted graph events. Closing the window (done)
// stops the preview; destroying it tears the preview down.
#pragma once

#include "jobs/Job.h"
#include "controls/SkinDialog.h"
#include "dialogs/CropTracker.h"
#include "dialogs/EditGeometry.h"
#include "dialogs/EditPreview.h"

#include <QBasicTimer>

#include <map>
#include <string>

class QComboBox;
class QLineEdit;

namespace reel {

class SkinLineEdit;
class SkinButton;
class RangeSelector;
class SkinSlider;
class SkinLabel;
class SpinArrows;

class TrimCropEditor : public SkinDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        kIdOk = 1, kIdCancel = 2, kIdCropPage = 1001, kIdTrimPage = 1002, kIdMinimize = 1030, kIdClose = 1031,
        kIdPositionSlider = 1033, kIdApplyStart = 1035, kIdApplyEnd = 1036, kIdStartEdit = 1037,
        kIdEndEdit = 1038, kIdLengthEdit = 1039, kIdReset = 1040, kIdStartLabel = 1041, kIdEndLabel = 1042,
        kIdLengthLabel = 1043, kIdZoomCombo = 1044, kIdLeftEdit = 1048, kIdLeftSpin = 1049,
        kIdTopEdit = 1050, kIdTopSpin = 1051, kIdRightEdit = 1052, kIdRightSpin = 1053,
        kIdBottomEdit = 1054, kIdBottomSpin = 1055, kIdZoomLabel = 1056, kIdLeftLabel = 1057,
        kIdBottomLabel = 1058, kIdTopLabel = 1059, kIdRightLabel = 1060, kIdOriginalLabel = 1062,
        kIdOutputLabel = 1063, kIdPlay = 1064, kIdPause = 1065, kIdSeekStart = 1101, kIdMarkIn = 1102,
        kIdMarkOut = 1103, kIdTimeLabel = 1104, kIdVolumeSlider = 1114, kIdSelector = 1115,
    };
    enum Page { kTrimPage = 0, kCropPage = 1 };

    // The message the window posts itself to start playing.
    static constexpr int kMsgEditorStart = 41;
    static constexpr int kRefreshMs = 100;
    static constexpr int kMinCropSize = 32;
    // Where the output picture is placed (the output area less its last two rows).
    static constexpr QRect kOutputPictureArea{406, 70, 380, 282};
    static constexpr char kQuitQuestion[] = "Quit video editing?";
    static constexpr char kLoadError[] = "Load file error";
    static constexpr char kTimeFormatError[] = "Please enter the time as hh:mm:ss";
    static constexpr char kEndBeforeStart[] = "The end must come after the start";

    explicit TrimCropEditor(QWidget* parent = nullptr);
    ~TrimCropEditor() override;

    // The job to edit (not owned; it must outlive the dialog) and the page
    // to open. Takes the working copy and fills every control.
    void SetJob(Job* job, int page);

    // Runs a command as if its button was pressed.
    void OnCommand(int id);

    // ---- state, for callers and tests
    const OutputSettings& Working() const { return working_; }
    int CurrentPage() const { return page_; }
    TrimRange Trim() const { return {working_.trimStart, working_.trimLength}; }
    EdgeRect Crop() const;
    // The source picture's place on screen; empty before the preview shows video.
    EdgeRect SourceDisplayRect() const { return display_; }
    // Where the output preview shows the output frame for the current zoom mode.
    EdgeRect CurrentOutputRect() const;
    bool RefreshTimerActive() const { return timer_.isActive(); }

    SkinButton* Button(int id) const;
    QLineEdit* Edit(int id) const;
    SpinArrows* Spin(int id) const;
    SkinLabel* Label(int id) const;
    SkinSlider* PositionSlider() const { return position_; }
    SkinSlider* VolumeSlider() const { return volume_; }
    RangeSelector* Selector() const { return selector_; }
    QComboBox* ZoomCombo() const { return zoom_; }
    EditPreview& Preview() { return preview_; }
    CropTracker& Tracker() { return tracker_; }

public slots:
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateControls();
    SkinButton* AddButton(int id, const char* image, int x, int y);
    SkinLabel* AddLabel(int id, const QString& text, const QRect& r);
    SkinLineEdit* AddEdit(int id, const QRect& r);

    bool HasVideo() const;
    int64_t Duration() const;
    int SourceWidth() const;
    int SourceHeight() const;

    void ShowPage(int page);
    void RefreshTrimFields();
    void RefreshCropFields();
    void RefreshVolume();
    // The selector and the position slider's range follow the trim.
    void ShowTrimRange();
    void SetTrim(const TrimRange& range);

    void Play();
    void Pause();
    void StopPlayback();
    void OnTimer();
    void OnGraphNotify();
    bool ApplyStart();
    bool ApplyEnd();
    void OnRangeChanged(int start, int end);
    void OnSliderTrack(int id, int position);
    void OnSliderReleased(int id);
    void OnMark(bool in);
    void OnSeekToStart();
    void OnReset();
    void OnZoomChanged(int mode);
    void SetZoom(ZoomMode mode);
    void OnCropFieldEdited(CropEdge edge, const QString& text);
    void OnCropChanged();
    void CropSourceToScreen();
    void OnOk();
    void OnClose();
    void SwapPlayButtons(bool playing);

    Job* job_ = nullptr;
    OutputSettings working_{};
    int page_ = kTrimPage;
    EdgeRect display_;
    CropTracker tracker_;
    EditPreview preview_;
    QBasicTimer timer_;
    bool started_ = false;
    // The selector positions the trim was last taken from or shown at.
    int rangeStart_ = 0;
    int rangeEnd_ = 1000;

    std::map<int, SkinButton*> buttons_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, SpinArrows*> spins_;
    std::map<int, SkinLabel*> labels_;
    SkinSlider* position_ = nullptr;
    SkinSlider* volume_ = nullptr;
    RangeSelector* selector_ = nullptr;
    QComboBox* zoom_ = nullptr;
};

}  // namespace reel
