/*
 * Implements the packet queue: Push and PushMark append nodes to the ring under lock_, TryPop and
 * the header's waits take the head, and Recycle and Clear unreference packets and keep their
 * shells in spare_ for TakeShell. Each change of the ring notifies changed_ after the lock is
 * released.
 */
#include "media/PacketQueue.h"

#include <new>

namespace reel {

PacketQueue::~PacketQueue() {
    Clear();
    // Clear has just moved every queued shell into spare_, so freeing spare_ releases all the
    // shells the queue still holds.
    for (AVPacket* p : spare_) av_packet_free(&p);
}

AVPacket* PacketQueue::TakeShell() {
    if (!spare_.empty()) {
        AVPacket* p = spare_.back();
        spare_.pop_back();
        return p;
    }
    // With no spare, a fresh shell is allocated; null on failure, which Push treats as running out
    // of memory.
    return av_packet_alloc();
}

bool PacketQueue::PushNode(PacketNode node) {
    // This also holds on the first push, when the ring is empty with size 0, so it starts at 64
    // nodes and then doubles.
    if (count_ == ring_.size()) {
        // Grow, keeping the order: the oldest node goes first.
        std::vector<PacketNode> grown;
        try {
            grown.resize(ring_.empty() ? 64 : ring_.size() * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Unrolls the ring: with size 4, head_ 3 and count_ 4, old slots 3, 0, 1, 2 become slots 0
        // to 3.
        for (size_t i = 0; i < count_; ++i) grown[i] = ring_[(head_ + i) % ring_.size()];
        ring_.swap(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = node;
    ++count_;
    return true;
}

bool PacketQueue::Push(AVPacket* packet, bool firstAfterStart) {
    // A payload borrowed from the demuxer is only valid until the next read.
    if (!packet->buf && av_packet_make_refcounted(packet) < 0) {
        av_packet_unref(packet);
        return false;
    }
    {
        std::lock_guard lock(lock_);
        AVPacket* shell = TakeShell();
        if (!shell) {
            av_packet_unref(packet);
            return false;
        }
        av_packet_move_ref(shell, packet);
        if (!PushNode(PacketNode{shell, firstAfterStart, 0})) {
            // The ring could not grow, so the payload is released and the shell is kept for reuse.
            av_packet_unref(shell);
            spare_.push_back(shell);
            return false;
        }
    }
    changed_.notify_all();
    return true;
}

bool PacketQueue::PushMark(uint64_t mark) {
    bool pushed;
    {
        std::lock_guard lock(lock_);
        pushed = PushNode(PacketNode{nullptr, false, mark});
    }
    changed_.notify_all();
    return pushed;
}

void PacketQueue::PopLocked(PacketNode& node) {
    node = ring_[head_];
    // Blanks the slot so the ring keeps no pointer to a packet the caller now owns.
    ring_[head_] = PacketNode{};
    head_ = (head_ + 1) % ring_.size();
    --count_;
}

bool PacketQueue::TryPop(PacketNode& node) {
    {
        std::lock_guard lock(lock_);
        if (count_ == 0) return false;
        PopLocked(node);
    }
    changed_.notify_all();
    return true;
}

void PacketQueue::Recycle(PacketNode& node) {
    if (node.packet) {
        av_packet_unref(node.packet);
        std::lock_guard lock(lock_);
        try {
            spare_.push_back(node.packet);
        } catch (const std::bad_alloc&) {
            av_packet_free(&node.packet);
        }
    }
    node = PacketNode{};
}

void PacketQueue::Clear() {
    {
        std::lock_guard lock(lock_);
        while (count_ > 0) {
            PacketNode node;
            PopLocked(node);
            if (node.packet) {
                av_packet_unref(node.packet);
                try {
                    spare_.push_back(node.packet);
                } catch (const std::bad_alloc&) {
                    av_packet_free(&node.packet);
                }
            }
        }
    }
    changed_.notify_all();
}

int PacketQueue::Size() const {
    std::lock_guard lock(lock_);
    return int(count_);
}

void PacketQueue::Wake() {
    { std::lock_guard lock(lock_); }
    changed_.notify_all();
}

}  // namespace reel
