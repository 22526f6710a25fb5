// The trim and crop editor window, headless: a real preview graph on small
// fixtures, driven through its controls with QTest mouse and key events on
// the real geometry, and opened through the main window's Crop and Trim
// commands.
#include "app/MainWindow.h"
#include "app/MainWindowHooks.h"
#include "controls/SkinButton.h"
#include "controls/SkinSlider.h"
#include "controls/SkinLabel.h"
#include "dialogs/TrimCropEditor.h"
#include "dialogs/RangeSelector.h"
#include "dialogs/SpinArrows.h"
#include "graph/render/VideoRenderer.h"
#include "platform/Text.h"
#include "profiles/Profile.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

namespace reel {

void PrintTo(const EdgeRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using D = TrimCropEditor;
constexpr int64_t S = kUnitsPerSecond;
constexpr int kWaitMs = 15000;

void Flush() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// Mouse events go through the window, as the window system sends them.
QPoint InWindow(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
void Press(QWidget* w, QPoint p) { QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p)); }
void MoveTo(QWidget* w, QPoint p) { QTest::mouseMove(w->window()->windowHandle(), InWindow(w, p)); }
void Release(QWidget* w, QPoint p) {
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
    Flush();
}
void Drag(QWidget* w, QPoint from, QPoint to) {
    Press(w, from);
    MoveTo(w, from + (to - from) / 2);
    MoveTo(w, to);
    Release(w, to);
}
void Click(QWidget* w) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, w->rect().center()));
    Flush();
}
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    Flush();
}

bool HasColor(const QImage& image, const QRect& area, QRgb color) {
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff))
                return true;
    return false;
}

// Whether the field shows all of its text: QLineEdit keeps two pixels
// inside its text margins on each side. At twice the scale the glyphs are
// hinted at twice the pixel size, so that width has to fit too.
bool ShowsWhole(const QLineEdit* edit) {
    const QMargins margins = edit->textMargins();
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    const int room = edit->width() - 2 * frame - margins.left() - margins.right() - 4;
    QFont twice = edit->font();
    twice.setPixelSize(edit->font().pixelSize() * 2);
    return QFontMetrics(edit->font()).horizontalAdvance(edit->text()) <= room &&
           QFontMetricsF(twice).horizontalAdvance(edit->text()) / 2 <= room;
}

class CropEditorTest : public ::testing::Test {
protected:
    void TearDown() override { dialog_.reset(); }

    // A job for `path` under the built-in profile (320 x 240 output).
    bool MakeJobFor(const std::string& path) {
        if (path.empty() || !MakeJob(path, DefaultProfile(), job_))
            return false;
        before_ = job_.settings;
        return true;
    }
    D& Open(int page) {
        dialog_ = std::make_unique<D>();
        dialog_->SetJob(&job_, page);
        dialog_->show();
        dialog_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
        Flush();
        return *dialog_;
    }
    D& d() { return *dialog_; }
    bool JobUnchanged() const { return std::memcmp(&job_.settings, &before_, sizeof before_) == 0; }
    bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMs); }
    FakeServices& fake() { return scratch_.fake(); }

    test::ScratchFolder scratch_;
    Job job_{};
    OutputSettings before_{};
    std::unique_ptr<D> dialog_;
};

