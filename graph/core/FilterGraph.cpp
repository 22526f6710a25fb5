#include "graph/core/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace reel {

namespace {

std::vector<Pin*> PinsOf(BaseFilter* filter) {
    std::vector<Pin*> pins;
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        if (Pin* pin = filter->GetPin(i)) pins.push_back(pin);
    }
    return pins;
}

bool HasConnectedInput(BaseFilter* filter) {
    for (Pin* pin : PinsOf(filter)) {
        if (pin->Direction() == PinDirection::Input && pin->IsConnected()) return true;
    }
    return false;
}

}  // namespace

FilterGraph::FilterGraph() : FilterGraph(std::make_shared<SystemClock>()) {}

FilterGraph::FilterGraph(std::shared_ptr<ReferenceClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

FilterGraph::~FilterGraph() {
    std::vector<std::shared_ptr<BaseFilter>> filters;
    {
        std::lock_guard lock(controlLock_);
        StopFilters();
        state_ = FilterState::Stopped;
        filters.swap(filters_);
    }
    for (auto& filter : filters) {
        for (Pin* pin : PinsOf(filter.get())) pin->DisconnectNow();
    }
    for (auto& filter : filters) {
        filter->JoinGraph(nullptr, {});
        filter->SetSyncSource(nullptr);
    }
    SetNotifyCallback(nullptr);
}

bool FilterGraph::Contains(const BaseFilter* filter) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [filter](const auto& held) { return held.get() == filter; });
}

HRESULT FilterGraph::AddFilter(std::shared_ptr<BaseFilter> filter, const std::string& name) {
    if (!filter) return E_POINTER;
    std::lock_guard lock(controlLock_);
    {
        std::lock_guard filterGraph(filter->graphLock_);
        if (filter->graph_) return E_INVALIDARG;
    }
    auto taken = [this](const std::string& candidate) {
        return std::any_of(filters_.begin(), filters_.end(),
                           [&](const auto& held) { return held->Name() == candidate; });
    };
    std::string unique = name;
    for (int n = 1; taken(unique); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        unique = name + suffix;
    }
    filter->SetSyncSource(clock_);
    filter->JoinGraph(this, unique);
    filters_.push_back(std::move(filter));
    return unique == name ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(BaseFilter* filter) {
    std::shared_ptr<BaseFilter> held;
    {
        std::lock_guard lock(controlLock_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [filter](const auto& f) { return f.get() == filter; });
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        held = *it;
        held->Stop();
        for (Pin* pin : PinsOf(held.get())) pin->DisconnectNow();
        filters_.erase(it);
    }
    held->JoinGraph(nullptr, {});
    held->SetSyncSource(nullptr);
    std::lock_guard lock(eventLock_);
    renderers_.erase(held.get());
    completed_.erase(held.get());
    return S_OK;
}

std::shared_ptr<BaseFilter> FilterGraph::FindFilterByName(const std::string& name) const {
    std::lock_guard lock(controlLock_);
    for (const auto& filter : filters_) {
        if (filter->Name() == name) return filter;
    }
    return nullptr;
}

std::vector<std::shared_ptr<BaseFilter>> FilterGraph::Filters() const {
    std::lock_guard lock(controlLock_);
    return filters_;
}

HRESULT FilterGraph::ConnectDirect(Pin* out, Pin* in, const MediaType* mt) {
    if (!out || !in) return E_POINTER;
    if (out->Direction() != PinDirection::Output || in->Direction() != PinDirection::Input) {
        return VFW_E_INVALID_DIRECTION;
    }
    std::lock_guard lock(controlLock_);
    if (!Contains(out->Filter()) || !Contains(in->Filter())) return VFW_E_NOT_FOUND;
    return static_cast<BaseOutputPin*>(out)->Connect(static_cast<BaseInputPin*>(in), mt);
}

HRESULT FilterGraph::Disconnect(Pin* pin) {
    if (!pin) return E_POINTER;
    std::lock_guard lock(controlLock_);
    if (!Contains(pin->Filter())) return VFW_E_NOT_FOUND;
    return pin->Disconnect();
}

void FilterGraph::SetAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard lock(controlLock_);
    audioFactory_ = std::move(factory);
}

