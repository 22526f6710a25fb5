// The preview in the main window: a real playback graph on small fixtures,
// driven by the window's buttons and slider, headless.
#include "app/MainWindow.h"
#include "jobs/Preferences.h"
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "controls/SkinSlider.h"
#include "graph/render/VideoRenderer.h"
#include "platform/Text.h"
#include "tests/app/AppTestSupport.h"

#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

namespace reel {
namespace {

namespace fs = std::filesystem;
using W = MainWindow;

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<MainWindow>(nullptr, scratch_.file("setting.ini"));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { window_.reset(); }

    W& w() { return *window_; }
    FakeServices& fake() { return scratch_.fake(); }
    PreviewPlayer& player() { return w().Player(); }

    void Add(const std::vector<std::string>& paths) {
        fake().filesToOpen.push_back(paths);
        w().OnCommand(W::kIdAddFile);
    }
    double Position() {
        double s = -1;
        player().GetPosition(s);
        return s;
    }
    bool Shown(int id) { return !w().Button(id)->isHidden(); }
    // Presses and releases the position slider at `value` (0..1000).
    void ReleaseSliderAt(int value) {
        SkinSlider* slider = w().PositionSlider();
        const QPoint at(int(std::lround(value / 1000.0 * slider->width())), slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    }

    test::ScratchFolder scratch_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(PreviewTest, PlaysPausesResumesStopsAndSeeksByTheSlider) {
    const std::string clip = test::ClipFixture("preview6.avi", 6);
    ASSERT_FALSE(clip.empty());
    Add({clip});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph()) << fake().Log();
    EXPECT_EQ(w().LoadedJob(), w().JobAt(0));
    EXPECT_TRUE(Shown(W::kIdPause));
    EXPECT_FALSE(Shown(W::kIdPlay));
    EXPECT_TRUE(w().PositionTimerActive());

    // Pictures reach the renderer, in the preview rectangle, and the slider moves.
    ASSERT_NE(player().Renderer(), nullptr);
    EXPECT_EQ(player().Renderer()->DestinationRect(), QRect(13, 98, 287, 222));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w().PositionSlider()->Pos() > 0; }, 5000)) << Position();
    EXPECT_EQ(player().Renderer()->CurrentImage().size(), QSize(160, 120));
    double duration = 0;
    ASSERT_TRUE(player().GetDuration(duration));
    EXPECT_NEAR(duration, 6.0, 0.2);

    w().OnCommand(W::kIdPause);
    EXPECT_TRUE(player().IsPaused());
    EXPECT_TRUE(Shown(W::kIdPlay));
    const double paused = Position();
    QTest::qWait(400);
    EXPECT_NEAR(Position(), paused, 0.05);
    w().OnCommand(W::kIdPlay);
    EXPECT_TRUE(player().IsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Position() > paused + 0.2; }, 3000));
    EXPECT_LT(Position(), paused + 1.5);  // resumed, not restarted from the start

    w().OnCommand(W::kIdStop);
    EXPECT_TRUE(player().IsStopped());
    EXPECT_EQ(w().PositionSlider()->Pos(), 0);
    EXPECT_TRUE(Shown(W::kIdPlay));
    EXPECT_FALSE(w().PositionTimerActive());

    // Play after Stop starts again at 0.
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Position() > 0; }, 3000));
    EXPECT_LT(Position(), 1.0);

    ReleaseSliderAt(750);
    const double target = w().PositionSlider()->Pos() / 1000.0 * duration;
    EXPECT_NEAR(target, 4.5, 0.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(Position() - target) < 1.0; }, 3000))
        << Position() << " for " << target;
    EXPECT_TRUE(player().IsRunning());
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
}

// Paused, a seek shows the last picture at or before the place asked for,
// the thumb stays where it was put, and Play goes on from there. With
// B-frames and key frames 2 s apart, most places lie past a key frame.
TEST_F(PreviewTest, APausedSeekShowsThePictureAtThePlaceAskedFor) {
    Add({test::NumberedFixture()});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph()) << fake().Log();
    VideoRenderer* renderer = player().Renderer();
    auto shown = [&] { return test::PictureNumber(renderer->CurrentImage()); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() >= 0; }, 5000));
    w().OnCommand(W::kIdPause);
    double duration = 0;
    ASSERT_TRUE(player().GetDuration(duration));
    ASSERT_NEAR(duration, 20.0, 0.1);

    // Forward into a group, back onto a key frame, back between two
    // pictures, forward within the same group, to the last picture.
    for (int value : {760, 400, 333, 351, 999}) {
        SCOPED_TRACE(value);
        ReleaseSliderAt(value);
        const int put = w().PositionSlider()->Pos();
        const double target = put / 1000.0 * duration;
        const int expected = std::min(int(std::floor(target * test::kNumberedFps + 1e-6)),
                                      20 * test::kNumberedFps - 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == expected; }, 5000))
            << shown() << " shown for " << expected;
        QTest::qWait(300);  // a few timer ticks: nothing moves
        EXPECT_EQ(shown(), expected);
        EXPECT_EQ(w().PositionSlider()->Pos(), put);
        // The very end shows from just before it.
        EXPECT_NEAR(Position(), std::min(target, duration - 0.001), 1e-6);
        EXPECT_TRUE(player().IsPaused());
        // The time under the buttons: position / length.
        EXPECT_EQ(w().TimeLabel()->text().toStdString(),
                  FormatDuration(int64_t(Position() * kUnitsPerSecond)) + " / 00:00:20");
    }

    ReleaseSliderAt(400);
    const double from = Position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == int(std::lround(from * test::kNumberedFps)); }, 5000))
        << shown() << " shown at " << from;
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Position() > from + 0.3; }, 5000));
    EXPECT_LT(Position(), from + 2.0);
    EXPECT_GT(shown(), int(from * test::kNumberedFps));

    // A pause while playing keeps a picture that is not past the position.
    w().OnCommand(W::kIdPause);
    QTest::qWait(300);
    const double paused = Position();
    EXPECT_GT(paused, from);
    EXPECT_LE(shown(), int(std::floor(paused * test::kNumberedFps + 1e-6)));
    EXPECT_GT(shown(), int(from * test::kNumberedFps));
    w().OnCommand(W::kIdStop);
    EXPECT_EQ(w().TimeLabel()->text(), "00:00:00 / 00:00:20");
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
}