TEST_F(CropEditorTest, PlaysTheSourceIntoBothPreviewsUntilTheEnd) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor4.avi", 4)));
    Open(D::kTrimPage);
    EditPreview& preview = d().Preview();
    ASSERT_TRUE(preview.HasGraph()) << fake().Log();
    ASSERT_TRUE(preview.HasVideo() && preview.HasVideo2() && preview.HasAudio());
    EXPECT_TRUE(d().RefreshTimerActive());
    EXPECT_FALSE(d().Button(D::kIdPlay)->isVisible());
    EXPECT_TRUE(d().Button(D::kIdPause)->isVisible());

    // Frames reach both renderers: the source whole and letterboxed, the
    // output cropped into the output frame's shape.
    VideoRenderer* source = preview.SourceRenderer();
    VideoRenderer* output = preview.OutputRenderer();
    ASSERT_TRUE(WaitFor([&] { return !source->CurrentImage().isNull() && !output->CurrentImage().isNull(); }));
    EXPECT_EQ(source->CurrentImage().size(), QSize(160, 120));
    EXPECT_EQ(source->DestinationRect(), QRect(14, 70, 380, 284));
    EXPECT_EQ(source->GetAspectMode(), AspectMode::Letterbox);
    EXPECT_EQ(output->SourceRect(), QRect(0, 0, 160, 120));
    EXPECT_EQ(output->DestinationRect(), QRect(408, 70, 376, 282));
    EXPECT_EQ(d().SourceDisplayRect(), (EdgeRect{15, 70, 393, 354}));
    EXPECT_EQ(d().Tracker().Rect(), d().SourceDisplayRect());
    // The crop frame: yellow at the picture's edges, nothing inside.
    EXPECT_TRUE(HasColor(preview.Overlay(), QRect(0, 0, 2, 284), qRgb(255, 255, 0)));
    EXPECT_FALSE(HasColor(preview.Overlay(), QRect(10, 10, 360, 264), qRgb(255, 255, 0)));

    // The slider and the time label follow the playback.
    ASSERT_TRUE(WaitFor([&] { return d().PositionSlider()->Pos() > 0; }));
    EXPECT_TRUE(d().Label(D::kIdTimeLabel)->text().endsWith("/00:00:04")) << d().Label(D::kIdTimeLabel)->text().toStdString();
    d().grab().save(QString::fromStdString(test::BuildDir() + "/tests/crop-editor.png"));

    Click(d().Button(D::kIdPause));
    EXPECT_TRUE(preview.IsPaused());
    EXPECT_TRUE(d().Button(D::kIdPlay)->isVisible());
    Click(d().Button(D::kIdPlay));
    EXPECT_TRUE(preview.IsRunning());

    // Releasing the position slider seeks there.
    SkinSlider* slider = d().PositionSlider();
    const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mousePress(slider->window()->windowHandle(), Qt::LeftButton, {}, InWindow(slider, at));
    Release(slider, at);
    int64_t position = 0;
    ASSERT_TRUE(WaitFor([&] { return preview.GetPosition(position) && position >= 29 * S / 10; })) << position;

    // The end of the stream stops the preview and puts the thumb back.
    ASSERT_TRUE(WaitFor([&] { return !d().RefreshTimerActive(); }));
    EXPECT_TRUE(preview.IsStopped());
    EXPECT_EQ(d().PositionSlider()->Pos(), 0);
    EXPECT_TRUE(d().Button(D::kIdPlay)->isVisible());
    EXPECT_TRUE(fake().Messages().empty()) << fake().Log();
    EXPECT_TRUE(JobUnchanged());
}