HRESULT FilterGraph::RenderEx(Pin* pin, uint32_t flags) {
    if (!pin) return E_POINTER;
    if (pin->Direction() != PinDirection::Output) return VFW_E_INVALID_DIRECTION;
    std::lock_guard lock(controlLock_);
    if (!Contains(pin->Filter())) return VFW_E_NOT_FOUND;
    if (pin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    auto* out = static_cast<BaseOutputPin*>(pin);
    const auto filters = filters_;
    for (const auto& filter : filters) {
        if (filter.get() == pin->Filter() || !filter->IsRenderer()) continue;
        for (Pin* candidate : PinsOf(filter.get())) {
            if (candidate->Direction() != PinDirection::Input || candidate->IsConnected()) continue;
            if (out->Connect(static_cast<BaseInputPin*>(candidate)) == S_OK) return S_OK;
        }
    }
    if (flags & kRenderToExistingRenderers) return VFW_E_CANNOT_RENDER;
    MediaType first;
    if (out->GetMediaType(0, &first) != S_OK || !first.IsAudio()) return VFW_E_CANNOT_RENDER;

    std::unique_ptr<AudioDevice> device = audioFactory_ ? audioFactory_() : nullptr;
    if (!device) device = CreateDefaultAudioDevice();
    auto renderer = std::make_shared<AudioRenderer>(std::move(device));
    std::string name = "Audio Renderer";
    for (int n = 1; std::any_of(filters_.begin(), filters_.end(),
                                [&](const auto& held) { return held->Name() == name; });
         ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        name = std::string("Audio Renderer") + suffix;
    }
    renderer->SetSyncSource(clock_);
    renderer->JoinGraph(this, name);
    filters_.push_back(renderer);
    if (out->Connect(renderer->InputPin()) == S_OK) return S_OK;
    filters_.pop_back();
    renderer->JoinGraph(nullptr, {});
    renderer->SetSyncSource(nullptr);
    return VFW_E_CANNOT_RENDER;
}

// ---- Control ---------------------------------------------------------------

std::vector<BaseFilter*> FilterGraph::DownstreamFirst() const {
    std::vector<BaseFilter*> order;
    std::set<BaseFilter*> seen;
    std::function<void(BaseFilter*)> visit = [&](BaseFilter* filter) {
        if (!seen.insert(filter).second) return;
        for (Pin* pin : PinsOf(filter)) {
            if (pin->Direction() != PinDirection::Output) continue;
            Pin* peer = pin->ConnectedTo();
            if (peer && Contains(peer->Filter())) visit(peer->Filter());
        }
        order.push_back(filter);
    };
    for (const auto& filter : filters_) visit(filter.get());
    return order;
}

HRESULT FilterGraph::StopFilters() {
    HRESULT result = S_OK;
    for (BaseFilter* filter : DownstreamFirst()) {
        const HRESULT hr = filter->Stop();
        if (Failed(hr) && Succeeded(result)) result = hr;
    }
    return result;
}

HRESULT FilterGraph::PauseFilters() {
    for (BaseFilter* filter : DownstreamFirst()) {
        const HRESULT hr = filter->Pause();
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

HRESULT FilterGraph::RunFilters(RefTime start) {
    start_ = start;
    for (BaseFilter* filter : DownstreamFirst()) {
        const HRESULT hr = filter->Run(start_);
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

void FilterGraph::ResetCompletion(bool countRenderers) {
    std::set<const BaseFilter*> renderers;
    if (countRenderers) {
        for (const auto& filter : filters_) {
            if (filter->IsRenderer() && HasConnectedInput(filter.get())) {
                renderers.insert(filter.get());
            }
        }
    }
    std::lock_guard lock(eventLock_);
    renderers_.swap(renderers);
    completed_.clear();
    completeResult_ = S_OK;
    completeRaised_ = false;
}

HRESULT FilterGraph::Run() {
    std::lock_guard lock(controlLock_);
    if (state_ == FilterState::Running) return S_OK;
    if (state_ == FilterState::Stopped) {
        ResetCompletion(true);
        pausedStreamTime_ = 0;
        const HRESULT hr = PauseFilters();
        if (Failed(hr)) {
            StopFilters();
            return hr;
        }
        state_ = FilterState::Paused;
    }
    const HRESULT hr = RunFilters(clock_->GetTime() - pausedStreamTime_);
    if (Failed(hr)) {
        StopFilters();
        state_ = FilterState::Stopped;
        pausedStreamTime_ = 0;
        return hr;
    }
    state_ = FilterState::Running;
    return S_OK;
}

HRESULT FilterGraph::Pause() {
    std::lock_guard lock(controlLock_);
    if (state_ == FilterState::Stopped) {
        ResetCompletion(true);
        pausedStreamTime_ = 0;
    } else if (state_ == FilterState::Running) {
        pausedStreamTime_ = std::max<RefTime>(0, clock_->GetTime() - start_);
    }
    const HRESULT hr = PauseFilters();
    if (Failed(hr)) {
        StopFilters();
        state_ = FilterState::Stopped;
        pausedStreamTime_ = 0;
        return hr;
    }
    state_ = FilterState::Paused;
    for (const auto& filter : filters_) {
        FilterState state;
        if (filter->GetState(0, &state) == VFW_S_STATE_INTERMEDIATE) return S_FALSE;
    }
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    std::lock_guard lock(controlLock_);
    const HRESULT hr = StopFilters();
    state_ = FilterState::Stopped;
    pausedStreamTime_ = 0;
    ResetCompletion(false);
    return hr;
}

HRESULT FilterGraph::GetState(int32_t timeoutMs, FilterState* state) {
    if (!state) return E_POINTER;
    std::vector<std::shared_ptr<BaseFilter>> filters;
    FilterState graphState;
    {
        std::lock_guard lock(controlLock_);
        filters = filters_;
        graphState = state_;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    HRESULT result = S_OK;
    for (const auto& filter : filters) {
        int32_t remaining = kInfinite;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            remaining = static_cast<int32_t>(std::max<int64_t>(0, left.count()));
        }
        FilterState filterState;
        const HRESULT hr = filter->GetState(remaining, &filterState);
        if (Failed(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    *state = graphState;
    return result;
}

RefTime FilterGraph::GetStreamTime() const {
    std::lock_guard lock(controlLock_);
    switch (state_) {
    case FilterState::Running:
        return clock_->GetTime() - start_;
    case FilterState::Paused:
        return pausedStreamTime_;
    case FilterState::Stopped:
        break;
    }
    return 0;
}

// ---- Events ----------------------------------------------------------------

HRESULT FilterGraph::OnFilterEvent(BaseFilter* sender, int32_t code, intptr_t param1,
                                   intptr_t param2) {
    GraphEvent event{code, param1, param2};
    if (code == kEventComplete) {
        std::lock_guard lock(eventLock_);
        if (defaultComplete_ && renderers_.count(sender)) {
            if (!completed_.insert(sender).second) return S_OK;
            if (Failed(static_cast<HRESULT>(param1)) && Succeeded(completeResult_)) {
                completeResult_ = static_cast<HRESULT>(param1);
            }
            if (completeRaised_ || completed_.size() < renderers_.size()) return S_OK;
            completeRaised_ = true;
            event = GraphEvent{kEventComplete, completeResult_, 0};
        }
    }
    QueueEvent(event);
    return S_OK;
}

void FilterGraph::QueueEvent(const GraphEvent& event) {
    {
        std::lock_guard lock(eventLock_);
        events_.push_back(event);
    }
    eventArrived_.notify_all();
    std::lock_guard lock(notifyLock_);
    if (notify_) notify_();
}

HRESULT FilterGraph::GetEvent(GraphEvent* event, int32_t timeoutMs) {
    if (!event) return E_POINTER;
    std::unique_lock lock(eventLock_);
    auto ready = [this] { return !events_.empty(); };
    if (timeoutMs < 0) {
        eventArrived_.wait(lock, ready);
    } else if (!eventArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return E_ABORT;
    }
    *event = events_.front();
    events_.pop_front();
    return S_OK;
}

HRESULT FilterGraph::CancelDefaultHandling(int32_t code) {
    if (code != kEventComplete) return E_INVALIDARG;
    std::lock_guard lock(eventLock_);
    defaultComplete_ = false;
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(int32_t code) {
    if (code != kEventComplete) return E_INVALIDARG;
    std::lock_guard lock(eventLock_);
    defaultComplete_ = true;
    return S_OK;
}

void FilterGraph::SetNotifyCallback(std::function<void()> notify) {
    std::function<void()> old;
    std::lock_guard lock(notifyLock_);
    old.swap(notify_);
    notify_ = std::move(notify);
}

// ---- Seeking ---------------------------------------------------------------

MediaSeeking* FilterGraph::SeekingTarget() const {
    for (const auto& filter : filters_) {
        if (MediaSeeking* seeking = filter->GetSeeking()) return seeking;
        for (Pin* pin : PinsOf(filter.get())) {
            if (MediaSeeking* seeking = pin->GetSeeking()) return seeking;
        }
    }
    return nullptr;
}

#define REEL_GRAPH_SEEK(call)                        \
    std::lock_guard lock(controlLock_);              \
    MediaSeeking* target = SeekingTarget();          \
    if (!target) return E_NOTIMPL;                   \
    return target->call

HRESULT FilterGraph::GetCapabilities(uint32_t* c) { REEL_GRAPH_SEEK(GetCapabilities(c)); }
HRESULT FilterGraph::CheckCapabilities(uint32_t* c) { REEL_GRAPH_SEEK(CheckCapabilities(c)); }
HRESULT FilterGraph::GetDuration(RefTime* d) { REEL_GRAPH_SEEK(GetDuration(d)); }
HRESULT FilterGraph::GetStopPosition(RefTime* s) { REEL_GRAPH_SEEK(GetStopPosition(s)); }
HRESULT FilterGraph::GetCurrentPosition(RefTime* c) { REEL_GRAPH_SEEK(GetCurrentPosition(c)); }
HRESULT FilterGraph::GetPositions(RefTime* c, RefTime* s) { REEL_GRAPH_SEEK(GetPositions(c, s)); }
HRESULT FilterGraph::SetRate(double r) { REEL_GRAPH_SEEK(SetRate(r)); }
HRESULT FilterGraph::GetRate(double* r) { REEL_GRAPH_SEEK(GetRate(r)); }

#undef REEL_GRAPH_SEEK

HRESULT FilterGraph::SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                                  uint32_t stopFlags) {
    std::lock_guard lock(controlLock_);
    MediaSeeking* target = SeekingTarget();
    if (!target) return E_NOTIMPL;
    const bool moves = (currentFlags & kSeekPositioningBitsMask) != kSeekNoPositioning;
    const bool running = moves && state_ == FilterState::Running;
    // Running filters learn the new start before the source flushes, so
    // that what the source sends after the seek (stamped from 0) is timed
    // from now; samples still waiting are released by the flush.
    const RefTime oldStart = start_;
    if (running) RunFilters(clock_->GetTime());
    HRESULT hr = target->SetPositions(current, currentFlags, stop, stopFlags);
    if (Failed(hr)) {
        if (running) RunFilters(oldStart);
        return hr;
    }
    if (moves) {
        pausedStreamTime_ = 0;
        ResetCompletion(state_ != FilterState::Stopped);
    }
    return hr;
}

}  // namespace reel