// Stop and a new row show the selected file's first picture, never the last
// picture of the file played before.
TEST_F(PreviewTest, StopAndANewRowShowTheSelectedFilesFirstPicture) {
    auto colour = [](const char* name, const char* c) {
        return test::Fixture(name, {"-f", "lavfi", "-i", std::string("color=c=") + c + ":size=160x120:rate=25:duration=2",
                                    "-c:v", "mpeg4", "-q:v", "2"});
    };
    const std::string red = colour("still_red.avi", "red");
    const std::string blue = colour("still_blue.avi", "blue");
    Add({test::AudioOnlyFixture("still_sound.wav", 2), blue, red});
    ASSERT_EQ(w().JobCount(), 3);
    // Rows: sound (0), blue (1), red (2).
    auto centre = [&] {
        const QImage shot = w().Still()->grab().toImage();
        return QColor(shot.pixel(shot.width() / 2, shot.height() / 2));
    };
    w().SelectRow(2);
    ASSERT_TRUE(w().Still()->isVisible());
    EXPECT_GT(centre().red(), 200);
    EXPECT_LT(centre().blue(), 60);

    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph()) << fake().Log();
    EXPECT_FALSE(w().Still()->isVisible());
    w().OnCommand(W::kIdStop);
    EXPECT_TRUE(w().Still()->isVisible());
    EXPECT_GT(centre().red(), 200);

    w().SelectRow(1);
    EXPECT_TRUE(w().Still()->isVisible());
    EXPECT_GT(centre().blue(), 200);
    EXPECT_LT(centre().red(), 60);

    w().SelectRow(0);  // sound only: black
    EXPECT_TRUE(w().Still()->isVisible());
    EXPECT_LT(centre().red() + centre().green() + centre().blue(), 30);
}

TEST_F(PreviewTest, TheEndOfTheFileStopsThePreview) {
    Add({test::ClipFixture("preview2.avi", 2)});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player().IsStopped(); }, 8000));
    EXPECT_TRUE(Shown(W::kIdPlay));
    EXPECT_FALSE(w().PositionTimerActive());
    EXPECT_EQ(w().PositionSlider()->Pos(), 0);
}

// A snapshot of each type decodes to the picture's own size, and says where
// it went, or why it could not be saved.
TEST_F(PreviewTest, SnapshotsOfEachTypeDecodeToThePicturesSize) {
    Add({test::ClipFixture("preview6.avi", 6)});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player().Renderer()->CurrentImage().isNull(); }, 5000));
    w().OnCommand(W::kIdPause);

    Preferences& prefs = GetPreferences();
    prefs.SnapshotFolder = scratch_.file("shots");
    fs::create_directories(prefs.SnapshotFolder);
    const struct {
        const char* type;
        const char* codec;
    } cases[] = {{"BMP", "bmp"}, {"JPEG", "mjpeg"}, {"GIF", "gif"}};
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fake().Clear();
        prefs.SnapshotImageType = c.type;
        const std::string expected = w().NextSnapshotPath();
        EXPECT_EQ(fs::path(expected).parent_path(), prefs.SnapshotFolder);
        EXPECT_EQ(fs::path(expected).extension(), std::string(".") + c.type);
        w().OnCommand(W::kIdSnapshot);
        ASSERT_TRUE(fs::exists(expected));
        EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Snapshot saved to\n" + expected});
        const test::ProbeMap probe = test::Probe(expected);
        EXPECT_EQ(test::StreamField(probe, 0, "codec_name"), c.codec);
        EXPECT_EQ(test::StreamField(probe, 0, "width"), "160");
        EXPECT_EQ(test::StreamField(probe, 0, "height"), "120");
        seen.insert(expected);
    }
    // A second snapshot in the same second keeps the first.
    prefs.SnapshotImageType = "BMP";
    w().OnCommand(W::kIdSnapshot);
    w().OnCommand(W::kIdSnapshot);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(prefs.SnapshotFolder))
        files += entry.is_regular_file();
    EXPECT_GE(files, 5);

    // Stopped, and before anything has played, the still on screen is saved.
    w().OnCommand(W::kIdStop);
    w().SelectRow(0);
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "no player" : "stopped");
        if (released)
            player().Release();
        fake().Clear();
        const std::string still = w().NextSnapshotPath();
        w().OnCommand(W::kIdSnapshot);
        ASSERT_TRUE(fs::exists(still)) << fake().Log();
        EXPECT_EQ(fake().Messages(), std::vector<std::string>{"Snapshot saved to\n" + still});
        EXPECT_EQ(test::StreamField(test::Probe(still), 0, "width"), "160");
    }

    // A folder that cannot be written says so, and why.
    prefs.SnapshotFolder = scratch_.file("no such folder");
    for (const char* type : {"BMP", "GIF"}) {
        SCOPED_TRACE(type);
        prefs.SnapshotImageType = type;
        fake().Clear();
        w().OnCommand(W::kIdSnapshot);
        ASSERT_EQ(fake().Messages().size(), 1u);
        const std::string message = fake().Messages()[0];
        EXPECT_EQ(message.rfind("Cannot save the snapshot to\n" + prefs.SnapshotFolder + "/", 0), 0u) << message;
        EXPECT_NE(message.find("the folder " + prefs.SnapshotFolder + " does not exist"), std::string::npos) << message;
    }
}

