// controls-demo: every skinned control on skinned windows, for a person to
// try. The main window uses the main skin; "Start" opens a conversion-style
// window with moving progress bars; "Help" shows the splash; "Properties" and
// the close buttons ask the skinned question; the "Profile:" control opens the
// profile picker and prints the chosen command id and its profile id.
//
//   controls-demo                  runs the demo
//   controls-demo --screenshot DIR writes main.png, converting.png,
//                                  question.png, picker.png (the open picker)
//                                  and the other windows' skins with their
//                                  controls in place into DIR
#include "controls/SkinLineEdit.h"
#include "controls/LinkLabel.h"
#include "controls/SkinMessageBox.h"
#include "controls/SkinButton.h"
#include "controls/SkinProgressBar.h"
#include "controls/SkinSlider.h"
#include "controls/SkinLabel.h"
#include "controls/SkinDialog.h"
#include "controls/SplashScreen.h"
#include "controls/SkinCheckBox.h"
#include "controls/Messages.h"
#include "controls/SkinLayout.h"
#include "controls/WidgetServices.h"
#include "controls/CellEditor.h"
#include "dialogs/ProfileSelector.h"
#include "profiles/AppSettings.h"
#include "profiles/FormatCategories.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QDir>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <tuple>

namespace reel {
namespace {

namespace L = layout;

// Creates a SkinButton as a child of parent, so Qt's parent ownership deletes it with the window,
// and places its image at x, y. It returns the pointer so callers can connect or hide the button;
// the purely decorative buttons discard it.
SkinButton* Button(QWidget* parent, const char* image, int x, int y, const char* tip) {
    auto* b = new SkinButton(parent);
    b->SetImage(QString::fromUtf8(image), x, y);
    b->setToolTip(QString::fromUtf8(tip));
    return b;
}

// Skinned dialog laid out from layout::converting, with two progress bars driven by a 200 ms
// timer. Pause and Continue sit on the same spot, and only the one matching the timer state is
// visible.
class ConvertingDemo : public SkinDialog {
public:
    explicit ConvertingDemo(QWidget* parent = nullptr) : SkinDialog(parent) {
        namespace C = L::converting;
        SetSkin("convertingbk.png");
        ExcludeFromDrag(C::kPreview);
        auto* title = new SkinLabel("Converting", this);
        title->setFont(SkinFont(13, QFont::DemiBold));
        title->setGeometry(L::kTitleText);
        auto* file = new SkinLabel("holiday_trans.mp4", this);
        file->setGeometry(C::kFileName);
        auto* counter = new SkinLabel("[ 1/3 ]", this);
        counter->setGeometry(C::kCounter);
        counter->setAlignment(Qt::AlignRight);
        fileBar_ = new SkinProgressBar(this);
        fileBar_->setGeometry(C::kProgressFile);
        fileBar_->SetImage("progress1.png");
        // Both bars use 0..1000, the range that SetProgress and Step keep their values inside.
        fileBar_->SetRange(0, 1000);
        totalBar_ = new SkinProgressBar(this);
        totalBar_->setGeometry(C::kProgressTotal);
        totalBar_->SetImage("progress2.png");
        totalBar_->SetRange(0, 1000);
        const std::pair<QRect, const char*> labels[] = {
            {C::kElapsedLabel, "Elapsed time:"}, {C::kElapsedValue, "00:00:12"},
            {C::kRemainingLabel, "Remaining time:"}, {C::kRemainingValue, "00:00:31"},
            {C::kConvertedLabel, "Converted length of the current file:"}, {C::kConvertedValue, "00:00:40/00:01:32"}};
        for (const auto& [r, text] : labels) {
            auto* s = new SkinLabel(QString::fromUtf8(text), this);
            s->setGeometry(r);
            s->TakeBackground();
        }
        const std::pair<QRect, const char*> checks[] = {
            {C::kShowPreview, "Show Preview"},
            {C::kShutDown, "Shut down computer when conversion completed"},
            {C::kOpenFolder, "Open output folder when conversion completed"}};
        for (const auto& [r, text] : checks) {
            auto* c = new SkinCheckBox(QString::fromUtf8(text), this);
            c->setGeometry(r);
            c->setChecked(r != C::kShutDown);
        }
        // Pause and Continue get the same position. Continue starts hidden because the timer is
        // started running below.
        pause_ = Button(this, "Pause2.png", C::kPauseButton.x(), C::kPauseButton.y(), "Pause");
        resume_ = Button(this, "continue2.png", C::kPauseButton.x(), C::kPauseButton.y(), "Continue");
        resume_->hide();
        auto* cancel = Button(this, "Cancel.png", C::kCancelButton.x(), C::kCancelButton.y(), "Cancel");
        auto* close = Button(this, "close.png", C::kCloseButton.x(), C::kCloseButton.y(), "Close");
        connect(pause_, &SkinButton::clicked, this, [this] { Toggle(); });
        connect(resume_, &SkinButton::clicked, this, [this] { Toggle(); });
        // Cancel rejects at once, while the close button below asks first.
        connect(cancel, &SkinButton::clicked, this, &QDialog::reject);
        connect(close, &SkinButton::clicked, this, [this] {
            // The message box is a temporary; any answer other than ResultYes leaves the window
            // open.
            if (SkinMessageBox(this).Show("Quit video converting?") == SkinMessageBox::ResultYes)
                reject();
        });
        connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
        // Each 200 ms tick adds 7 modulo 1001. From 400 the total bar visits 400, 407, … 995, then
        // wraps to 1, and the cycle repeats every 143 ticks (about 28.6 s).
        timer_.start(200);
        // Starting at 400 makes the bars visibly part-filled in a screenshot taken before any
        // tick. The file bar shows (400*3)%1000 = 200 and the total bar shows 400.
        SetProgress(400);
        CenterOnScreen();
    }

