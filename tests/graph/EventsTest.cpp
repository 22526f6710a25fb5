// End of stream, completion events with and without default handling, and
// the notification callback.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

// A source with two pins, each rendered by its own sink, plus a sink left
// unconnected (which must not hold completion back).
struct TwoStreams {
    // The pins below are built from `source`, so it must be declared before them. The pins stay
    // owned by the source, so these raw pointers are valid only while `source` lives.
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    TestSourcePin* video = source->AddVideoPin("Video", 64, 48);
    TestSourcePin* audio = source->AddAudioPin("Audio", 8000, 1);
    std::shared_ptr<CountingSink> videoSink = std::make_shared<CountingSink>();
    std::shared_ptr<CountingSink> audioSink = std::make_shared<CountingSink>();
    std::shared_ptr<CountingSink> idle = std::make_shared<CountingSink>();
    // This is atomic because the callback may run on a pin's streaming thread rather than the test
    // thread. It counts every call of the notify callback.
    std::atomic<int> notified{0};

    TwoStreams() {
        (void)graph.AddFilter(source, "Player");
        (void)graph.AddFilter(videoSink, "Video Sink");
        (void)graph.AddFilter(audioSink, "Audio Sink");
        (void)graph.AddFilter(idle, "Idle");
        EXPECT_EQ(graph.ConnectDirect(video, videoSink->InputPin()), Flow::Ok);
        EXPECT_EQ(graph.ConnectDirect(audio, audioSink->InputPin()), Flow::Ok);
        // The callback captures `this`, so the graph must not call it after this struct is gone.
        // Each test stops the graph before `t` goes out of scope.
        graph.SetNotifyCallback([this] { notified.fetch_add(1); });
    }
    // Produces two untimed samples, so a paced renderer never waits on the clock. The default
    // end-of-stream setting is kept, so Main delivers end of stream after them. Join makes all of
    // it finish before Play returns.
    static void Play(TestSourcePin* pin) {
        TestSourcePin::Production two;
        two.count = 2;
        two.timed = false;
        pin->Start(two);
        pin->Join();
    }
};

TEST(Events, CompletionWithAndWithoutDefaultHandling) {
    // The same scenario runs twice: with the graph's default completion handling and with that
    // handling cancelled.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "default");
        TwoStreams t;
        if (cancel) {
            // Cancelling must happen before Run, so that each renderer's completion is posted as
            // an event of its own.
            ASSERT_EQ(t.graph.CancelDefaultHandling(kEventComplete), Flow::Ok);
        }
        ASSERT_EQ(t.graph.Run(), Flow::Ok);
        GraphEvent event;

        TwoStreams::Play(t.video);
        EXPECT_EQ(t.videoSink->endOfStreams.load(), 1);
        // With handling cancelled, the video sink's completion is queued at once, and `param2`
        // carries that sink as a `BaseFilter` pointer. By default, completion is held back while
        // the audio renderer has not finished.
        if (cancel) {
            ASSERT_TRUE(t.graph.GetEvent(&event, 0));
            EXPECT_EQ(event.code, kEventComplete);
            EXPECT_EQ(event.param2,
                      reinterpret_cast<intptr_t>(static_cast<BaseFilter*>(t.videoSink.get())));
        } else {
            EXPECT_FALSE(t.graph.GetEvent(&event, 0));
        }

        TwoStreams::Play(t.audio);
        ASSERT_TRUE(t.graph.GetEvent(&event, 0));
        EXPECT_EQ(event.code, kEventComplete);
        EXPECT_EQ(static_cast<Flow>(event.param1), Flow::Ok);
        // By default, one combined completion is posted with `param2` 0. When cancelled, it is the
        // audio sink's own event.
        EXPECT_EQ(event.param2,
                  cancel ? reinterpret_cast<intptr_t>(static_cast<BaseFilter*>(t.audioSink.get()))
                         : 0);
        EXPECT_FALSE(t.graph.GetEvent(&event, 0));
        // The callback runs once for each posted event: 2 when cancelled, 1 by default.
        EXPECT_EQ(t.notified.load(), cancel ? 2 : 1);
        (void)t.graph.Stop();
    }
}

TEST(Events, EndOfStreamWhilePausedCompletesOnRunAndStopRearms) {
    TwoStreams t;
    // The renderers have no data yet: the pause is not complete.
    ASSERT_EQ(t.graph.Pause(), Flow::Ok);
    FilterState state;
    EXPECT_EQ(t.graph.GetState(0, &state), Flow::WrongState);
    EXPECT_EQ(state, FilterState::Paused);
    TwoStreams::Play(t.video);
    TwoStreams::Play(t.audio);
    // End of stream on both renderers also completes the pause, without any sample data.
    EXPECT_EQ(t.graph.GetState(0, &state), Flow::Ok);
    GraphEvent event;
    // While paused, completion is not posted yet. It appears only once the graph runs.
    EXPECT_FALSE(t.graph.GetEvent(&event, 0));
    ASSERT_EQ(t.graph.Run(), Flow::Ok);
    ASSERT_TRUE(t.graph.GetEvent(&event, 0));
    EXPECT_EQ(event.code, kEventComplete);

    // A second end of stream is refused until a stop or flush re-arms.
    EXPECT_EQ(t.video->DeliverEndOfStream(), Flow::Ok);
    // The second end of stream is accepted by the pin but posts no second completion.
    EXPECT_FALSE(t.graph.GetEvent(&event, 0));
    SampleRef sample;
    ASSERT_EQ(t.video->GetDeliveryBuffer(&sample), Flow::Ok);
    // After end of stream, the renderer answers further samples with EndOfStream.
    EXPECT_EQ(t.video->Deliver(sample), Flow::EndOfStream);
    sample.reset();

    (void)t.graph.Stop();
    // A stopped graph refuses end of stream with WrongState.
    EXPECT_EQ(t.video->DeliverEndOfStream(), Flow::WrongState);
    ASSERT_EQ(t.graph.Run(), Flow::Ok);
    TwoStreams::Play(t.video);
    TwoStreams::Play(t.audio);
    // A completion arrives after the new run, which shows that Stop re-armed the renderers.
    ASSERT_TRUE(t.graph.GetEvent(&event, 0));
    EXPECT_EQ(event.code, kEventComplete);
    (void)t.graph.Stop();
}

TEST(Events, NotifyCallbackCanBeReplacedAndCleared) {
    TwoStreams t;
    std::atomic<int> second{0};
    (void)t.graph.CancelDefaultHandling(kEventComplete);
    ASSERT_EQ(t.graph.Run(), Flow::Ok);
    TwoStreams::Play(t.video);
    // This swap falls between the two completions. The first is counted by `notified`, the second
    // by `second`.
    t.graph.SetNotifyCallback([&] { second.fetch_add(1); });
    TwoStreams::Play(t.audio);
    t.graph.SetNotifyCallback(nullptr);
    // The user abort is still queued after the callback is cleared, but it reaches neither
    // counter.
    EXPECT_TRUE(t.videoSink->NotifyEvent(kEventUserAbort, 0, 0));
    EXPECT_EQ(t.notified.load(), 1);
    EXPECT_EQ(second.load(), 1);
    GraphEvent event;
    int events = 0;
    while (t.graph.GetEvent(&event, 0)) ++events;
    // Three events: the two completions and the user abort.
    EXPECT_EQ(events, 3);
    // The graph does not allow default handling of this code to be cancelled.
    EXPECT_EQ(t.graph.CancelDefaultHandling(kEventUserAbort), Flow::Refused);
    (void)t.graph.Stop();
}

}  // namespace
}  // namespace reel::test