TEST_F(CropEditorTest, TheCropFrameAndTheCropFieldsMoveEachOther) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor-crop.avi", 6)));
    Open(D::kCropPage);
    ASSERT_EQ(d().CurrentPage(), D::kCropPage);
    ASSERT_TRUE(d().Preview().HasVideo2()) << fake().Log();
    VideoRenderer* output = d().Preview().OutputRenderer();
    QLineEdit* left = d().Edit(D::kIdLeftEdit);
    QLineEdit* top = d().Edit(D::kIdTopEdit);
    QLineEdit* right = d().Edit(D::kIdRightEdit);

    // Dragging the top-left corner crops the source and rewrites the fields.
    Drag(&d(), {15, 70}, {109, 141});
    EXPECT_EQ(d().Tracker().Rect(), (EdgeRect{109, 141, 393, 354}));
    EXPECT_EQ(d().Crop(), (EdgeRect{40, 30, 160, 120}));
    EXPECT_EQ(left->text(), "40");
    EXPECT_EQ(top->text(), "30");
    EXPECT_EQ(output->SourceRect(), QRect(40, 30, 120, 90));
    EXPECT_EQ(d().Preview().AppliedCrop(), d().Crop());
    const QImage& overlay = d().Preview().Overlay();
    EXPECT_TRUE(HasColor(overlay, QRect(95, 100, 2, 150), qRgb(255, 255, 0)));
    EXPECT_FALSE(HasColor(overlay, QRect(0, 0, 92, 284), qRgb(255, 255, 0)));

    // Past the opposite corner the frame keeps 32 x 32 pixels.
    Drag(&d(), {109, 141}, {500, 500});
    EXPECT_EQ(d().Tracker().Rect(), (EdgeRect{361, 322, 393, 354}));
    // Pushed against the picture's edge the whole frame slides, same size.
    Drag(&d(), {377, 338}, {0, 338});
    EXPECT_EQ(d().Tracker().Rect(), (EdgeRect{15, 322, 47, 354}));
    EXPECT_EQ(d().Crop().left, 0);

    // Typing an edge moves the frame and the output's source rectangle.
    Type(left, "0");
    Type(top, "0");
    Type(right, "80");
    EXPECT_EQ(d().Crop(), (EdgeRect{0, 0, 80, 120}));
    EXPECT_EQ(d().Tracker().Rect(), (EdgeRect{15, 70, 204, 354}));
    EXPECT_EQ(output->SourceRect(), QRect(0, 0, 80, 120));
    // An edge over the opposite one stops a pixel short of it; leaving the
    // field shows what was kept.
    Type(left, "120");
    EXPECT_EQ(d().Crop().left, 79);
    EXPECT_EQ(left->text(), "120");
    right->setFocus();
    EXPECT_EQ(left->text(), "79");
    Type(right, "999");
    EXPECT_EQ(d().Crop().right, 160);
    // The arrows step within the picture.
    d().Spin(D::kIdRightSpin)->Step(1);
    EXPECT_EQ(d().Crop().right, 160);
    d().Spin(D::kIdLeftSpin)->Step(-1);
    EXPECT_EQ(d().Crop().left, 78);

    // The zoom mode places the output picture.
    d().ZoomCombo()->setFocus();
    QTest::keyClick(d().ZoomCombo(), Qt::Key_Down);
    QTest::keyClick(d().ZoomCombo(), Qt::Key_Down);
    EXPECT_EQ(d().Working().zoomMode, ZoomMode::Wide);
    EXPECT_EQ(output->DestinationRect(), QRect(408, 105, 376, 212));
    EXPECT_EQ(output->GetAspectMode(), AspectMode::Stretch);

    // Reset brings back the whole picture, "Keep Original" and the volume.
    Click(d().Button(D::kIdReset));
    EXPECT_EQ(d().Crop(), (EdgeRect{0, 0, 160, 120}));
    EXPECT_EQ(d().Working().zoomMode, ZoomMode::KeepOriginal);
    EXPECT_EQ(d().ZoomCombo()->currentText(), "Keep Original");
    EXPECT_EQ(output->GetAspectMode(), AspectMode::Letterbox);
    EXPECT_EQ(output->SourceRect(), QRect(0, 0, 160, 120));
    EXPECT_EQ(d().Tracker().Rect(), d().SourceDisplayRect());
    EXPECT_EQ(left->text(), "0");
    EXPECT_EQ(d().Working().volume, 256);
}

