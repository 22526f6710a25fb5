// Media samples and the allocator that lends them out.
//
// A SampleAllocator owns a fixed number of equal buffers. GetBuffer lends one
// out as a SampleRef, blocking while all are lent; the buffer comes back when
// the last SampleRef to it goes away, whichever thread that is. Decommit makes
// every waiting and later GetBuffer fail at once with WrongState
// (stop and flush use it to release producers); Commit makes it lend again.
// A lent sample keeps its allocator alive, so buffers may outlive the pins
// that negotiated them.
//
// Ownership on hand-off: the producer fills a sample and delivers it; the
// receiver may copy the SampleRef to keep the buffer (a renderer holding a
// picture, a queue); every copy returns the buffer when dropped. A sample's
// fields are written only by whoever holds the only reference, before it is
// handed on.
//
// A sample may carry a decoded picture instead of bytes (SetPicture): an
// output pin whose receiver takes pictures (BaseInputPin::TakesPictures)
// attaches a reference to the picture and leaves the buffer empty, so the
// picture is not copied on its way. The reference is dropped when the sample
// goes back to its allocator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "graph/core/Flow.h"

struct AVFrame;

namespace reel {

class SampleAllocator;
class SampleRef;

class MediaSample {
public:
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    uint8_t* Pointer() const { return data_; }
    // Buffer size in bytes.
    int32_t Size() const { return size_; }
    // Bytes of valid data.
    int32_t ActualDataLength() const { return length_; }
    // Refused for a negative length or one beyond Size().
    Flow SetActualDataLength(int32_t length);

    // Stream times (100 ns). kNoTime when the sample has none.
    bool HasTime() const { return start_ != kNoTime; }
    RefTime Start() const { return start_; }
    RefTime Stop() const { return stop_; }
    // `start` kNoTime clears both; `stop` kNoTime keeps a start only.
    void SetTime(RefTime start, RefTime stop);

    // Media times (for audio: sample counts), when HasMediaTime().
    bool HasMediaTime() const { return hasMediaTime_; }
    int64_t MediaStart() const { return mediaStart_; }
    int64_t MediaStop() const { return mediaStop_; }
    void SetMediaTime(int64_t start, int64_t stop);
    void ClearMediaTime() { hasMediaTime_ = false; }

    bool IsSyncPoint() const { return syncPoint_; }
    void SetSyncPoint(bool on) { syncPoint_ = on; }
    bool IsDiscontinuity() const { return discontinuity_; }
    void SetDiscontinuity(bool on) { discontinuity_ = on; }

    // The attached picture, or null. Its buffers are never written again
    // while the sample or anyone else holds a reference to them.
    const AVFrame* Picture() const { return picture_.get(); }
    void SetPicture(std::shared_ptr<const AVFrame> picture) { picture_ = std::move(picture); }

private:
    friend class SampleAllocator;
    friend class SampleRef;

    MediaSample(uint8_t* data, int32_t size) : data_(data), size_(size) {}
    void Reset();
    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint8_t* data_;
    int32_t size_;
    int32_t length_ = 0;
    RefTime start_ = kNoTime;
    RefTime stop_ = kNoTime;
    int64_t mediaStart_ = 0;
    int64_t mediaStop_ = 0;
    bool hasMediaTime_ = false;
    bool syncPoint_ = false;
    bool discontinuity_ = false;
    std::shared_ptr<const AVFrame> picture_;

    std::atomic<int> refs_{0};
    // Set while lent out; keeps the allocator alive until the buffer is back.
    std::shared_ptr<SampleAllocator> owner_;
};

// Counted reference to a lent sample. Copies share the sample; the buffer goes
// back to its allocator when the last one is dropped.
class SampleRef {
public:
    SampleRef() = default;
    SampleRef(const SampleRef& other) : sample_(other.sample_) {
        if (sample_) sample_->AddRef();
    }
    SampleRef(SampleRef&& other) noexcept : sample_(other.sample_) { other.sample_ = nullptr; }
    SampleRef& operator=(SampleRef other) noexcept {
        std::swap(sample_, other.sample_);
        return *this;
    }
    ~SampleRef() { reset(); }

    void reset() {
        if (sample_) std::exchange(sample_, nullptr)->Release();
    }
    MediaSample* get() const { return sample_; }
    MediaSample* operator->() const { return sample_; }
    MediaSample& operator*() const { return *sample_; }
    explicit operator bool() const { return sample_ != nullptr; }

private:
    friend class SampleAllocator;
    explicit SampleRef(MediaSample* adopted) : sample_(adopted) {}
    MediaSample* sample_ = nullptr;
};

struct AllocatorProperties {
    int32_t count = 0;   // buffers
    int32_t size = 0;    // bytes per buffer
    int32_t align = 1;   // alignment of each buffer's data, a power of two
    int32_t prefix = 0;  // bytes reserved in front of each buffer's data
};

class SampleAllocator : public std::enable_shared_from_this<SampleAllocator> {
public:
    // GetBuffer flag: fail with WrongState instead of waiting.
    static constexpr uint32_t kNoWait = 4;

    static std::shared_ptr<SampleAllocator> Create();
    ~SampleAllocator();

    // Sets the buffer layout; `actual` gets what was granted (the request,
    // with alignment at least 1). WrongState while committed or while
    // buffers are lent; Refused for an alignment that is not a power of two
    // and for negative values.
    Flow SetProperties(const AllocatorProperties& request, AllocatorProperties* actual);
    Flow GetProperties(AllocatorProperties* props) const;

    // Allocates the buffers when needed and starts lending. WrongState
    // before SetProperties, Error when the memory cannot be had.
    Flow Commit();
    // Stops lending: waiting and later GetBuffer calls fail at once. Lent
    // buffers come back as usual; memory is kept for the next Commit.
    Flow Decommit();
    bool IsCommitted() const;

    // Lends a free buffer, waiting for one unless `flags` has kNoWait. The
    // sample has no times, no flags and a data length of 0.
    // WrongState when not committed, or decommitted while waiting (even if
    // committed again before the waiter woke), or when kNoWait finds none
    // free; Refused for a null `out`.
    Flow GetBuffer(SampleRef* out, uint32_t flags = 0);

    // Buffers currently not lent out.
    int32_t FreeCount() const;

private:
    SampleAllocator() = default;
    friend class MediaSample;
    void Return(MediaSample* sample);

    mutable std::mutex m_;
    std::condition_variable freed_;
    // Protected by m_.
    AllocatorProperties props_;
    bool propsSet_ = false;
    bool committed_ = false;
    uint64_t decommits_ = 0;  // a waiter fails when this moves, even if recommitted
    int32_t lent_ = 0;
    std::unique_ptr<uint8_t[]> memory_;
    std::vector<std::unique_ptr<MediaSample>> samples_;
    std::vector<MediaSample*> free_;
};

}  // namespace reel
