// Skinned controls, driven headless with QTest mouse and key events on real
// geometry. Test pictures are written into a scratch skin folder that is made
// the only data folder, so nothing depends on the shipped skin.
#include "controls/LinkLabel.h"
#include "controls/Skin.h"
#include "controls/SkinMessageBox.h"
#include "controls/SkinButton.h"
#include "controls/SkinProgressBar.h"
#include "controls/SkinSlider.h"
#include "controls/SkinDialog.h"
#include "controls/SplashScreen.h"
#include "controls/Messages.h"
#include "controls/WidgetServices.h"
#include "controls/CellEditor.h"
#include "platform/FakeServices.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace reel {
namespace {

// One QApplication for the whole program.
class QtEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. argc and argv are static because QApplication keeps references to
    // them for its whole lifetime, so they must outlive the application object made below.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "controls_tests";
        static char* argv[] = {name, nullptr};
        // A platform the caller has already set is left alone. Only an unset variable is changed,
        // so the tests run without any display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");  // never a real display
        // The single QApplication lives from this SetUp until TearDown, after the last test. Every
        // widget a test makes depends on it.
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};
// Registers the environment during static initialisation, before main runs the tests; gtest takes
// ownership of the object. The constant exists only to force that call.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One colour per slice of a button strip, in slice order. The test below expects slice 3, the grey
// one, for the disabled states.
const QColor kSliceColors[4] = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 60, 200), QColor(128, 128, 128)};

// A strip of four `cell`-sized slices, each its own colour with a one-pixel
// frame of another, so a slice drawn one pixel off shows.
QImage MakeStrip(QSize cell) {
    // Four cells side by side: a 40x24 cell gives a 160x24 strip.
    QImage strip(cell.width() * 4, cell.height(), QImage::Format_ARGB32);
    QPainter p(&strip);
    for (int s = 0; s < 4; ++s) {
        const QRect r(s * cell.width(), 0, cell.width(), cell.height());
        // The whole slice is first filled with the frame colour. The inset fill then leaves
        // exactly one pixel of it on every side.
        p.fillRect(r, QColor(250, 220, 40));
        p.fillRect(r.adjusted(1, 1, -1, -1), kSliceColors[s]);
        // A 3x3 marker two pixels in from the top left corner, coloured by slice: s = 0 gives (0,
        // 255, 90) and s = 3 gives (180, 75, 90). A slice drawn flipped or shifted moves or
        // recolours it.
        p.fillRect(QRect(r.left() + 2, 2, 3, 3), QColor(s * 60, 255 - s * 60, 90));
    }
    return strip;
}

QImage Solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A scratch skin folder made the only data folder for one test.
class SkinTest : public ::testing::Test {
protected:
    // The skin folder must exist before pictures are saved into it. After this SetUp, the
    // temporary directory is the only data directory the controls search.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        OverrideDataDirs({dir_.path()});
    }
    void TearDown() override { OverrideDataDirs({}); }

    QString Folder() const { return QString::fromStdString(dir_.path()) + QStringLiteral("/skin"); }
    // An ASSERT in a void helper returns only from the helper, so a failed save fails the test but
    // does not stop it here.
    void Put(const QString& name, const QImage& image) { ASSERT_TRUE(image.save(Folder() + "/" + name)); }

    // Converted to ARGB32, the format the test pictures are built in, so a grab compares pixel for
    // pixel with a copy of them.
    static QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // A fresh temporary directory for each test, so pictures never carry over from one test to the
    // next.
    test::TempDir dir_;
};

// ------------------------------------------------------------------ button

