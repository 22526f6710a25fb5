// Seeking through the graph: the first seekable pin answers, a pass-through
// answers for its upstream pin, and a seek while running flushes and
// restarts stream time.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

// Seconds in `RefTime` units, used for durations and seek targets.
constexpr RefTime kSecond = kUnitsPerSecond;

// A sink whose filter answers seeking through its input pin's upstream pin.
class PassThroughSink final : public BaseFilter {
public:
    int GetPinCount() override { return 1; }
    Pin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    // Seeking is handled by a `SeekingPassThrough` bound to the input pin, which answers for
    // whatever pin is connected upstream.
    MediaSeeking* GetSeeking() override { return &seeking_; }
    BaseInputPin* Input() { return &pin_; }

private:
    class AnyPin final : public BaseInputPin {
    public:
        using BaseInputPin::BaseInputPin;
        // The pin accepts any type, so any source can connect.
        Flow CheckMediaType(const MediaType&) override { return Flow::Ok; }
    };
    // Declared before `seeking_`, which takes its address on construction.
    AnyPin pin_{this, "Audio In"};
    SeekingPassThrough seeking_{&pin_};
};

TEST(Seeking, GraphAnswersThroughTheFirstSeekablePin) {
    FilterGraph graph;
    auto source = std::make_shared<TestSource>();
    TestSourcePin* video = source->AddVideoPin("Video", 64, 48);
    // Of the two pins, only the audio pin can seek, so it answers for the graph.
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 90 * kSecond);
    auto videoSink = std::make_shared<CountingSink>();
    auto audioSink = std::make_shared<CountingSink>();
    (void)graph.AddFilter(source, "Player");
    (void)graph.AddFilter(videoSink, "V");
    (void)graph.AddFilter(audioSink, "A");
    ASSERT_EQ(graph.ConnectDirect(video, videoSink->InputPin()), Flow::Ok);
    ASSERT_EQ(graph.ConnectDirect(audio, audioSink->InputPin()), Flow::Ok);

    EXPECT_EQ(graph.SetTimeFormat(TimeFormat::MediaTime), Flow::Ok);
    EXPECT_EQ(graph.SetTimeFormat(TimeFormat::Frame), Flow::Refused);
    RefTime value = 0;
    ASSERT_EQ(graph.GetDuration(&value), Flow::Ok);
    EXPECT_EQ(value, 90 * kSecond);
    uint32_t caps = 0x39;
    EXPECT_EQ(graph.CheckCapabilities(&caps), Flow::Ok);
    caps = 0x39 | kSeekCanPlayBackwards;
    EXPECT_EQ(graph.CheckCapabilities(&caps), Flow::Refused);
    // The unsupported flag is refused, and `caps` is cut back to the subset that is supported.
    EXPECT_EQ(caps, 0x39u);

    RefTime target = 30 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Ok);
    // The seek reached `SeekingSourcePin::ChangeStart` exactly once, with the target as start.
    EXPECT_EQ(audio->startChanges.load(), 1);
    EXPECT_EQ(audio->lastStart.load(), 30 * kSecond);
    ASSERT_EQ(graph.GetCurrentPosition(&value), Flow::Ok);
    EXPECT_EQ(value, 30 * kSecond);
    ASSERT_EQ(graph.GetStopPosition(&value), Flow::Ok);
    // No stop was given, so the stop position is the whole 90 s duration.
    EXPECT_EQ(value, 90 * kSecond);
    // The seek flushed the stream the pin feeds.
    EXPECT_EQ(audioSink->flushes.load(), 1);

    // Seeking to the same start again still restarts it.
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Ok);
    // Each SetPositions counts as a change, even to an unchanged start.
    EXPECT_EQ(audio->startChanges.load(), 2);
}