    // The file bar runs three times faster than the total and wraps. For example, done 700 gives a
    // file position of 2100%1000 = 100 and a total of 700.
    void SetProgress(int done) {
        done_ = done;
        fileBar_->SetPos((done_ * 3) % 1000);
        totalBar_->SetPos(done_);
    }

private:
    // The modulo 1001 keeps done_ in 0..1000, inside both bars' ranges.
    void Step() { SetProgress((done_ + 7) % 1001); }
    // The timer state is read before it changes. If it was running, it stops and Continue is
    // shown; otherwise it restarts at 200 ms and Pause is shown. done_ is not reset, so progress
    // resumes where it stopped.
    void Toggle() {
        const bool running = timer_.isActive();
        running ? timer_.stop() : timer_.start(200);
        pause_->setVisible(!running);
        resume_->setVisible(running);
    }

    // These widgets are owned by the dialog through their Qt parent. The pointers are only for
    // later updates.
    SkinProgressBar* fileBar_;
    SkinProgressBar* totalBar_;
    SkinButton* pause_;
    SkinButton* resume_;
    // The timer is a member, so it stops and is destroyed with the dialog. This ends the Step
    // callbacks when exec returns.
    QTimer timer_;
    // Current progress, kept in 0..1000 by Step.
    int done_ = 0;
};

// The main skinned window. It holds decorative buttons, a play/pause pair, a slider, a file table
// with an in-place editor on the output column, an output folder field, the profile selector and a
// status line that reports results.
class MainDemo : public SkinDialog {
public:
    MainDemo() {
        SetSkin("maindlg.png");
        setWindowTitle("Reel Converter controls");
        auto* title = new SkinLabel("Reel Converter \u2014 controls demo", this);
        title->setFont(SkinFont(13, QFont::DemiBold));
        title->setGeometry(L::kTitleText);
        // These buttons get only an image, a position and a tooltip; nothing is connected to their
        // clicks.
        const struct { const char* image; int x, y; const char* tip; } buttons[] = {
            {"addfile.png", 13, 31, "Add file"}, {"crop.png", 130, 31, "Crop"}, {"trim.png", 247, 31, "Trim"},
            {"clearall2.png", 364, 31, "Clear all"}, {"Preferences.png", 481, 31, "Preferences"},
            {"back.png", 25, 355, "Previous"}, {"stop.png", 105, 355, "Stop"}, {"next.png", 145, 355, "Next"},
            {"snap.png", 210, 355, "Snapshot"}, {"open.png", 250, 355, "Open folder"},
            {"rename.png", 314, 408, "Rename"}, {"move up.png", 436, 408, "Move up"},
            {"move down.png", 436, 436, "Move down"}, {"remove.png", 558, 408, "Remove"},
            {"clear all.png", 558, 436, "Clear all"}, {"check all.png", 680, 408, "Check all"},
            {"uncheck all.png", 680, 436, "Uncheck all"}, {"settings.png", 425, 495, "Settings"},
            {"browse.png", 425, 533, "Browse"}, {"openfolder.png", 525, 533, "Open folder"},
        };
        for (const auto& b : buttons)
            Button(this, b.image, b.x, b.y, b.tip);
        // These are kept in variables because their clicks are connected below.
        auto* help = Button(this, "help.png", 598, 31, "Help: shows the splash");
        auto* properties = Button(this, "properties.png", 314, 436, "Properties: asks a question");
        auto* star = Button(this, "star.png", 670, 475, "Start: opens the progress window");
        auto* min = Button(this, "min.png", 760, 6, "Minimize");
        auto* close = Button(this, "close.png", 777, 6, "Close");
        // Play and Pause share 65, 355, and each click swaps which one is visible. No playback
        // happens.
        play_ = Button(this, "play.png", 65, 355, "Play");
        pause_ = Button(this, "pause.png", 65, 355, "Pause");
        pause_->hide();
        connect(play_, &SkinButton::clicked, this, [this] {
            play_->hide();
            pause_->show();
        });
        connect(pause_, &SkinButton::clicked, this, [this] {
            pause_->hide();
            play_->show();
        });
        connect(min, &SkinButton::clicked, this, &SkinDialog::Minimize);
        connect(close, &SkinButton::clicked, this, [this] {
            if (SkinMessageBox(this).Show("Exit now?") == SkinMessageBox::ResultYes)
                accept();
        });
        // The numeric value of the answer is written to the status line, so each button's result
        // can be seen.
        connect(properties, &SkinButton::clicked, this, [this] {
            const int answer = SkinMessageBox(this).Show("The output file is exist,overlay?", SkinMessageBox::Warning);
            status_->setText(QStringLiteral("The question answered %1").arg(answer));
        });
        // splash_ is a member, so every click runs Create and ShowSplash on the same object.
        connect(help, &SkinButton::clicked, this, [this] {
            splash_.Create();
            splash_.ShowSplash();
        });
        // The progress window is built on the stack and run modally. It is destroyed, together
        // with its timer, when exec returns.
        connect(star, &SkinButton::clicked, this, [this] { ConvertingDemo(this).exec(); });

        ExcludeFromDrag(L::main::kPreviewVideo);
        // The slider is placed at a fixed point and starts at 350 of 1000.
        slider_ = new SkinSlider(this);
        slider_->move(14, 326);
        slider_->SetImages("sliderbk_main1.png", "sliderbk_main2.png");
        slider_->SetRange(0, 1000);
        slider_->SetId(1);
        slider_->SetValue(350);

        // The table's own edit triggers are off, so cells change only through CellEditor, opened
        // from the cellClicked handler for column 3.
        list_ = new QTableWidget(4, 4, this);
        list_->setGeometry(311, 91, 481, 316);
        list_->setHorizontalHeaderLabels({"Source", "Original Length", "Trimmed Length", "Output Format"});
        list_->verticalHeader()->hide();
        list_->setSelectionBehavior(QAbstractItemView::SelectRows);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setFont(SkinFont(12));
        const char* names[] = {"holiday.mov", "concert.mkv", "interview.avi", "lecture.mp4"};
        const char* lengths[] = {"00:01:32", "00:42:10", "00:12:05", "01:05:44"};
        for (int r = 0; r < 4; ++r) {
            auto* source = new QTableWidgetItem(QString::fromUtf8(names[r]));
            // Row 2 (interview.avi) starts unchecked; the other three rows start checked.
            source->setCheckState(r == 2 ? Qt::Unchecked : Qt::Checked);
            list_->setItem(r, 0, source);
            list_->setItem(r, 1, new QTableWidgetItem(QString::fromUtf8(lengths[r])));
            list_->setItem(r, 2, new QTableWidgetItem(QString::fromUtf8(lengths[r])));
            // completeBaseName drops only the last suffix, so "holiday.mov" becomes
            // "holiday_trans.mp4".
            list_->setItem(r, 3, new QTableWidgetItem(QFileInfo(names[r]).completeBaseName() + "_trans.mp4"));
        }
        // The first three columns are fixed at 110 px each. The last column stretches over the
        // rest of the 481 px width.
        list_->setColumnWidth(0, 110);
        list_->setColumnWidth(1, 110);
        list_->setColumnWidth(2, 110);
        list_->horizontalHeader()->setStretchLastSection(true);
        connect(list_, &QTableWidget::cellClicked, this, [this](int row, int column) {
            if (column == 3)
                Edit(row, column);
        });

        output_ = new SkinLineEdit(this);
        output_->setGeometry(100, 533, 319, 22);
        output_->SetFrameColor(QColor(112, 112, 112));
        output_->setText(QDir::homePath() + "/Videos");
        profile_ = new ProfileSelector(this);
        profile_->setGeometry(L::main::kProfileControl);
        profile_->FillBuiltIn();
        profile_->SetLastChoice(1, 32808);
        // Each picker command is mapped to a profile id with ProfileIdForCommand, printed on
        // stdout and shown in the status line.
        connect(profile_, &ProfileSelector::ProfileCommand, this, [this](int command) {
            const int profileId = ProfileIdForCommand(command);
            std::printf("profile command %d -> profile id %d\n", command, profileId);
            // Flushing makes each line appear at once even when stdout is a pipe and therefore
            // buffered.
            std::fflush(stdout);
            status_->setText(QStringLiteral("Profile command %1 selects profile id %2").arg(command).arg(profileId));
        });
        auto* merge = new SkinCheckBox("Merge into one file", this);
        merge->setGeometry(L::main::kMergeCheck);
        auto* link = new LinkLabel(this);
        link->SetText("Home page");
        link->SetUrl("https://example.org/");
        link->move(690, 8);
        // status_ is assigned after the lambdas that use it are connected. This works because
        // those lambdas only dereference it when clicked, after the constructor has finished.
        status_ = new SkinLabel("Click an output name to rename it; drag the window by its background.", this);
        status_->setGeometry(16, 560, 600, 18);
        status_->TakeBackground();
        CenterOnScreen();
    }

private:
    // CellEditor::Edit may return null; in that case nothing is connected and the click is
    // ignored.
    void Edit(int row, int column) {
        auto* editor = CellEditor::Edit(list_, row, column);
        if (!editor)
            return;
        // Only an accepted, non-empty text replaces the cell. A cancelled or emptied edit keeps
        // the old name.
        connect(editor, &CellEditor::EditEnded, this, [this](int r, int c, const QString& text, bool accepted) {
            if (accepted && !text.isEmpty())
                list_->item(r, c)->setText(text);
        });
        // The requested column is ignored. Deferring with singleShot(0) lets the current editor
        // finish handling its signal before a new editor is opened from the event loop.
        connect(editor, &CellEditor::MoveRequested, this, [this](int r, int) {
            QTimer::singleShot(0, this, [this, r] { Edit(r, 3); });  // only the output name is editable
        });
    }

