/*
 * Implements the base pins and filter. An output pin connects by offering types until both pins
 * accept one, then settles an allocator, and only then sets the target through which samples, end
 * of stream and flushes are forwarded. Every forwarded call is counted by CallGuard under the
 * output pin's delivery lock, so StopDelivering can clear the target and wait for calls already
 * inside the peer before a disconnect or destructor detaches the pins. Input pins refuse streaming
 * calls while their filter is stopped or flushing. BaseFilter commits pin allocators on leaving
 * Stopped and decommits them on entering it.
 */
#include "graph/core/Filter.h"

#include <vector>

#include "graph/core/FilterGraph.h"

namespace reel {

namespace {
// Bound on the types an output pin is asked for while connecting.
constexpr int kMaxOfferedTypes = 64;
}  // namespace

// ---- Pin -------------------------------------------------------------------

Pin::Pin(BaseFilter* filter, std::string name, PinDirection direction)
    : filter_(filter), name_(std::move(name)), direction_(direction) {}

// The derived destructors have already broken any connection.
Pin::~Pin() = default;

Pin* Pin::ConnectedTo() const {
    std::lock_guard lock(connectionLock_);
    return peer_;
}

// A null out-pointer is Refused; when unconnected the type is reset to an empty one, so a caller
// never keeps a stale type.
Flow Pin::ConnectionMediaType(MediaType* mt) const {
    if (!mt) return Flow::Refused;
    std::lock_guard lock(connectionLock_);
    if (!peer_) {
        *mt = MediaType();
        return Flow::NotConnected;
    }
    *mt = mt_;
    return Flow::Ok;
}

// The base offers no types: position 0 already answers EndOfStream, so Connect without an explicit
// type collects no offers and ends Refused unless the output pin overrides this.
Flow Pin::GetMediaType(int position, MediaType*) {
    return position < 0 ? Flow::Refused : Flow::EndOfStream;
}

Flow Pin::SetMediaType(const MediaType& mt) {
    std::lock_guard lock(connectionLock_);
    mt_ = mt;
    return Flow::Ok;
}

Flow Pin::CompleteConnect(Pin*) { return Flow::Ok; }

std::recursive_mutex& Pin::FilterLock() const { return filter_->FilterLock(); }

void Pin::Attach(Pin* peer) {
    std::lock_guard lock(connectionLock_);
    peer_ = peer;
}

// Clearing the type with the peer makes ConnectionMediaType answer NotConnected with an empty type
// afterwards.
void Pin::Detach() {
    std::lock_guard lock(connectionLock_);
    peer_ = nullptr;
    mt_ = MediaType();
}

Flow Pin::Disconnect() {
    Pin* peer = ConnectedTo();
    if (!peer) return Flow::NotConnected;
    // Only the checked Disconnect insists on both filters being stopped; DisconnectNow is used
    // where states cannot be waited for.
    if (filter_->State() != FilterState::Stopped ||
        peer->filter_->State() != FilterState::Stopped) {
        return Flow::WrongState;
    }
    DisconnectNow();
    return Flow::Ok;
}

void Pin::DisconnectNow() {
    Pin* peer = ConnectedTo();
    if (!peer) return;
    // The casts rely on every pin being a BaseInputPin or BaseOutputPin according to its
    // direction.
    auto* out = static_cast<BaseOutputPin*>(direction_ == PinDirection::Output ? this : peer);
    auto* in = static_cast<BaseInputPin*>(direction_ == PinDirection::Output ? peer : this);
    // A receiver that is not stopped may hold a delivery (a paused renderer);
    // flushing it sends the call back before we wait for it. No filter lock
    // is held while waiting: a receiver may need its own to return.
    const bool receiverActive = in->Filter()->State() != FilterState::Stopped;
    if (receiverActive) (void)in->BeginFlush();
    // With the target cleared, any later Deliver answers NotConnected instead of reaching a pin
    // that is being detached.
    out->StopDelivering();
    {
        // The same order as Connect: the output's filter, then the input's.
        std::lock_guard outLock(out->FilterLock());
        std::lock_guard inLock(in->FilterLock());
        out->Detach();
        in->Detach();
        static_cast<Pin*>(out)->BreakConnect();
        static_cast<Pin*>(in)->BreakConnect();
    }
    // BreakConnect has already taken the input's allocator, so this EndFlush only clears the
    // flushing flag; there is nothing left to recommit.
    if (receiverActive) (void)in->EndFlush();
}

// ---- BaseInputPin ----------------------------------------------------------

BaseInputPin::BaseInputPin(BaseFilter* filter, std::string name)
    : Pin(filter, std::move(name), PinDirection::Input) {}

// Unhooks the output side as well, after waiting out its calls in flight, so the peer keeps no
// pointer to this pin.
BaseInputPin::~BaseInputPin() {
    if (Pin* peer = ConnectedTo()) {
        auto* out = static_cast<BaseOutputPin*>(peer);
        out->StopDelivering();
        out->Detach();
        out->BreakConnect();
        Detach();
    }
}

Flow BaseInputPin::Receive(const SampleRef&) { return CheckStreaming(); }

Flow BaseInputPin::EndOfStream() { return CheckStreaming(); }

Flow BaseInputPin::BeginFlush() {
    // The flag is set before the decommit, so a producer woken by the decommit already gets
    // Flushing from CheckStreaming.
    flushing_.store(true);
    if (auto allocator = Allocator()) (void)allocator->Decommit();
    return Flow::Ok;
}

Flow BaseInputPin::EndFlush() {
    flushing_.store(false);
    // While stopped the allocator stays decommitted; the upstream output pin's Active commits the
    // shared allocator when its filter leaves Stopped.
    if (Filter()->State() != FilterState::Stopped) {
        if (auto allocator = Allocator()) return allocator->Commit();
    }
    return Flow::Ok;
}

bool BaseInputPin::ProposeMediaType(const MediaType&, MediaType*) { return false; }

std::shared_ptr<SampleAllocator> BaseInputPin::GetAllocator() {
    std::lock_guard lock(allocatorLock_);
    // Created lazily on the first request and then handed out on every call, across connections.
    if (!own_) own_ = SampleAllocator::Create();
    return own_;
}

void BaseInputPin::GetAllocatorRequirements(AllocatorProperties*) {}

Flow BaseInputPin::NotifyAllocator(std::shared_ptr<SampleAllocator> allocator, bool) {
    // Null is refused; the base does not keep the read-only flag.
    if (!allocator) return Flow::Refused;
    std::lock_guard lock(allocatorLock_);
    allocator_ = std::move(allocator);
    return Flow::Ok;
}

std::shared_ptr<SampleAllocator> BaseInputPin::Allocator() const {
    std::lock_guard lock(allocatorLock_);
    return allocator_;
}

Flow BaseInputPin::CheckStreaming() const {
    // Stopped is checked first, so a stopped pin that is also flushing answers WrongState.
    if (Filter()->State() == FilterState::Stopped) return Flow::WrongState;
    if (flushing_.load()) return Flow::Flushing;
    return Flow::Ok;
}

Flow BaseInputPin::Inactive() {
    if (auto allocator = Allocator()) (void)allocator->Decommit();
    return Flow::Ok;
}

void BaseInputPin::BreakConnect() {
    std::shared_ptr<SampleAllocator> allocator;
    {
        std::lock_guard lock(allocatorLock_);
        // Moved out under the lock and decommitted outside it; Allocator() is null afterwards
        // while own_ is kept for a later connection.
        allocator = std::move(allocator_);
    }
    if (allocator) (void)allocator->Decommit();
}

Flow BaseInputPin::ReceiveConnection(BaseOutputPin* from, const MediaType& mt) {
    // Called from Attempt with the output's filter lock held, so the locks are taken output first,
    // input second, as in DisconnectNow.
    std::lock_guard lock(FilterLock());
    if (IsConnected()) return Flow::WrongState;
    if (Filter()->State() != FilterState::Stopped) return Flow::WrongState;
    if (CheckMediaType(mt) != Flow::Ok) return Flow::Refused;
    // The peer is attached before SetMediaType so overrides see it; any failure undoes both steps.
    Attach(from);
    Flow hr = SetMediaType(mt);
    if (hr == Flow::Ok) hr = CompleteConnect(from);
    if (hr != Flow::Ok) {
        Detach();
        BreakConnect();
    }
    return hr;
}

// ---- BaseOutputPin ---------------------------------------------------------

// Counts one call into the connected input pin for as long as it runs.
class BaseOutputPin::CallGuard {
public:
    // The target is read and counted under the same lock StopDelivering clears it under, so a call
    // either sees null or is waited for.
    explicit CallGuard(BaseOutputPin& pin) : pin_(pin) {
        std::lock_guard lock(pin_.deliveryLock_);
        target_ = pin_.target_;
        if (target_) ++pin_.inFlight_;
    }
    ~CallGuard() {
        // A guard that found no target never counted, so it must not decrement.
        if (!target_) return;
        std::lock_guard lock(pin_.deliveryLock_);
        if (--pin_.inFlight_ == 0) pin_.idle_.notify_all();
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    BaseInputPin* target() const { return target_; }

private:
    BaseOutputPin& pin_;
    BaseInputPin* target_ = nullptr;
};

BaseOutputPin::BaseOutputPin(BaseFilter* filter, std::string name)
    : Pin(filter, std::move(name), PinDirection::Output) {}

BaseOutputPin::~BaseOutputPin() {
    StopDelivering();
    if (Pin* peer = ConnectedTo()) {
        auto* in = static_cast<BaseInputPin*>(peer);
        in->Detach();
        in->BreakConnect();
        Detach();
    }
    std::shared_ptr<SampleAllocator> allocator;
    {
        std::lock_guard lock(deliveryLock_);
        allocator = std::move(allocator_);
    }
    if (allocator) (void)allocator->Decommit();
}

Flow BaseOutputPin::Connect(BaseInputPin* receiver, const MediaType* mt) {
    if (!receiver) return Flow::Refused;
    // Only the output's filter lock is taken here; the receiver's is taken inside
    // ReceiveConnection.
    std::lock_guard lock(FilterLock());
    if (IsConnected() || receiver->IsConnected()) return Flow::WrongState;
    if (Filter()->State() != FilterState::Stopped ||
        receiver->Filter()->State() != FilterState::Stopped) {
        return Flow::WrongState;
    }
    std::vector<MediaType> offers;
    if (mt) {
        offers.push_back(*mt);
    } else {
        // At most 64 types are asked for; the first non-Ok answer, such as EndOfStream, ends the
        // list.
        for (int i = 0; i < kMaxOfferedTypes; ++i) {
            MediaType offered;
            if (GetMediaType(i, &offered) != Flow::Ok) break;
            offers.push_back(offered);
        }
    }
    Flow result = Flow::Refused;
    for (const MediaType& offered : offers) {
        if (CheckMediaType(offered) != Flow::Ok || receiver->CheckMediaType(offered) != Flow::Ok) continue;
        MediaType chosen = offered;
        MediaType proposal;
        // A proposal replaces the offer only if it differs and both pins accept it; for example, a
        // receiver proposing a wider stride that the output's check also accepts gets the
        // proposal.
        if (receiver->ProposeMediaType(offered, &proposal) && !(proposal == offered) &&
            receiver->CheckMediaType(proposal) == Flow::Ok && CheckMediaType(proposal) == Flow::Ok) {
            chosen = proposal;
        }
        const Flow hr = Attempt(receiver, chosen);
        if (hr == Flow::Ok) return Flow::Ok;
        // Keeps the failure of the latest attempt; if no offer passes both checks, the result
        // stays Refused.
        result = (hr != Flow::Ok) ? hr : Flow::Refused;
    }
    return result;
}

// The output side is attached and typed first, then the receiver accepts, then the allocator is
// decided.
Flow BaseOutputPin::Attempt(BaseInputPin* receiver, const MediaType& mt) {
    Attach(receiver);
    Flow hr = SetMediaType(mt);
    if (hr == Flow::Ok) hr = receiver->ReceiveConnection(this, mt);
    if (hr != Flow::Ok) {
        Detach();
        BreakConnect();
        return hr;
    }
    hr = CompleteConnect(receiver);
    // The receiver is already attached here, so both sides are undone.
    if (hr != Flow::Ok) {
        receiver->Detach();
        receiver->BreakConnect();
        Detach();
        BreakConnect();
        return hr;
    }
    std::lock_guard lock(deliveryLock_);
    // Set last, so Deliver reaches the receiver only after the connection and allocator are
    // complete.
    target_ = receiver;
    return Flow::Ok;
}

Flow BaseOutputPin::CompleteConnect(Pin* peer) {
    return DecideAllocator(static_cast<BaseInputPin*>(peer));
}

Flow BaseOutputPin::DecideAllocator(BaseInputPin* receiver) {
    AllocatorProperties needs;
    receiver->GetAllocatorRequirements(&needs);
    std::shared_ptr<SampleAllocator> allocator = receiver->GetAllocator();
    Flow hr = Flow::Error;
    if (allocator) {
        AllocatorProperties request = needs;
        hr = DecideBufferSize(allocator.get(), &request);
        if (hr == Flow::Ok) hr = receiver->NotifyAllocator(allocator, false);
    }
    // Falls back to a fresh allocator when the receiver has none, sizing fails or the receiver
    // refuses it; the request is copied from `needs` again so the first try's changes do not carry
    // over.
    if (hr != Flow::Ok) {
        allocator = SampleAllocator::Create();
        AllocatorProperties request = needs;
        hr = DecideBufferSize(allocator.get(), &request);
        if (hr == Flow::Ok) hr = receiver->NotifyAllocator(allocator, false);
    }
    if (hr != Flow::Ok) return hr;
    std::lock_guard lock(deliveryLock_);
    allocator_ = std::move(allocator);
    return Flow::Ok;
}

void BaseOutputPin::BreakConnect() {
    std::shared_ptr<SampleAllocator> allocator;
    {
        std::lock_guard lock(deliveryLock_);
        // Clearing the target makes later deliveries answer NotConnected; the decommit happens
        // outside the lock.
        target_ = nullptr;
        allocator = std::move(allocator_);
    }
    if (allocator) (void)allocator->Decommit();
}

void BaseOutputPin::StopDelivering() {
    std::unique_lock lock(deliveryLock_);
    target_ = nullptr;
    // The wait releases the lock; with the target cleared no new call is counted. Called from
    // inside a delivery through this pin, it would wait on itself.
    idle_.wait(lock, [this] { return inFlight_ == 0; });
}

std::shared_ptr<SampleAllocator> BaseOutputPin::Allocator() const {
    std::lock_guard lock(deliveryLock_);
    return allocator_;
}

Flow BaseOutputPin::GetDeliveryBuffer(SampleRef* sample, uint32_t flags) {
    if (!sample) return Flow::Refused;
    std::shared_ptr<SampleAllocator> allocator = Allocator();
    if (!allocator) {
        // Without an allocator the sample is reset, so the caller never holds a stale one.
        sample->reset();
        return Flow::NotConnected;
    }
    return allocator->GetBuffer(sample, flags);
}

Flow BaseOutputPin::Deliver(const SampleRef& sample) {
    // A null sample is refused before anything is counted.
    if (!sample) return Flow::Refused;
    CallGuard call(*this);
    if (!call.target()) return Flow::NotConnected;
    return call.target()->Receive(sample);
}

Flow BaseOutputPin::DeliverEndOfStream() {
    CallGuard call(*this);
    if (!call.target()) return Flow::NotConnected;
    return call.target()->EndOfStream();
}

Flow BaseOutputPin::DeliverBeginFlush() {
    CallGuard call(*this);
    if (!call.target()) return Flow::NotConnected;
    return call.target()->BeginFlush();
}

Flow BaseOutputPin::DeliverEndFlush() {
    CallGuard call(*this);
    if (!call.target()) return Flow::NotConnected;
    return call.target()->EndFlush();
}

Flow BaseOutputPin::Active() {
    // A Commit failure propagates to Pause, which then rolls back.
    if (auto allocator = Allocator()) return allocator->Commit();
    return Flow::Ok;
}

Flow BaseOutputPin::Inactive() {
    if (auto allocator = Allocator()) (void)allocator->Decommit();
    return Flow::Ok;
}

// ---- BaseFilter ------------------------------------------------------------

BaseFilter::~BaseFilter() = default;

Pin* BaseFilter::FindPin(std::string_view name) {
    const int count = GetPinCount();
    // Linear search; the first pin with the name wins, null when none matches.
    for (int i = 0; i < count; ++i) {
        Pin* pin = GetPin(i);
        if (pin && pin->Name() == name) return pin;
    }
    return nullptr;
}

Flow BaseFilter::Stop() {
    std::lock_guard lock(filterLock_);
    // Stopping an already stopped filter does nothing and still answers Ok.
    if (state_.load() != FilterState::Stopped) {
        // Stopped first, so that pins refuse new work before they let go.
        state_.store(FilterState::Stopped);
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            if (Pin* pin = GetPin(i)) (void)pin->Inactive();
        }
    }
    return Flow::Ok;
}

Flow BaseFilter::Pause() {
    std::lock_guard lock(filterLock_);
    // Only leaving Stopped activates pins; from Paused or Running just the state changes.
    if (state_.load() == FilterState::Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            Pin* pin = GetPin(i);
            if (!pin) continue;
            const Flow hr = pin->Active();
            if (hr != Flow::Ok) {
                // Rolls back pins 0 through i, the failing one included; for example, if pin 1 of
                // 2 fails, pins 0 and 1 get Inactive and the state stays Stopped.
                for (int j = 0; j <= i; ++j) {
                    if (Pin* done = GetPin(j)) (void)done->Inactive();
                }
                return hr;
            }
        }
    }
    state_.store(FilterState::Paused);
    return Flow::Ok;
}

