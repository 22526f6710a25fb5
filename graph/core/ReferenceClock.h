// The graph's reference clock.
//
// A reference clock only ever moves forward. The graph pauses *stream* time,
// not the clock: stream time is clock time minus the start time the graph
// hands its filters on Run, and the graph moves that start time on by the
// length of every pause (see FilterGraph). Renderers wait for
// start + sample time on this clock.
//
// Waiting: a waiter holds its own mutex and condition variable and calls
// WaitUntil in a loop that re-checks its own conditions (stop, flush, state)
// and the time; whoever changes those conditions notifies the variable, which
// ends the wait at once. SystemClock waits with a deadline; ManualClock (for
// tests and anything that must be deterministic) only moves when told to and
// then wakes its subscribers, so waiters subscribe a wake-up function with
// Subscribe and leave with Unsubscribe.
//
// Lock order: the clock's subscriber lock is taken before a waiter's own
// mutex (wake-up functions lock it); waiters therefore never subscribe or
// unsubscribe while holding their mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "graph/core/Flow.h"

namespace reel {

class ReferenceClock {
public:
    virtual ~ReferenceClock() = default;

    // Current time, 100-ns units, never decreasing.
    virtual RefTime GetTime() const = 0;

    // Waits on `cv` (whose mutex `lock` holds) until the clock may have
    // reached `time`, `cv` is notified, or spuriously. `time` kNoTime waits
    // until notified. Callers loop and re-check.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           RefTime time) const = 0;

    // Registers a function called whenever the clock jumps (ManualClock).
    // Returns an id for Unsubscribe. After Unsubscribe returns the function
    // is not running and will not be called again.
    int Subscribe(std::function<void()> wake);
    void Unsubscribe(int id);

protected:
    void WakeSubscribers();

private:
    std::mutex subscribersLock_;
    // Protected by subscribersLock_.
    std::map<int, std::function<void()>> subscribers_;
    int nextId_ = 1;
};

// Monotonic system time (steady clock).
class SystemClock final : public ReferenceClock {
public:
    RefTime GetTime() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   RefTime time) const override;
};

// A clock that moves only when told to. Waiters wake on every change.
class ManualClock final : public ReferenceClock {
public:
    explicit ManualClock(RefTime start = 0) : now_(start) {}
    RefTime GetTime() const override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   RefTime time) const override;
    // Moves the clock to `time`; an earlier time is ignored.
    void SetTime(RefTime time);
    void Advance(RefTime delta) { SetTime(GetTime() + delta); }

private:
    std::atomic<RefTime> now_;
    std::mutex setLock_;  // serialises SetTime
};

}  // namespace reel
