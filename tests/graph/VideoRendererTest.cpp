// The video renderer (timing on the graph clock, letterbox, border, overlay
// colour key, strides and odd sizes, lifetimes), the Qt audio factory and
// graph events posted to a Qt object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMediaDevices>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "TestFilters.h"
#include "graph/render/GraphEvents.h"
#include "graph/render/QtAudioDevice.h"
#include "graph/render/VideoRenderer.h"

namespace reel::test {
namespace {

constexpr RefTime kMs = kUnitsPerMs;

// One application for the whole program, made before any test runs.
class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // The three statics outlive the QApplication made below, since Qt requires argc and argv
        // to stay valid for the application's whole lifetime.
        static int argc = 1;
        static char name[] = "graph_render_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Registering from a namespace-scope initializer adds the environment before any test runs; gtest
// takes ownership of the pointer and calls SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Writes a YV12 picture of one colour per half: left (y, u, v), right (y, u, v).
TestSourcePin::Filler TwoHalves(int ly, int lu, int lv, int ry, int ru, int rv) {
    return [=](MediaSample& sample, int, const MediaType& type) {
        const int w = type.width, h = type.AbsHeight(), s = type.stride;
        uint8_t* y = sample.Pointer();
        // YV12 keeps the V plane before U, each chroma plane at half the stride and half the
        // height: for a 160x60 picture at stride 160, V starts at 9600 and U at 12000.
        uint8_t* v = y + s * h;
        uint8_t* u = v + (s / 2) * (h / 2);
        for (int r = 0; r < h; ++r) {
            // Columns past the width, up to the stride, get luma 0, so a reader that used the
            // padding would show dark pixels instead of the picture.
            for (int c = 0; c < s; ++c) y[r * s + c] = c < w / 2 ? ly : c < w ? ry : 0;
        }
        for (int r = 0; r < h / 2; ++r) {
            for (int c = 0; c < s / 2; ++c) {
                // Each chroma column covers two luma columns, so the left half of a width-w
                // picture is chroma columns below w/4 (40 for w = 160).
                const bool left = c < w / 4;
                u[r * (s / 2) + c] = left ? lu : ru;
                v[r * (s / 2) + c] = left ? lv : rv;
            }
        }
        (void)sample.SetActualDataLength(w * h * 3 / 2);
    };
}

// The tolerance absorbs rounding in the YUV-to-RGB conversion and in scaling; each channel is
// compared separately.
bool Near(QRgb pixel, QRgb expected, int tolerance = 40) {
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

std::string Hex(QRgb pixel) {
    char text[16];
    // The mask drops the alpha byte so only the RGB part is printed.
    std::snprintf(text, sizeof text, "#%06x", pixel & 0xffffffu);
    return text;
}

struct VideoGraph {
    // The graph runs on this clock, which the tests move only with Advance, so stream time steps
    // exactly as each test asks.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100 * kUnitsPerSecond);
    FilterGraph graph{clock};
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    TestSourcePin* pin;
    std::shared_ptr<VideoRenderer> renderer;

    VideoGraph(QWidget* owner, int width, int height, int stride = 0) {
        pin = source->AddVideoPin("Video", width, height, 2, stride);
        renderer = std::make_shared<VideoRenderer>(owner);
        (void)graph.AddFilter(source, "Player");
        (void)graph.AddFilter(renderer, "Video Renderer");
        // The renderer is added first so that rendering the pin connects to it rather than adding
        // another.
        EXPECT_EQ(graph.RenderEx(pin, FilterGraph::kRenderToExistingRenderers), Flow::Ok);
    }
    // The frames are untimed and end no stream, so the renderer shows each at once; Join waits for
    // the finite count before the rendered count is checked.
    void ShowFrames(int count) {
        TestSourcePin::Production untimed;
        untimed.count = count;
        untimed.timed = false;
        untimed.endOfStream = false;
        const int64_t before = renderer->SamplesRendered();
        pin->Start(untimed);
        pin->Join();
        EXPECT_EQ(renderer->SamplesRendered(), before + count);
    }
};

TEST(VideoRenderer, FitRectLetterboxesAndStretches) {
    struct Case {
        QSize picture;
        QRect area;
        AspectMode mode;
        QRect expected;
    };
    // Letterbox scales by the smaller factor and centres: 160x60 in 320x240 scales by 2 to 320x120
    // at y = 30 + (240 - 120) / 2 = 90; 100x200 in 300x100 scales by 0.5 to 50x100 at x = 125. An
    // empty picture or area gives an empty rectangle.
    const Case cases[] = {
        {{160, 60}, {40, 30, 320, 240}, AspectMode::Letterbox, {40, 90, 320, 120}},
        {{100, 200}, {0, 0, 300, 100}, AspectMode::Letterbox, {125, 0, 50, 100}},
        {{720, 576}, {0, 0, 360, 288}, AspectMode::Letterbox, {0, 0, 360, 288}},
        {{160, 60}, {40, 30, 320, 240}, AspectMode::Stretch, {40, 30, 320, 240}},
        {{0, 60}, {0, 0, 10, 10}, AspectMode::Letterbox, {}},
        {{10, 10}, {5, 5, 0, 10}, AspectMode::Stretch, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitRect(c.picture, c.area, c.mode), c.expected)
            << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(VideoRenderer, ShowsEachFrameAtItsStartTimeOnTheClock) {
    QWidget owner;
    VideoGraph v(&owner, 32, 24);
    v.renderer->SetVideoPosition(QRect(), QRect(0, 0, 64, 48));
    ASSERT_EQ(v.graph.Run(), Flow::Ok);
    TestSourcePin::Production frames;
    frames.count = 10;
    frames.period = 40 * kMs;
    v.pin->Start(frames);

    // At each step exactly the frames whose start has passed are shown, and
    // the next one is held back, waiting for its time.
    for (RefTime now = 0; now <= 400 * kMs; now += 10 * kMs) {
        if (now > 0) v.clock->Advance(10 * kMs);
        // Frames start every 40 ms from 0, so at 90 ms the frames starting at 0, 40 and 80 are due
        // (90 / 40 + 1 = 3); from 360 ms on, the count stays at 10.
        const int expected = static_cast<int>(std::min<RefTime>(10, now / (40 * kMs) + 1));
        WaitUntil([&] {
            // Waiting also for one blocked delivery makes sure the next frame has reached the
            // renderer and is held, not merely still on its way; after the tenth no frame follows.
            return v.renderer->SamplesRendered() == expected &&
                   (expected == 10 || v.renderer->BlockedDeliveries() == 1);
        });
        EXPECT_EQ(v.renderer->SamplesRendered(), expected) << now;
        const QImage shown = v.renderer->CurrentImage();
        ASSERT_FALSE(shown.isNull());
        const int gray = qGreen(shown.pixel(16, 12));
        // Frame n carries luma 16 + 20n (FrameLuma), which the test expects back in green as about
        // 20n times 255/219; for frame 3 that is 70, and 70 * 219 / 255 / 20 rounds to 3.
        EXPECT_EQ(static_cast<int>(std::lround(gray * 219.0 / 255.0 / 20.0)), expected - 1) << now;
    }
    v.pin->Join();
    GraphEvent event;
    // The end of stream after the tenth frame reaches the renderer, and the graph reports
    // completion.
    ASSERT_TRUE(v.graph.GetEvent(&event, kInfinite));
    EXPECT_EQ(event.code, kEventComplete);
    (void)v.graph.Stop();
}

// A pause keeps the frame of the paused time: the next one, which was
// waiting for its time, is held unshown until the graph runs again.
TEST(VideoRenderer, APauseKeepsTheFrameOfThePausedTime) {
    QWidget owner;
    VideoGraph v(&owner, 32, 24);
    v.renderer->SetVideoPosition(QRect(), QRect(0, 0, 64, 48));
    ASSERT_EQ(v.graph.Run(), Flow::Ok);
    TestSourcePin::Production frames;
    frames.count = 10;
    frames.period = 40 * kMs;
    v.pin->Start(frames);
    auto shown = [&] {
        const int gray = qGreen(v.renderer->CurrentImage().pixel(16, 12));
        return static_cast<int>(std::lround(gray * 219.0 / 255.0 / 20.0));
    };
    WaitUntil([&] { return v.renderer->SamplesRendered() == 1 && v.renderer->BlockedDeliveries() == 1; });
    // Stream time 30 ms stays short of the second frame's 40 ms start, so the pause comes while
    // that frame is still held.
    v.clock->Advance(30 * kMs);
    ASSERT_EQ(v.graph.Pause(), Flow::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(v.renderer->SamplesRendered(), 1);
    EXPECT_EQ(shown(), 0);

    ASSERT_EQ(v.graph.Run(), Flow::Ok);
    // The 30 ms before the pause plus these 20 ms pass the second frame's start while the third,
    // at 80 ms, waits; the paused time does not count.
    v.clock->Advance(20 * kMs);  // stream time 50 ms
    WaitUntil([&] { return v.renderer->SamplesRendered() == 2 && v.renderer->BlockedDeliveries() == 1; });
    EXPECT_EQ(shown(), 1);
    (void)v.graph.Stop();
    v.pin->Join();
}

TEST(VideoRenderer, GrabShowsTheLetterboxedPictureBorderAndKeyedOverlay) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    VideoGraph v(&owner, 160, 60);
    v.pin->SetFiller(TwoHalves(81, 90, 240, 41, 240, 110));  // red | blue
    v.renderer->SetVideoPosition(QRect(), QRect(40, 30, 320, 240));
    const QRgb border = qRgb(0, 80, 0);
    v.renderer->SetBorderColor(QColor(border));
    ASSERT_EQ(v.graph.Run(), Flow::Ok);
    v.ShowFrames(1);

    // A yellow frame on black, keyed on black, over the whole picture.
    QImage overlay(320, 120, QImage::Format_RGB32);
    overlay.fill(Qt::black);
    {
        QPainter painter(&overlay);
        painter.setPen(QPen(QColor(255, 255, 0), 4));
        // The overlay maps onto the picture at (40, 90), so this frame's left edge lies at x 80
        // and its top at y 110 in the window, where the probes look for yellow.
        painter.drawRect(40, 20, 240, 80);
    }
    VideoOverlay layer;
    layer.image = overlay;
    layer.useColorKey = true;
    // Black overlay pixels are keyed out, so the picture shows through everywhere except the
    // yellow frame.
    layer.colorKey = qRgb(0, 0, 0);
    v.renderer->SetOverlay(layer);

    const QImage shot = owner.grab().toImage();
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0);
    struct Probe {
        int x, y;
        QRgb expected;
        const char* what;
    };
    // The picture is 320 x 120 at (40, 90): 60 rows of border above and below.
    const Probe probes[] = {
        {200, 35, border, "top bar"},         {200, 88, border, "last bar row"},
        {300, 205, blue, "picture bottom"},   {200, 212, border, "bottom bar"},
        {140, 150, red, "left half"},         {300, 150, blue, "right half"},
        {80, 150, yellow, "overlay frame"},   {200, 110, yellow, "overlay top"},
        {60, 100, red, "keyed black corner"}, {345, 200, blue, "keyed black corner"},
    };
    for (const Probe& p : probes) {
        const QRgb pixel = shot.pixel(p.x, p.y);
        EXPECT_TRUE(Near(pixel, p.expected))
            << p.what << " at " << p.x << "," << p.y << ": " << Hex(pixel) << " not "
            << Hex(p.expected);
    }

    // Stretched, the picture fills the destination.
    v.renderer->ClearOverlay();
    v.renderer->SetAspectMode(AspectMode::Stretch);
    const QImage stretched = owner.grab().toImage();
    // Stretched into (40, 30, 320, 240), the top-left probe falls in the red half and the
    // bottom-right probe in the blue half.
    EXPECT_TRUE(Near(stretched.pixel(100, 35), red)) << Hex(stretched.pixel(100, 35));
    EXPECT_TRUE(Near(stretched.pixel(300, 265), blue)) << Hex(stretched.pixel(300, 265));

    // A source rectangle on the right half shows only blue.
    v.renderer->SetSourceRect(QRect(80, 0, 80, 60));
    const QImage cropped = owner.grab().toImage();
    EXPECT_TRUE(Near(cropped.pixel(60, 150), blue)) << Hex(cropped.pixel(60, 150));
    (void)v.graph.Stop();
}

TEST(VideoRenderer, TakesAnyStrideAndOddSizes) {
    struct Case {
        int width, height, stride;
    };
    // The cases are a stride wider than the width, an odd width as its own stride, an odd width
    // padded to 24, and a single pixel.
    for (const Case c : {Case{720, 16, 1024}, Case{21, 15, 21}, Case{21, 15, 24}, Case{1, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " / " +
                     std::to_string(c.stride));
        QWidget owner;
        VideoGraph v(&owner, c.width, c.height, c.stride);
        MediaType connected;
        ASSERT_EQ(v.renderer->InputPin()->ConnectionMediaType(&connected), Flow::Ok);
        EXPECT_EQ(connected.stride, c.stride);  // no wider stride asked for
        v.pin->SetFiller(TwoHalves(235, 128, 128, 235, 128, 128));  // white, 0 beyond the width
        v.renderer->SetVideoPosition(QRect(), QRect(0, 0, 50, 40));
        ASSERT_EQ(v.graph.Run(), Flow::Ok);
        v.ShowFrames(1);
        const QImage shown = v.renderer->CurrentImage();
        ASSERT_EQ(shown.size(), QSize(c.width, c.height));
        // The first and last pixels are white only if each row is read at its stride; reading into
        // the zeroed padding would make them dark.
        for (const QPoint p : {QPoint(0, 0), QPoint(c.width - 1, c.height - 1)}) {
            EXPECT_TRUE(Near(shown.pixel(p), qRgb(255, 255, 255), 8)) << Hex(shown.pixel(p));
        }
        (void)v.graph.Stop();
    }
}

TEST(VideoRenderer, OutlivesItsWindowAndTakesItsWidgetAlongWhenFirst) {
    auto* owner = new QWidget;
    VideoGraph v(owner, 32, 24);
    v.renderer->SetVideoPosition(QRect(), QRect(0, 0, 32, 24));
    ASSERT_EQ(v.graph.Run(), Flow::Ok);
    v.ShowFrames(2);
    // Deleting the window deletes the renderer's child widget with it, and the renderer must keep
    // rendering without one.
    delete owner;  // the window goes while the graph runs
    EXPECT_EQ(v.renderer->Widget(), nullptr);
    v.ShowFrames(2);
    v.renderer->SetVideoPosition(QRect(), QRect(0, 0, 10, 10));
    v.renderer->Repaint();
    EXPECT_FALSE(v.renderer->CurrentImage().isNull());
    QCoreApplication::processEvents();
    (void)v.graph.Stop();

    QWidget window;
    {
        VideoRenderer renderer(&window);
        // The renderer adds exactly one child widget to its window and removes it when destroyed
        // before the window.
        EXPECT_EQ(window.findChildren<QWidget*>().size(), 1);
    }
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty());
}

class EventCounter final : public QObject {
public:
    static constexpr auto kType = QEvent::Type(QEvent::User + 20);
    int count = 0;
    bool event(QEvent* e) override {
        // Every other event type goes to QObject so normal event handling stays intact.
        if (e->type() != kType) return QObject::event(e);
        ++count;
        return true;
    }
};

TEST(GraphEvents, PostsOneQtEventPerGraphEventUntilTheReceiverGoes) {
    FilterGraph graph;
    auto sink = std::make_shared<CountingSink>();
    (void)graph.AddFilter(sink, "Sink");
    auto* counter = new EventCounter;
    PostGraphEventsTo(graph, counter, EventCounter::kType);
    for (int i = 0; i < 3; ++i) sink->NotifyEvent(kEventUserAbort, i, 0);
    // sendPostedEvents delivers the queued events at once, on this thread, so the count can be
    // checked straight away.
    QCoreApplication::sendPostedEvents(counter, EventCounter::kType);
    EXPECT_EQ(counter->count, 3);

    sink->NotifyEvent(kEventUserAbort, 3, 0);  // posted, then the receiver goes
    // Deleting a QObject drops the events still posted to it, and the event after the deletion is
    // not posted; neither may reach freed memory.
    delete counter;
    sink->NotifyEvent(kEventUserAbort, 4, 0);
    QCoreApplication::sendPostedEvents();
    GraphEvent event;
    int queued = 0;
    while (graph.GetEvent(&event, 0)) EXPECT_EQ(event.param1, queued++);
    EXPECT_EQ(queued, 5);
}

TEST(QtAudio, DefaultRendererUsesTheSystemOutputOrTheNullDevice) {
    InstallQtAudioOutput();
    FilterGraph graph;
    auto source = std::make_shared<TestSource>();
    TestSourcePin* pin = source->AddAudioPin("Audio", 44100, 2);
    (void)graph.AddFilter(source, "Player");
    ASSERT_EQ(graph.Render(pin), Flow::Ok);
    auto renderer =
        std::dynamic_pointer_cast<AudioRenderer>(graph.FindFilterByName("Audio Renderer"));
    ASSERT_TRUE(renderer);
    // With no system output the factory falls back to the device named "null"; with one, the test
    // only checks that rendering succeeded.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_STREQ(renderer->DeviceName(), "null");
    }
    // The factory is cleared so tests run after this one do not use the Qt audio output.
    SetDefaultAudioDeviceFactory(nullptr);
}

}  // namespace
}  // namespace reel::test
