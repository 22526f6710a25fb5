/*
 * Owns filters through shared pointers, connects their pins, drives their state changes, and
 * routes their events and seeking. Building and control calls take controlLock_, which guards the
 * filter list, the state, start_ and pausedStreamTime_. Run, Pause and Stop walk the filters
 * downstream first, in the order DownstreamFirst gives. Filters report through OnFilterEvent,
 * which counts renderer completions under eventLock_. QueueEvent then appends the event to the
 * deque, wakes GetEvent waiters and calls the notification under notifyLock_. Seeking calls go to
 * the first filter or pin that offers seeking; SetPositions also restarts stream time and
 * completion counting.
 */
#include "graph/core/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace reel {

namespace {

// Collects the filter's pins in index order, skipping any index for which GetPin returns null.
std::vector<Pin*> PinsOf(BaseFilter* filter) {
    std::vector<Pin*> pins;
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        if (Pin* pin = filter->GetPin(i)) pins.push_back(pin);
    }
    return pins;
}

// ResetCompletion uses this so that a renderer with no connected input is never waited for when
// completion is counted.
bool HasConnectedInput(BaseFilter* filter) {
    for (Pin* pin : PinsOf(filter)) {
        if (pin->Direction() == PinDirection::Input && pin->IsConnected()) return true;
    }
    return false;
}

}  // namespace

FilterGraph::FilterGraph() : FilterGraph(std::make_shared<SystemClock>()) {}

// A null clock falls back to a new SystemClock, so clock_ is never null and later GetTime calls
// need no check.
FilterGraph::FilterGraph(std::shared_ptr<ReferenceClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

// Stops the filters and empties filters_ under controlLock_, then breaks every connection before
// detaching any filter. The local vector keeps each filter alive until the destructor ends.
FilterGraph::~FilterGraph() {
    std::vector<std::shared_ptr<BaseFilter>> filters;
    {
        std::lock_guard lock(controlLock_);
        (void)StopFilters();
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
    // SetNotifyCallback takes notifyLock_, so this waits for a notification that is already
    // running before the graph goes away.
    SetNotifyCallback(nullptr);
}

bool FilterGraph::Contains(const BaseFilter* filter) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [filter](const auto& held) { return held.get() == filter; });
}

// Reading graph_ under the filter's own graphLock_ refuses a filter that already belongs to this
// graph or to any other.
Flow FilterGraph::AddFilter(std::shared_ptr<BaseFilter> filter, const std::string& name) {
    if (!filter) return Flow::Refused;
    std::lock_guard lock(controlLock_);
    {
        std::lock_guard filterGraph(filter->graphLock_);
        if (filter->graph_) return Flow::Refused;
    }
    auto taken = [this](const std::string& candidate) {
        return std::any_of(filters_.begin(), filters_.end(),
                           [&](const auto& held) { return held->Name() == candidate; });
    };
    std::string unique = name;
    // Example: adding "Decoder" while "Decoder" and "Decoder 0001" are taken tries n=1, which is
    // taken, then n=2, which gives "Decoder 0002".
    for (int n = 1; taken(unique); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        unique = name + suffix;
    }
    filter->SetSyncSource(clock_);
    filter->JoinGraph(this, unique);
    filters_.push_back(std::move(filter));
    return Flow::Ok;
}

// Stops and disconnects the filter while it is still listed and controlLock_ is held. Detaching
// happens after the lock is released, and the held reference keeps the filter alive even if the
// list held the last one.
Flow FilterGraph::RemoveFilter(BaseFilter* filter) {
    std::shared_ptr<BaseFilter> held;
    {
        std::lock_guard lock(controlLock_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [filter](const auto& f) { return f.get() == filter; });
        if (it == filters_.end()) return Flow::Refused;
        held = *it;
        (void)held->Stop();
        for (Pin* pin : PinsOf(held.get())) pin->DisconnectNow();
        filters_.erase(it);
    }
    held->JoinGraph(nullptr, {});
    held->SetSyncSource(nullptr);
    // Drops the filter from the completion sets so that they never hold a pointer to a filter
    // outside the graph.
    std::lock_guard lock(eventLock_);
    renderers_.erase(held.get());
    completed_.erase(held.get());
    return Flow::Ok;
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

// Direction checks need no lock; membership is checked under controlLock_. The casts rely on a pin
// reporting Output being a BaseOutputPin, and one reporting Input being a BaseInputPin.
Flow FilterGraph::ConnectDirect(Pin* out, Pin* in, const MediaType* mt) {
    if (!out || !in) return Flow::Refused;
    if (out->Direction() != PinDirection::Output || in->Direction() != PinDirection::Input) {
        return Flow::Refused;
    }
    std::lock_guard lock(controlLock_);
    if (!Contains(out->Filter()) || !Contains(in->Filter())) return Flow::Refused;
    return static_cast<BaseOutputPin*>(out)->Connect(static_cast<BaseInputPin*>(in), mt);
}

Flow FilterGraph::Disconnect(Pin* pin) {
    if (!pin) return Flow::Refused;
    std::lock_guard lock(controlLock_);
    if (!Contains(pin->Filter())) return Flow::Refused;
    return pin->Disconnect();
}

void FilterGraph::SetAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard lock(controlLock_);
    audioFactory_ = std::move(factory);
}

