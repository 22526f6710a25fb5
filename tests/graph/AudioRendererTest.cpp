// The audio renderer on the null device: paced by the graph clock, never
// further ahead of it than its buffer, released by stop and flush, and
// complete only once its last sample has played.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestFilters.h"

namespace reel::test {
namespace {

constexpr RefTime kMs = kUnitsPerMs;
constexpr int kRate = 8000;
constexpr RefTime kFrame = kUnitsPerSecond / kRate;

struct AudioGraph {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(500 * kUnitsPerSecond);
    FilterGraph graph{clock};
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    TestSourcePin* pin = source->AddAudioPin("Audio", kRate, 1, 4);
    std::shared_ptr<AudioRenderer> renderer;

    AudioGraph() {
        graph.SetAudioDeviceFactory([] { return std::make_unique<NullAudioDevice>(); });
        (void)graph.AddFilter(source, "Player");
        EXPECT_EQ(graph.Render(pin), Flow::Ok);
        renderer = std::dynamic_pointer_cast<AudioRenderer>(graph.FindFilterByName("Audio Renderer"));
    }
    RefTime StreamTime() const { return clock->GetTime() - renderer->StartTime(); }
};

TEST(NullAudio, ConsumesAtTheClocksPaceAndNeverFurtherAheadThanItsBuffer) {
    AudioGraph a;
    ASSERT_TRUE(a.renderer);
    const RefTime buffer = a.renderer->BufferDuration();
    ASSERT_EQ(buffer, 200 * kMs);
    ASSERT_EQ(a.graph.Run(), Flow::Ok);

    // One second of tone in 20 ms samples. After each delivery returns, the
    // audio the renderer has accepted may not reach beyond clock + buffer.
    std::atomic<RefTime> worstLead{0};
    TestSourcePin::Production second;
    second.count = 50;
    second.period = 20 * kMs;
    a.pin->Start(second, [&](int, RefTime, RefTime stop, Flow hr) {
        EXPECT_EQ(hr, Flow::Ok);
        const RefTime lead = stop - a.StreamTime();
        RefTime worst = worstLead.load();
        while (lead > worst && !worstLead.compare_exchange_weak(worst, lead)) {
        }
    });

    // With the clock standing still the renderer takes exactly its buffer
    // and holds the producer.
    WaitUntil([&] { return a.renderer->BlockedDeliveries() == 1; });
    EXPECT_EQ(a.pin->delivered.load(), 10);
    EXPECT_EQ(a.renderer->PlayedTime(), 0);

    GraphEvent event;
    for (RefTime now = 5 * kMs; now <= 1000 * kMs; now += 5 * kMs) {
        a.clock->Advance(5 * kMs);
        ASSERT_EQ(a.StreamTime(), now);
        // The null device catches up with the clock, and goes no further
        // than the frame that is playing.
        WaitUntil([&] { return a.renderer->PlayedTime() >= now; });
        EXPECT_LT(a.renderer->PlayedTime(), now + kFrame);
        if (now < 1000 * kMs) {
            EXPECT_FALSE(a.graph.GetEvent(&event, 0)) << now;
        }
    }
    a.pin->Join();
    EXPECT_EQ(a.pin->delivered.load(), 50);
    EXPECT_LE(worstLead.load(), buffer + kFrame);
    EXPECT_GE(worstLead.load(), buffer - 20 * kMs);  // the buffer was really used

    // The last sample has played: completion.
    ASSERT_TRUE(a.graph.GetEvent(&event, kInfinite));
    EXPECT_EQ(event.code, kEventComplete);
    (void)a.graph.Stop();
}

TEST(NullAudio, PausedClockHoldsPlaybackWhereItIs) {
    AudioGraph a;
    ASSERT_EQ(a.graph.Run(), Flow::Ok);
    TestSourcePin::Production endless;
    endless.period = 20 * kMs;
    a.pin->Start(endless);
    WaitUntil([&] { return a.renderer->BlockedDeliveries() == 1; });
    a.clock->Advance(100 * kMs);
    WaitUntil([&] { return a.renderer->PlayedTime() >= 100 * kMs; });
    ASSERT_EQ(a.graph.Pause(), Flow::Ok);
    const RefTime played = a.renderer->PlayedTime();
    a.clock->Advance(1000 * kMs);
    EXPECT_EQ(a.graph.GetStreamTime(), 100 * kMs);
    WaitUntil([&] { return a.renderer->BlockedDeliveries() == 1; });
    EXPECT_EQ(a.renderer->PlayedTime(), played);
    ASSERT_EQ(a.graph.Run(), Flow::Ok);
    a.clock->Advance(50 * kMs);
    WaitUntil([&] { return a.renderer->PlayedTime() >= 150 * kMs; });
    (void)a.graph.Stop();
    a.pin->StopThread();
}

TEST(NullAudio, StopAndFlushReleaseAProducerHeldByAFullBuffer) {
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flush" : "stop");
        AudioGraph a;
        ASSERT_EQ(a.graph.Run(), Flow::Ok);
        std::atomic<Flow> firstRefusal{Flow::Ok};
        TestSourcePin::Production endless;
        endless.period = 20 * kMs;
        a.pin->Start(endless, [&](int, RefTime, RefTime, Flow hr) {
            Flow none = Flow::Ok;
            if (hr != Flow::Ok) firstRefusal.compare_exchange_strong(none, hr);
        });
        WaitUntil([&] { return a.renderer->BlockedDeliveries() == 1; });
        if (flush) {
            (void)a.pin->DeliverBeginFlush();
            (void)a.pin->DeliverEndFlush();
        } else {
            (void)a.graph.Stop();
        }
        WaitUntil([&] { return firstRefusal.load() != Flow::Ok; });
        EXPECT_EQ(firstRefusal.load(), flush ? Flow::Flushing : Flow::WrongState);
        (void)a.graph.Stop();
        a.pin->StopThread();
    }
}

}  // namespace
}  // namespace reel::test
