/*
 * Runs one worker thread in Main that pops items from a deque guarded by lock_ and delivers each
 * one to the pin outside the lock. Producers in Receive wait for room on the same condition
 * variable. flushing_ and the flushes_ counter turn producers away, and busy_ tells EndFlush and
 * the destructor that a delivery is in progress. One condition variable serves every wait, so each
 * state change calls notify_all.
 */
#include "graph/core/OutputQueue.h"

#include "platform/Threads.h"

namespace reel {

OutputQueue::OutputQueue(BaseOutputPin* pin, size_t maxLength, std::string threadName)
    : pin_(pin), maxLength_(maxLength > 0 ? maxLength : 1) {
    thread_ = std::thread(&OutputQueue::Main, this, std::move(threadName));
}

OutputQueue::~OutputQueue() {
    std::deque<Item> dropped;
    bool delivering = false;
    {
        std::lock_guard lock(lock_);
        quit_ = true;
        // Queued items leave under the lock, but their buffers are returned only when `dropped` is
        // destroyed after the join.
        dropped.swap(queue_);
        delivering = busy_;
    }
    changed_.notify_all();
    // A receiver that is not stopped (a paused renderer) may hold the
    // thread's delivery; a flush sends it back.
    if (delivering) (void)pin_->DeliverBeginFlush();
    thread_.join();
    if (delivering) (void)pin_->DeliverEndFlush();
    // `dropped` returns its buffers here, outside the lock.
}

Flow OutputQueue::Receive(const SampleRef& sample) {
    if (!sample) return Flow::Refused;
    {
        std::unique_lock lock(lock_);
        // If a whole BeginFlush/EndFlush happens during the wait, the sample is dropped even
        // though flushing_ is false again.
        const uint64_t flushes = flushes_;
        changed_.wait(lock, [&] {
            return quit_ || flushing_ || flushes_ != flushes || queue_.size() < maxLength_;
        });
        if (quit_ || flushing_ || flushes_ != flushes) return Flow::Flushing;
        queue_.push_back(Item{sample});
    }
    changed_.notify_all();
    return Flow::Ok;
}

Flow OutputQueue::EndOfStream() {
    {
        std::lock_guard lock(lock_);
        if (quit_ || flushing_) return Flow::Flushing;
        // An empty item marks end of stream. It does not wait for room, so it can take the queue
        // past maxLength.
        queue_.push_back(Item{});
    }
    changed_.notify_all();
    return Flow::Ok;
}

Flow OutputQueue::BeginFlush() {
    std::deque<Item> dropped;
    {
        std::lock_guard lock(lock_);
        flushing_ = true;
        ++flushes_;
        dropped.swap(queue_);
    }
    changed_.notify_all();
    // Buffers are returned here without lock_ held.
    dropped.clear();
    // Passed on at once: it releases a delivery the thread may be blocked in.
    return pin_->DeliverBeginFlush();
}

Flow OutputQueue::EndFlush() {
    {
        std::unique_lock lock(lock_);
        // Waiting for the thread to leave its delivery keeps any delivery from before the flush
        // from reaching the receiver after its end flush.
        changed_.wait(lock, [this] { return !busy_ || quit_; });
    }
    const Flow hr = pin_->DeliverEndFlush();
    {
        std::lock_guard lock(lock_);
        // Main stays idle until this point, so nothing new is delivered before the receiver has
        // ended its flush.
        flushing_ = false;
    }
    changed_.notify_all();
    return hr;
}

size_t OutputQueue::Length() const {
    std::lock_guard lock(lock_);
    return queue_.size();
}

Flow OutputQueue::LastResult() const {
    std::lock_guard lock(lock_);
    return lastResult_;
}

void OutputQueue::Main(std::string name) {
    SetCurrentThreadName(name);
    std::unique_lock lock(lock_);
    for (;;) {
        // While flushing, the thread idles even if items are queued.
        changed_.wait(lock, [this] { return quit_ || (!flushing_ && !queue_.empty()); });
        if (quit_) return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        changed_.notify_all();  // room for a waiting producer
        const Flow hr = item.sample ? pin_->Deliver(item.sample) : pin_->DeliverEndOfStream();
        // The buffer goes back before lock_ is taken again.
        item.sample.reset();
        lock.lock();
        busy_ = false;
        lastResult_ = hr;
        changed_.notify_all();
    }
}

}  // namespace reel