Flow FilterGraph::RenderEx(Pin* pin, uint32_t flags) {
    if (!pin) return Flow::Refused;
    if (pin->Direction() != PinDirection::Output) return Flow::Refused;
    std::lock_guard lock(controlLock_);
    if (!Contains(pin->Filter())) return Flow::Refused;
    // A pin that is already connected gets WrongState rather than Refused.
    if (pin->IsConnected()) return Flow::WrongState;
    auto* out = static_cast<BaseOutputPin*>(pin);
    const auto filters = filters_;
    // Tries renderers in adding order, skipping the pin's own filter, and each free input pin in
    // pin order. The first connection that returns Ok ends the search.
    for (const auto& filter : filters) {
        if (filter.get() == pin->Filter() || !filter->IsRenderer()) continue;
        for (Pin* candidate : PinsOf(filter.get())) {
            if (candidate->Direction() != PinDirection::Input || candidate->IsConnected()) continue;
            if (out->Connect(static_cast<BaseInputPin*>(candidate)) == Flow::Ok) return Flow::Ok;
        }
    }
    if (flags & kRenderToExistingRenderers) return Flow::Refused;
    MediaType first;
    // Only the media type the pin offers at index 0 decides whether an audio renderer is created.
    if (out->GetMediaType(0, &first) != Flow::Ok || !first.IsAudio()) return Flow::Refused;

    // A null factory result also falls back to the default device.
    std::unique_ptr<AudioDevice> device = audioFactory_ ? audioFactory_() : nullptr;
    if (!device) device = CreateDefaultAudioDevice();
    auto renderer = std::make_shared<AudioRenderer>(std::move(device));
    std::string name = "Audio Renderer";
    // Same naming as AddFilter, done inline because controlLock_ is already held and the mutex is
    // not recursive.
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
    if (out->Connect(renderer->InputPin()) == Flow::Ok) return Flow::Ok;
    // When the connection fails, the renderer pushed above is removed and detached again, leaving
    // the list as it was.
    filters_.pop_back();
    renderer->JoinGraph(nullptr, {});
    renderer->SetSyncSource(nullptr);
    return Flow::Refused;
}

// ---- Control ---------------------------------------------------------------

std::vector<BaseFilter*> FilterGraph::DownstreamFirst() const {
    // Depth-first post-order: a filter is appended only after every in-graph filter its outputs
    // feed. For source → decoder → renderer this gives renderer, decoder, source. seen stops
    // repeats and cycles.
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

// Stops every filter even after a failure, returning the first failure.
Flow FilterGraph::StopFilters() {
    Flow result = Flow::Ok;
    for (BaseFilter* filter : DownstreamFirst()) {
        const Flow hr = filter->Stop();
        if (hr != Flow::Ok && result == Flow::Ok) result = hr;
    }
    return result;
}

// Stops at the first failure; callers then stop the whole graph.
Flow FilterGraph::PauseFilters() {
    for (BaseFilter* filter : DownstreamFirst()) {
        const Flow hr = filter->Pause();
        if (hr != Flow::Ok) return hr;
    }
    return Flow::Ok;
}

// start_ is what SetPositions saves and restores when a seek fails.
Flow FilterGraph::RunFilters(RefTime start) {
    start_ = start;
    for (BaseFilter* filter : DownstreamFirst()) {
        const Flow hr = filter->Run(start_);
        if (hr != Flow::Ok) return hr;
    }
    return Flow::Ok;
}

// countRenderers false leaves renderers_ empty, so OnFilterEvent finds no counted sender and
// passes every completion through unchanged.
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
    completeResult_ = Flow::Ok;
    completeRaised_ = false;
}