TEST_F(SkinTest, ButtonDrawsTheSliceOfEachState) {
    const QSize cell(40, 24);
    const QImage strip = MakeStrip(cell);
    Put("strip.png", strip);
    Put("bg.png", Solid({200, 100}, QColor(240, 240, 240)));
    SkinDialog dialog;
    ASSERT_TRUE(dialog.SetSkin("bg.png"));
    EXPECT_EQ(dialog.size(), QSize(200, 100));
    SkinButton button(&dialog);
    ASSERT_TRUE(button.SetImage(".\\skin\\strip.png", 30, 20, dialog.Skin()));
    EXPECT_EQ(button.geometry(), QRect(30, 20, 40, 24));  // width = strip width / 4
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Slice s is the s-th cell of the strip. For example, slice 2 covers columns 80 to 119.
    auto slice = [&](int s) { return strip.copy(QRect(s * cell.width(), 0, cell.width(), cell.height())); };
    struct Step { const char* what; std::function<void()> act; int expected; };
    // The steps run in order, and each one starts from the state the previous steps left. For
    // example, "released inside" expects hover (1) because the mouse is still over the button.
    const Step steps[] = {
        {"normal", [] {}, 0},
        {"hover", [&] { QTest::mouseMove(&button, QPoint(5, 5)); }, 1},
        {"pressed", [&] { QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5)); }, 2},
        {"released inside", [&] { QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5)); }, 1},
        {"left", [&] { QTest::mouseMove(&dialog, QPoint(150, 80)); }, 0},
        {"selected", [&] { button.SetPageOpen(true); }, 2},
        {"page closed", [&] { button.SetPageOpen(false); }, 0},
        {"disabled", [&] { button.setEnabled(false); }, 3},
        {"disabled and selected", [&] { button.SetSelected(true); }, 3},
    };
    // Each state is checked twice: as reported by the button, and as the pixels it actually draws.
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(button.DrawnState(), step.expected) << step.what;
        EXPECT_EQ(Grab(button), slice(step.expected)) << step.what;
    }
}

// The size is set before SetImage. A picture that fails to load leaves that 30x20 size but still
// moves the button to 40,30.
TEST_F(SkinTest, ButtonWithoutPictureDrawsOnlyItsBackgroundAndStillClicks) {
    QImage bg = Solid({120, 80}, QColor(10, 120, 220));
    Put("bg.png", bg);
    SkinDialog dialog;
    ASSERT_TRUE(dialog.SetSkin("bg.png"));
    SkinButton button(&dialog);
    button.resize(30, 20);
    EXPECT_FALSE(button.SetImage("no-such-picture.png", 40, 30));
    EXPECT_EQ(button.geometry(), QRect(40, 30, 30, 20));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The grab must equal the part of the dialog picture under the button: columns 40 to 69, rows
    // 30 to 49.
    EXPECT_EQ(Grab(button), bg.copy(40, 30, 30, 20));

    // Without a picture the button still emits clicked for a full press and release inside it.
    QSignalSpy clicked(&button, &SkinButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
}

// ------------------------------------------------------------------ dialog

TEST_F(SkinTest, DialogIsDraggedByItsBackgroundButNotByExcludedAreas) {
    Put("bg.png", Solid({300, 200}, QColor(220, 220, 220)));
    SkinDialog dialog;
    ASSERT_TRUE(dialog.SetSkin("bg.png"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    // The rectangle is in dialog coordinates: columns 100 to 199, rows 50 to 149.
    dialog.ExcludeFromDrag(QRect(100, 50, 100, 100));
    dialog.move(50, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QPoint start = dialog.pos();
    // Press at 20,20 and release at 45,37, outside the excluded area. The window moves by the same
    // 25,17.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&dialog, QPoint(45, 37));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(45, 37));
    EXPECT_EQ(dialog.pos(), start + QPoint(25, 17));

    const QPoint moved = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(120, 80));  // inside the excluded area
    QTest::mouseMove(&dialog, QPoint(160, 110));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(160, 110));
    // A drag that starts in the excluded area leaves the window where it was, although the mouse
    // moved 40,30.
    EXPECT_EQ(dialog.pos(), moved);
}

// ------------------------------------------------------------------ slider

// Records the posted messages a slider sends to its parent.
class Recorder : public QWidget {
public:
    // n is the message number, w and l its two parameters, and source the object that posted it.
    struct Message { int n; qint64 w, l; QObject* source; };
    std::vector<Message> messages;

protected:
    bool event(QEvent* e) override {
        // Every event in the user range is taken as a MessageEvent, recorded and consumed. All
        // other events go on to QWidget as usual.
        if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) {
            auto* m = static_cast<MessageEvent*>(e);
            messages.push_back({m->number(), m->wParam(), m->lParam(), m->source()});
            return true;
        }
        return QWidget::event(e);
    }
};

class SliderTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        // The pictures are 200x18, and the slider takes that size. With a range of 0 to 1000, one
        // column is worth 5.
        Put("back.png", Solid({200, 18}, QColor(200, 200, 200)));
        Put("fill.png", Solid({200, 18}, QColor(0, 90, 200)));
        Put("thumb.png", Solid({10, 18}, QColor(255, 255, 255)));
        parent_.resize(300, 100);
        slider_ = new SkinSlider(&parent_);
        slider_->move(20, 30);
        // This id comes back as each message's w parameter and as the first argument of Tracked.
        slider_->SetId(1033);
        ASSERT_TRUE(slider_->SetImages("back.png", "fill.png"));
        slider_->SetRange(0, 1000);
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }
    std::vector<qint64> TrackPositions() {
        // The slider posts its messages rather than sending them. Without this flush, the vector
        // would not yet hold them.
        QCoreApplication::sendPostedEvents(&parent_);
        std::vector<qint64> out;
        for (const auto& m : parent_.messages)
            if (m.n == kMsgSliderTrack)
                out.push_back(m.l);
        return out;
    }

    Recorder parent_;
    SkinSlider* slider_ = nullptr;
};

