// The output queue: order, the bound on its length, flush and teardown.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

struct Queued {
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    TestSourcePin* pin = source->AddVideoPin("Video Pre", 32, 24, 8);
    std::shared_ptr<CountingSink> sink;

    explicit Queued(CountingSink::Options options = {})
        : sink(std::make_shared<CountingSink>(options)) {
        graph.AddFilter(source, "Conver");
        graph.AddFilter(sink, "Renderer");
        EXPECT_EQ(graph.ConnectDirect(pin, sink->InputPin()), S_OK);
    }
    SampleRef Numbered(int n) {
        SampleRef sample;
        EXPECT_EQ(pin->GetDeliveryBuffer(&sample), S_OK);
        if (sample) sample->SetTime(n, n + 1);
        return sample;
    }
};

TEST(OutputQueue, DeliversInOrderThenEndOfStream) {
    Queued q;
    ASSERT_EQ(q.graph.Run(), S_OK);
    {
        OutputQueue queue(q.pin, 5, "preview-queue");
        for (int n = 0; n < 40; ++n) ASSERT_EQ(queue.Receive(q.Numbered(n)), S_OK);
        ASSERT_EQ(queue.EndOfStream(), S_OK);
        WaitUntil([&] { return q.sink->endOfStreams.load() == 1; });
        EXPECT_EQ(queue.LastResult(), S_OK);
    }
    const auto records = q.sink->Records();
    ASSERT_EQ(records.size(), 40u);
    for (int n = 0; n < 40; ++n) EXPECT_EQ(records[static_cast<size_t>(n)].start, n);
    q.graph.Stop();
}

TEST(OutputQueue, FullQueueHoldsTheProducerUntilAFlush) {
    // A paused renderer holds the first picture, so the queue fills.
    CountingSink::Options paced;
    paced.paced = true;
    Queued q(paced);
    ASSERT_EQ(q.graph.Pause(), S_FALSE);  // no picture yet
    OutputQueue queue(q.pin, 2);
    std::vector<HRESULT> results;
    std::thread producer([&] {
        for (int n = 0; n < 4; ++n) results.push_back(queue.Receive(q.Numbered(n)));
    });
    WaitUntil([&] { return q.sink->BlockedDeliveries() == 1 && queue.Length() == 2; });
    FilterState state;
    EXPECT_EQ(q.graph.GetState(0, &state), S_OK);  // the pause completed
    EXPECT_EQ(state, FilterState::Paused);
    queue.BeginFlush();
    producer.join();
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_FALSE}));
    EXPECT_EQ(queue.Length(), 0u);
    ASSERT_EQ(queue.EndFlush(), S_OK);
    EXPECT_EQ(q.sink->Count(), 1);
    q.graph.Stop();
}

TEST(OutputQueue, TeardownWhileTheRendererHoldsADeliveryReturnsEveryBuffer) {
    CountingSink::Options paced;
    paced.paced = true;
    Queued q(paced);
    ASSERT_EQ(q.graph.Pause(), S_FALSE);
    {
        OutputQueue queue(q.pin, 5);
        for (int n = 0; n < 4; ++n) ASSERT_EQ(queue.Receive(q.Numbered(n)), S_OK);
        // The paused renderer holds the first delivery; the queue goes anyway.
        WaitUntil([&] { return q.sink->BlockedDeliveries() == 1; });
    }
    EXPECT_EQ(q.pin->Allocator()->FreeCount(), 8);
    EXPECT_EQ(q.sink->flushes.load(), 1);
    q.graph.Stop();
}

}  // namespace
}  // namespace reel::test