Flow FilterGraph::Run() {
    std::lock_guard lock(controlLock_);
    if (state_ == FilterState::Running) return Flow::Ok;
    if (state_ == FilterState::Stopped) {
        ResetCompletion(true);
        pausedStreamTime_ = 0;
        const Flow hr = PauseFilters();
        if (hr != Flow::Ok) {
            (void)StopFilters();
            return hr;
        }
        state_ = FilterState::Paused;
    }
    // Example: with pausedStreamTime_ 30,000,000 (3 s) and a clock reading of 100,000,000, start_
    // becomes 70,000,000, so stream time continues from 3 s.
    const Flow hr = RunFilters(clock_->GetTime() - pausedStreamTime_);
    if (hr != Flow::Ok) {
        (void)StopFilters();
        state_ = FilterState::Stopped;
        pausedStreamTime_ = 0;
        return hr;
    }
    state_ = FilterState::Running;
    return Flow::Ok;
}

Flow FilterGraph::Pause() {
    std::lock_guard lock(controlLock_);
    if (state_ == FilterState::Stopped) {
        ResetCompletion(true);
        pausedStreamTime_ = 0;
    } else if (state_ == FilterState::Running) {
        // Clamped so that a clock reading behind start_ cannot store a negative stream time.
        pausedStreamTime_ = std::max<RefTime>(0, clock_->GetTime() - start_);
    }
    const Flow hr = PauseFilters();
    if (hr != Flow::Ok) {
        (void)StopFilters();
        state_ = FilterState::Stopped;
        pausedStreamTime_ = 0;
        return hr;
    }
    state_ = FilterState::Paused;
    return Flow::Ok;
}

Flow FilterGraph::Stop() {
    std::lock_guard lock(controlLock_);
    // The state becomes Stopped even when a filter fails to stop; ResetCompletion(false) empties
    // the renderer set.
    const Flow hr = StopFilters();
    state_ = FilterState::Stopped;
    pausedStreamTime_ = 0;
    ResetCompletion(false);
    return hr;
}

// The list and state are copied under controlLock_ so the wait for filter transitions holds no
// graph lock.
Flow FilterGraph::GetState(int32_t timeoutMs, FilterState* state) {
    if (!state) return Flow::Refused;
    std::vector<std::shared_ptr<BaseFilter>> filters;
    FilterState graphState;
    {
        std::lock_guard lock(controlLock_);
        filters = filters_;
        graphState = state_;
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers all filters. A negative timeout leaves remaining at kInfinite for each
    // filter.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Flow result = Flow::Ok;
    for (const auto& filter : filters) {
        int32_t remaining = kInfinite;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Once the deadline has passed, the filters left are asked with 0 milliseconds.
            remaining = static_cast<int32_t>(std::max<int64_t>(0, left.count()));
        }
        FilterState filterState;
        const Flow hr = filter->GetState(remaining, &filterState);
        // WrongState is remembered and the loop goes on. Any other failure returns at once without
        // setting *state.
        if (hr == Flow::WrongState) {
            result = hr;
        } else if (hr != Flow::Ok) {
            return hr;
        }
    }
    *state = graphState;
    return result;
}