TEST_F(SliderTest, DraggingPastEitherEndReportsTheEndsAndReleaseIsReported) {
    EXPECT_EQ(slider_->size(), QSize(200, 18));
    QSignalSpy tracked(slider_, &SkinSlider::Tracked);
    QSignalSpy released(slider_, &SkinSlider::Released);
    // Pressing at x = 50 reports 50 * 1000 / 200 = 250. The moves past either end clamp to 1000
    // and 0, which gives the three positions below.
    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(50, 9));
    EXPECT_TRUE(slider_->IsTracking());
    QTest::mouseMove(slider_, QPoint(260, 9));   // past the right end
    QTest::mouseMove(slider_, QPoint(-40, 9));   // past the left end
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(-40, 9));
    EXPECT_FALSE(slider_->IsTracking());

    EXPECT_EQ(TrackPositions(), (std::vector<qint64>{250, 1000, 0}));
    ASSERT_EQ(tracked.count(), 3);
    EXPECT_EQ(tracked[1], (QList<QVariant>{1033, 1000}));
    EXPECT_EQ(slider_->Pos(), 0);
    EXPECT_EQ(slider_->FillEnd(), 0);  // mode 1: the fill follows the thumb
    ASSERT_EQ(released.count(), 1);
    // The release message is posted last, carrying the slider's id and the slider itself as
    // source.
    const auto& last = parent_.messages.back();
    EXPECT_EQ(last.n, kMsgSliderReleased);
    EXPECT_EQ(last.w, 1033);
    EXPECT_EQ(last.source, slider_);
}