    SkinButton* play_;
    SkinButton* pause_;
    SkinSlider* slider_;
    QTableWidget* list_;
    SkinLineEdit* output_;
    SkinLabel* status_;
    ProfileSelector* profile_;
    // The splash is held by value and lives as long as the window.
    SplashScreen splash_;

public:
    // Opens the picker with the mouse on an item, for the screenshot.
    ProfilePicker& OpenPicker() {
        // The pane is opened and events are processed so it is shown and its items have
        // rectangles. Then a mouse move is sent to the centre of item 2 of list 1, so the picture
        // shows a hovered entry. With two or fewer items, no hover is sent.
        ProfilePicker& pane = profile_->Pane();
        profile_->OpenPane();
        QApplication::processEvents();
        const auto& items = pane.GetList(1);
        if (items.size() > 2) {
            const QPoint at = items[2].rect.center();
            // The event carries both the local point and its global position from mapToGlobal,
            // with no buttons pressed.
            QMouseEvent move(QEvent::MouseMove, at, pane.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&pane, &move);
        }
        return pane;
    }
};


// The other windows' skins with their controls in place, so the
// pictures can be checked against the positions the windows use.
struct Mock {
    // Skin image file name for the mock window's background.
    const char* skin;
    // Each button is an image name and its top-left x, y.
    std::vector<std::tuple<const char*, int, int>> buttons;
    // Label text with the rectangle it occupies.
    std::vector<std::pair<const char*, QRect>> labels;
    // Rectangles for line edits, each of which gets a sample time.
    std::vector<QRect> edits;
    // Rectangles for plain combo boxes holding one item.
    std::vector<QRect> combos;
};

// Builds a skinned dialog from a Mock. When panel is given, its picture goes into a QLabel at
// panelAt, sized to the picture. The panel is created before the other controls because later
// siblings are stacked above earlier ones, which keeps the controls on top of it.
std::unique_ptr<SkinDialog> Mockup(const Mock& m, const char* panel = nullptr, QPoint panelAt = {}) {
    auto d = std::make_unique<SkinDialog>();
    d->SetSkin(QString::fromUtf8(m.skin));
    if (panel) {
        auto* label = new QLabel(d.get());
        SkinPicture picture;
        picture.Load(QString::fromUtf8(panel));
        label->setPixmap(QPixmap::fromImage(picture.scale1()));
        label->move(panelAt);
        label->resize(picture.size());
    }
    for (const auto& [image, x, y] : m.buttons) {
        // The image name doubles as the tooltip.
        auto* b = Button(d.get(), image, x, y, image);
        // The anchored pattern matches exactly "trim2.png" or "general.png", so only those buttons
        // are drawn with SetPageOpen(true); "crop2.png" does not match.
        if (QString::fromUtf8(image).contains(QRegularExpression("^(trim2|general)\\.png$")))
            b->SetPageOpen(true);
    }
    for (const auto& [text, r] : m.labels) {
        auto* s = new SkinLabel(QString::fromUtf8(text), d.get());
        s->setGeometry(r);
    }
    for (const QRect& r : m.edits) {
        auto* e = new SkinLineEdit(d.get());
        e->setGeometry(r);
        e->setText("00:00:05");
    }
    for (const QRect& r : m.combos) {
        auto* c = new QComboBox(d.get());
        c->setFont(SkinFont(12));
        c->addItem("Choice");
        c->setGeometry(r);
    }
    // The unique_ptr owns the dialog, and all controls are deleted with it as its children.
    return d;
}

// Returns the mock windows paired with names. main turns each name into "<name>.png" in the
// screenshot folder.
std::vector<std::pair<QString, std::unique_ptr<SkinDialog>>> Mockups() {
    std::vector<std::pair<QString, std::unique_ptr<SkinDialog>>> out;
    auto crop = Mockup({"cropbk.png",
                        {{"ok2.png", 625, 560}, {"cancel.png", 705, 560}, {"min.png", 755, 6}, {"close.png", 775, 6},
                         {"crop2.png", 40, 465}, {"trim2.png", 94, 465}, {"play.png", 45, 405},
                         {"nextframe.png", 100, 405}, {"makein.png", 155, 405}, {"makeout.png", 210, 405},
                         {"ok.png", 176, 514}, {"ok.png", 396, 514}, {"reset.png", 705, 515}},
                        {{"Start Time:", {25, 516, 75, 20}}, {"End Time:", {245, 516, 75, 20}},
                         {"Select Length:", {463, 516, 100, 20}}, {"Original Priview", {140, 38, 110, 20}},
                         {"Output Priview", {550, 38, 100, 20}}, {"00:00:12/00:01:32", {445, 417, 110, 15}}},
                        {{100, 515, 70, 20}, {320, 515, 70, 20}, {564, 515, 75, 20}},
                        {}});
    // The crop mock gets its sliders after Mockup returns, as further children of the same dialog.
    auto* position = new SkinSlider(crop.get());
    position->move(26, 367);
    position->SetImages("sliderbk_crop1.png", "sliderbk_crop2.png");
    // Range mode fills 200..700 of 0..1000, with the position at 350 inside that span.
    position->SetMode(SkinSlider::Range);
    position->SetRange(0, 1000);
    position->SetFillRange(200, 700);
    position->SetPos(350);
    // The strip just below the slider is widened by 9 px on each side. For a slider at x 26 that
    // is W wide, the strip starts at 17 and is W+18 wide.
    const QRect selector = position->geometry().translated(0, position->height()).adjusted(-9, 0, 9, 0);
    // The two thumbs sit at fractions 0.2 and 0.7, matching the fill range of 200 and 700 out of
    // 1000. For example, a strip 300 px wide with an 18 px picture puts the left thumb at x +
    // int(282*0.2) = x + 56.
    for (const auto& [image, fraction] : {std::pair{"select.png", 0.2}, {"selectright.png", 0.7}}) {
        SkinPicture picture;
        picture.Load(QString::fromUtf8(image));
        auto* thumb = new QLabel(crop.get());
        thumb->setPixmap(QPixmap::fromImage(picture.scale1()));
        thumb->setGeometry(selector.x() + int((selector.width() - picture.width()) * fraction), selector.y(),
                           picture.width(), picture.height());
    }
    auto* volume = new SkinSlider(crop.get());
    volume->move(627, 414);
    volume->SetImages("sliderbk1.png", "sliderbk2.png");
    // The volume slider runs 0..512 and starts halfway, at 256.
    volume->SetRange(0, 512);
    volume->SetValue(256);
    out.emplace_back("crop", std::move(crop));

    // The general page picture is laid at (21, 88) under the preferences controls. The
    // "general.png" button matches the pattern in Mockup, so it is drawn with SetPageOpen(true).
    out.emplace_back("preferences",
                     Mockup({"ProferencesDlg.png",
                             {{"ok2.png", 405, 405}, {"cancel.png", 488, 405}, {"close.png", 559, 6},
                              {"general.png", 30, 50}, {"options.png", 116, 50}, {"browse2.png", 370, 114},
                              {"open2.png", 452, 114}, {"browse2.png", 370, 140}, {"open2.png", 452, 140}},
                             {{"OutPut", {60, 90, 80, 20}}, {"Output Folder", {60, 114, 80, 20}},
                              {"SnapShot Folder", {60, 142, 100, 20}}, {"Image Type", {60, 170, 80, 20}},
                              {"Converting Done", {60, 218, 100, 20}}, {"Action", {60, 250, 80, 20}},
                              {"CPU Usage", {60, 296, 80, 20}}, {"Max Usage", {60, 325, 80, 20}}},
                             {{162, 114, 200, 20}, {162, 142, 200, 20}},
                             {{162, 170, 200, 20}, {162, 245, 200, 20}, {162, 324, 200, 20}}},
                            "generalbk.png", {21, 88}));
    // The properties mock has only labels and two buttons; its OK position comes from the shared
    // layout.
    out.emplace_back("properties",
                     Mockup({"propertiesbk.png",
                             {{"ok2.png", L::kPropertiesOk.x(), L::kPropertiesOk.y()}, {"close.png", 561, 6}},
                             {{"Video Information", {61, 47, 150, 12}}, {"Resolution", {110, 87, 60, 12}},
                              {"640x480", {270, 87, 200, 15}}, {"Video Bitrate", {98, 112, 100, 12}},
                              {"1500.00 kbps", {270, 112, 200, 15}}, {"Frame Rate", {104, 137, 85, 12}},
                              {"25.000 fps", {270, 137, 200, 15}}, {"Aspect Ratio", {98, 161, 90, 12}},
                              {"Audio Information", {61, 217, 150, 12}}, {"Audio Bitrate", {98, 256, 100, 12}},
                              {"128.000 kbps", {270, 256, 200, 15}}, {"Audio Sample Rate", {70, 285, 120, 12}},
                              {"44100 Hz", {270, 285, 200, 15}}, {"Channels", {116, 313, 47, 12}},
                              {"Channels Stereo", {270, 313, 200, 15}}},
                             {},
                             {}}));
    namespace S = L::settings;
    // The card headings sit 14 px right of each card's left edge and 4 px above kCardHeading. The
    // help text rect is shortened by 20 px at the bottom.
    std::vector<std::pair<const char*, QRect>> labels = {
        {"Settings", L::kTitleText}, {"Format PreSet:", S::kPresetLabel},
        {"Video", {S::kVideoCard.left() + 14, S::kCardHeading - 4, 100, 20}},
        {"Audio", {S::kAudioCard.left() + 14, S::kCardHeading - 4, 100, 20}},
        {"Help", S::kHelpHeading},
        {"Set Video Bitrate (in/kbps),it would help you adjust the video quality.", S::kHelpText.adjusted(0, 0, 0, -20)}};
    std::vector<QRect> combos = {S::kPreset};
    const char* video[] = {"Resolution:", "Frame Rate:", "Encoder:", "Bitrate:"};
    const char* audio[] = {"Sample Rate:", "Channels:", "Encoder:", "Bitrate:"};
    // Each of the four rows adds a label and a combo in both the video and the audio column at
    // kRowTop[i]. With the preset, that gives 14 labels and 9 combos.
    for (int i = 0; i < 4; ++i) {
        labels.push_back({video[i], {S::kVideoLabelX, S::kRowTop[i], S::kLabelWidth, S::kRowHeight}});
        labels.push_back({audio[i], {S::kAudioLabelX, S::kRowTop[i], S::kLabelWidth, S::kRowHeight}});
        combos.push_back({S::kVideoControlX, S::kRowTop[i], S::kControlWidth, S::kRowHeight});
        combos.push_back({S::kAudioControlX, S::kRowTop[i], S::kControlWidth, S::kRowHeight});
    }
    out.emplace_back("settings",
                     Mockup({"setdlgbk.png",
                             {{"delete.png", S::kDelete.x(), S::kDelete.y()},
                              {"default.png", S::kDefault.x(), S::kDefault.y()},
                              {"save as.png", S::kSaveAs.x(), S::kSaveAs.y()}, {"ok2.png", S::kOk.x(), S::kOk.y()},
                              {"cancel.png", S::kCancel.x(), S::kCancel.y()}, {"close.png", S::kClose.x(), S::kClose.y()}},
                             labels, {}, combos}));
    return out;
}

// The widget is shown and events are processed so it is laid out and painted before grab. The PNG
// format follows from the path's extension. Success or failure is printed and returned.
bool Shoot(QWidget& w, const QString& path) {
    w.show();
    QApplication::processEvents();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

}  // namespace
}  // namespace reel

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Reel Converter");
    // The services object is registered before any skinned widget is created. It is unregistered
    // before each return, while the local is still alive.
    reel::WidgetServices services;
    reel::SetServices(&services);
    reel::LoadAppSettings();
    const QStringList args = app.arguments();
    // indexOf gives -1 when the flag is absent. "shot > 0" also rejects index 0, the program name,
    // and the next argument must exist. For example, "controls-demo --screenshot out" gives shot
    // 1, size 3 and dir "out", while a trailing flag falls back to the interactive run.
    const qsizetype shot = args.indexOf("--screenshot");
    // The main window is built before the branch because both the interactive run and the
    // screenshots use it.
    reel::MainDemo demo;
    if (shot > 0 && shot + 1 < args.size()) {
        const QString dir = args[shot + 1];
        // The mkpath result is not checked; a folder that cannot be made shows up as failed saves.
        QDir().mkpath(dir);
        reel::ConvertingDemo converting;
        reel::SkinMessageBox question;
        // The question is set up through setters instead of Show, because Show returns an answer,
        // which the non-interactive screenshot run never gives.
        question.SetButtons(reel::SkinMessageBox::Yes | reel::SkinMessageBox::No);
        question.SetText("The output file is exist,overlay?");
        question.SetKind(reel::SkinMessageBox::Warning);
        // The && chain stops at the first failed save, and the picker is shot only when all three
        // succeed.
        const bool ok = reel::Shoot(demo, dir + "/main.png") && reel::Shoot(converting, dir + "/converting.png") &&
                        reel::Shoot(question, dir + "/question.png");
        if (ok)
            reel::Shoot(demo.OpenPicker(), dir + "/picker.png");
        // The temporary vector from Mockups lives for the whole loop. The mocks are always shot,
        // but their results do not affect the exit code.
        for (auto& [name, dialog] : reel::Mockups())
            reel::Shoot(*dialog, dir + "/" + name + ".png");
        reel::SetServices(nullptr);
        // The exit code is 0 only when main, converting and question were all written.
        return ok ? 0 : 1;
    }
    demo.show();
    // In the interactive run, the exit code is whatever app.exec returns.
    const int rc = app.exec();
    reel::SetServices(nullptr);
    return rc;
}
