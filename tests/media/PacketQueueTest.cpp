#include "media/PacketQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace reel {
namespace {

// A packet with `size` bytes of payload whose first byte is `tag`.
void MakePacket(AVPacket* p, int size, uint8_t tag) {
    ASSERT_GE(av_new_packet(p, size), 0);
    p->data[0] = tag;
}

TEST(PacketQueue, KeepsOrderOfPacketsAndMarks) {
    PacketQueue q;
    PacketPtr p(av_packet_alloc());
    MakePacket(p.get(), 100, 1);
    ASSERT_TRUE(q.Push(p.get(), true));
    EXPECT_EQ(p->data, nullptr);  // the reference moved into the queue
    ASSERT_TRUE(q.PushMark(7));
    MakePacket(p.get(), 50, 2);
    ASSERT_TRUE(q.Push(p.get(), false));
    EXPECT_EQ(q.Size(), 3);

    PacketNode n;
    ASSERT_TRUE(q.TryPop(n));
    ASSERT_NE(n.packet, nullptr);
    EXPECT_EQ(n.packet->data[0], 1);
    EXPECT_TRUE(n.firstAfterStart);
    q.Recycle(n);
    ASSERT_TRUE(q.TryPop(n));
    EXPECT_EQ(n.packet, nullptr);
    EXPECT_EQ(n.mark, 7u);
    ASSERT_TRUE(q.TryPop(n));
    EXPECT_EQ(n.packet->data[0], 2);
    EXPECT_FALSE(n.firstAfterStart);
    q.Recycle(n);
    EXPECT_FALSE(q.TryPop(n));

    // Growth past the first ring keeps order; Clear drops everything.
    for (int i = 0; i < 500; ++i) {
        MakePacket(p.get(), 8, uint8_t(i));
        ASSERT_TRUE(q.Push(p.get(), false));
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(q.TryPop(n));
        EXPECT_EQ(n.packet->data[0], uint8_t(i));
        q.Recycle(n);
    }
    q.Clear();
    EXPECT_EQ(q.Size(), 0);
}

TEST(PacketQueue, WaitsEndOnDataOnReleaseAndOnQuit) {
    PacketQueue q;
    std::atomic<bool> quit{false};
    std::atomic<bool> parked{true};
    std::atomic<bool> busy{false};
    std::atomic<int> popped{0};
    std::thread consumer([&] {
        PacketNode n;
        while (q.WaitPop(n, [&] { return quit.load(); }, [&] { return parked.load(); }, busy)) {
            ++popped;
            q.Recycle(n);
            busy = false;
        }
    });
    PacketPtr p(av_packet_alloc());
    for (int i = 0; i < 5; ++i) {
        MakePacket(p.get(), 16, 0);
        ASSERT_TRUE(q.Push(p.get(), false));
    }
    // Parked: nothing is taken, and a wait for room holds while 5 > 2.
    std::thread producer([&] { q.WaitForRoom(2, [&] { return quit.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(popped.load(), 0);
    parked = false;
    q.Wake();
    producer.join();  // room came as the consumer took packets
    while (popped.load() < 5) std::this_thread::yield();
    quit = true;
    q.Wake();
    consumer.join();
    EXPECT_EQ(q.Size(), 0);
}

}  // namespace
}  // namespace reel
