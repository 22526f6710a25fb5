// The graph manager: filters by name, connections, state, events, seeking.
// See MediaGraph.h for the overall picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "graph/core/AudioRenderer.h"
#include "graph/core/Filter.h"
#include "graph/core/ReferenceClock.h"
#include "graph/core/Flow.h"
#include "graph/core/Seeking.h"

namespace reel {

struct GraphEvent {
    int32_t code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
};

class FilterGraph final : public MediaSeeking {
public:
    // RenderEx flag: connect only to renderers already in the graph.
    static constexpr uint32_t kRenderToExistingRenderers = 1;

    // A graph on the system clock, or on `clock`.
    FilterGraph();
    explicit FilterGraph(std::shared_ptr<ReferenceClock> clock);
    // Stops, disconnects and releases every filter.
    ~FilterGraph() override;
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // ---- Building (control thread) ----
    // Adds `filter` under `name`; a name already taken gets " 0001", " 0002",
    // ... appended (BaseFilter::Name tells the name given). Refused when the
    // filter is already in a graph.
    Flow AddFilter(std::shared_ptr<BaseFilter> filter, const std::string& name);
    // Stops the filter if needed, breaks its connections and releases it.
    // Refused when it is not in this graph.
    Flow RemoveFilter(BaseFilter* filter);
    std::shared_ptr<BaseFilter> FindFilterByName(const std::string& name) const;
    // In the order they were added.
    std::vector<std::shared_ptr<BaseFilter>> Filters() const;

    // Connects an output pin to an input pin of filters in this graph
    // (BaseOutputPin::Connect). Refused for two pins of one direction and
    // for pins of filters outside the graph.
    Flow ConnectDirect(Pin* out, Pin* in, const MediaType* mt = nullptr);
    Flow Connect(Pin* out, Pin* in) { return ConnectDirect(out, in); }
    // Disconnects the pin and its peer; both filters must be stopped.
    Flow Disconnect(Pin* pin);
    // Connects `out` to the first free input pin of a renderer already in
    // the graph that takes it; failing that (unless `flags` has
    // kRenderToExistingRenderers) an audio pin gets a new default audio
    // renderer named "Audio Renderer". Refused when nothing takes it.
    Flow Render(Pin* out) { return RenderEx(out, 0); }
    Flow RenderEx(Pin* out, uint32_t flags);
    // Device for audio renderers that Render creates; unset: the process-wide
    // default (CreateDefaultAudioDevice).
    void SetAudioDeviceFactory(AudioDeviceFactory factory);

    // ---- Control (control thread) ----
    // State changes reach the filters downstream first. Run from Stopped
    // pauses first; stream time continues from where a pause left it and
    // starts at 0 after Stop or a seek. Pause returns once every filter has
    // taken the change, completed or not (GetState tells). A failing filter
    // stops the whole graph and its failure is returned.
    Flow Run();
    Flow Pause();
    // Returns once every filter is stopped; nothing waits on the clock or a
    // device, and streaming calls in progress return at once (stop releases
    // every wait), so the time taken is that of the calls themselves.
    Flow Stop();
    // The graph's state, waiting up to `timeoutMs` in all (kInfinite: no
    // limit) for filters completing a transition; WrongState when one has
    // not completed within it (`*state` is still set).
    Flow GetState(int32_t timeoutMs, FilterState* state);
    // Whether the graph is in `wanted`, after the same wait as GetState; a
    // filter still completing the change does not alter the answer.
    bool InState(FilterState wanted, int32_t timeoutMs);
    // Stream time: running, clock time minus the start time; paused, where
    // it stopped; stopped, 0.
    RefTime GetStreamTime() const;
    std::shared_ptr<ReferenceClock> Clock() const { return clock_; }

    // ---- Events (any thread) ----
    // Takes the oldest event, waiting up to `timeoutMs` (0: do not wait,
    // kInfinite: no limit); false when none came.
    bool GetEvent(GraphEvent* event, int32_t timeoutMs);
    // Default handling of kEventComplete: each renderer's completion is held
    // back until every renderer with a connected input has completed since
    // the graph left Stopped (or since the last seek); then one
    // kEventComplete (param1 Ok or the first failure, param2 0) is queued.
    // Cancelled, each renderer's completion is queued as it comes.
    Flow CancelDefaultHandling(int32_t code);
    Flow RestoreDefaultHandling(int32_t code);
    // Called (on the thread that raised the event) every time an event is
    // queued; it must only post a message, never call into the graph. After
    // SetNotifyCallback returns, a replaced callback is not running and will
    // not be called again.
    void SetNotifyCallback(std::function<void()> notify);

    // ---- Seeking (control thread) ----
    // Answered by the first filter in adding order that offers seeking
    // itself or through one of its pins (in pin order). Refused when none
    // does. A successful change of the current position restarts stream
    // time at 0: while running, the filters get the new start time before
    // the source flushes (and the old one back if the seek fails).
    Flow GetCapabilities(uint32_t* capabilities) override;
    Flow CheckCapabilities(uint32_t* capabilities) override;
    Flow GetDuration(RefTime* duration) override;
    Flow GetStopPosition(RefTime* stop) override;
    Flow GetCurrentPosition(RefTime* current) override;
    Flow GetPositions(RefTime* current, RefTime* stop) override;
    Flow SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                         uint32_t stopFlags) override;
    Flow SetRate(double rate) override;
    Flow GetRate(double* rate) override;

private:
    friend class BaseFilter;
    void OnFilterEvent(BaseFilter* sender, int32_t code, intptr_t param1, intptr_t param2);
    void QueueEvent(const GraphEvent& event);

    // The following run with controlLock_ held.
    std::vector<BaseFilter*> DownstreamFirst() const;
    bool Contains(const BaseFilter* filter) const;
    Flow StopFilters();
    Flow PauseFilters();
    Flow RunFilters(RefTime start);
    void ResetCompletion(bool countRenderers);
    MediaSeeking* SeekingTarget() const;

    const std::shared_ptr<ReferenceClock> clock_;

    mutable std::mutex controlLock_;
    // Protected by controlLock_.
    std::vector<std::shared_ptr<BaseFilter>> filters_;
    FilterState state_ = FilterState::Stopped;
    RefTime start_ = 0;              // clock time of stream time 0 while running
    RefTime pausedStreamTime_ = 0;   // stream time to resume from
    AudioDeviceFactory audioFactory_;

    mutable std::mutex eventLock_;
    std::condition_variable eventArrived_;
    // Protected by eventLock_.
    std::deque<GraphEvent> events_;
    bool defaultComplete_ = true;
    std::set<const BaseFilter*> renderers_;  // expected to complete
    std::set<const BaseFilter*> completed_;
    Flow completeResult_ = Flow::Ok;
    bool completeRaised_ = false;

    std::mutex notifyLock_;
    std::function<void()> notify_;  // protected by notifyLock_, called under it
};

}  // namespace reel
