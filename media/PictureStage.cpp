/*
 * Runs the vconv thread over the slot ring: Put fills the slot after the last counted one and
 * raises count_, and Main converts the first and then lowers it. Both do this under the owner's
 * lock and wake the owner's condition.
 */
#include "media/PictureStage.h"

#include "platform/Threads.h"

#include <new>
#include <system_error>

namespace reel {

PictureStage::PictureStage(std::mutex& lock, std::condition_variable& cv, Aborted aborted, Work work)
    : lock_(lock), cv_(cv), aborted_(std::move(aborted)), work_(std::move(work)) {
    for (Slot& slot : ring_) {
        slot.frame.reset(av_frame_alloc());
        if (!slot.frame) throw std::bad_alloc();
    }
}

PictureStage::~PictureStage() { End(); }

void PictureStage::Start() {
    on_ = false;
    if (UsableCores() < 2) return;
    {
        std::lock_guard lock(lock_);
        run_ = true;
        // Each start begins with an empty ring; End leaves it empty too.
        first_ = 0;
        count_ = 0;
    }
    try {
        thread_ = std::thread(&PictureStage::Main, this);
        on_ = true;
    } catch (const std::system_error&) {
        // vdec converts its pictures itself.
    }
}

void PictureStage::End() {
    if (!on_) return;
    {
        std::lock_guard lock(lock_);
        run_ = false;
    }
    cv_.notify_all();
    thread_.join();
    on_ = false;
}

void PictureStage::Main() {
    SetCurrentThreadName("vconv");
    std::unique_lock lock(lock_);
    for (;;) {
        cv_.wait(lock, [this] { return count_ > 0 || !run_; });
        // The loop exits only when nothing is staged, so End lets every staged picture be
        // delivered or dropped first.
        if (count_ == 0) break;
        Slot& slot = ring_[size_t(first_)];
        // Converts without the lock; the slot stays vconv's because count_ still includes it until
        // the decrement below.
        lock.unlock();
        if (!aborted_()) work_(slot.frame.get(), slot.start, slot.end);
        // Leaves the slot blank, ready for the next av_frame_ref in Put.
        UnrefFrame(slot.frame.get());
        lock.lock();
        first_ = (first_ + 1) % kDepth;
        --count_;
        cv_.notify_all();
    }
}

void PictureStage::Put(const AVFrame* picture, double start, double end) {
    std::unique_lock lock(lock_);
    cv_.wait(lock, [this] { return count_ < kDepth || aborted_(); });
    if (aborted_()) return;
    Slot& slot = ring_[size_t((first_ + count_) % kDepth)];
    lock.unlock();
    // The free slot is vdec's until the count takes it in.
    if (av_frame_ref(slot.frame.get(), picture) < 0) return;  // out of memory: the picture is dropped
    slot.start = start;
    slot.end = end;
    lock.lock();
    ++count_;
    cv_.notify_all();
}

void PictureStage::WaitEmpty() {
    if (!on_) return;
    std::unique_lock lock(lock_);
    cv_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace reel
