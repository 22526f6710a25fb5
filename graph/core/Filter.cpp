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

HRESULT Pin::ConnectionMediaType(MediaType* mt) const {
    if (!mt) return E_POINTER;
    std::lock_guard lock(connectionLock_);
    if (!peer_) {
        *mt = MediaType();
        return VFW_E_NOT_CONNECTED;
    }
    *mt = mt_;
    return S_OK;
}

HRESULT Pin::GetMediaType(int position, MediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT Pin::SetMediaType(const MediaType& mt) {
    std::lock_guard lock(connectionLock_);
    mt_ = mt;
    return S_OK;
}

HRESULT Pin::CompleteConnect(Pin*) { return S_OK; }

std::recursive_mutex& Pin::FilterLock() const { return filter_->FilterLock(); }

void Pin::Attach(Pin* peer) {
    std::lock_guard lock(connectionLock_);
    peer_ = peer;
}

void Pin::Detach() {
    std::lock_guard lock(connectionLock_);
    peer_ = nullptr;
    mt_ = MediaType();
}

HRESULT Pin::Disconnect() {
    Pin* peer = ConnectedTo();
    if (!peer) return S_FALSE;
    if (filter_->State() != FilterState::Stopped ||
        peer->filter_->State() != FilterState::Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    DisconnectNow();
    return S_OK;
}

void Pin::DisconnectNow() {
    Pin* peer = ConnectedTo();
    if (!peer) return;
    auto* out = static_cast<BaseOutputPin*>(direction_ == PinDirection::Output ? this : peer);
    auto* in = static_cast<BaseInputPin*>(direction_ == PinDirection::Output ? peer : this);
    // A receiver that is not stopped may hold a delivery (a paused renderer);
    // flushing it sends the call back before we wait for it. No filter lock
    // is held while waiting: a receiver may need its own to return.
    const bool receiverActive = in->Filter()->State() != FilterState::Stopped;
    if (receiverActive) in->BeginFlush();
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
    if (receiverActive) in->EndFlush();
}

// ---- BaseInputPin ----------------------------------------------------------

BaseInputPin::BaseInputPin(BaseFilter* filter, std::string name)
    : Pin(filter, std::move(name), PinDirection::Input) {}

BaseInputPin::~BaseInputPin() {
    if (Pin* peer = ConnectedTo()) {
        auto* out = static_cast<BaseOutputPin*>(peer);
        out->StopDelivering();
        out->Detach();
        out->BreakConnect();
        Detach();
    }
}

HRESULT BaseInputPin::Receive(const SampleRef&) { return CheckStreaming(); }

HRESULT BaseInputPin::EndOfStream() { return CheckStreaming(); }

HRESULT BaseInputPin::BeginFlush() {
    flushing_.store(true);
    if (auto allocator = Allocator()) allocator->Decommit();
    return S_OK;
}

HRESULT BaseInputPin::EndFlush() {
    flushing_.store(false);
    if (Filter()->State() != FilterState::Stopped) {
        if (auto allocator = Allocator()) return allocator->Commit();
    }
    return S_OK;
}

bool BaseInputPin::ProposeMediaType(const MediaType&, MediaType*) { return false; }

std::shared_ptr<SampleAllocator> BaseInputPin::GetAllocator() {
    std::lock_guard lock(allocatorLock_);
    if (!own_) own_ = SampleAllocator::Create();
    return own_;
}

void BaseInputPin::GetAllocatorRequirements(AllocatorProperties*) {}

HRESULT BaseInputPin::NotifyAllocator(std::shared_ptr<SampleAllocator> allocator, bool) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(allocatorLock_);
    allocator_ = std::move(allocator);
    return S_OK;
}

std::shared_ptr<SampleAllocator> BaseInputPin::Allocator() const {
    std::lock_guard lock(allocatorLock_);
    return allocator_;
}

HRESULT BaseInputPin::CheckStreaming() const {
    if (Filter()->State() == FilterState::Stopped) return VFW_E_WRONG_STATE;
    if (flushing_.load()) return S_FALSE;
    return S_OK;
}

HRESULT BaseInputPin::Inactive() {
    if (auto allocator = Allocator()) allocator->Decommit();
    return S_OK;
}

void BaseInputPin::BreakConnect() {
    std::shared_ptr<SampleAllocator> allocator;
    {
        std::lock_guard lock(allocatorLock_);
        allocator = std::move(allocator_);
    }
    if (allocator) allocator->Decommit();
}

HRESULT BaseInputPin::ReceiveConnection(BaseOutputPin* from, const MediaType& mt) {
    std::lock_guard lock(FilterLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (Filter()->State() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
    if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    Attach(from);
    HRESULT hr = SetMediaType(mt);
    if (Succeeded(hr)) hr = CompleteConnect(from);
    if (Failed(hr)) {
        Detach();
        BreakConnect();
    }
    return hr;
}

// ---- BaseOutputPin ---------------------------------------------------------

// Counts one call into the connected input pin for as long as it runs.
class BaseOutputPin::CallGuard {
public:
    explicit CallGuard(BaseOutputPin& pin) : pin_(pin) {
        std::lock_guard lock(pin_.deliveryLock_);
        target_ = pin_.target_;
        if (target_) ++pin_.inFlight_;
    }
    ~CallGuard() {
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
    if (allocator) allocator->Decommit();
}

HRESULT BaseOutputPin::Connect(BaseInputPin* receiver, const MediaType* mt) {
    if (!receiver) return E_POINTER;
    std::lock_guard lock(FilterLock());
    if (IsConnected() || receiver->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (Filter()->State() != FilterState::Stopped ||
        receiver->Filter()->State() != FilterState::Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    std::vector<MediaType> offers;
    if (mt) {
        offers.push_back(*mt);
    } else {
        for (int i = 0; i < kMaxOfferedTypes; ++i) {
            MediaType offered;
            if (GetMediaType(i, &offered) != S_OK) break;
            offers.push_back(offered);
        }
    }
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const MediaType& offered : offers) {
        if (CheckMediaType(offered) != S_OK || receiver->CheckMediaType(offered) != S_OK) continue;
        MediaType chosen = offered;
        MediaType proposal;
        if (receiver->ProposeMediaType(offered, &proposal) && !(proposal == offered) &&
            receiver->CheckMediaType(proposal) == S_OK && CheckMediaType(proposal) == S_OK) {
            chosen = proposal;
        }
        const HRESULT hr = Attempt(receiver, chosen);
        if (hr == S_OK) return S_OK;
        result = Failed(hr) ? hr : VFW_E_CANNOT_CONNECT;
    }
    return result;
}

HRESULT BaseOutputPin::Attempt(BaseInputPin* receiver, const MediaType& mt) {
    Attach(receiver);
    HRESULT hr = SetMediaType(mt);
    if (Succeeded(hr)) hr = receiver->ReceiveConnection(this, mt);
    if (Failed(hr)) {
        Detach();
        BreakConnect();
        return hr;
    }
    hr = CompleteConnect(receiver);
    if (Failed(hr)) {
        receiver->Detach();
        receiver->BreakConnect();
        Detach();
        BreakConnect();
        return hr;
    }
    std::lock_guard lock(deliveryLock_);
    target_ = receiver;
    return S_OK;
}

HRESULT BaseOutputPin::CompleteConnect(Pin* peer) {
    return DecideAllocator(static_cast<BaseInputPin*>(peer));
}

HRESULT BaseOutputPin::DecideAllocator(BaseInputPin* receiver) {
    AllocatorProperties needs;
    receiver->GetAllocatorRequirements(&needs);
    std::shared_ptr<SampleAllocator> allocator = receiver->GetAllocator();
    HRESULT hr = E_FAIL;
    if (allocator) {
        AllocatorProperties request = needs;
        hr = DecideBufferSize(allocator.get(), &request);
        if (Succeeded(hr)) hr = receiver->NotifyAllocator(allocator, false);
    }
    if (Failed(hr)) {
        allocator = SampleAllocator::Create();
        AllocatorProperties request = needs;
        hr = DecideBufferSize(allocator.get(), &request);
        if (Succeeded(hr)) hr = receiver->NotifyAllocator(allocator, false);
    }
    if (Failed(hr)) return hr;
    std::lock_guard lock(deliveryLock_);
    allocator_ = std::move(allocator);
    return S_OK;
}

void BaseOutputPin::BreakConnect() {
    std::shared_ptr<SampleAllocator> allocator;
    {
        std::lock_guard lock(deliveryLock_);
        target_ = nullptr;
        allocator = std::move(allocator_);
    }
    if (allocator) allocator->Decommit();
}

void BaseOutputPin::StopDelivering() {
    std::unique_lock lock(deliveryLock_);
    target_ = nullptr;
    idle_.wait(lock, [this] { return inFlight_ == 0; });
}

std::shared_ptr<SampleAllocator> BaseOutputPin::Allocator() const {
    std::lock_guard lock(deliveryLock_);
    return allocator_;
}

HRESULT BaseOutputPin::GetDeliveryBuffer(SampleRef* sample, uint32_t flags) {
    if (!sample) return E_POINTER;
    std::shared_ptr<SampleAllocator> allocator = Allocator();
    if (!allocator) {
        sample->reset();
        return VFW_E_NOT_CONNECTED;
    }
    return allocator->GetBuffer(sample, flags);
}

HRESULT BaseOutputPin::Deliver(const SampleRef& sample) {
    if (!sample) return E_POINTER;
    CallGuard call(*this);
    if (!call.target()) return VFW_E_NOT_CONNECTED;
    return call.target()->Receive(sample);
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    CallGuard call(*this);
    if (!call.target()) return VFW_E_NOT_CONNECTED;
    return call.target()->EndOfStream();
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    CallGuard call(*this);
    if (!call.target()) return VFW_E_NOT_CONNECTED;
    return call.target()->BeginFlush();
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    CallGuard call(*this);
    if (!call.target()) return VFW_E_NOT_CONNECTED;
    return call.target()->EndFlush();
}

HRESULT BaseOutputPin::Active() {
    if (auto allocator = Allocator()) return allocator->Commit();
    return S_OK;
}

HRESULT BaseOutputPin::Inactive() {
    if (auto allocator = Allocator()) allocator->Decommit();
    return S_OK;
}

// ---- BaseFilter ------------------------------------------------------------

BaseFilter::~BaseFilter() = default;

Pin* BaseFilter::FindPin(std::string_view name) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        Pin* pin = GetPin(i);
        if (pin && pin->Name() == name) return pin;
    }
    return nullptr;
}

HRESULT BaseFilter::Stop() {
    std::lock_guard lock(filterLock_);
    if (state_.load() != FilterState::Stopped) {
        // Stopped first, so that pins refuse new work before they let go.
        state_.store(FilterState::Stopped);
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            if (Pin* pin = GetPin(i)) pin->Inactive();
        }
    }
    return S_OK;
}

HRESULT BaseFilter::Pause() {
    std::lock_guard lock(filterLock_);
    if (state_.load() == FilterState::Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            Pin* pin = GetPin(i);
            if (!pin) continue;
            const HRESULT hr = pin->Active();
            if (Failed(hr)) {
                for (int j = 0; j <= i; ++j) {
                    if (Pin* done = GetPin(j)) done->Inactive();
                }
                return hr;
            }
        }
    }
    state_.store(FilterState::Paused);
    return S_OK;
}

HRESULT BaseFilter::Run(RefTime start) {
    std::lock_guard lock(filterLock_);
    if (state_.load() == FilterState::Stopped) {
        const HRESULT hr = Pause();
        if (Failed(hr)) return hr;
    }
    start_.store(start);
    state_.store(FilterState::Running);
    return S_OK;
}

HRESULT BaseFilter::GetState(int32_t, FilterState* state) {
    if (!state) return E_POINTER;
    *state = state_.load();
    return S_OK;
}

HRESULT BaseFilter::StreamTime(RefTime* time) const {
    if (!time) return E_POINTER;
    auto clock = SyncSource();
    if (!clock) return VFW_E_NO_CLOCK;
    *time = clock->GetTime() - start_.load();
    return S_OK;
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

HRESULT BaseFilter::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
    std::lock_guard lock(graphLock_);
    if (!graph_) return S_FALSE;
    return graph_->OnFilterEvent(this, code, param1, param2);
}

void BaseFilter::JoinGraph(FilterGraph* graph, std::string name) {
    std::lock_guard lock(graphLock_);
    graph_ = graph;
    name_ = std::move(name);
}

}  // namespace reel