TEST_F(CropEditorTest, TrimFieldsRangeSelectorAndSliderAgree) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor10.avi", 10)));
    const int64_t duration = job_.info.duration;
    ASSERT_NEAR(double(duration) / S, 10.0, 0.1);
    Open(D::kTrimPage);
    QLineEdit* start = d().Edit(D::kIdStartEdit);
    QLineEdit* end = d().Edit(D::kIdEndEdit);
    QLineEdit* length = d().Edit(D::kIdLengthEdit);
    RangeSelector* selector = d().Selector();
    SkinSlider* slider = d().PositionSlider();
    EXPECT_EQ(start->text(), "00:00:00");
    EXPECT_EQ(end->text(), "00:00:10");
    EXPECT_EQ(selector->geometry(), QRect(17, 385, 766, 18));
    auto agree = [&] {
        const TrimRange t = d().Trim();
        EXPECT_EQ(start->text().toStdString(), FormatClock(t.start));
        EXPECT_EQ(end->text().toStdString(), FormatClock(t.End()));
        EXPECT_EQ(length->text().toStdString(), FormatClock(t.length));
        for (const QLineEdit* field : {start, end, length})
            EXPECT_TRUE(ShowsWhole(field)) << field->text().toStdString();
        EXPECT_NEAR(selector->StartFraction(), double(t.start) / duration, 1e-4);
        EXPECT_NEAR(selector->EndFraction(), double(t.End()) / duration, 1e-4);
        EXPECT_EQ(slider->FillStart(), PositionOfTime(t.start, duration));
        EXPECT_EQ(slider->FillEnd(), PositionOfTime(t.End(), duration));
    };

    Type(start, "00:00:02");
    Click(d().Button(D::kIdApplyStart));
    EXPECT_EQ(d().Trim(), (TrimRange{2 * S, duration - 2 * S}));
    agree();

    // The end thumb dragged to the middle: 5 s.
    auto thumbCentre = [](const QRect& r) { return r.center(); };
    Drag(selector, thumbCentre(selector->EndThumbRect()), {9 + 374, 9});
    EXPECT_EQ(d().Trim(), (TrimRange{2 * S, 3 * S}));
    agree();
    // The start thumb dragged fully left: 0.
    Drag(selector, thumbCentre(selector->StartThumbRect()), {-30, 9});
    EXPECT_EQ(selector->StartPosition(), 0);
    EXPECT_EQ(d().Trim(), (TrimRange{0, 5 * S}));
    agree();
    // Dragged past the end thumb it stops against it, at most at the end.
    Drag(selector, thumbCentre(selector->StartThumbRect()), {700, 9});
    EXPECT_LE(selector->StartThumbRect().left(), selector->EndThumbRect().left());
    EXPECT_GE(d().Trim().start, 4 * S);
    EXPECT_EQ(d().Trim().End(), 5 * S);
    agree();

    // Typed times keep their bounds and their fractions; an end that is not
    // after the start and text that is no time are refused, leaving the
    // range and the fields as they were.
    const std::string badTime = D::kTimeFormatError;
    const std::string notAfter = D::kEndBeforeStart;
    struct Case { QLineEdit* field; int apply; const char* text; TrimRange want; std::string message; };
    const Case cases[] = {
        {end, D::kIdApplyEnd, "00:00:30", {d().Trim().start, duration - d().Trim().start}, ""},
        {start, D::kIdApplyStart, "00:00:03", {3 * S, duration - 3 * S}, ""},
        {end, D::kIdApplyEnd, "00:00:01", {3 * S, duration - 3 * S}, notAfter},
        {end, D::kIdApplyEnd, "00:00:03", {3 * S, duration - 3 * S}, notAfter},
        {start, D::kIdApplyStart, "00:00:09", {9 * S, duration - 9 * S}, ""},
        {start, D::kIdApplyStart, "00:00:10", {9 * S, duration - 9 * S}, notAfter},
        {start, D::kIdApplyStart, "-00:00:05", {0, duration}, ""},
        {start, D::kIdApplyStart, "five", {0, duration}, badTime},
        {end, D::kIdApplyEnd, "00:00:04.250", {0, 4 * S + S / 4}, ""},
        {start, D::kIdApplyStart, "0:0:1.5", {S + S / 2, 2 * S + 3 * S / 4}, ""},
    };
    for (const Case& c : cases) {
        fake().Clear();
        Type(c.field, c.text);
        Click(d().Button(c.apply));
        EXPECT_EQ(d().Trim(), c.want) << c.text;
        agree();
        EXPECT_EQ(fake().Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector{c.message})
            << c.text;
    }
    EXPECT_EQ(start->text(), "00:00:01.500");
    EXPECT_EQ(end->text(), "00:00:04.250");
    EXPECT_EQ(length->text(), "00:00:02.750");

    // Enter in a field applies it; reset takes the whole duration and 256.
    Type(end, "00:00:06");
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_EQ(d().Trim(), (TrimRange{S + S / 2, 4 * S + S / 2}));
    Click(d().Button(D::kIdReset));
    EXPECT_EQ(d().Trim(), (TrimRange{0, duration}));
    agree();
    EXPECT_TRUE(JobUnchanged());
}