TEST_F(SliderTest, RangeMessageIsIgnoredWhileTrackingAndKeepsNegativeValues) {
    slider_->SetMode(SkinSlider::Range);
    slider_->SetFillRange(100, 900);
    // Sets the start to 250 and passes -1 for the end. Afterwards the start is 250 and the end
    // stays at 900.
    QCoreApplication::postEvent(slider_, new MessageEvent(kMsgRangeToSlider, 250, -1));
    QCoreApplication::sendPostedEvents(slider_);
    EXPECT_EQ(slider_->FillStart(), 250);
    EXPECT_EQ(slider_->FillEnd(), 900);

    QTest::mousePress(slider_, Qt::LeftButton, {}, QPoint(100, 9));
    EXPECT_EQ(slider_->FillEnd(), 900);  // mode 2: the fill does not follow
    // While the thumb is held, neither the message nor SetFillRange moves the fill, as the two
    // checks below show.
    QCoreApplication::postEvent(slider_, new MessageEvent(kMsgRangeToSlider, 10, 20));
    QCoreApplication::sendPostedEvents(slider_);
    slider_->SetFillRange(30, 40);
    EXPECT_EQ(slider_->FillStart(), 250);
    EXPECT_EQ(slider_->FillEnd(), 900);
    // The release ends tracking, so the slider is left idle for teardown.
    QTest::mouseRelease(slider_, Qt::LeftButton, {}, QPoint(100, 9));
}

TEST_F(SliderTest, PaintsTheFillColumnsAndTheThumb) {
    slider_->SetMode(SkinSlider::Range);
    slider_->SetFillRange(250, 500);  // columns 50 .. 100 of 200
    slider_->SetPos(1000);            // thumb at the right end: x = 200 - 10
    const QImage shot = Grab(*slider_);
    // The fill covers columns 50 to 99: column 49 still shows the back picture, and column 100
    // shows it again.
    EXPECT_EQ(shot.pixelColor(49, 9), QColor(200, 200, 200));
    EXPECT_EQ(shot.pixelColor(50, 9), QColor(0, 90, 200));
    EXPECT_EQ(shot.pixelColor(99, 9), QColor(0, 90, 200));
    EXPECT_EQ(shot.pixelColor(100, 9), QColor(200, 200, 200));
    EXPECT_EQ(shot.pixelColor(189, 9), QColor(200, 200, 200));
    // The 10-wide thumb occupies columns 190 to 199.
    EXPECT_EQ(shot.pixelColor(190, 9), QColor(255, 255, 255));
}

// ------------------------------------------------------------------ progress bar

TEST_F(SkinTest, ProgressBarTilesThePictureOverTheDoneFraction) {
    // A 7x12 tile. The bar takes the tile's height of 12 but keeps its width of 100.
    Put("tile.png", Solid({7, 12}, QColor(0, 160, 80)));
    SkinProgressBar bar;
    bar.resize(100, 30);
    ASSERT_TRUE(bar.SetImage("tile.png"));
    EXPECT_EQ(bar.height(), 12);
    bar.SetRange(0, 1000);
    // 333 of 1000 is 33.3%, about 33 of 100 columns. Column 32 is filled and column 34 is not;
    // column 33 is left unchecked in case of rounding.
    bar.SetPos(333);
    EXPECT_DOUBLE_EQ(bar.Percent(), 33.3);
    QImage shot = Grab(bar);
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 160, 80));
    EXPECT_EQ(shot.pixelColor(32, 1), QColor(0, 160, 80));
    EXPECT_EQ(shot.pixelColor(34, 1), QColor(Qt::white));

    bar.SetPos(5000);  // beyond the maximum: full, not past the edge
    EXPECT_DOUBLE_EQ(bar.Percent(), 100.0);
    // An empty range gives 0% instead of dividing by zero.
    bar.SetRange(7, 7);
    EXPECT_DOUBLE_EQ(bar.Percent(), 0.0);
}

// ------------------------------------------------------------------ message box

