#include "graph/core/Seeking.h"

#include "graph/core/Filter.h"

namespace reel {

HRESULT MediaSeeking::CheckCapabilities(uint32_t* capabilities) {
    if (!capabilities) return E_POINTER;
    uint32_t mine = 0;
    const HRESULT hr = GetCapabilities(&mine);
    if (Failed(hr)) return hr;
    const uint32_t asked = *capabilities;
    *capabilities = asked & mine;
    if (*capabilities == asked) return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT MediaSeeking::IsFormatSupported(TimeFormat format) {
    return format == TimeFormat::MediaTime ? S_OK : S_FALSE;
}

HRESULT MediaSeeking::SetTimeFormat(TimeFormat format) {
    return format == TimeFormat::MediaTime ? S_OK : E_INVALIDARG;
}

HRESULT MediaSeeking::GetTimeFormat(TimeFormat* format) {
    if (!format) return E_POINTER;
    *format = TimeFormat::MediaTime;
    return S_OK;
}

HRESULT MediaSeeking::GetPositions(RefTime* current, RefTime* stop) {
    if (current) {
        const HRESULT hr = GetCurrentPosition(current);
        if (Failed(hr)) return hr;
    }
    if (stop) return GetStopPosition(stop);
    return S_OK;
}

SourceSeeking::SourceSeeking(RefTime duration) : duration_(duration), stop_(duration) {}

HRESULT SourceSeeking::GetCapabilities(uint32_t* capabilities) {
    if (!capabilities) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *capabilities = capabilities_;
    return S_OK;
}

HRESULT SourceSeeking::GetDuration(RefTime* duration) {
    if (!duration) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *duration = duration_;
    return S_OK;
}

HRESULT SourceSeeking::GetStopPosition(RefTime* stop) {
    if (!stop) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *stop = stop_;
    return S_OK;
}

HRESULT SourceSeeking::GetCurrentPosition(RefTime*) { return E_NOTIMPL; }

HRESULT SourceSeeking::SetPositions(RefTime* current, uint32_t currentFlags, RefTime* stop,
                                    uint32_t stopFlags) {
    const uint32_t currentHow = currentFlags & kSeekPositioningBitsMask;
    const uint32_t stopHow = stopFlags & kSeekPositioningBitsMask;
    if ((currentHow && !current) || (stopHow && !stop)) return E_POINTER;
    {
        std::lock_guard lock(seekLock_);
        RefTime newStart = start_;
        RefTime newStop = stop_;
        if (currentHow == kSeekAbsolutePositioning) newStart = *current;
        if (currentHow == kSeekRelativePositioning) newStart = start_ + *current;
        if (currentHow == kSeekIncrementalPositioning) newStart = start_ + *current;
        if (stopHow == kSeekAbsolutePositioning) newStop = *stop;
        if (stopHow == kSeekRelativePositioning) newStop = stop_ + *stop;
        if (stopHow == kSeekIncrementalPositioning) newStop = newStart + *stop;
        if (newStart < 0) return E_INVALIDARG;
        start_ = newStart;
        stop_ = newStop;
        if (current && (currentFlags & kSeekReturnTime)) *current = start_;
        if (stop && (stopFlags & kSeekReturnTime)) *stop = stop_;
    }
    HRESULT hr = S_OK;
    if (currentHow) hr = ChangeStart();
    if (Succeeded(hr) && stopHow) hr = ChangeStop();
    return hr;
}

HRESULT SourceSeeking::SetRate(double rate) {
    if (!(rate > 0.0)) return E_INVALIDARG;
    {
        std::lock_guard lock(seekLock_);
        rate_ = rate;
    }
    return ChangeRate();
}

HRESULT SourceSeeking::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    std::lock_guard lock(seekLock_);
    *rate = rate_;
    return S_OK;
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

HRESULT SeekingPassThrough::Upstream(MediaSeeking** seeking) const {
    Pin* peer = pin_ ? pin_->ConnectedTo() : nullptr;
    if (!peer) return VFW_E_NOT_CONNECTED;
    *seeking = peer->GetSeeking();
    return *seeking ? S_OK : E_NOTIMPL;
}

#define REEL_FORWARD(call)                    \
    MediaSeeking* up = nullptr;               \
    const HRESULT found = Upstream(&up);      \
    if (Failed(found)) return found;          \
    return up->call

HRESULT SeekingPassThrough::GetCapabilities(uint32_t* c) { REEL_FORWARD(GetCapabilities(c)); }
HRESULT SeekingPassThrough::CheckCapabilities(uint32_t* c) { REEL_FORWARD(CheckCapabilities(c)); }
HRESULT SeekingPassThrough::GetDuration(RefTime* d) { REEL_FORWARD(GetDuration(d)); }
HRESULT SeekingPassThrough::GetStopPosition(RefTime* s) { REEL_FORWARD(GetStopPosition(s)); }
HRESULT SeekingPassThrough::GetCurrentPosition(RefTime* c) { REEL_FORWARD(GetCurrentPosition(c)); }
HRESULT SeekingPassThrough::GetPositions(RefTime* c, RefTime* s) { REEL_FORWARD(GetPositions(c, s)); }
HRESULT SeekingPassThrough::SetPositions(RefTime* c, uint32_t cf, RefTime* s, uint32_t sf) {
    REEL_FORWARD(SetPositions(c, cf, s, sf));
}
HRESULT SeekingPassThrough::SetRate(double r) { REEL_FORWARD(SetRate(r)); }
HRESULT SeekingPassThrough::GetRate(double* r) { REEL_FORWARD(GetRate(r)); }

#undef REEL_FORWARD

}  // namespace reel