TEST_F(PreviewTest, SoundOnlyAndPictureOnlyFiles) {
    Add({test::AudioOnlyFixture("preview_sound.wav", 3)});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph()) << fake().Log();
    EXPECT_FALSE(player().HasVideo());
    EXPECT_TRUE(player().HasAudio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Position() > 0.2; }, 5000));
    GetPreferences().SnapshotFolder = scratch_.path();
    const std::string path = w().NextSnapshotPath();
    w().OnCommand(W::kIdSnapshot);  // no picture: nothing, and why
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{"No snapshot: preview_sound.wav has no picture"});
    fake().Clear();

    // Without sound the first video pin answers positions and seeking.
    Add({test::VideoOnlyFixture("preview_picture.avi", 4)});
    w().OnCommand(W::kIdPlay);
    ASSERT_TRUE(player().HasGraph()) << fake().Log();
    EXPECT_FALSE(player().HasAudio());
    double duration = 0;
    ASSERT_TRUE(player().GetDuration(duration));
    EXPECT_NEAR(duration, 4.0, 0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w().PositionSlider()->Pos() > 0; }, 5000));
    ReleaseSliderAt(600);
    const double target = w().PositionSlider()->Pos() / 1000.0 * duration;
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(Position() - target) < 1.0; }, 3000))
        << Position() << " for " << target;
    EXPECT_EQ(fake().Messages(), std::vector<std::string>{});
}

TEST_F(PreviewTest, PreviousAndNextPlayTheNeighbouringRow) {
    const std::string clip = test::ClipFixture("preview2.avi", 2);
    const std::string copy = scratch_.file("second.avi");
    fs::copy_file(clip, copy);
    Add({copy, clip});  // second.avi on top
    w().SelectRow(1);
    w().OnCommand(W::kIdPrevious);
    EXPECT_EQ(w().SelectedRow(), 0);
    EXPECT_EQ(w().LoadedJob(), w().JobAt(0));
    EXPECT_TRUE(player().IsRunning());
    w().OnCommand(W::kIdPrevious);  // first row: nothing
    EXPECT_EQ(w().LoadedJob(), w().JobAt(0));
    w().OnCommand(W::kIdNext);
    EXPECT_EQ(w().SelectedRow(), 1);
    EXPECT_EQ(w().LoadedJob(), w().JobAt(1));
    EXPECT_EQ(player().LoadedPath(), clip);

    // Removing the loaded job releases the player; clearing forgets it.
    w().OnCommand(W::kIdRemove);
    EXPECT_FALSE(player().HasGraph());
    EXPECT_EQ(w().LoadedJob(), nullptr);
    w().OnCommand(W::kIdPlay);
    EXPECT_TRUE(player().HasGraph());
    w().OnCommand(W::kIdClearAll);
    EXPECT_FALSE(player().HasGraph());
    EXPECT_EQ(w().LoadedJob(), nullptr);
}

TEST_F(PreviewTest, AFileThatCannotBeLoadedSaysSo) {
    const std::string copy = scratch_.file("gone.avi");
    fs::copy_file(test::ClipFixture("preview2.avi", 2), copy);
    Add({copy});
    fs::remove(copy);
    w().OnCommand(W::kIdPlay);
    EXPECT_FALSE(player().HasGraph());
    EXPECT_EQ(fake().Messages(), (std::vector<std::string>{"mPlayer Load error", "Load file error"}));
    EXPECT_TRUE(Shown(W::kIdPlay));
    EXPECT_EQ(w().LoadedJob(), nullptr);
}

}  // namespace
}  // namespace reel