TEST_F(SkinTest, MessageBoxAnswersOneOnlyForYes) {
    // Each case acts on the box after it appears. Show blocks until the box is answered and
    // returns the answer.
    struct Case { const char* what; std::function<void(SkinMessageBox&)> act; int expected; };
    const Case cases[] = {
        {"Yes", [](SkinMessageBox& b) { QTest::mouseClick(b.ButtonFor(SkinMessageBox::Yes), Qt::LeftButton); }, 1},
        {"No", [](SkinMessageBox& b) { QTest::mouseClick(b.ButtonFor(SkinMessageBox::No), Qt::LeftButton); }, 2},
        {"close", [](SkinMessageBox& b) { QTest::mouseClick(b.CloseButton(), Qt::LeftButton); }, 2},
        {"Escape", [](SkinMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 2},
        {"Return", [](SkinMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, 1},
        {"Return on a focused No", [](SkinMessageBox& b) {
             b.ButtonFor(SkinMessageBox::No)->setFocus(Qt::TabFocusReason);
             QTest::keyClick(b.ButtonFor(SkinMessageBox::No), Qt::Key_Return);
         }, 2},
    };
    for (const Case& c : cases) {
        SkinMessageBox box;
        // A zero timer fires inside the loop that Show runs, so it can act on the visible box. An
        // ASSERT here returns only from the lambda.
        QTimer::singleShot(0, &box, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            c.act(box);
        });
        // Yes and Return answer 1. No, the close button, Escape and Return on a focused No all
        // answer 2.
        EXPECT_EQ(box.Show("Exit now?"), c.expected) << c.what;
        EXPECT_EQ(box.Text(), "Exit now?");
        // A yes/no box has no Ok button.
        EXPECT_EQ(box.ButtonFor(SkinMessageBox::Ok), nullptr);
    }
}

// ------------------------------------------------------------------ keyboard and screen readers

TEST_F(SkinTest, ButtonsTakeKeysShowAFocusRingFromTheKeyboardAndAreNamedByTheirTip) {
    Put("bg.png", Solid({200, 100}, QColor(240, 240, 240)));
    Put("strip.png", MakeStrip(QSize(40, 24)));
    SkinDialog dialog;
    ASSERT_TRUE(dialog.SetSkin("bg.png"));
    // The dialog owns both buttons through their parent, so they are deleted with it.
    auto* first = new SkinButton(&dialog);
    auto* second = new SkinButton(&dialog);
    first->SetImage("strip.png", 10, 10);
    second->SetImage("strip.png", 60, 10);
    first->setToolTip("Add file");
    // With no name of its own, the accessible name comes from the tool tip and changes when the
    // tip does. An explicitly set name is not replaced by a later tip.
    EXPECT_EQ(first->accessibleName(), "Add file");
    first->setToolTip("Add files");
    EXPECT_EQ(first->accessibleName(), "Add files") << "a name from the tip follows it";
    second->setAccessibleName("Own name");
    second->setToolTip("Tip");
    EXPECT_EQ(second->accessibleName(), "Own name");

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The dialog must be the active window for the key events below to reach the focused button.
    QApplication::setActiveWindow(&dialog);
    int clicks = 0;
    QObject::connect(first, &SkinButton::clicked, [&] { ++clicks; });
    // Focus from the mouse shows no ring; Tab does.
    first->setFocus(Qt::MouseFocusReason);
    // With this attribute cleared, the focus just taken by mouse counts as mouse focus, so no ring
    // is drawn.
    dialog.setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QColor ringColor = kFocusRingColor;
    // The ring is looked for at pixel (20, 1) of the first button, near the middle of its top
    // edge.
    auto ringShown = [&] { return QColor(first->grab().toImage().pixel(20, 1)) == ringColor; };
    EXPECT_FALSE(ringShown());
    // Tab moves focus to the second button and Backtab brings it back. The first button now has
    // focus from the keyboard, so the ring shows.
    QTest::keyClick(first, Qt::Key_Tab);
    QTest::keyClick(second, Qt::Key_Backtab);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(ringShown());
    // Space, Return and Enter each click the button once, three clicks in all.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(first, key);
    EXPECT_EQ(clicks, 3);
}

// ------------------------------------------------------------------ cell editor

class CellEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(500, 300);
        // Three rows and four columns. Each item holds its own coordinates, for example "r1c2", so
        // the preselected text can be checked.
        list_ = new QTableWidget(3, 4, &window_);
        list_->setGeometry(10, 10, 480, 200);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                list_->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        window_.show();
        window_.activateWindow();
        // The window must be active for the editor to take keyboard focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    struct Ended { int row, column; QString text; bool accepted; };
    struct Moved { int row, column; };

    // Opens an editor on a cell and records every EditEnded and MoveRequested it emits into ended_
    // and moved_.
    CellEditor* Open(int row, int column) {
        CellEditor* editor = CellEditor::Edit(list_, row, column);
        EXPECT_NE(editor, nullptr);
        QObject::connect(editor, &CellEditor::EditEnded, [this](int r, int c, const QString& t, bool a) {
            ended_.push_back({r, c, t, a});
        });
        QObject::connect(editor, &CellEditor::MoveRequested, [this](int r, int c) { moved_.push_back({r, c}); });
        return editor;
    }

    Recorder window_;
    QTableWidget* list_ = nullptr;
    std::vector<Ended> ended_;
    std::vector<Moved> moved_;
};

