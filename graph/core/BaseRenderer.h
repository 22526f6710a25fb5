// A filter with one input pin that presents what it receives: the common
// part of the video and audio renderers and of sinks that pace by the clock.
//
// Threads: the streaming thread calls Receive and EndOfStream through the
// pin; the control thread changes state; BeginFlush/EndFlush come from
// whoever seeks. The renderer lock (lock_) guards the streaming state below;
// every state change, flush and clock jump notifies wake_, so a streaming
// thread waiting in Receive returns at once on stop or flush and re-checks on
// pause and run.
//
// Timing: a sample with times is presented when the clock reaches the run's
// start time plus the sample's start; a sample without times at once. While
// paused, the first sample after a stop or flush is presented at once and
// the delivering thread is held until run, stop or flush; after that a
// sample due by the paused stream time is presented at once (it is late),
// and any other is held unshown until run. So a pause keeps the sample of
// the paused time; a flush (a seek) restarts the paused time at 0. A paused
// renderer has completed its state change when it has data (or end of
// stream) or is not connected; until then GetState answers WrongState.
//
// Completion: after end of stream, once running and played out (see
// PlayedOutLocked), the renderer raises kEventComplete (Ok, this filter)
// once; stop, flush and a new run from Stopped re-arm it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "graph/core/Filter.h"

namespace reel {

class BaseRenderer : public BaseFilter {
public:
    explicit BaseRenderer(std::string pinName = "In");
    ~BaseRenderer() override;

    int GetPinCount() override { return 1; }
    Pin* GetPin(int n) override;
    BaseInputPin* InputPin();
    bool IsRenderer() const override { return true; }

    Flow Stop() override;
    Flow Pause() override;
    Flow Run(RefTime start) override;
    Flow GetState(int32_t timeoutMs, FilterState* state) override;
    void SetSyncSource(std::shared_ptr<ReferenceClock> clock) override;

    // Samples presented since the renderer was made.
    int64_t SamplesRendered() const { return rendered_.load(); }
    // Delivering threads held in Receive right now (waiting for a sample's
    // time, for room, or for run).
    int BlockedDeliveries();

protected:
    // ---- Hooks ----
    virtual Flow CheckMediaType(const MediaType& mt) = 0;
    virtual bool ProposeMediaType(const MediaType& offered, MediaType* proposal);
    // The connection's type is settled (failure refuses the connection).
    virtual Flow SetMediaType(const MediaType& mt);
    virtual void BreakConnect() {}
    // Handles one sample once the pin accepted it (streaming, not stopped,
    // not flushing, no end of stream yet). The base paces it by the clock as
    // described above and calls DoRenderSample.
    virtual Flow ReceiveSample(const SampleRef& sample);
    // Presents a sample; streaming thread, renderer lock not held.
    virtual void DoRenderSample(const MediaSample&) {}
    // With lock_ held: everything received has been presented. Completion
    // waits for it after end of stream; call MaybeComplete when it changes.
    virtual bool PlayedOutLocked() const { return true; }
    // Called without lock_ after the renderer's streaming state changed;
    // subclasses drop queued data here (stop, begin flush) or start devices.
    virtual void OnStopped() {}
    virtual void OnPaused() {}
    virtual void OnRunning() {}
    virtual void OnBeginFlush() {}
    virtual void OnEndOfStream() {}

    // Raises completion when end of stream has come, the renderer runs, is
    // played out and has not completed yet. Call without lock_.
    void MaybeComplete();
    // Presents and counts.
    void Present(const MediaSample& sample);
    // Blocks on wake_ with lock_ held until notified or, with a clock, until
    // it reaches `clockTime` (kNoTime: until notified); counted in
    // BlockedDeliveries(). Callers loop and re-check, including epoch_.
    void BlockLocked(std::unique_lock<std::mutex>& lock, RefTime clockTime = kNoTime);
    // Clock for waits, with lock_ held (null outside a graph).
    ReferenceClock* ClockLocked() const { return clock_.get(); }
    // Stream time now, with lock_ held; frozen while not running.
    RefTime StreamTimeLocked() const;

    std::mutex lock_;
    std::condition_variable wake_;
    // Protected by lock_.
    FilterState streamState_ = FilterState::Stopped;
    bool flushing_ = false;
    bool endOfStream_ = false;
    bool completeSent_ = false;
    bool haveData_ = false;  // since leaving Stopped or the last flush
    bool presented_ = false; // a sample was presented since the same
    RefTime runStart_ = 0;
    // Moves on every stop and begin flush. A delivery that started in an
    // earlier epoch gives up even if the flush has already ended (or the
    // renderer runs again) by the time it wakes.
    uint64_t epoch_ = 0;

private:
    class RendererPin;
    friend class RendererPin;

    Flow Receive(const SampleRef& sample);
    Flow EndOfStream();
    Flow BeginFlush();
    Flow EndFlush();

    std::unique_ptr<RendererPin> pin_;
    std::mutex receiveLock_;  // one Receive at a time
    std::atomic<int64_t> rendered_{0};
    // Protected by lock_; the subscription is changed without it.
    std::shared_ptr<ReferenceClock> clock_;
    RefTime pausedAt_ = 0;
    int blocked_ = 0;
    int subscription_ = 0;
};

}  // namespace reel
