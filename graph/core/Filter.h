// Filters and pins. See MediaGraph.h for how they work together.
//
// A filter owns its pins; pins point back at their filter. Filters are held
// by std::shared_ptr (the graph and whoever built it share them).
//
// Locks of a filter:
// - FilterLock() (recursive): the filter's state lock. Base state changes
//   (Stop/Pause/Run), connection and negotiation hold it; subclasses use it
//   for their own state (a source's seek, a sink's writer). Streaming code may
//   hold it only for work that stop ends quickly: stop takes it.
// - each pin's connection lock: the peer pointer and the connection's type.
// - each output pin's delivery lock: the delivery target and the allocator,
//   and the count of calls in flight into the connected input pin.
//
// Connection and disconnection happen only while both filters are stopped, on
// the graph's control thread. Deliveries may still arrive from streaming
// threads then: a stopped input pin refuses them at once, and an output pin
// being disconnected waits for the calls already inside its peer to return.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "graph/core/MediaSample.h"
#include "graph/core/MediaType.h"
#include "graph/core/ReferenceClock.h"
#include "graph/core/Flow.h"
#include "graph/core/Seeking.h"

namespace reel {

class BaseFilter;
class BaseInputPin;
class BaseOutputPin;
class FilterGraph;

enum class FilterState { Stopped, Paused, Running };
enum class PinDirection { Input, Output };

// Every pin is a BaseInputPin or a BaseOutputPin.
class Pin {
public:
    virtual ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    const std::string& Name() const { return name_; }
    PinDirection Direction() const { return direction_; }
    BaseFilter* Filter() const { return filter_; }

    bool IsConnected() const { return ConnectedTo() != nullptr; }
    Pin* ConnectedTo() const;
    // Type of the connection; NotConnected when there is none.
    Flow ConnectionMediaType(MediaType* mt) const;

    // Ok when the pin takes `mt`; Refused (or another failure) when not.
    // An output pin's check may adopt details of `mt` (a wider row stride).
    virtual Flow CheckMediaType(const MediaType& mt) = 0;
    // The pin's preferred types in order: Ok with a type, EndOfStream
    // past the last one, Refused for a negative position. None by default.
    virtual Flow GetMediaType(int position, MediaType* mt);
    // Seeking offered by this pin, or null.
    virtual MediaSeeking* GetSeeking() { return nullptr; }

    // Breaks the connection on both sides. NotConnected when there is none,
    // WrongState unless both filters are stopped.
    Flow Disconnect();

    // The filter leaves Stopped (Active) or enters it (Inactive). Called by
    // BaseFilter under the filter lock for every pin.
    virtual Flow Active() { return Flow::Ok; }
    virtual Flow Inactive() { return Flow::Ok; }

protected:
    // Takes the connection's type; overrides call the base.
    virtual Flow SetMediaType(const MediaType& mt);
    // Both sides agree on a type; a failure undoes the connection.
    virtual Flow CompleteConnect(Pin* peer);
    // The connection ends (also after a failed CompleteConnect).
    virtual void BreakConnect() {}

    std::recursive_mutex& FilterLock() const;

private:
    friend class BaseOutputPin;
    friend class BaseInputPin;
    friend class FilterGraph;

    Pin(BaseFilter* filter, std::string name, PinDirection direction);
    void Attach(Pin* peer);
    void Detach();
    // Breaks the connection whatever the states (RemoveFilter, teardown).
    void DisconnectNow();

    BaseFilter* const filter_;
    const std::string name_;
    const PinDirection direction_;

    mutable std::mutex connectionLock_;
    // Protected by connectionLock_.
    Pin* peer_ = nullptr;
    MediaType mt_;
};

class BaseInputPin : public Pin {
public:
    BaseInputPin(BaseFilter* filter, std::string name);
    ~BaseInputPin() override;

    // A sample from the connected output pin, on its streaming thread. The
    // pin may keep the sample by copying the reference. The base checks
    // CheckStreaming() and does nothing else.
    virtual Flow Receive(const SampleRef& sample);
    // No more samples until a flush or a new run. Base: CheckStreaming().
    virtual Flow EndOfStream();
    // Flushing: refuses samples and decommits the allocator so that blocked
    // producers return; EndFlush recommits it unless the filter is stopped.
    // Overrides release their own waits and call the base.
    virtual Flow BeginFlush();
    virtual Flow EndFlush();

    // Asked once the pin has accepted `offered` while connecting: returns
    // true with a different type the pin would rather have (a wider row
    // stride). The output pin may take it or keep `offered`.
    virtual bool ProposeMediaType(const MediaType& offered, MediaType* proposal);

    // The pin's own allocator, offered to the output pin.
    virtual std::shared_ptr<SampleAllocator> GetAllocator();
    // Alignment and prefix the pin needs; count and size are the output's.
    virtual void GetAllocatorRequirements(AllocatorProperties* props);
    // True when Receive reads a sample's attached picture (MediaSample::
    // Picture) whenever it has one; the output pin may then attach pictures
    // instead of copying them into the buffer.
    virtual bool TakesPictures() const { return false; }

    // The allocator the output pin settled on.
    virtual Flow NotifyAllocator(std::shared_ptr<SampleAllocator> allocator, bool readOnly);
    std::shared_ptr<SampleAllocator> Allocator() const;