TEST_F(CellEditorTest, KeysEndTheEditAndAskForTheRightCell) {
    struct Case {
        int row, column;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool ends, accepted;
        int moveRow, moveColumn;  // -1: no move
    };
    // From the cases: Tab after column 2 and Return after column 3 move to column 0 of the next
    // row. Backtab before column 0 moves to column 2 of the previous row. Escape ends the edit
    // without accepting, and nothing moves past the last or before the first row.
    const Case cases[] = {
        {1, 0, Qt::Key_Tab, Qt::NoModifier, true, true, 1, 1},
        {1, 2, Qt::Key_Tab, Qt::NoModifier, true, true, 2, 0},       // after column 2: next row
        {2, 2, Qt::Key_Tab, Qt::NoModifier, true, true, -1, -1},     // no row after the last
        {1, 1, Qt::Key_Backtab, Qt::ShiftModifier, true, true, 1, 0},
        {1, 0, Qt::Key_Backtab, Qt::ShiftModifier, true, true, 0, 2}, // before column 0: previous row
        {0, 0, Qt::Key_Backtab, Qt::ShiftModifier, false, false, -1, -1},  // first row: nothing
        {0, 3, Qt::Key_Return, Qt::NoModifier, true, true, 1, 0},
        {2, 3, Qt::Key_Enter, Qt::KeypadModifier, true, true, -1, -1},
        {1, 3, Qt::Key_Escape, Qt::NoModifier, true, false, -1, -1},
    };
    for (const Case& c : cases) {
        ended_.clear();
        moved_.clear();
        window_.messages.clear();
        // A QPointer becomes null once the editor is deleted, which is checked at the end of each
        // case.
        QPointer<CellEditor> editor = Open(c.row, c.column);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->hasFocus());
        // The cell's text starts selected, so typing "new" replaces it.
        EXPECT_EQ(editor->selectedText(), QStringLiteral("r%1c%2").arg(c.row).arg(c.column));
        QTest::keyClicks(editor, "new");
        QTest::keyClick(editor, c.key, c.modifiers);
        const QString what = QStringLiteral("row %1 column %2 key %3").arg(c.row).arg(c.column).arg(c.key);
        // An edit that did not end leaves its editor in place, so it is deleted here before the
        // next case.
        if (!c.ends) {
            EXPECT_TRUE(ended_.empty()) << what.toStdString();
            EXPECT_TRUE(editor && !editor->IsEnded()) << what.toStdString();
            delete editor;
            continue;
        }
        ASSERT_EQ(ended_.size(), 1u) << what.toStdString();
        EXPECT_EQ(ended_[0].row, c.row);
        EXPECT_EQ(ended_[0].column, c.column);
        EXPECT_EQ(ended_[0].text, c.accepted ? QStringLiteral("new") : QString()) << what.toStdString();
        EXPECT_EQ(ended_[0].accepted, c.accepted);
        if (c.moveRow < 0) {
            EXPECT_TRUE(moved_.empty()) << what.toStdString();
        } else {
            ASSERT_EQ(moved_.size(), 1u) << what.toStdString();
            EXPECT_EQ(moved_[0].row, c.moveRow) << what.toStdString();
            EXPECT_EQ(moved_[0].column, c.moveColumn) << what.toStdString();
        }
        // The list's parent gets the end-of-edit message too, and the editor goes away.
        QCoreApplication::sendPostedEvents(&window_);
        // Exactly one message, the end of the edit, reaches the window that holds the list.
        ASSERT_EQ(window_.messages.size(), 1u);
        EXPECT_EQ(window_.messages[0].n, kMsgEndLabelEdit);
        // Runs pending deleteLater calls, so an ended editor is actually deleted before the
        // QPointer check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull()) << what.toStdString();
    }
}