TEST_F(CropEditorTest, OkWritesTheFiveValuesCancelAndCloseLeaveTheJob) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor-ok.avi", 6)));
    // Edits every value the editor owns.
    auto edit = [&] {
        Type(d().Edit(D::kIdStartEdit), "00:00:01");
        Click(d().Button(D::kIdApplyStart));
        Type(d().Edit(D::kIdEndEdit), "00:00:04");
        Click(d().Button(D::kIdApplyEnd));
        Click(d().Button(D::kIdCropPage));
        EXPECT_EQ(d().CurrentPage(), D::kCropPage);
        Type(d().Edit(D::kIdLeftEdit), "16");
        Type(d().Edit(D::kIdBottomEdit), "100");
        d().ZoomCombo()->setFocus();
        QTest::keyClick(d().ZoomCombo(), Qt::Key_Down);
        SkinSlider* volume = d().VolumeSlider();
        QTest::mouseClick(volume->window()->windowHandle(), Qt::LeftButton, {},
                          InWindow(volume, {volume->width() / 4, volume->height() / 2}));
        Flush();
        EXPECT_EQ(d().Working().volume, volume->Pos());
        EXPECT_NE(d().Working().volume, 256);
    };

    struct Exit { const char* what; std::deque<int> answers; int button; };
    const Exit leave[] = {{"Cancel", {}, D::kIdCancel}, {"close, Yes", {1}, D::kIdClose}};
    for (const Exit& e : leave) {
        fake().Clear();
        fake().yesNoAnswers = e.answers;
        Open(D::kTrimPage);
        edit();
        Click(d().Button(e.button));
        EXPECT_FALSE(d().isVisible()) << e.what;
        EXPECT_EQ(d().result(), QDialog::Rejected) << e.what;
        EXPECT_TRUE(d().Preview().IsStopped()) << e.what;
        EXPECT_TRUE(JobUnchanged()) << e.what;
    }
    EXPECT_EQ(fake().Texts(ServiceCall::Kind::AskYesNo), std::vector<std::string>{D::kQuitQuestion});

    // The close button answered No keeps the editor open.
    fake().yesNoAnswers = {2};
    Open(D::kTrimPage);
    Click(d().Button(D::kIdClose));
    EXPECT_TRUE(d().isVisible());

    Open(D::kTrimPage);
    edit();
    const OutputSettings working = d().Working();
    Click(d().Button(D::kIdOk));
    EXPECT_EQ(d().result(), QDialog::Accepted);
    const OutputSettings& s = job_.settings;
    EXPECT_EQ(s.trimStart, 1 * S);
    EXPECT_EQ(s.trimLength, 3 * S);
    EXPECT_EQ(s.zoomMode, ZoomMode::FullScreen);
    EXPECT_EQ((EdgeRect{s.cropLeft, s.cropTop, s.cropRight, s.cropBottom}), (EdgeRect{16, 0, 160, 100}));
    EXPECT_EQ(s.volume, working.volume);
    // Nothing else changes.
    OutputSettings rest = s;
    rest.trimStart = before_.trimStart;
    rest.trimLength = before_.trimLength;
    rest.zoomMode = before_.zoomMode;
    rest.cropLeft = before_.cropLeft;
    rest.cropTop = before_.cropTop;
    rest.cropRight = before_.cropRight;
    rest.cropBottom = before_.cropBottom;
    rest.volume = before_.volume;
    EXPECT_EQ(std::memcmp(&rest, &before_, sizeof rest), 0);
}

TEST_F(CropEditorTest, TheFarRightIsTheWholeLengthAndMarksTakeThePlayPosition) {
    // 10.6 s: the end is not a whole second.
    ASSERT_TRUE(MakeJobFor(test::Fixture("editor10_6.avi",
                                         {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10.6",
                                          "-c:v", "mpeg4", "-q:v", "5"})));
    const int64_t duration = job_.info.duration;
    ASSERT_NEAR(double(duration) / S, 10.6, 0.05);
    Open(D::kTrimPage);
    RangeSelector* selector = d().Selector();
    QLineEdit* end = d().Edit(D::kIdEndEdit);
    EXPECT_EQ(end->text().toStdString(), FormatClock(duration));
    // The end thumb to the middle, then back to the far right.
    Drag(selector, selector->EndThumbRect().center(), {9 + 374, 9});
    EXPECT_LT(d().Trim().End(), duration);
    Drag(selector, selector->EndThumbRect().center(), {selector->width() - 1, 9});
    EXPECT_EQ(d().Trim(), (TrimRange{0, duration}));
    EXPECT_EQ(end->text().toStdString(), FormatClock(duration));

    // Mark in and Mark out take the play position: played to past the mark,
    // then paused.
    auto pauseAfter = [&](double seconds) {
        Click(d().Button(D::kIdPlay));
        EXPECT_TRUE(d().Preview().SetPosition(int64_t(seconds * S)));
        EXPECT_TRUE(WaitFor([&] {
            int64_t t = -1;
            return d().Preview().GetPosition(t) && double(t) / S >= seconds;
        })) << seconds;
        Click(d().Button(D::kIdPause));
    };
    // A picture already on its way may still show after the pause, so the
    // mark lies between the positions read just before and just after it.
    auto markAt = [&](int id) {
        int64_t before = 0, after = 0;
        EXPECT_TRUE(d().Preview().GetPosition(before));
        Click(d().Button(id));
        EXPECT_TRUE(d().Preview().GetPosition(after));
        return std::pair{before, after};
    };
    pauseAfter(2.0);
    const auto [inBefore, inAfter] = markAt(D::kIdMarkIn);
    const int64_t at = d().Trim().start;
    EXPECT_GE(at, inBefore);
    EXPECT_LE(at, inAfter);
    EXPECT_GE(at, 2 * S);
    EXPECT_LT(at, 4 * S);
    EXPECT_EQ(d().Trim(), (TrimRange{at, duration - at}));
    pauseAfter(7.0);
    const auto [outBefore, outAfter] = markAt(D::kIdMarkOut);
    const int64_t out = d().Trim().End();
    EXPECT_GE(out, outBefore);
    EXPECT_LE(out, outAfter);
    EXPECT_GE(out, 7 * S);
    EXPECT_EQ(d().Trim(), (TrimRange{at, out - at}));
    Click(d().Button(D::kIdOk));
    EXPECT_EQ(job_.settings.trimStart, at);
    EXPECT_EQ(job_.settings.trimLength, out - at);
}

