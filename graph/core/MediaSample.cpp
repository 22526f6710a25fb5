/*
 * Implements a fixed pool of sample buffers that are lent out and come back through reference
 * counting. SetProperties fixes the layout while the allocator is stopped and nothing is lent.
 * Commit carves one allocation into equal chunks, wraps each chunk in a MediaSample and puts it on
 * the free list. GetBuffer pops a free sample under the mutex, resets it and hands it out with a
 * count of 1 and a strong reference to the allocator. The last Release passes the sample to
 * Return, which pushes it back and wakes waiters; Decommit bumps a counter so that every current
 * waiter fails.
 */
#include "graph/core/MediaSample.h"

#include <new>

namespace reel {

Flow MediaSample::SetActualDataLength(int32_t length) {
    if (length < 0) return Flow::Refused;
    if (length > size_) return Flow::Refused;
    length_ = length;
    return Flow::Ok;
}

void MediaSample::SetTime(RefTime start, RefTime stop) {
    start_ = start;
    // A stop time without a start is dropped, so a sample never carries a stop time alone.
    stop_ = start == kNoTime ? kNoTime : stop;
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
    // fetch_sub returns the previous count, so only the holder that takes it from 1 to 0 goes on;
    // acq_rel makes every other holder's writes visible before the buffer is reused.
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

Flow SampleAllocator::SetProperties(const AllocatorProperties& request,
                                       AllocatorProperties* actual) {
    if (!actual) return Flow::Refused;
    if (request.count < 0 || request.size < 0 || request.prefix < 0 || request.align < 0) {
        return Flow::Refused;
    }
    // Alignment 0 counts as 1, then must be a power of two: 16 & 15 is 0 and passes, while 12 & 11
    // is 8 and is refused.
    const int32_t align = request.align == 0 ? 1 : request.align;
    if ((align & (align - 1)) != 0) return Flow::Refused;
    std::lock_guard lock(m_);
    if (committed_) return Flow::WrongState;
    if (lent_ > 0) return Flow::WrongState;
    AllocatorProperties granted = request;
    granted.align = align;
    // A changed layout discards the old buffers, and the next Commit allocates new ones. This is
    // reached only when the allocator is uncommitted and nothing is lent, so every discarded
    // sample is on the free list.
    if (granted.count != props_.count || granted.size != props_.size ||
        granted.align != props_.align || granted.prefix != props_.prefix) {
        free_.clear();
        samples_.clear();
        memory_.reset();
    }
    props_ = granted;
    propsSet_ = true;
    *actual = granted;
    return Flow::Ok;
}

Flow SampleAllocator::GetProperties(AllocatorProperties* props) const {
    if (!props) return Flow::Refused;
    std::lock_guard lock(m_);
    *props = props_;
    return Flow::Ok;
}

Flow SampleAllocator::Commit() {
    std::lock_guard lock(m_);
    if (!propsSet_ || props_.count <= 0 || props_.size <= 0) return Flow::WrongState;
    // Committing twice returns Ok and changes nothing.
    if (committed_) return Flow::Ok;
    // Memory kept from before a Decommit is reused as it is.
    if (!memory_) {
        const uint64_t align = static_cast<uint64_t>(props_.align);
        // Each chunk is the prefix plus the size, rounded up to the alignment: prefix 8, size 100,
        // align 16 gives 112. One extra `align` of bytes in the total leaves room to shift the
        // start.
        const uint64_t chunk =
            (static_cast<uint64_t>(props_.prefix) + props_.size + align - 1) / align * align;
        const uint64_t total = chunk * static_cast<uint64_t>(props_.count) + align;
        // Layouts above 2^31 bytes fail with Error instead of allocating.
        if (total > (uint64_t{1} << 31)) return Flow::Error;
        std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[total]);
        if (!memory) return Flow::Error;
        // The first buffer's data (after its prefix) lands on the alignment;
        // every chunk is a multiple of it, so all others do too.
        const auto raw = reinterpret_cast<uintptr_t>(memory.get());
        // raw+prefix is rounded up to the alignment, and base starts `prefix` bytes before that
        // point. For example, raw 0x1004, prefix 8, align 16 gives firstData 0x1010 and a base 4
        // bytes in, which the extra `align` bytes cover.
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
    return Flow::Ok;
}

Flow SampleAllocator::Decommit() {
    {
        std::lock_guard lock(m_);
        committed_ = false;
        ++decommits_;
    }
    freed_.notify_all();
    return Flow::Ok;
}

bool SampleAllocator::IsCommitted() const {
    std::lock_guard lock(m_);
    return committed_;
}

Flow SampleAllocator::GetBuffer(SampleRef* out, uint32_t flags) {
    if (!out) return Flow::Refused;
    out->reset();
    std::unique_lock lock(m_);
    // Snapshot of the decommit counter: a Decommit followed by a Commit while this call waits
    // still fails it.
    const uint64_t decommits = decommits_;
    for (;;) {
        if (!committed_ || decommits_ != decommits) return Flow::WrongState;
        if (!free_.empty()) break;
        if (flags & kNoWait) return Flow::WrongState;
        freed_.wait(lock);
    }
    MediaSample* sample = free_.back();
    free_.pop_back();
    ++lent_;
    sample->Reset();
    // The sample holds the allocator until Release. shared_from_this works because Create is the
    // only way to build one.
    sample->owner_ = shared_from_this();
    // SampleRef(sample) adopts this count without calling AddRef.
    sample->refs_.store(1, std::memory_order_relaxed);
    *out = SampleRef(sample);
    return Flow::Ok;
}

int32_t SampleAllocator::FreeCount() const {
    std::lock_guard lock(m_);
    return static_cast<int32_t>(free_.size());
}

void SampleAllocator::Return(MediaSample* sample) {
    {
        std::lock_guard lock(m_);
        free_.push_back(sample);
        // Once lent_ is back to 0, SetProperties is allowed again.
        --lent_;
    }
    freed_.notify_all();
}

}  // namespace reel