TEST_F(CellEditorTest, LosingFocusEndsTheEditWithTheTextAndWidensWithTyping) {
    QPointer<CellEditor> editor = Open(0, 3);
    // The editor widens as text grows but never past the right edge of the list's viewport.
    const int before = editor->width();
    QTest::keyClicks(editor, "a much longer output name than the cell holds.mp4");
    EXPECT_GT(editor->width(), before);
    EXPECT_LE(editor->geometry().right(), list_->viewport()->width());
    // Moving focus away ends the edit, accepts the typed text and requests no move.
    list_->setFocus();
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_TRUE(ended_[0].accepted);
    EXPECT_EQ(ended_[0].text, "a much longer output name than the cell holds.mp4");
    EXPECT_TRUE(moved_.empty());
}

// ------------------------------------------------------------------ hyperlink, splash, services

TEST_F(SkinTest, HyperlinkOpensThroughTheServicesAndReportsFailure) {
    FakeServices fake;
    // The fake services stay installed until the end of this scope, and the link's calls go to
    // them.
    ScopedServices installed(fake);
    QWidget window;
    window.resize(400, 120);
    LinkLabel link(&window);
    link.SetText("Get More Format Online");
    link.SetUrl("https://example.org/formats");
    link.move(100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(&window, QPoint(5, 5));
    EXPECT_EQ(link.CurrentColor(), LinkLabel::kLinkColor);
    QTest::mouseMove(&link, QPoint(3, 3));
    EXPECT_EQ(link.CurrentColor(), LinkLabel::kHoverColor);

    // Only the next call to open a URL fails. The link then shows one message starting "Unable to
    // open hyperlink" and is not marked visited.
    fake.openUrlResults.push_back(false);
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(fake.Messages().size(), 1u);
    EXPECT_EQ(fake.Messages()[0].rfind("Unable to open hyperlink:\n\nUnknown error (", 0), 0u) << fake.Log();
    EXPECT_FALSE(link.IsVisited());

    // The second click makes the link visited. Both clicks passed the same URL to the services.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(fake.Texts(ServiceCall::Kind::OpenUrl),
              (std::vector<std::string>{"https://example.org/formats", "https://example.org/formats"}));
    EXPECT_TRUE(link.IsVisited());
    QTest::mouseMove(&window, QPoint(5, 5));
    EXPECT_EQ(link.CurrentColor(), LinkLabel::kVisitedColor);
}

