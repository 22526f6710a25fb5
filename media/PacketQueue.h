// A bounded hand-off of demuxed packets from the reader thread to one decoder
// thread.
//
// The reader pushes; the decoder pops. A queued packet holds its own
// reference to FFmpeg's payload (the reader's reference is moved in, so the
// payload is never copied and the reader never waits for a decoder). Packet
// shells are kept for reuse, and the nodes live in a ring that grows only
// when it is full, so a running queue allocates nothing per packet.
//
// Besides packets a queue carries marks: a node without a packet that tells
// the decoder "the item ends here" (see MediaSource).
//
// Every wait takes the caller's own end condition (stop, hold, seek), which
// the queue checks under its lock; whoever changes such a condition calls
// Wake() afterwards, so no wait can miss the change.
#pragma once

#include "media/FFmpegPtr.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace reel {

struct PacketNode {
    AVPacket* packet = nullptr;   // owned while popped; null: a mark
    bool firstAfterStart = false; // first packet of its stream since the item start or a seek
    uint64_t mark = 0;            // the mark's number
};

class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Moves the reference held by `packet` to the tail (`packet` is left
    // blank). A packet without a reference-counted payload gets one first.
    // False when memory runs out; `packet` is then unreferenced.
    bool Push(AVPacket* packet, bool firstAfterStart);
    // Appends a mark.
    bool PushMark(uint64_t mark);

    // Takes the head into `node` without waiting; false when empty.
    bool TryPop(PacketNode& node);
    // Waits until there is a head and `parked()` is false, then takes it and
    // sets `busy` (under the lock, so a thread that parks the decoder and
    // then reads `busy` cannot miss a pop that slipped in). False, with
    // nothing taken, once `quit()` holds.
    template <typename Quit, typename Parked, typename Busy>
    bool WaitPop(PacketNode& node, Quit quit, Parked parked, Busy& busy);
    // Waits while more than `limit` packets are queued, until `quit()`.
    template <typename Quit>
    void WaitForRoom(int limit, Quit quit);

    // Gives a popped node's packet back for reuse.
    void Recycle(PacketNode& node);
    // Drops every queued packet and mark.
    void Clear();
    // Packets and marks queued.
    int Size() const;
    // Wakes every waiter so that it re-checks its conditions.
    void Wake();

private:
    bool PushNode(PacketNode node);    // with lock_ held
    AVPacket* TakeShell();             // with lock_ held
    void PopLocked(PacketNode& node);  // with lock_ held, queue not empty

    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Protected by lock_: a ring of nodes (head_, count_ within ring_) and
    // the spare packet shells.
    std::vector<PacketNode> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::vector<AVPacket*> spare_;
};

template <typename Quit, typename Parked, typename Busy>
bool PacketQueue::WaitPop(PacketNode& node, Quit quit, Parked parked, Busy& busy) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (quit()) return false;
        if (count_ > 0 && !parked()) break;
        changed_.wait(lock);
    }
    PopLocked(node);
    busy = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

template <typename Quit>
void PacketQueue::WaitForRoom(int limit, Quit quit) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return count_ <= size_t(limit) || quit(); });
}

}  // namespace reel
