/*
 * Implements the three seeking classes. MediaSeeking's defaults answer the time-format calls,
 * CheckCapabilities and GetPositions by calling the getters a subclass supplies. SourceSeeking
 * keeps capability bits, duration, start, stop and rate under one mutex, stores new values first
 * and then tells its subclass through ChangeStart, ChangeStop or ChangeRate. SeekingPassThrough
 * finds the seeking of the pin connected to its input pin afresh on every call and forwards each
 * call there unchanged.
 */
#include "graph/core/Seeking.h"

#include "graph/core/Filter.h"

namespace reel {

// Narrows the asked bits to those GetCapabilities reports: asking 0x9 of an object reporting 0x37
// leaves 0x1 and returns Refused, while asking 0 gives Ok with 0.
Flow MediaSeeking::CheckCapabilities(uint32_t* capabilities) {
    if (!capabilities) return Flow::Refused;
    uint32_t mine = 0;
    const Flow hr = GetCapabilities(&mine);
    if (hr != Flow::Ok) return hr;
    const uint32_t asked = *capabilities;
    *capabilities = asked & mine;
    return *capabilities == asked ? Flow::Ok : Flow::Refused;
}

Flow MediaSeeking::IsFormatSupported(TimeFormat format) {
    return format == TimeFormat::MediaTime ? Flow::Ok : Flow::Refused;
}

Flow MediaSeeking::SetTimeFormat(TimeFormat format) {
    return format == TimeFormat::MediaTime ? Flow::Ok : Flow::Refused;
}

Flow MediaSeeking::GetTimeFormat(TimeFormat* format) {
    if (!format) return Flow::Refused;
    *format = TimeFormat::MediaTime;
    return Flow::Ok;
}

Flow MediaSeeking::GetPositions(RefTime* current, RefTime* stop) {
    // The stop is read only after the current position succeeds, so a Refused current position
    // (SourceSeeking's default) leaves `*stop` unwritten.
    if (current) {
        const Flow hr = GetCurrentPosition(current);
        if (hr != Flow::Ok) return hr;
    }
    if (stop) return GetStopPosition(stop);
    return Flow::Ok;
}

SourceSeeking::SourceSeeking(RefTime duration) : duration_(duration), stop_(duration) {}

Flow SourceSeeking::GetCapabilities(uint32_t* capabilities) {
    if (!capabilities) return Flow::Refused;
    std::lock_guard lock(seekLock_);
    *capabilities = capabilities_;
    return Flow::Ok;
}

Flow SourceSeeking::GetDuration(RefTime* duration) {
    if (!duration) return Flow::Refused;
    std::lock_guard lock(seekLock_);
    *duration = duration_;
    return Flow::Ok;
}

Flow SourceSeeking::GetStopPosition(RefTime* stop) {
    if (!stop) return Flow::Refused;
    std::lock_guard lock(seekLock_);
    *stop = stop_;
    return Flow::Ok;
}

Flow SourceSeeking::GetCurrentPosition(RefTime*) { return Flow::Refused; }

Flow SourceSeeking::SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                                    uint32_t stopFlags) {
    // Only the low two bits choose the positioning mode; kSeekToKeyFrame and kSeekReturnTime are
    // option bits and never count as a mode.
    const uint32_t currentHow = currentFlags & kSeekPositioningBitsMask;
    const uint32_t stopHow = stopFlags & kSeekPositioningBitsMask;
    if ((currentHow && !current) || (stopHow && !stop)) return Flow::Refused;
    {
        std::lock_guard lock(seekLock_);
        RefTime newStart = start_;
        RefTime newStop = stop_;
        if (currentHow == kSeekAbsolutePositioning) newStart = *current;
        // Relative and incremental starts both add to the old start. For the stop, relative adds
        // to the old stop, but incremental adds to the new start: absolute start 20 000 000 with
        // incremental stop 10 000 000 gives stop 30 000 000.
        if (currentHow == kSeekRelativePositioning) newStart = start_ + *current;
        if (currentHow == kSeekIncrementalPositioning) newStart = start_ + *current;
        if (stopHow == kSeekAbsolutePositioning) newStop = *stop;
        if (stopHow == kSeekRelativePositioning) newStop = stop_ + *stop;
        if (stopHow == kSeekIncrementalPositioning) newStop = newStart + *stop;
        // The check comes before any assignment, so a refused call leaves both start and stop as
        // they were.
        if (newStart < 0) return Flow::Refused;
        start_ = newStart;
        stop_ = newStop;
        if (current && (currentFlags & kSeekReturnTime)) *current = start_;
        if (stop && (stopFlags & kSeekReturnTime)) *stop = stop_;
    }
    // ChangeStop is skipped when ChangeStart fails, although the new stop is already stored.
    Flow hr = Flow::Ok;
    if (currentHow) hr = ChangeStart();
    if (hr == Flow::Ok && stopHow) hr = ChangeStop();
    return hr;
}