// Paused, a seek shows in both views the last picture at or before the
// place asked for, the thumb stays there, and Mark in and Mark out take
// that place: the trim starts and ends at the picture on screen.
TEST_F(CropEditorTest, APausedSeekShowsThePictureTheMarksTake) {
    ASSERT_TRUE(MakeJobFor(test::NumberedFixture()));
    Open(D::kTrimPage);
    EditPreview& preview = d().Preview();
    ASSERT_TRUE(preview.HasVideo() && preview.HasVideo2()) << fake().Log();
    auto source = [&] { return test::PictureNumber(preview.SourceRenderer()->CurrentImage()); };
    auto output = [&] { return test::PictureNumber(preview.OutputRenderer()->CurrentImage()); };
    ASSERT_TRUE(WaitFor([&] { return source() >= 0 && output() >= 0; }));
    Click(d().Button(D::kIdPause));
    ASSERT_TRUE(preview.IsPaused());
    int64_t duration = 0;
    ASSERT_TRUE(preview.GetDuration(duration));

    SkinSlider* slider = d().PositionSlider();
    // Seeks to `value` (0..1000) with the slider; the number of the picture
    // at or before the place it reached.
    auto seekTo = [&](int value) {
        const QPoint at(int(std::lround(value / 1000.0 * slider->width())), slider->height() / 2);
        QTest::mousePress(slider->window()->windowHandle(), Qt::LeftButton, {}, InWindow(slider, at));
        Release(slider, at);
        int64_t position = -1;
        EXPECT_TRUE(preview.GetPosition(position));
        EXPECT_NEAR(double(position), double(duration) * slider->Pos() / 1000.0, 2.0);
        return int(position * test::kNumberedFps / S);
    };
    auto settled = [&](int expected) {
        EXPECT_TRUE(WaitFor([&] { return source() == expected && output() == expected; }))
            << source() << " and " << output() << " shown for " << expected;
        QTest::qWait(300);  // a few timer ticks: nothing moves
        EXPECT_EQ(source(), expected);
        EXPECT_EQ(output(), expected);
    };

    const int in = seekTo(630);
    const int put = slider->Pos();
    settled(in);
    EXPECT_EQ(slider->Pos(), put);
    int64_t position = -1;
    ASSERT_TRUE(preview.GetPosition(position));
    Click(d().Button(D::kIdMarkIn));
    EXPECT_EQ(d().Trim().start, position);
    EXPECT_EQ(d().Trim().start * test::kNumberedFps / S, in);
    EXPECT_EQ(d().Edit(D::kIdStartEdit)->text().toStdString(), FormatClock(d().Trim().start));

    const int out = seekTo(871);
    settled(out);
    Click(d().Button(D::kIdMarkOut));
    EXPECT_EQ(d().Trim().End() * test::kNumberedFps / S, out);
    // Back before the mark in, near a key frame (8 s); the time label shows
    // the place.
    settled(seekTo(400));
    ASSERT_TRUE(preview.GetPosition(position));
    EXPECT_TRUE(d().Label(D::kIdTimeLabel)->text().startsWith(QString::fromStdString(FormatClock(position) + "/")))
        << d().Label(D::kIdTimeLabel)->text().toStdString() << " at " << position;
    EXPECT_TRUE(preview.IsPaused());
    EXPECT_TRUE(fake().Messages().empty()) << fake().Log();
}

