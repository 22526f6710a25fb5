#include "graph/core/MediaSample.h"

#include <new>

namespace reel {

HRESULT MediaSample::SetActualDataLength(int32_t length) {
    if (length < 0) return E_INVALIDARG;
    if (length > size_) return VFW_E_BUFFER_OVERFLOW;
    length_ = length;
    return S_OK;
}

HRESULT MediaSample::GetTime(RefTime* start, RefTime* stop) const {
    if (!start || !stop) return E_POINTER;
    if (start_ == kNoTime) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (stop_ == kNoTime) {
        *stop = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
}

void MediaSample::SetTime(RefTime start, RefTime stop) {
    start_ = start;
    stop_ = start == kNoTime ? kNoTime : stop;
}

HRESULT MediaSample::GetMediaTime(int64_t* start, int64_t* stop) const {
    if (!start || !stop) return E_POINTER;
    if (!hasMediaTime_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

void MediaSample::SetMediaTime(int64_t start, int64_t stop) {
    mediaStart_ = start;
    mediaStop_ = stop;
    hasMediaTime_ = true;
}

void MediaSample::Reset() {
    length_ = 0;
    start_ = stop_ = kNoTime;
    hasMediaTime_ = false;
    syncPoint_ = discontinuity_ = false;
    picture_.reset();
}

void MediaSample::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The picture goes back to its producer now, not when the buffer is
    // lent again.
    picture_.reset();
    // Take the owner out before the sample becomes free again: another thread
    // may lend it the moment Return publishes it. The local reference may be
    // the allocator's last; `this` is not touched after Return.
    std::shared_ptr<SampleAllocator> owner = std::move(owner_);
    owner->Return(this);
}

std::shared_ptr<SampleAllocator> SampleAllocator::Create() {
    return std::shared_ptr<SampleAllocator>(new SampleAllocator());
}

SampleAllocator::~SampleAllocator() = default;

HRESULT SampleAllocator::SetProperties(const AllocatorProperties& request,
                                       AllocatorProperties* actual) {
    if (!actual) return E_POINTER;
    if (request.count < 0 || request.size < 0 || request.prefix < 0 || request.align < 0) {
        return E_INVALIDARG;
    }
    const int32_t align = request.align == 0 ? 1 : request.align;
    if ((align & (align - 1)) != 0) return VFW_E_BADALIGN;
    std::lock_guard lock(m_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (lent_ > 0) return VFW_E_BUFFERS_OUTSTANDING;
    AllocatorProperties granted = request;
    granted.align = align;
    if (granted.count != props_.count || granted.size != props_.size ||
        granted.align != props_.align || granted.prefix != props_.prefix) {
        free_.clear();
        samples_.clear();
        memory_.reset();
    }
    props_ = granted;
    propsSet_ = true;
    *actual = granted;
    return S_OK;
}

HRESULT SampleAllocator::GetProperties(AllocatorProperties* props) const {
    if (!props) return E_POINTER;
    std::lock_guard lock(m_);
    *props = props_;
    return S_OK;
}

HRESULT SampleAllocator::Commit() {
    std::lock_guard lock(m_);
    if (!propsSet_ || props_.count <= 0 || props_.size <= 0) return VFW_E_SIZENOTSET;
    if (committed_) return S_OK;
    if (!memory_) {
        const uint64_t align = static_cast<uint64_t>(props_.align);
        const uint64_t chunk =
            (static_cast<uint64_t>(props_.prefix) + props_.size + align - 1) / align * align;
        const uint64_t total = chunk * static_cast<uint64_t>(props_.count) + align;
        if (total > (uint64_t{1} << 31)) return E_OUTOFMEMORY;
        std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[total]);
        if (!memory) return E_OUTOFMEMORY;
        // The first buffer's data (after its prefix) lands on the alignment;
        // every chunk is a multiple of it, so all others do too.
        const auto raw = reinterpret_cast<uintptr_t>(memory.get());
        const uintptr_t firstData = (raw + props_.prefix + align - 1) / align * align;
        uint8_t* base = memory.get() + (firstData - props_.prefix - raw);
        samples_.clear();
        free_.clear();
        for (int32_t i = 0; i < props_.count; ++i) {
            uint8_t* data = base + chunk * i + props_.prefix;
            samples_.emplace_back(new MediaSample(data, props_.size));
            free_.push_back(samples_.back().get());
        }
        memory_ = std::move(memory);
    }
    committed_ = true;
    return S_OK;
}

HRESULT SampleAllocator::Decommit() {
    {
        std::lock_guard lock(m_);
        committed_ = false;
        ++decommits_;
    }
    freed_.notify_all();
    return S_OK;
}

bool SampleAllocator::IsCommitted() const {
    std::lock_guard lock(m_);
    return committed_;
}

HRESULT SampleAllocator::GetBuffer(SampleRef* out, uint32_t flags) {
    if (!out) return E_POINTER;
    out->reset();
    std::unique_lock lock(m_);
    const uint64_t decommits = decommits_;
    for (;;) {
        if (!committed_ || decommits_ != decommits) return VFW_E_NOT_COMMITTED;
        if (!free_.empty()) break;
        if (flags & kNoWait) return VFW_E_TIMEOUT;
        freed_.wait(lock);
    }
    MediaSample* sample = free_.back();
    free_.pop_back();
    ++lent_;
    sample->Reset();
    sample->owner_ = shared_from_this();
    sample->refs_.store(1, std::memory_order_relaxed);
    *out = SampleRef(sample);
    return S_OK;
}

int32_t SampleAllocator::FreeCount() const {
    std::lock_guard lock(m_);
    return static_cast<int32_t>(free_.size());
}

void SampleAllocator::Return(MediaSample* sample) {
    {
        std::lock_guard lock(m_);
        free_.push_back(sample);
        --lent_;
    }
    freed_.notify_all();
}

}  // namespace reel
