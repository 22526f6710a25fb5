// Seeking: the interface, a helper for output pins that own a seekable
// stream, and a pass-through for input pins that answer on behalf of their
// upstream pin.
//
// Times are 100-ns units (the only time format). The graph answers seeking
// calls through the first filter or pin that offers a MediaSeeking (see
// FilterGraph); callers of the graph never talk to pins directly.
//
// Threads: seeking calls come from the graph's control thread. SourceSeeking
// keeps its positions under its own lock and calls ChangeStart, ChangeStop and
// ChangeRate without holding it, so they may take the filter's lock and flush.
#pragma once

#include <cstdint>
#include <mutex>

#include "graph/core/Flow.h"

namespace reel {

class Pin;

// Capability bits.
inline constexpr uint32_t kSeekCanSeekAbsolute = 0x1;
inline constexpr uint32_t kSeekCanSeekForwards = 0x2;
inline constexpr uint32_t kSeekCanSeekBackwards = 0x4;
inline constexpr uint32_t kSeekCanGetCurrentPos = 0x8;
inline constexpr uint32_t kSeekCanGetStopPos = 0x10;
inline constexpr uint32_t kSeekCanGetDuration = 0x20;
inline constexpr uint32_t kSeekCanPlayBackwards = 0x40;

// Positioning flags of SetPositions (one of the first four, plus options).
inline constexpr uint32_t kSeekNoPositioning = 0;
inline constexpr uint32_t kSeekAbsolutePositioning = 1;
inline constexpr uint32_t kSeekRelativePositioning = 2;
inline constexpr uint32_t kSeekIncrementalPositioning = 3;
inline constexpr uint32_t kSeekPositioningBitsMask = 3;
inline constexpr uint32_t kSeekToKeyFrame = 0x4;
inline constexpr uint32_t kSeekReturnTime = 0x8;

enum class TimeFormat { MediaTime, Frame, Sample, Byte, None };

class MediaSeeking {
public:
    virtual ~MediaSeeking() = default;

    virtual Flow GetCapabilities(uint32_t* capabilities) = 0;
    // Keeps in `*capabilities` the asked bits that are supported: Ok when
    // all are, Refused when some or none are.
    virtual Flow CheckCapabilities(uint32_t* capabilities);

    // Only media time (100-ns units) is supported.
    virtual Flow IsFormatSupported(TimeFormat format);
    virtual Flow SetTimeFormat(TimeFormat format);
    virtual Flow GetTimeFormat(TimeFormat* format);

    virtual Flow GetDuration(RefTime* duration) = 0;
    virtual Flow GetStopPosition(RefTime* stop) = 0;
    virtual Flow GetCurrentPosition(RefTime* current) = 0;
    virtual Flow GetPositions(RefTime* current, RefTime* stop);
    // Either pointer may be null when its flags are kSeekNoPositioning.
    virtual Flow SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                                 uint32_t stopFlags) = 0;
    virtual Flow SetRate(double rate) = 0;
    virtual Flow GetRate(double* rate) = 0;
};

// Seeking for an output pin that produces a stream with a known length. Holds
// duration, start, stop and rate; SetPositions stores them and then calls the
// matching Change function. GetCurrentPosition is Refused unless overridden.
// Starts with start 0 and duration = stop = `duration`.
class SourceSeeking : public MediaSeeking {
public:
    explicit SourceSeeking(RefTime duration = kUnitsPerSecond);

    Flow GetCapabilities(uint32_t* capabilities) override;
    Flow GetDuration(RefTime* duration) override;
    Flow GetStopPosition(RefTime* stop) override;
    Flow GetCurrentPosition(RefTime* current) override;
    // Every call with positioning bits calls ChangeStart (or ChangeStop), even
    // when the value is unchanged: seeking to the current start restarts it.
    // Refused for a negative start (a start after the stop is kept: the
    // stream then simply ends at once).
    Flow SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                         uint32_t stopFlags) override;
    Flow SetRate(double rate) override;
    Flow GetRate(double* rate) override;

    void SetCapabilities(uint32_t capabilities);
    void SetDuration(RefTime duration);

protected:
    virtual Flow ChangeStart() = 0;
    virtual Flow ChangeStop() = 0;
    virtual Flow ChangeRate() = 0;

    RefTime SeekStart() const;
    RefTime SeekStop() const;
    RefTime SeekDuration() const;
    double SeekRate() const;

private:
    mutable std::mutex seekLock_;
    // Protected by seekLock_.
    uint32_t capabilities_ = kSeekCanSeekAbsolute | kSeekCanSeekForwards |
                             kSeekCanSeekBackwards | kSeekCanGetStopPos | kSeekCanGetDuration;
    RefTime duration_;
    RefTime start_ = 0;
    RefTime stop_;
    double rate_ = 1.0;
};

// Answers every seeking call by forwarding it to the output pin connected to
// `inputPin`. NotConnected while the pin is unconnected, Refused
// when the upstream pin offers no seeking. The pass-through does not own the
// pin; its filter keeps both.
class SeekingPassThrough final : public MediaSeeking {
public:
    explicit SeekingPassThrough(Pin* inputPin) : pin_(inputPin) {}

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
    Flow Upstream(MediaSeeking** seeking) const;
    Pin* pin_;
};

}  // namespace reel