Flow BaseFilter::Run(RefTime start) {
    std::lock_guard lock(filterLock_);
    if (state_.load() == FilterState::Stopped) {
        // The recursive filter lock lets this nested Pause take it again.
        const Flow hr = Pause();
        if (hr != Flow::Ok) return hr;
    }
    // From Running this only moves the start time.
    start_.store(start);
    state_.store(FilterState::Running);
    return Flow::Ok;
}

// The base never waits, so the timeout is not used.
Flow BaseFilter::GetState(int32_t, FilterState* state) {
    if (!state) return Flow::Refused;
    *state = state_.load();
    return Flow::Ok;
}

Flow BaseFilter::StreamTime(RefTime* time) const {
    if (!time) return Flow::Refused;
    auto clock = SyncSource();
    if (!clock) return Flow::WrongState;
    *time = clock->GetTime() - start_.load();
    return Flow::Ok;
}

void BaseFilter::SetSyncSource(std::shared_ptr<ReferenceClock> clock) {
    std::lock_guard lock(clockLock_);
    clock_ = std::move(clock);
}

std::shared_ptr<ReferenceClock> BaseFilter::SyncSource() const {
    std::lock_guard lock(clockLock_);
    return clock_;
}

std::string BaseFilter::Name() const {
    std::lock_guard lock(graphLock_);
    return name_;
}

bool BaseFilter::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
    // The graph lock is held through the event, so JoinGraph waits until the call into the graph
    // has returned.
    std::lock_guard lock(graphLock_);
    if (!graph_) return false;
    graph_->OnFilterEvent(this, code, param1, param2);
    return true;
}

void BaseFilter::JoinGraph(FilterGraph* graph, std::string name) {
    std::lock_guard lock(graphLock_);
    graph_ = graph;
    name_ = std::move(name);
}

}  // namespace reel
