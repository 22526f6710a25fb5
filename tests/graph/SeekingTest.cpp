// Seeking through the graph: the first seekable pin answers, a pass-through
// answers for its upstream pin, and a seek while running flushes and
// restarts stream time.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

constexpr RefTime kSecond = kUnitsPerSecond;

// A sink whose filter answers seeking through its input pin's upstream pin.
class PassThroughSink final : public BaseFilter {
public:
    int GetPinCount() override { return 1; }
    Pin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    MediaSeeking* GetSeeking() override { return &seeking_; }
    BaseInputPin* Input() { return &pin_; }

private:
    class AnyPin final : public BaseInputPin {
    public:
        using BaseInputPin::BaseInputPin;
        HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    };
    AnyPin pin_{this, "Audio In"};
    SeekingPassThrough seeking_{&pin_};
};

TEST(Seeking, GraphAnswersThroughTheFirstSeekablePin) {
    FilterGraph graph;
    auto source = std::make_shared<TestSource>();
    TestSourcePin* video = source->AddVideoPin("Video", 64, 48);
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 90 * kSecond);
    auto videoSink = std::make_shared<CountingSink>();
    auto audioSink = std::make_shared<CountingSink>();
    graph.AddFilter(source, "Player");
    graph.AddFilter(videoSink, "V");
    graph.AddFilter(audioSink, "A");
    ASSERT_EQ(graph.ConnectDirect(video, videoSink->InputPin()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(audio, audioSink->InputPin()), S_OK);

    EXPECT_EQ(graph.SetTimeFormat(TimeFormat::MediaTime), S_OK);
    EXPECT_EQ(graph.SetTimeFormat(TimeFormat::Frame), E_INVALIDARG);
    RefTime value = 0;
    ASSERT_EQ(graph.GetDuration(&value), S_OK);
    EXPECT_EQ(value, 90 * kSecond);
    uint32_t caps = 0x39;
    EXPECT_EQ(graph.CheckCapabilities(&caps), S_OK);
    caps = 0x39 | kSeekCanPlayBackwards;
    EXPECT_EQ(graph.CheckCapabilities(&caps), S_FALSE);
    EXPECT_EQ(caps, 0x39u);

    RefTime target = 30 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              S_OK);
    EXPECT_EQ(audio->startChanges.load(), 1);
    EXPECT_EQ(audio->lastStart.load(), 30 * kSecond);
    ASSERT_EQ(graph.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 30 * kSecond);
    ASSERT_EQ(graph.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 90 * kSecond);
    // The seek flushed the stream the pin feeds.
    EXPECT_EQ(audioSink->flushes.load(), 1);

    // Seeking to the same start again still restarts it.
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              S_OK);
    EXPECT_EQ(audio->startChanges.load(), 2);
}

TEST(Seeking, WithoutASeekablePinEveryRequestFails) {
    FilterGraph graph;
    auto source = std::make_shared<TestSource>();
    source->AddVideoPin("Video", 64, 48);
    graph.AddFilter(source, "Player");
    RefTime value = 5;
    EXPECT_EQ(graph.GetDuration(&value), E_NOTIMPL);
    EXPECT_EQ(graph.GetCurrentPosition(&value), E_NOTIMPL);
    EXPECT_EQ(graph.SetPositions(&value, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              E_NOTIMPL);
}

TEST(Seeking, PassThroughAnswersForTheUpstreamPin) {
    FilterGraph graph;
    auto sink = std::make_shared<PassThroughSink>();
    auto source = std::make_shared<TestSource>();
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 12 * kSecond);
    graph.AddFilter(sink, "Conver");  // first: the graph asks it before the source
    graph.AddFilter(source, "Player");

    RefTime value = 0;
    EXPECT_EQ(sink->GetSeeking()->GetDuration(&value), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(graph.GetDuration(&value), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(graph.ConnectDirect(audio, sink->Input()), S_OK);
    ASSERT_EQ(graph.GetDuration(&value), S_OK);
    EXPECT_EQ(value, 12 * kSecond);
    RefTime target = 3 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              S_OK);
    EXPECT_EQ(audio->lastStart.load(), 3 * kSecond);
    ASSERT_EQ(sink->GetSeeking()->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 3 * kSecond);
}

TEST(Seeking, SeekWhileRunningReleasesTheRendererAndRestartsStreamTime) {
    auto clock = std::make_shared<ManualClock>(1000 * kSecond);
    FilterGraph graph(clock);
    auto source = std::make_shared<TestSource>();
    SeekingSourcePin* audio = source->AddSeekingAudioPin("Audio", 60 * kSecond);
    CountingSink::Options paced;
    paced.paced = true;
    auto sink = std::make_shared<CountingSink>(paced);
    graph.AddFilter(source, "Player");
    graph.AddFilter(sink, "Sink");
    ASSERT_EQ(graph.ConnectDirect(audio, sink->InputPin()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);

    // Samples of 100 ms: the first is due at once, the second waits for a
    // clock that does not move.
    std::vector<HRESULT> results;
    std::mutex resultsLock;
    TestSourcePin::Production two;
    two.count = 2;
    two.period = 100 * kUnitsPerMs;
    two.endOfStream = false;
    audio->Start(two, [&](int, RefTime, RefTime, HRESULT hr) {
        std::lock_guard lock(resultsLock);
        results.push_back(hr);
    });
    clock->Advance(50 * kUnitsPerMs);
    EXPECT_EQ(graph.GetStreamTime(), 50 * kUnitsPerMs);
    WaitUntil([&] { return sink->Count() == 1 && sink->BlockedDeliveries() == 1; });

    RefTime target = 30 * kSecond;
    ASSERT_EQ(graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              S_OK);
    audio->Join();
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_FALSE}));
    EXPECT_EQ(sink->Count(), 1);
    EXPECT_EQ(graph.GetStreamTime(), 0);
    clock->Advance(kSecond);
    EXPECT_EQ(graph.GetStreamTime(), kSecond);
    FilterState state;
    EXPECT_EQ(graph.GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Running);
    graph.Stop();
}

}  // namespace
}  // namespace reel::test