TEST_F(SkinTest, SplashIsHiddenByAnyKeyOrClick) {
    // Create with no argument loads this picture, and its 64x48 size becomes the splash size.
    Put("starup.jpg", Solid({64, 48}, QColor(20, 40, 90)));
    for (bool byKey : {true, false}) {
        SplashScreen splash;
        ASSERT_TRUE(splash.Create());
        EXPECT_EQ(splash.size(), QSize(64, 48));
        splash.ShowSplash();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
        // A plain letter key and a right-button click both hide the splash.
        if (byKey)
            QTest::keyClick(&splash, Qt::Key_A);
        else
            QTest::mouseClick(&splash, Qt::RightButton, {}, QPoint(5, 5));
        EXPECT_FALSE(splash.isVisible());
    }
    SplashScreen missing;
    // A picture that cannot be loaded makes Create fail.
    EXPECT_FALSE(missing.Create("no-such.jpg"));
}

TEST_F(SkinTest, PictureUsesItsScaleTwoTwinOnDenseScreens) {
    // A red 4x4 picture and its blue 8x8 twin.
    Put("pic.png", Solid({4, 4}, QColor(255, 0, 0)));
    Put("pic@2x.png", Solid({8, 8}, QColor(0, 0, 255)));
    SkinPicture picture;
    ASSERT_TRUE(picture.Load("pic.png"));
    EXPECT_EQ(picture.size(), QSize(4, 4));
    // At ratio 1 the target is 4x4 and pixel (3,3) is probed. At ratio 2 it is 8x8 and pixel (7,7)
    // is probed. So the red picture is expected at 1 and the blue twin at 2.
    for (const auto& [dpr, expected] : {std::pair{1.0, QColor(255, 0, 0)}, {2.0, QColor(0, 0, 255)}}) {
        QImage target(QSize(4, 4) * dpr, QImage::Format_ARGB32);
        target.setDevicePixelRatio(dpr);
        target.fill(Qt::black);
        QPainter p(&target);
        picture.Draw(p, QPoint(0, 0));
        p.end();
        EXPECT_EQ(target.pixelColor(int(7 * dpr / 2), int(7 * dpr / 2)), expected) << dpr;
    }
}

// The countdown before a shut-down: only its last "%1" is the count (a file
// name may hold one), Cancel answers false, and a count that runs out true.
TEST(CountDown, CountsInItsLastPlaceholderAndCancelKeepsTheComputerOn) {
    WidgetServices services;
    QString shown;
    // The timer fires inside CountDown's dialog loop. It finds the visible message box, keeps its
    // text, and clicks Cancel.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        ASSERT_NE(box, nullptr);
        shown = box->text();
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    // Only the last "%1" becomes 60. The one inside the file name is kept as it stands.
    EXPECT_FALSE(services.CountDown("The report is in \"/out/50%1.txt\".\n\nThe computer shuts down in %1 seconds.", 60));
    EXPECT_EQ(shown.toStdString(), "The report is in \"/out/50%1.txt\".\n\nThe computer shuts down in 60 seconds.");
    // With no click, a count of 1 runs out and CountDown answers true.
    EXPECT_TRUE(services.CountDown("The computer shuts down in %1 seconds.", 1));
}

TEST(FileFilter, BarSeparatedFiltersBecomeQtFilters) {
    // Input is pairs of description and patterns separated by "|", ending with "||". Semicolons in
    // the patterns become spaces, and several filters are joined with ";;". In the third case, the
    // description's own "(*.mts;*.ts;*.m2t)" is replaced by the patterns "(*.mts *.ts *.m2ts)". An
    // empty input gives an empty result.
    const struct { const char* in; const char* out; } cases[] = {
        {"All files (*.*)|*.*||", "All files (*.*)"},
        {"All media files|*.flv;*.swf;*.mov||", "All media files (*.flv *.swf *.mov)"},
        {"High-Definition files(*.mts;*.ts;*.m2t)|*.mts;*.ts;*.m2ts|MP3 files(*.mp3)|*.mp3||",
         "High-Definition files (*.mts *.ts *.m2ts);;MP3 files (*.mp3)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertFileFilter(c.in).toStdString(), c.out) << c.in;
}

}  // namespace
}  // namespace reel