TEST(Seeking, WithoutASeekablePinEveryRequestFails) {
    FilterGraph graph;
    auto source = std::make_shared<TestSource>();
    source->AddVideoPin("Video", 64, 48);
    (void)graph.AddFilter(source, "Player");
    // `value` starts non-zero; the test checks only the returned codes.
    RefTime value = 5;
    EXPECT_EQ(graph.GetDuration(&value), Flow::Refused);
    EXPECT_EQ(graph.GetCurrentPosition(&value), Flow::Refused);
    EXPECT_EQ(graph.SetPositions(&value, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Refused);
}

TEST(Seeking, PassThroughAnswersForTheUpstreamPin) {
    FilterGraph graph;
    auto sink = std::make_shared<PassThroughSink>();
    auto source = std::make_shared<TestSource>();
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 12 * kSecond);
    (void)graph.AddFilter(sink, "Conver");  // first: the graph asks it before the source
    (void)graph.AddFilter(source, "Player");

    RefTime value = 0;
    // Unconnected, the pass-through has no upstream pin to ask.
    EXPECT_EQ(sink->GetSeeking()->GetDuration(&value), Flow::NotConnected);
    // The sink was added first, and the graph reports its NotConnected.
    EXPECT_EQ(graph.GetDuration(&value), Flow::NotConnected);

    ASSERT_EQ(graph.ConnectDirect(audio, sink->Input()), Flow::Ok);
    ASSERT_EQ(graph.GetDuration(&value), Flow::Ok);
    // After connecting, the source pin's 12 s answers through the sink.
    EXPECT_EQ(value, 12 * kSecond);
    RefTime target = 3 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Ok);
    EXPECT_EQ(audio->lastStart.load(), 3 * kSecond);
    ASSERT_EQ(sink->GetSeeking()->GetCurrentPosition(&value), Flow::Ok);
    // The current position is the start that `ChangeStart` recorded.
    EXPECT_EQ(value, 3 * kSecond);
}

TEST(Seeking, SeekWhileRunningReleasesTheRendererAndRestartsStreamTime) {
    // The clock is started at 1000 s so that stream time clearly differs from clock time: it
    // counts from Run.
    auto clock = std::make_shared<ManualClock>(1000 * kSecond);
    FilterGraph graph(clock);
    auto source = std::make_shared<TestSource>();
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 60 * kSecond);
    CountingSink::Options paced;
    paced.paced = true;
    auto sink = std::make_shared<CountingSink>(paced);
    (void)graph.AddFilter(source, "Player");
    (void)graph.AddFilter(sink, "Sink");
    ASSERT_EQ(graph.ConnectDirect(audio, sink->InputPin()), Flow::Ok);
    ASSERT_EQ(graph.Run(), Flow::Ok);

    // Samples of 100 ms: the first is due at once, the second waits for a
    // clock that does not move.
    std::vector<Flow> results;
    // The delivery callback runs on the streaming thread, so `results` is guarded.
    std::mutex resultsLock;
    TestSourcePin::Production two;
    two.count = 2;
    // Sample 0 spans 0 to 100 ms and is due at once. Sample 1 starts at 100 ms, while the clock
    // stops at 50 ms, so the paced renderer holds it.
    two.period = 100 * kUnitsPerMs;
    // No end of stream follows, so the only events are the two deliveries.
    two.endOfStream = false;
    audio->Start(two, [&](int, RefTime, RefTime, Flow hr) {
        std::lock_guard lock(resultsLock);
        results.push_back(hr);
    });
    clock->Advance(50 * kUnitsPerMs);
    EXPECT_EQ(graph.GetStreamTime(), 50 * kUnitsPerMs);
    // Sample 0 is rendered and sample 1 is waiting.
    WaitUntil([&] { return sink->Count() == 1 && sink->BlockedDeliveries() == 1; });

    RefTime target = 30 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Ok);
    audio->Join();
    // The seek's flush released the waiting delivery with Flushing. It was never rendered.
    EXPECT_EQ(results, (std::vector<Flow>{Flow::Ok, Flow::Flushing}));
    EXPECT_EQ(sink->Count(), 1);
    // The seek restarted stream time at 0. It then moves with the clock again: +1 s gives 1 s.
    EXPECT_EQ(graph.GetStreamTime(), 0);
    clock->Advance(kSecond);
    EXPECT_EQ(graph.GetStreamTime(), kSecond);
    FilterState state;
    EXPECT_EQ(graph.GetState(0, &state), Flow::Ok);
    // The graph stays running across the seek.
    EXPECT_EQ(state, FilterState::Running);
    (void)graph.Stop();
}

}  // namespace
}  // namespace reel::test