    bool IsFlushing() const { return flushing_.load(); }
    // Ok while streaming; Flushing while flushing; WrongState when the
    // filter is stopped.
    Flow CheckStreaming() const;

    Flow Inactive() override;

protected:
    void BreakConnect() override;

private:
    friend class BaseOutputPin;
    Flow ReceiveConnection(BaseOutputPin* from, const MediaType& mt);

    std::atomic<bool> flushing_{false};
    mutable std::mutex allocatorLock_;
    // Protected by allocatorLock_.
    std::shared_ptr<SampleAllocator> own_;
    std::shared_ptr<SampleAllocator> allocator_;
};

class BaseOutputPin : public Pin {
public:
    BaseOutputPin(BaseFilter* filter, std::string name);
    ~BaseOutputPin() override;

    // Connects to `receiver`: tries `mt`, or else each of GetMediaType's
    // types in order, that both pins accept; the receiver may propose a
    // variant (ProposeMediaType), used when this pin's check accepts it.
    // Then decides the allocator. WrongState when either pin is connected
    // or either filter is not stopped; Refused when no type suits both, or
    // the failure of the last attempt.
    Flow Connect(BaseInputPin* receiver, const MediaType* mt = nullptr);

    // Streaming calls (any thread). A free sample of the negotiated
    // allocator, waiting for one unless `flags` has SampleAllocator::kNoWait;
    // fails at once while stopped or flushing downstream.
    Flow GetDeliveryBuffer(SampleRef* sample, uint32_t flags = 0);
    // Passes a sample to the connected input pin; NotConnected when
    // there is none.
    Flow Deliver(const SampleRef& sample);
    Flow DeliverEndOfStream();
    Flow DeliverBeginFlush();
    Flow DeliverEndFlush();

    std::shared_ptr<SampleAllocator> Allocator() const;

    // Commits the allocator; Inactive decommits it.
    Flow Active() override;
    Flow Inactive() override;

protected:
    // Sets the allocator's buffers for the connection type: fill `request`
    // (it holds the input's alignment and prefix), call SetProperties and
    // check what was granted. Ok or a failure.
    virtual Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) = 0;
    // Tries the input's allocator, then one of its own.
    virtual Flow DecideAllocator(BaseInputPin* receiver);
    Flow CompleteConnect(Pin* peer) override;
    void BreakConnect() override;

private:
    friend class Pin;
    friend class BaseInputPin;
    class CallGuard;

    Flow Attempt(BaseInputPin* receiver, const MediaType& mt);
    // Stops new calls into the peer and waits for those in flight.
    void StopDelivering();

    mutable std::mutex deliveryLock_;
    std::condition_variable idle_;
    // Protected by deliveryLock_.
    BaseInputPin* target_ = nullptr;
    int inFlight_ = 0;
    std::shared_ptr<SampleAllocator> allocator_;
};

class BaseFilter {
public:
    BaseFilter() = default;
    virtual ~BaseFilter();
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    virtual int GetPinCount() = 0;
    // Pin `n`, or null when n is out of range.
    virtual Pin* GetPin(int n) = 0;
    Pin* FindPin(std::string_view name);

    // State changes, from the graph's control thread. Leaving Stopped calls
    // Active on every pin, entering it Inactive. Run's `start` is the clock
    // time at which stream time 0 falls.
    virtual Flow Stop();
    virtual Flow Pause();
    virtual Flow Run(RefTime start);
    // The state; a filter still completing a transition (a renderer paused
    // without data) waits up to `timeoutMs` (kInfinite: no limit) and then
    // answers WrongState.
    virtual Flow GetState(int32_t timeoutMs, FilterState* state);
    FilterState State() const { return state_.load(); }
    RefTime StartTime() const { return start_.load(); }
    // Clock time minus the start time; WrongState without a clock.
    Flow StreamTime(RefTime* time) const;

    virtual void SetSyncSource(std::shared_ptr<ReferenceClock> clock);
    std::shared_ptr<ReferenceClock> SyncSource() const;

    // Seeking offered by the filter itself (a sink's pass-through), or null.
    virtual MediaSeeking* GetSeeking() { return nullptr; }
    // Renderers and sinks: they raise completion at the end of their stream.
    virtual bool IsRenderer() const { return false; }

    // Name in the graph, "" outside one.
    std::string Name() const;
    // Queues an event in the filter's graph (any thread); false outside a
    // graph. kEventComplete: param2 is the sending filter.
    bool NotifyEvent(int32_t code, intptr_t param1, intptr_t param2);

    std::recursive_mutex& FilterLock() { return filterLock_; }

private:
    friend class FilterGraph;
    void JoinGraph(FilterGraph* graph, std::string name);

    std::recursive_mutex filterLock_;
    std::atomic<FilterState> state_{FilterState::Stopped};
    std::atomic<RefTime> start_{0};

    mutable std::mutex graphLock_;
    // Protected by graphLock_; held while an event goes to the graph, so the
    // graph is not left while a streaming thread is inside it.
    FilterGraph* graph_ = nullptr;
    std::string name_;

    mutable std::mutex clockLock_;
    std::shared_ptr<ReferenceClock> clock_;  // protected by clockLock_
};

}  // namespace reel
