// Many state changes while two streaming threads keep delivering: nothing
// may hang, crash or leave a thread blocked.
#include <gtest/gtest.h>

#include <random>

#include "TestFilters.h"

namespace reel::test {
namespace {

TEST(Stress, ThousandRunPauseStopCyclesUnderLoad) {
    FilterGraph graph;
    // Render(audio) below then builds its audio renderer on a null device.
    graph.SetAudioDeviceFactory([] { return std::make_unique<NullAudioDevice>(); });
    auto source = std::make_shared<TestSource>();
    // With only 3 video and 4 audio buffers, buffer requests often fail during state changes.
    TestSourcePin* video = source->AddVideoPin("Video", 32, 24, 3);
    TestSourcePin* audio = source->AddAudioPin("Audio", 8000, 1, 4);
    CountingSink::Options paced;
    paced.paced = true;
    auto videoSink = std::make_shared<CountingSink>(paced);
    (void)graph.AddFilter(source, "Player");
    (void)graph.AddFilter(videoSink, "Video Renderer");
    ASSERT_EQ(graph.ConnectDirect(video, videoSink->InputPin()), Flow::Ok);
    ASSERT_EQ(graph.Render(audio), Flow::Ok);

    TestSourcePin::Production endless;
    endless.period = 2 * kUnitsPerMs;
    // `retry` makes a failed buffer request sleep 200 µs and try the same sample again, rather
    // than using up a count.
    endless.retry = true;
    endless.endOfStream = false;
    TestSourcePin::Production untimed = endless;
    // Untimed video means the paced renderer never waits on the clock for a picture.
    untimed.timed = false;
    video->Start(untimed);
    audio->Start(endless);

    // A fixed seed keeps the sequence of state changes the same on every run.
    std::mt19937 random(20240611);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_EQ(graph.Run(), Flow::Ok);
        // Pause and a second Run are each included half the time, and a video flush a quarter of
        // the time. Every cycle ends with Stop.
        if (random() % 2) {
            ASSERT_EQ(graph.Pause(), Flow::Ok);
        }
        if (random() % 4 == 0) {
            (void)video->DeliverBeginFlush();
            (void)video->DeliverEndFlush();
        }
        if (random() % 2) {
            ASSERT_EQ(graph.Run(), Flow::Ok);
        }
        // A renderer still waiting for data (WrongState) is no failure.
        FilterState state;
        const Flow got = graph.GetState(0, &state);
        ASSERT_TRUE(got == Flow::Ok || got == Flow::WrongState) << got;
        ASSERT_EQ(graph.Stop(), Flow::Ok);
    }
    // The threads are stopped before checking the counters, so the values no longer change.
    video->StopThread();
    audio->StopThread();
    EXPECT_GT(video->delivered.load(), 0);
    EXPECT_GT(audio->delivered.load(), 0);
    // After the final Stop, no delivery may be left waiting in the renderer.
    EXPECT_EQ(videoSink->BlockedDeliveries(), 0);
}

}  // namespace
}  // namespace reel::test