bool FilterGraph::InState(FilterState wanted, int32_t timeoutMs) {
    FilterState state = FilterState::Stopped;
    const Flow got = GetState(timeoutMs, &state);
    // A transition still completing (WrongState) still gives an answer from the graph's state.
    return (got == Flow::Ok || got == Flow::WrongState) && state == wanted;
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

void FilterGraph::OnFilterEvent(BaseFilter* sender, int32_t code, intptr_t param1,
                                intptr_t param2) {
    GraphEvent event{code, param1, param2};
    if (code == kEventComplete) {
        std::lock_guard lock(eventLock_);
        // Only counted renderers are held back; other senders, and every sender while default
        // handling is cancelled, pass through.
        if (defaultComplete_ && renderers_.count(sender)) {
            // A second completion from the same renderer is dropped.
            if (!completed_.insert(sender).second) return;
            if (static_cast<Flow>(param1) != Flow::Ok && completeResult_ == Flow::Ok) {
                completeResult_ = static_cast<Flow>(param1);
            }
            // Example: with two counted renderers, the first completion returns here; the second
            // makes the sizes equal and raises the event once. completeRaised_ drops any later
            // completions.
            if (completeRaised_ || completed_.size() < renderers_.size()) return;
            completeRaised_ = true;
            event = GraphEvent{kEventComplete, static_cast<intptr_t>(completeResult_), 0};
        }
    }
    // eventLock_ was released when its scope ended, so QueueEvent can take it again.
    QueueEvent(event);
}

void FilterGraph::QueueEvent(const GraphEvent& event) {
    {
        std::lock_guard lock(eventLock_);
        events_.push_back(event);
    }
    // Waiters are woken after eventLock_ is released; the callback runs under notifyLock_ only.
    eventArrived_.notify_all();
    std::lock_guard lock(notifyLock_);
    if (notify_) notify_();
}

bool FilterGraph::GetEvent(GraphEvent* event, int32_t timeoutMs) {
    if (!event) return false;
    std::unique_lock lock(eventLock_);
    auto ready = [this] { return !events_.empty(); };
    // A negative timeout waits without limit; a timeout of 0 returns false at once when the queue
    // is empty.
    if (timeoutMs < 0) {
        eventArrived_.wait(lock, ready);
    } else if (!eventArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    *event = events_.front();
    events_.pop_front();
    return true;
}

Flow FilterGraph::CancelDefaultHandling(int32_t code) {
    if (code != kEventComplete) return Flow::Refused;
    std::lock_guard lock(eventLock_);
    defaultComplete_ = false;
    return Flow::Ok;
}

Flow FilterGraph::RestoreDefaultHandling(int32_t code) {
    if (code != kEventComplete) return Flow::Refused;
    std::lock_guard lock(eventLock_);
    defaultComplete_ = true;
    return Flow::Ok;
}

void FilterGraph::SetNotifyCallback(std::function<void()> notify) {
    // old is declared before the lock, so the replaced callback is destroyed after notifyLock_ is
    // released.
    std::function<void()> old;
    std::lock_guard lock(notifyLock_);
    old.swap(notify_);
    notify_ = std::move(notify);
}

// ---- Seeking ---------------------------------------------------------------

MediaSeeking* FilterGraph::SeekingTarget() const {
    // The filter's own seeking is preferred over that of its pins.
    for (const auto& filter : filters_) {
        if (MediaSeeking* seeking = filter->GetSeeking()) return seeking;
        for (Pin* pin : PinsOf(filter.get())) {
            if (MediaSeeking* seeking = pin->GetSeeking()) return seeking;
        }
    }
    return nullptr;
}

// Each use takes controlLock_, refuses when no target exists, and returns the target's result.
#define REEL_GRAPH_SEEK(call)                        \
    std::lock_guard lock(controlLock_);              \
    MediaSeeking* target = SeekingTarget();          \
    if (!target) return Flow::Refused;                   \
    return target->call

Flow FilterGraph::GetCapabilities(uint32_t* c) { REEL_GRAPH_SEEK(GetCapabilities(c)); }
Flow FilterGraph::CheckCapabilities(uint32_t* c) { REEL_GRAPH_SEEK(CheckCapabilities(c)); }
Flow FilterGraph::GetDuration(RefTime* d) { REEL_GRAPH_SEEK(GetDuration(d)); }
Flow FilterGraph::GetStopPosition(RefTime* s) { REEL_GRAPH_SEEK(GetStopPosition(s)); }
Flow FilterGraph::GetCurrentPosition(RefTime* c) { REEL_GRAPH_SEEK(GetCurrentPosition(c)); }
Flow FilterGraph::GetPositions(RefTime* c, RefTime* s) { REEL_GRAPH_SEEK(GetPositions(c, s)); }
Flow FilterGraph::SetRate(double r) { REEL_GRAPH_SEEK(SetRate(r)); }
Flow FilterGraph::GetRate(double* r) { REEL_GRAPH_SEEK(GetRate(r)); }

#undef REEL_GRAPH_SEEK

Flow FilterGraph::SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                                  uint32_t stopFlags) {
    std::lock_guard lock(controlLock_);
    MediaSeeking* target = SeekingTarget();
    if (!target) return Flow::Refused;
    // Only the current-position bits decide whether this is a seek; a change to the stop position
    // alone keeps stream time and completion.
    const bool moves = (currentFlags & kSeekPositioningBitsMask) != kSeekNoPositioning;
    const bool running = moves && state_ == FilterState::Running;
    // Running filters learn the new start before the source flushes, so
    // that what the source sends after the seek (stamped from 0) is timed
    // from now; samples still waiting are released by the flush.
    const RefTime oldStart = start_;
    if (running) (void)RunFilters(clock_->GetTime());
    Flow hr = target->SetPositions(current, currentFlags, stop, stopFlags);
    if (hr != Flow::Ok) {
        // On failure, the filters get back the start time they had before.
        if (running) (void)RunFilters(oldStart);
        return hr;
    }
    if (moves) {
        pausedStreamTime_ = 0;
        // Recounts the connected renderers unless the graph is stopped, so completion is awaited
        // anew from the new position.
        ResetCompletion(state_ != FilterState::Stopped);
    }
    return hr;
}

}  // namespace reel
