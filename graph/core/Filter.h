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
#include "graph/core/Result.h"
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
    // Type of the connection; VFW_E_NOT_CONNECTED when there is none.
    HRESULT ConnectionMediaType(MediaType* mt) const;

    // S_OK when the pin takes `mt`; S_FALSE or a failure when it does not.
    // An output pin's check may adopt details of `mt` (a wider row stride).
    virtual HRESULT CheckMediaType(const MediaType& mt) = 0;
    // The pin's preferred types in order: S_OK with a type, VFW_S_NO_MORE_ITEMS
    // past the last one, E_INVALIDARG for a negative position. None by default.
    virtual HRESULT GetMediaType(int position, MediaType* mt);
    // Seeking offered by this pin, or null.
    virtual MediaSeeking* GetSeeking() { return nullptr; }

    // Breaks the connection on both sides. S_FALSE when not connected,
    // VFW_E_NOT_STOPPED unless both filters are stopped.
    HRESULT Disconnect();

    // The filter leaves Stopped (Active) or enters it (Inactive). Called by
    // BaseFilter under the filter lock for every pin.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

protected:
    // Takes the connection's type; overrides call the base.
    virtual HRESULT SetMediaType(const MediaType& mt);
    // Both sides agree on a type; a failure undoes the connection.
    virtual HRESULT CompleteConnect(Pin* peer);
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
    virtual HRESULT Receive(const SampleRef& sample);
    // No more samples until a flush or a new run. Base: CheckStreaming().
    virtual HRESULT EndOfStream();
    // Flushing: refuses samples and decommits the allocator so that blocked
    // producers return; EndFlush recommits it unless the filter is stopped.
    // Overrides release their own waits and call the base.
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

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
    virtual HRESULT NotifyAllocator(std::shared_ptr<SampleAllocator> allocator, bool readOnly);
    std::shared_ptr<SampleAllocator> Allocator() const;

    bool IsFlushing() const { return flushing_.load(); }
    // S_OK while streaming; S_FALSE while flushing; VFW_E_WRONG_STATE when
    // the filter is stopped.
    HRESULT CheckStreaming() const;

    HRESULT Inactive() override;

protected:
    void BreakConnect() override;

private:
    friend class BaseOutputPin;
    HRESULT ReceiveConnection(BaseOutputPin* from, const MediaType& mt);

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
    // Then decides the allocator. VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED,
    // VFW_E_NO_ACCEPTABLE_TYPES or the failure of the last attempt.
    HRESULT Connect(BaseInputPin* receiver, const MediaType* mt = nullptr);

    // Streaming calls (any thread). A free sample of the negotiated
    // allocator, waiting for one unless `flags` has SampleAllocator::kNoWait;
    // fails at once while stopped or flushing downstream.
    HRESULT GetDeliveryBuffer(SampleRef* sample, uint32_t flags = 0);
    // Passes a sample to the connected input pin; VFW_E_NOT_CONNECTED when
    // there is none.
    HRESULT Deliver(const SampleRef& sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

    std::shared_ptr<SampleAllocator> Allocator() const;

    // Commits the allocator; Inactive decommits it.
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    // Sets the allocator's buffers for the connection type: fill `request`
    // (it holds the input's alignment and prefix), call SetProperties and
    // check what was granted. S_OK or a failure.
    virtual HRESULT DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) = 0;
    // Tries the input's allocator, then one of its own.
    virtual HRESULT DecideAllocator(BaseInputPin* receiver);
    HRESULT CompleteConnect(Pin* peer) override;
    void BreakConnect() override;

private:
    friend class Pin;
    friend class BaseInputPin;
    class CallGuard;

    HRESULT Attempt(BaseInputPin* receiver, const MediaType& mt);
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
    virtual HRESULT Stop();
    virtual HRESULT Pause();
    virtual HRESULT Run(RefTime start);
    // The state; a filter still completing a transition (a renderer paused
    // without data) waits up to `timeoutMs` (kInfinite: no limit) and then
    // answers VFW_S_STATE_INTERMEDIATE.
    virtual HRESULT GetState(int32_t timeoutMs, FilterState* state);
    FilterState State() const { return state_.load(); }
    RefTime StartTime() const { return start_.load(); }
    // Clock time minus the start time; VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(RefTime* time) const;

    virtual void SetSyncSource(std::shared_ptr<ReferenceClock> clock);
    std::shared_ptr<ReferenceClock> SyncSource() const;

    // Seeking offered by the filter itself (a sink's pass-through), or null.
    virtual MediaSeeking* GetSeeking() { return nullptr; }
    // Renderers and sinks: they raise completion at the end of their stream.
    virtual bool IsRenderer() const { return false; }

    // Name in the graph, "" outside one.
    std::string Name() const;
    // Queues an event in the filter's graph (any thread). S_FALSE outside a
    // graph. kEventComplete: param2 is the sending filter.
    HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2);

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