TEST_F(CropEditorTest, OkNeverWritesAnEmptyTrim) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor-ok.avi", 6)));
    job_.settings.trimStart = 2 * S;
    job_.settings.trimLength = 0;  // as an older job list may hold it
    before_ = job_.settings;
    Open(D::kTrimPage);
    fake().Clear();
    Click(d().Button(D::kIdOk));
    EXPECT_TRUE(d().isVisible());
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{D::kEndBeforeStart});
    EXPECT_TRUE(JobUnchanged());
}

TEST_F(CropEditorTest, OkTakesATimeTypedButNotApplied) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor-ok.avi", 6)));
    Open(D::kTrimPage);
    Type(d().Edit(D::kIdEndEdit), "00:00:03");
    Click(d().Button(D::kIdOk));
    EXPECT_EQ(job_.settings.trimLength, 3 * S);

    Open(D::kTrimPage);
    fake().Clear();
    Type(d().Edit(D::kIdStartEdit), "soon");
    Click(d().Button(D::kIdOk));
    EXPECT_TRUE(d().isVisible());
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{D::kTimeFormatError});
}

TEST_F(CropEditorTest, AnAudioOnlySourceHasOnlyTheTrimPage) {
    ASSERT_TRUE(MakeJobFor(test::AudioOnlyFixture("editor-audio.wav", 3)));
    Open(D::kCropPage);
    EXPECT_EQ(d().CurrentPage(), D::kTrimPage);
    EXPECT_FALSE(d().Button(D::kIdCropPage)->isEnabled());
    d().OnCommand(D::kIdCropPage);
    EXPECT_EQ(d().CurrentPage(), D::kTrimPage);
    EXPECT_FALSE(d().Edit(D::kIdLeftEdit)->isVisible());
    EXPECT_FALSE(d().Tracker().HasBounds());
    ASSERT_TRUE(d().Preview().HasGraph()) << fake().Log();
    EXPECT_FALSE(d().Preview().HasVideo());
    EXPECT_EQ(d().Preview().SourceRenderer(), nullptr);

    Drag(&d(), {100, 100}, {200, 200});
    Type(d().Edit(D::kIdEndEdit), "00:00:02");
    Click(d().Button(D::kIdOk));
    EXPECT_EQ(job_.settings.trimLength, 2 * S);
    EXPECT_EQ((EdgeRect{job_.settings.cropLeft, job_.settings.cropTop, job_.settings.cropRight, job_.settings.cropBottom}),
              (EdgeRect{before_.cropLeft, before_.cropTop, before_.cropRight, before_.cropBottom}));
}

TEST_F(CropEditorTest, ASourceThatCannotBePlayedKeepsItsCrop) {
    ASSERT_TRUE(MakeJobFor(test::ClipFixture("editor-gone.avi", 2)));
    job_.sourcePath += ".missing";
    Open(D::kCropPage);
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{D::kLoadError});
    EXPECT_FALSE(d().Preview().HasGraph());
    Type(d().Edit(D::kIdTopEdit), "10");
    Click(d().Button(D::kIdOk));
    EXPECT_EQ((EdgeRect{job_.settings.cropLeft, job_.settings.cropTop, job_.settings.cropRight, job_.settings.cropBottom}),
              (EdgeRect{0, 10, 160, 120}));
}

