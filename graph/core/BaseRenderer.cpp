/*
 * Common renderer machinery: a single input pin forwards negotiation and streaming calls to the
 * renderer, which tracks stream state, end of stream, flushing and a clock subscription under
 * lock_. Deliveries are serialized by receiveLock_ and block in ReceiveSample until the sample is
 * due on the clock. While paused, a renderer shows the first sample and then waits. Stop and
 * BeginFlush bump epoch_ and notify wake_, so blocked deliveries return at once. MaybeComplete
 * sends the completion event once.
 */
#include "graph/core/BaseRenderer.h"

#include <chrono>

namespace reel {

// Forwards to the renderer's virtuals. BaseBeginFlush and BaseEndFlush reach the plain pin
// behaviour, because the overrides route back into the renderer.
class BaseRenderer::RendererPin final : public BaseInputPin {
public:
    RendererPin(BaseRenderer* renderer, std::string name)
        : BaseInputPin(renderer, std::move(name)), renderer_(renderer) {}

    Flow CheckMediaType(const MediaType& mt) override { return renderer_->CheckMediaType(mt); }
    bool ProposeMediaType(const MediaType& offered, MediaType* proposal) override {
        return renderer_->ProposeMediaType(offered, proposal);
    }
    Flow Receive(const SampleRef& sample) override { return renderer_->Receive(sample); }
    Flow EndOfStream() override { return renderer_->EndOfStream(); }
    Flow BeginFlush() override { return renderer_->BeginFlush(); }
    Flow EndFlush() override { return renderer_->EndFlush(); }

    Flow BaseBeginFlush() { return BaseInputPin::BeginFlush(); }
    Flow BaseEndFlush() { return BaseInputPin::EndFlush(); }

protected:
    // The renderer sets up its format first; the pin records the type only if the renderer
    // accepted it.
    Flow SetMediaType(const MediaType& mt) override {
        const Flow hr = renderer_->SetMediaType(mt);
        return (hr != Flow::Ok) ? hr : BaseInputPin::SetMediaType(mt);
    }
    void BreakConnect() override {
        renderer_->BreakConnect();
        BaseInputPin::BreakConnect();
    }

private:
    BaseRenderer* renderer_;
};

BaseRenderer::BaseRenderer(std::string pinName)
    : pin_(std::make_unique<RendererPin>(this, std::move(pinName))) {}

BaseRenderer::~BaseRenderer() {
    // Drop the connection while the renderer is whole, then leave the clock.
    pin_.reset();
    BaseRenderer::SetSyncSource(nullptr);
}

Pin* BaseRenderer::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

BaseInputPin* BaseRenderer::InputPin() { return pin_.get(); }

bool BaseRenderer::ProposeMediaType(const MediaType&, MediaType*) { return false; }

Flow BaseRenderer::SetMediaType(const MediaType&) { return Flow::Ok; }

// The clock is swapped under lock_, and the old subscription is dropped outside it. The new
// subscription's callback notifies wake_, so every waiter rechecks its condition.
void BaseRenderer::SetSyncSource(std::shared_ptr<ReferenceClock> clock) {
    BaseFilter::SetSyncSource(clock);
    std::shared_ptr<ReferenceClock> old;
    int oldSubscription = 0;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(clock_, clock);
        oldSubscription = std::exchange(subscription_, 0);
    }
    if (old && oldSubscription) old->Unsubscribe(oldSubscription);
    if (clock) {
        const int id = clock->Subscribe([this] {
            std::lock_guard lock(lock_);
            wake_.notify_all();
        });
        std::lock_guard lock(lock_);
        subscription_ = id;
    }
}

RefTime BaseRenderer::StreamTimeLocked() const {
    // Frozen at pausedAt_ unless running with a clock. For example, with runStart_ at 5 s and the
    // clock at 7 s, the stream time is 2 s.
    if (streamState_ != FilterState::Running || !clock_) return pausedAt_;
    return clock_->GetTime() - runStart_;
}

Flow BaseRenderer::Stop() {
    const Flow hr = BaseFilter::Stop();
    {
        std::lock_guard lock(lock_);
        // Clearing the flags and bumping epoch_ makes blocked deliveries return WrongState and
        // forgets any pending completion.
        streamState_ = FilterState::Stopped;
        endOfStream_ = completeSent_ = haveData_ = presented_ = false;
        pausedAt_ = 0;
        ++epoch_;
    }
    wake_.notify_all();
    OnStopped();
    return hr;
}

Flow BaseRenderer::Pause() {
    const FilterState before = State();
    const Flow hr = BaseFilter::Pause();
    if (hr != Flow::Ok) return hr;
    {
        std::lock_guard lock(lock_);
        // Leaving stop starts a fresh stream. Pausing a running stream freezes the stream time at
        // the clock's current position.
        if (before == FilterState::Stopped) {
            endOfStream_ = completeSent_ = haveData_ = presented_ = false;
            pausedAt_ = 0;
        } else if (streamState_ == FilterState::Running && clock_) {
            pausedAt_ = clock_->GetTime() - runStart_;
        }
        streamState_ = FilterState::Paused;
    }
    wake_.notify_all();
    OnPaused();
    return hr;
}

Flow BaseRenderer::Run(RefTime start) {
    const Flow hr = BaseFilter::Run(start);
    if (hr != Flow::Ok) return hr;
    {
        std::lock_guard lock(lock_);
        runStart_ = start;
        streamState_ = FilterState::Running;
    }
    wake_.notify_all();
    OnRunning();
    // End of stream may have arrived while paused, so completion is checked once running.
    MaybeComplete();
    return hr;
}

