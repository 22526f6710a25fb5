/*
 * Keeps wake-up functions in a map under their own lock and calls them all when a ManualClock
 * moves forward. SystemClock reads the steady clock in 100-ns units and waits with a deadline.
 * ManualClock's WaitUntil returns at once once the time is reached, and otherwise waits for a
 * notify from a subscriber.
 */
#include "graph/core/ReferenceClock.h"

#include <chrono>

namespace reel {

int ReferenceClock::Subscribe(std::function<void()> wake) {
    std::lock_guard lock(subscribersLock_);
    const int id = nextId_++;
    subscribers_.emplace(id, std::move(wake));
    return id;
}

void ReferenceClock::Unsubscribe(int id) {
    std::lock_guard lock(subscribersLock_);
    subscribers_.erase(id);
}

void ReferenceClock::WakeSubscribers() {
    std::lock_guard lock(subscribersLock_);
    // The calls run under subscribersLock_, so Unsubscribe blocks until a running wake-up has
    // finished.
    for (auto& [id, wake] : subscribers_) wake();
}

using Units = std::chrono::duration<int64_t, std::ratio<1, kUnitsPerSecond>>;

RefTime SystemClock::GetTime() const {
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            RefTime time) const {
    if (time == kNoTime) {
        cv.wait(lock);
        return;
    }
    // Converts back to a steady_clock time point with the same epoch as GetTime.
    const std::chrono::steady_clock::time_point deadline(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(time)));
    cv.wait_until(lock, deadline);
}

void ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            RefTime time) const {
    // Returns at once when the time is reached; otherwise the wake from a subscriber ends the
    // wait.
    if (time != kNoTime && GetTime() >= time) return;
    cv.wait(lock);
}

void ManualClock::SetTime(RefTime time) {
    {
        std::lock_guard lock(setLock_);
        // setLock_ makes the comparison and the store one step; an equal or earlier time neither
        // moves the clock nor wakes anyone.
        if (time <= now_.load()) return;
        now_.store(time);
    }
    // Subscribers are woken after setLock_ is released.
    WakeSubscribers();
}

}  // namespace reel
