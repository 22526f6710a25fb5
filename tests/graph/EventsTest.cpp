// End of stream, completion events with and without default handling, and
// the notification callback.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

// A source with two pins, each rendered by its own sink, plus a sink left
// unconnected (which must not hold completion back).
struct TwoStreams {
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    TestSourcePin* video = source->AddVideoPin("Video", 64, 48);
    TestSourcePin* audio = source->AddAudioPin("Audio", 8000, 1);
    std::shared_ptr<CountingSink> videoSink = std::make_shared<CountingSink>();
    std::shared_ptr<CountingSink> audioSink = std::make_shared<CountingSink>();
    std::shared_ptr<CountingSink> idle = std::make_shared<CountingSink>();
    std::atomic<int> notified{0};

    TwoStreams() {
        graph.AddFilter(source, "Player");
        graph.AddFilter(videoSink, "Video Sink");
        graph.AddFilter(audioSink, "Audio Sink");
        graph.AddFilter(idle, "Idle");
        EXPECT_EQ(graph.ConnectDirect(video, videoSink->InputPin()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(audio, audioSink->InputPin()), S_OK);
        graph.SetNotifyCallback([this] { notified.fetch_add(1); });
    }
    static void Play(TestSourcePin* pin) {
        TestSourcePin::Production two;
        two.count = 2;
        two.timed = false;
        pin->Start(two);
        pin->Join();
    }
};

TEST(Events, CompletionWithAndWithoutDefaultHandling) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "default");
        TwoStreams t;
        if (cancel) {
            ASSERT_EQ(t.graph.CancelDefaultHandling(kEventComplete), S_OK);
        }
        ASSERT_EQ(t.graph.Run(), S_OK);
        GraphEvent event;

        TwoStreams::Play(t.video);
        EXPECT_EQ(t.videoSink->endOfStreams.load(), 1);
        if (cancel) {
            ASSERT_EQ(t.graph.GetEvent(&event, 0), S_OK);
            EXPECT_EQ(event.code, kEventComplete);
            EXPECT_EQ(event.param2,
                      reinterpret_cast<intptr_t>(static_cast<BaseFilter*>(t.videoSink.get())));
        } else {
            EXPECT_EQ(t.graph.GetEvent(&event, 0), E_ABORT);
        }

        TwoStreams::Play(t.audio);
        ASSERT_EQ(t.graph.GetEvent(&event, 0), S_OK);
        EXPECT_EQ(event.code, kEventComplete);
        EXPECT_EQ(event.param1, S_OK);
        EXPECT_EQ(event.param2,
                  cancel ? reinterpret_cast<intptr_t>(static_cast<BaseFilter*>(t.audioSink.get()))
                         : 0);
        EXPECT_EQ(t.graph.GetEvent(&event, 0), E_ABORT);
        EXPECT_EQ(t.notified.load(), cancel ? 2 : 1);
        t.graph.Stop();
    }
}

TEST(Events, EndOfStreamWhilePausedCompletesOnRunAndStopRearms) {
    TwoStreams t;
    // The renderers have no data yet: the pause is not complete.
    ASSERT_EQ(t.graph.Pause(), S_FALSE);
    FilterState state;
    EXPECT_EQ(t.graph.GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, FilterState::Paused);
    TwoStreams::Play(t.video);
    TwoStreams::Play(t.audio);
    EXPECT_EQ(t.graph.GetState(0, &state), S_OK);
    GraphEvent event;
    EXPECT_EQ(t.graph.GetEvent(&event, 0), E_ABORT);
    ASSERT_EQ(t.graph.Run(), S_OK);
    ASSERT_EQ(t.graph.GetEvent(&event, 0), S_OK);
    EXPECT_EQ(event.code, kEventComplete);

    // A second end of stream is refused until a stop or flush re-arms.
    EXPECT_EQ(t.video->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(t.graph.GetEvent(&event, 0), E_ABORT);
    SampleRef sample;
    ASSERT_EQ(t.video->GetDeliveryBuffer(&sample), S_OK);
    EXPECT_EQ(t.video->Deliver(sample), VFW_E_SAMPLE_REJECTED_EOS);
    sample.reset();

    t.graph.Stop();
    EXPECT_EQ(t.video->DeliverEndOfStream(), VFW_E_WRONG_STATE);
    ASSERT_EQ(t.graph.Run(), S_OK);
    TwoStreams::Play(t.video);
    TwoStreams::Play(t.audio);
    ASSERT_EQ(t.graph.GetEvent(&event, 0), S_OK);
    EXPECT_EQ(event.code, kEventComplete);
    t.graph.Stop();
}

TEST(Events, NotifyCallbackCanBeReplacedAndCleared) {
    TwoStreams t;
    std::atomic<int> second{0};
    t.graph.CancelDefaultHandling(kEventComplete);
    ASSERT_EQ(t.graph.Run(), S_OK);
    TwoStreams::Play(t.video);
    t.graph.SetNotifyCallback([&] { second.fetch_add(1); });
    TwoStreams::Play(t.audio);
    t.graph.SetNotifyCallback(nullptr);
    EXPECT_EQ(t.videoSink->NotifyEvent(kEventUserAbort, 0, 0), S_OK);
    EXPECT_EQ(t.notified.load(), 1);
    EXPECT_EQ(second.load(), 1);
    GraphEvent event;
    int events = 0;
    while (t.graph.GetEvent(&event, 0) == S_OK) ++events;
    EXPECT_EQ(events, 3);
    EXPECT_EQ(t.graph.CancelDefaultHandling(kEventUserAbort), E_INVALIDARG);
    t.graph.Stop();
}

}  // namespace
}  // namespace reel::test
