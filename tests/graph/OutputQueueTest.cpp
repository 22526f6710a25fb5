// The output queue: order, the bound on its length, flush and teardown.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

struct Queued {
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    // This pin has 8 buffers, so the last test can check that every one came back.
    TestSourcePin* pin = source->AddVideoPin("Video Pre", 32, 24, 8);
    std::shared_ptr<CountingSink> sink;

    explicit Queued(CountingSink::Options options = {})
        : sink(std::make_shared<CountingSink>(options)) {
        (void)graph.AddFilter(source, "Conver");
        (void)graph.AddFilter(sink, "Renderer");
        EXPECT_EQ(graph.ConnectDirect(pin, sink->InputPin()), Flow::Ok);
    }
    // Stamps sample n with start n and stop n+1, so `Records()` shows the order of arrival. If no
    // buffer is granted, the failure is recorded and an empty sample is returned.
    SampleRef Numbered(int n) {
        SampleRef sample;
        EXPECT_EQ(pin->GetDeliveryBuffer(&sample), Flow::Ok);
        if (sample) sample->SetTime(n, n + 1);
        return sample;
    }
};

TEST(OutputQueue, DeliversInOrderThenEndOfStream) {
    Queued q;
    ASSERT_EQ(q.graph.Run(), Flow::Ok);
    {
        OutputQueue queue(q.pin, 5, "preview-queue");
        // Forty samples pass through a bound of 5, so Receive must wait for room rather than
        // refuse.
        for (int n = 0; n < 40; ++n) ASSERT_EQ(queue.Receive(q.Numbered(n)), Flow::Ok);
        ASSERT_EQ(queue.EndOfStream(), Flow::Ok);
        // End of stream is awaited before the queue is destroyed, so that teardown does not cut
        // the delivery short.
        WaitUntil([&] { return q.sink->endOfStreams.load() == 1; });
        EXPECT_EQ(queue.LastResult(), Flow::Ok);
    }
    const auto records = q.sink->Records();
    ASSERT_EQ(records.size(), 40u);
    // The samples must arrive in the order they were queued.
    for (int n = 0; n < 40; ++n) EXPECT_EQ(records[static_cast<size_t>(n)].start, n);
    (void)q.graph.Stop();
}

TEST(OutputQueue, FullQueueHoldsTheProducerUntilAFlush) {
    // A paused renderer holds the first picture, so the queue fills.
    CountingSink::Options paced;
    paced.paced = true;
    Queued q(paced);
    ASSERT_EQ(q.graph.Pause(), Flow::Ok);
    FilterState state;
    ASSERT_EQ(q.graph.GetState(0, &state), Flow::WrongState);  // no picture yet
    // With a bound of 2, the paused renderer holds sample 0, and samples 1 and 2 fill the queue.
    // Sample 3's Receive then waits.
    OutputQueue queue(q.pin, 2);
    std::vector<Flow> results;
    std::thread producer([&] {
        for (int n = 0; n < 4; ++n) results.push_back(queue.Receive(q.Numbered(n)));
    });
    // `results` is written only by the producer thread; it is read after join.
    WaitUntil([&] { return q.sink->BlockedDeliveries() == 1 && queue.Length() == 2; });
    EXPECT_EQ(q.graph.GetState(0, &state), Flow::Ok);  // the pause completed
    EXPECT_EQ(state, FilterState::Paused);
    (void)queue.BeginFlush();
    producer.join();
    // The flush releases the waiting Receive with Flushing and drops the queued samples 1 and 2.
    EXPECT_EQ(results, (std::vector<Flow>{Flow::Ok, Flow::Ok, Flow::Ok, Flow::Flushing}));
    EXPECT_EQ(queue.Length(), 0u);
    ASSERT_EQ(queue.EndFlush(), Flow::Ok);
    // Only the first picture reached the renderer.
    EXPECT_EQ(q.sink->Count(), 1);
    (void)q.graph.Stop();
}

TEST(OutputQueue, TeardownWhileTheRendererHoldsADeliveryReturnsEveryBuffer) {
    CountingSink::Options paced;
    paced.paced = true;
    Queued q(paced);
    ASSERT_EQ(q.graph.Pause(), Flow::Ok);
    {
        OutputQueue queue(q.pin, 5);
        for (int n = 0; n < 4; ++n) ASSERT_EQ(queue.Receive(q.Numbered(n)), Flow::Ok);
        // The paused renderer holds the first delivery; the queue goes anyway.
        WaitUntil([&] { return q.sink->BlockedDeliveries() == 1; });
    }
    // All 8 buffers are free again, including the one the renderer was holding when the queue was
    // destroyed.
    EXPECT_EQ(q.pin->Allocator()->FreeCount(), 8);
    // Destroying the queue flushed the renderer once, which released the held delivery.
    EXPECT_EQ(q.sink->flushes.load(), 1);
    (void)q.graph.Stop();
}

}  // namespace
}  // namespace reel::test
