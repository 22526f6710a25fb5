// The sample allocator on its own, and released by stop and flush in a graph.
#include <gtest/gtest.h>

#include <thread>

#include "TestFilters.h"

namespace reel::test {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void. The fields are count, size, alignment and prefix.
std::shared_ptr<SampleAllocator> Committed(int count, int size, int align = 1, int prefix = 0) {
    auto allocator = SampleAllocator::Create();
    AllocatorProperties actual;
    EXPECT_EQ(allocator->SetProperties({count, size, align, prefix}, &actual), Flow::Ok);
    EXPECT_EQ(allocator->Commit(), Flow::Ok);
    return allocator;
}

TEST(Allocator, LendsAlignedBuffersUntilTheLastReferenceGoes) {
    auto allocator = Committed(3, 100, 64, 16);
    SampleRef a, b;
    ASSERT_EQ(allocator->GetBuffer(&a), Flow::Ok);
    ASSERT_EQ(allocator->GetBuffer(&b), Flow::Ok);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->Pointer()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Pointer()) % 64, 0u);
    // Two buffers of 100 bytes with a 16-byte prefix must lie at least 116 bytes apart.
    EXPECT_GE(std::abs(a->Pointer() - b->Pointer()), 116);
    EXPECT_EQ(a->Size(), 100);
    // The data length may not exceed Size, so 101 is refused on a 100-byte buffer.
    EXPECT_EQ(a->SetActualDataLength(101), Flow::Refused);
    EXPECT_FALSE(a->HasTime());

    a->SetTime(5, 9);
    a->SetSyncPoint(true);
    SampleRef copy = a;
    a.reset();
    // Of three buffers, b and the one held by copy are lent, leaving one free.
    EXPECT_EQ(allocator->FreeCount(), 1);  // `copy` still holds it
    copy.reset();
    EXPECT_EQ(allocator->FreeCount(), 2);

    // A buffer comes back clean.
    SampleRef again;
    ASSERT_EQ(allocator->GetBuffer(&again), Flow::Ok);
    EXPECT_FALSE(again->HasTime());
    EXPECT_FALSE(again->IsSyncPoint());
    EXPECT_EQ(again->ActualDataLength(), 0);

    AllocatorProperties actual;
    // Properties cannot change while committed. After Decommit they still cannot while b and again
    // are lent.
    EXPECT_EQ(allocator->SetProperties({1, 1, 1, 0}, &actual), Flow::WrongState);
    (void)allocator->Decommit();
    EXPECT_EQ(allocator->SetProperties({1, 1, 1, 0}, &actual), Flow::WrongState);
    // An alignment of 3 gives Refused rather than WrongState, so that check answers before the
    // state check.
    EXPECT_EQ(allocator->SetProperties({1, 1, 3, 0}, &actual), Flow::Refused);
}

TEST(Allocator, WaitsForAFreeBufferAndDecommitEndsTheWait) {
    auto allocator = Committed(1, 16);
    SampleRef held;
    ASSERT_EQ(allocator->GetBuffer(&held), Flow::Ok);
    SampleRef none;
    // kNoWait turns the wait into an immediate WrongState when no buffer is free.
    EXPECT_EQ(allocator->GetBuffer(&none, SampleAllocator::kNoWait), Flow::WrongState);

    // Released by a returned buffer...
    Flow got = Flow::Error;
    // Whether the thread starts before or after held is reset, GetBuffer gets the returned buffer,
    // so the result does not depend on timing.
    std::thread waiter([&] {
        SampleRef sample;
        got = allocator->GetBuffer(&sample);
    });
    held.reset();
    waiter.join();
    EXPECT_EQ(got, Flow::Ok);

    // ... and by Decommit, which refuses later calls too.
    ASSERT_EQ(allocator->GetBuffer(&held), Flow::Ok);
    std::thread blocked([&] {
        SampleRef sample;
        got = allocator->GetBuffer(&sample);
    });
    (void)allocator->Decommit();
    blocked.join();
    EXPECT_EQ(got, Flow::WrongState);
    EXPECT_EQ(allocator->GetBuffer(&none), Flow::WrongState);
    held.reset();
    // Commit succeeds again once the held buffer is back, and lending resumes.
    ASSERT_EQ(allocator->Commit(), Flow::Ok);
    EXPECT_EQ(allocator->GetBuffer(&none), Flow::Ok);
}

TEST(Allocator, LentSampleKeepsItsAllocatorAlive) {
    SampleRef sample;
    std::weak_ptr<SampleAllocator> watched;
    {
        auto allocator = Committed(2, 32);
        watched = allocator;
        ASSERT_EQ(allocator->GetBuffer(&sample), Flow::Ok);
    }
    // The lent sample holds its allocator, and with it its memory.
    ASSERT_FALSE(watched.expired());
    sample->Pointer()[31] = 7;
    EXPECT_EQ(sample->Pointer()[31], 7);
    // One of the two buffers is still lent, so one is free.
    EXPECT_EQ(watched.lock()->FreeCount(), 1);
    // Its return is the last reference: the allocator goes with it.
    sample.reset();
    EXPECT_TRUE(watched.expired());
}

// The sink keeps every sample, so the source's third request waits.
struct Starved {
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
    // The pin is initialized from source, so source must be declared above it.
    TestSourcePin* pin = source->AddVideoPin("Video", 64, 48, 2);
    std::shared_ptr<CountingSink> sink = [] {
        CountingSink::Options options;
        options.holdSamples = true;
        return std::make_shared<CountingSink>(options);
    }();

    Starved() {
        (void)graph.AddFilter(source, "Player");
        (void)graph.AddFilter(sink, "Sink");
        EXPECT_EQ(graph.ConnectDirect(pin, sink->InputPin()), Flow::Ok);
        EXPECT_EQ(graph.Run(), Flow::Ok);
        TestSourcePin::Production three;
        three.count = 3;
        three.timed = false;
        pin->Start(three);
        // The third buffer request has been made but cannot be met while the sink holds both
        // samples, so the producer is now blocked.
        WaitUntil([&] { return pin->bufferRequests.load() == 3; });
    }
};

TEST(AllocatorInGraph, StopReleasesAProducerWaitingForABuffer) {
    Starved s;
    (void)s.graph.Stop();
    s.pin->Join();
    // Only the two samples that got buffers were delivered; the third request ended with
    // WrongState.
    EXPECT_EQ(s.pin->delivered.load(), 2);
    EXPECT_EQ(s.pin->lastBufferResult.load(), Flow::WrongState);
}

TEST(AllocatorInGraph, FlushReleasesTheProducerAndEndFlushRecommits) {
    Starved s;
    ASSERT_EQ(s.pin->DeliverBeginFlush(), Flow::Ok);
    s.pin->Join();
    EXPECT_EQ(s.pin->lastBufferResult.load(), Flow::WrongState);
    // The flush reached the sink once and ended the producer's wait with WrongState.
    EXPECT_EQ(s.sink->flushes.load(), 1);

    // The held samples must be released before recommitting, or the new production would block
    // again. Two earlier deliveries plus this one sample make the count of 3.
    s.sink->ReleaseHeld();
    ASSERT_EQ(s.pin->DeliverEndFlush(), Flow::Ok);
    TestSourcePin::Production one;
    one.count = 1;
    one.timed = false;
    s.pin->Start(one);
    s.pin->Join();
    EXPECT_EQ(s.pin->lastBufferResult.load(), Flow::Ok);
    EXPECT_EQ(s.sink->Count(), 3);
    (void)s.graph.Stop();
}

}  // namespace
}  // namespace reel::test