Flow SourceSeeking::SetRate(double rate) {
    // Written as a negated comparison so NaN is refused along with zero and negative rates.
    if (!(rate > 0.0)) return Flow::Refused;
    {
        std::lock_guard lock(seekLock_);
        rate_ = rate;
    }
    return ChangeRate();
}

Flow SourceSeeking::GetRate(double* rate) {
    if (!rate) return Flow::Refused;
    std::lock_guard lock(seekLock_);
    *rate = rate_;
    return Flow::Ok;
}

void SourceSeeking::SetCapabilities(uint32_t capabilities) {
    std::lock_guard lock(seekLock_);
    capabilities_ = capabilities;
}

void SourceSeeking::SetDuration(RefTime duration) {
    std::lock_guard lock(seekLock_);
    duration_ = duration;
}

RefTime SourceSeeking::SeekStart() const {
    std::lock_guard lock(seekLock_);
    return start_;
}

RefTime SourceSeeking::SeekStop() const {
    std::lock_guard lock(seekLock_);
    return stop_;
}

RefTime SourceSeeking::SeekDuration() const {
    std::lock_guard lock(seekLock_);
    return duration_;
}

double SourceSeeking::SeekRate() const {
    std::lock_guard lock(seekLock_);
    return rate_;
}

Flow SeekingPassThrough::Upstream(MediaSeeking** seeking) const {
    // A null pin and an unconnected pin both give NotConnected, and `*seeking` is then left
    // unwritten.
    Pin* peer = pin_ ? pin_->ConnectedTo() : nullptr;
    if (!peer) return Flow::NotConnected;
    *seeking = peer->GetSeeking();
    return *seeking ? Flow::Ok : Flow::Refused;
}

// Expands inside each forwarding body: it returns the lookup's failure without calling upstream,
// otherwise the upstream call's own result.
#define REEL_FORWARD(call)                    \
    MediaSeeking* up = nullptr;               \
    const Flow found = Upstream(&up);      \
    if (found != Flow::Ok) return found;          \
    return up->call

Flow SeekingPassThrough::GetCapabilities(uint32_t* c) { REEL_FORWARD(GetCapabilities(c)); }
Flow SeekingPassThrough::CheckCapabilities(uint32_t* c) { REEL_FORWARD(CheckCapabilities(c)); }
Flow SeekingPassThrough::GetDuration(RefTime* d) { REEL_FORWARD(GetDuration(d)); }
Flow SeekingPassThrough::GetStopPosition(RefTime* s) { REEL_FORWARD(GetStopPosition(s)); }
Flow SeekingPassThrough::GetCurrentPosition(RefTime* c) { REEL_FORWARD(GetCurrentPosition(c)); }
Flow SeekingPassThrough::GetPositions(RefTime* c, RefTime* s) { REEL_FORWARD(GetPositions(c, s)); }
Flow SeekingPassThrough::SetPositions(RefTime* c, uint32_t cf, RefTime* s, uint32_t sf) {
    REEL_FORWARD(SetPositions(c, cf, s, sf));
}
Flow SeekingPassThrough::SetRate(double r) { REEL_FORWARD(SetRate(r)); }
Flow SeekingPassThrough::GetRate(double* r) { REEL_FORWARD(GetRate(r)); }

#undef REEL_FORWARD

}  // namespace reel