// The selector alone: thumbs never overlap, positions stay in 0..1000.
TEST(RangeSelector, ThumbsNeverOverlapAndReportPositions) {
    QWidget parent;
    parent.resize(1100, 60);
    auto* selector = new RangeSelector(&parent);
    selector->setGeometry(150, 20, 766, 18);
    selector->SetUp();
    selector->SetRange(0, 1000);
    SkinSlider linked(&parent);
    linked.SetMode(SkinSlider::Range);
    linked.SetRange(0, 1000);
    selector->SetLinkedSlider(&linked);
    selector->SetFractions(0.25f, 0.75f);
    Flush();
    EXPECT_EQ(linked.FillStart(), 250);
    EXPECT_EQ(linked.FillEnd(), 750);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy changed(selector, &RangeSelector::RangeChanged);

    for (int thumb : {RangeSelector::kStartThumb, RangeSelector::kEndThumb}) {
        for (int x : {-100, 0, 200, 380, 383, 500, 766, 900}) {
            const QRect r = thumb == RangeSelector::kStartThumb ? selector->StartThumbRect() : selector->EndThumbRect();
            Drag(selector, r.center(), {x, 9});
            EXPECT_LE(selector->StartThumbRect().right(), selector->EndThumbRect().left() - 1) << thumb << " to " << x;
            EXPECT_GE(selector->StartThumbRect().left(), 0);
            EXPECT_LE(selector->EndThumbRect().right(), selector->width() - 1);
            ASSERT_FALSE(changed.isEmpty());
            const QList<QVariant> last = changed.takeLast();
            EXPECT_EQ(last[0].toInt(), selector->StartPosition());
            EXPECT_EQ(last[1].toInt(), selector->EndPosition());
            EXPECT_GE(selector->StartPosition(), 0);
            EXPECT_LE(selector->EndPosition(), 1000);
            EXPECT_LE(selector->StartPosition(), selector->EndPosition());
            EXPECT_EQ(linked.FillStart(), selector->StartPosition());
            EXPECT_EQ(linked.FillEnd(), selector->EndPosition());
        }
    }
    Drag(selector, selector->EndThumbRect().center(), {2000, 9});
    EXPECT_EQ(selector->EndPosition(), 1000);
    Drag(selector, selector->StartThumbRect().center(), {-2000, 9});
    EXPECT_EQ(selector->StartPosition(), 0);
    // A press beside the thumbs moves nothing.
    changed.clear();
    Drag(selector, {400, 9}, {450, 9});
    EXPECT_TRUE(changed.isEmpty());
}

// ---------------------------------------------------------------- through the main window

// Runs `command` on the main window; whatever editor it opens is handed to
// `inside` from the editor's own event loop and must be closed there.
class EditorHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<MainWindow>(nullptr, scratch_.file("setting.ini"));
        window_->SetHooks(ProgramHooks());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { window_.reset(); }

    // The editor the command opened (null when none), after `inside` ran.
    int Run(int command, const std::function<void(D&)>& inside) {
        int opened = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* editor = qobject_cast<D*>(w);
                if (!editor || !editor->isVisible())
                    continue;
                ++opened;
                poll.stop();
                inside(*editor);
                if (editor->isVisible())
                    editor->reject();
                return;
            }
        });
        poll.start();
        window_->OnCommand(command);
        // Long enough for an editor that would open to be seen.
        QTest::qWait(200);
        poll.stop();
        return opened;
    }

    test::ScratchFolder scratch_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(EditorHookTest, CropAndTrimOpenTheEditorOnTheTargetJob) {
    const std::string audio = test::AudioOnlyFixture("hook-audio.wav", 3);
    const std::string clip = test::ClipFixture("hook-clip.avi", 4);
    scratch_.fake().filesToOpen.push_back({audio});
    window_->OnCommand(MainWindow::kIdAddFile);
    ASSERT_EQ(window_->JobCount(), 1) << scratch_.fake().Log();

    // Crop on an audio-only job does nothing.
    EXPECT_EQ(Run(MainWindow::kIdCrop, [](D&) {}), 0);

    // Trim opens it on the trim page; OK changes the job and its row.
    const int trim = Run(MainWindow::kIdTrim, [](D& editor) {
        EXPECT_EQ(editor.CurrentPage(), D::kTrimPage);
        Type(editor.Edit(D::kIdEndEdit), "00:00:02");
        editor.OnCommand(D::kIdOk);
    });
    EXPECT_EQ(trim, 1);
    EXPECT_EQ(window_->JobAt(0)->settings.trimLength, 2 * S);
    EXPECT_EQ(window_->CellText(0, MainWindow::kColumnTrimmed), "00:00:02");

    // Crop on a job with video opens the crop page.
    scratch_.fake().filesToOpen.push_back({clip});
    window_->OnCommand(MainWindow::kIdAddFile);
    ASSERT_EQ(window_->JobCount(), 2);
    window_->SelectRow(0);
    int page = -1;
    EXPECT_EQ(Run(MainWindow::kIdCrop, [&](D& editor) {
                  page = editor.CurrentPage();
                  editor.OnCommand(D::kIdCancel);
              }),
              1);
    EXPECT_EQ(page, D::kCropPage);
}

}  // namespace
}  // namespace reel