Flow BaseRenderer::GetState(int32_t timeoutMs, FilterState* state) {
    if (!state) return Flow::Refused;
    *state = State();
    // Only a connected renderer that is paused waits, until data, end of stream or a state change.
    // A negative timeout waits without limit; a timeout returns WrongState.
    if (*state != FilterState::Paused || !pin_->IsConnected()) return Flow::Ok;
    std::unique_lock lock(lock_);
    auto done = [this] { return haveData_ || endOfStream_ || streamState_ != FilterState::Paused; };
    if (timeoutMs < 0) {
        wake_.wait(lock, done);
    } else {
        wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    return done() ? Flow::Ok : Flow::WrongState;
}

Flow BaseRenderer::Receive(const SampleRef& sample) {
    Flow hr = pin_->CheckStreaming();
    if (hr != Flow::Ok) return hr;
    // Held across ReceiveSample, including its waits, so only one delivery is rendered or blocked
    // at a time.
    std::lock_guard serial(receiveLock_);
    {
        std::lock_guard lock(lock_);
        if (streamState_ == FilterState::Stopped) return Flow::WrongState;
        if (flushing_) return Flow::Flushing;
        if (endOfStream_) return Flow::EndOfStream;
    }
    return ReceiveSample(sample);
}

Flow BaseRenderer::ReceiveSample(const SampleRef& ref) {
    const MediaSample& sample = *ref;
    std::unique_lock lock(lock_);
    const uint64_t epoch = epoch_;
    haveData_ = true;
    wake_.notify_all();
    bool shown = false;
    for (;;) {
        if (streamState_ == FilterState::Stopped) return Flow::WrongState;
        if (flushing_ || epoch_ != epoch) return Flow::Flushing;
        if (streamState_ == FilterState::Paused) {
            // A sample due by the paused stream time should have shown
            // already; a later one shows only as the first since a stop or
            // flush, and waits for run otherwise.
            const bool due = presented_ && sample.HasTime() && sample.Start() <= pausedAt_;
            // While paused, the first sample since a stop or flush is shown at once. A sample
            // already due returns after showing. Any other sample blocks until run; shown then
            // keeps it from being presented twice.
            if (!shown && (due || !presented_)) {
                shown = true;
                presented_ = true;
                lock.unlock();
                Present(sample);
                lock.lock();
                if (due) return Flow::Ok;
            } else {
                BlockLocked(lock);
            }
            continue;
        }
        if (!sample.HasTime() || !clock_) break;
        // Clock time at which the sample is due. For example, with runStart_ at 5 s and a start of
        // 2 s, the sample is due when the clock reads 7 s.
        const RefTime due = runStart_ + sample.Start();
        if (clock_->GetTime() >= due) break;
        BlockLocked(lock, due);
    }
    if (!shown) presented_ = true;
    lock.unlock();
    if (!shown) Present(sample);
    return Flow::Ok;
}

// blocked_ counts the deliveries waiting here. With a clock and a time, the wait ends at that
// clock time or on a notify; otherwise it waits only for a notify.
void BaseRenderer::BlockLocked(std::unique_lock<std::mutex>& lock, RefTime clockTime) {
    ++blocked_;
    if (clock_ && clockTime != kNoTime) {
        clock_->WaitUntil(lock, wake_, clockTime);
    } else {
        wake_.wait(lock);
    }
    --blocked_;
}

int BaseRenderer::BlockedDeliveries() {
    std::lock_guard lock(lock_);
    return blocked_;
}

void BaseRenderer::Present(const MediaSample& sample) {
    DoRenderSample(sample);
    rendered_.fetch_add(1);
}

Flow BaseRenderer::EndOfStream() {
    Flow hr = pin_->CheckStreaming();
    if (hr != Flow::Ok) return hr;
    {
        std::lock_guard lock(lock_);
        if (streamState_ == FilterState::Stopped) return Flow::WrongState;
        if (flushing_) return Flow::Flushing;
        endOfStream_ = true;
        // Setting haveData_ lets GetState return during pause even if no sample came.
        haveData_ = true;
    }
    wake_.notify_all();
    OnEndOfStream();
    MaybeComplete();
    return Flow::Ok;
}

Flow BaseRenderer::BeginFlush() {
    (void)pin_->BaseBeginFlush();
    {
        std::lock_guard lock(lock_);
        flushing_ = true;
        // Resetting the flags and bumping epoch_ releases blocked deliveries with Flushing and
        // discards any completion state.
        endOfStream_ = completeSent_ = haveData_ = presented_ = false;
        // What comes after a flush is stamped from 0 (a seek).
        pausedAt_ = 0;
        ++epoch_;
    }
    wake_.notify_all();
    OnBeginFlush();
    return Flow::Ok;
}

Flow BaseRenderer::EndFlush() {
    {
        std::lock_guard lock(lock_);
        // flushing_ is cleared before the pin's own end of flush, so deliveries are accepted
        // again.
        flushing_ = false;
    }
    return pin_->BaseEndFlush();
}

void BaseRenderer::MaybeComplete() {
    // The event is raised under lock_, so a stop that follows cannot be
    // overtaken by a completion of the stream it ended.
    std::lock_guard lock(lock_);
    // Completion needs all of these: end of stream, no event sent yet, not flushing, running, and
    // the derived renderer reporting everything played out.
    if (!endOfStream_ || completeSent_ || flushing_ || streamState_ != FilterState::Running ||
        !PlayedOutLocked()) {
        return;
    }
    completeSent_ = true;
    NotifyEvent(kEventComplete, static_cast<intptr_t>(Flow::Ok),
                reinterpret_cast<intptr_t>(static_cast<BaseFilter*>(this)));
}

}  // namespace reel
