// Small filters for graph tests: a push source whose pins each run a
// producer thread (numbered pictures or a tone), and a counting sink.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graph/core/MediaGraph.h"

namespace reel::test {

// Waits until `done` holds, checking every millisecond. No limit: the test
// runner's time-out catches a hang.
template <typename Pred>
void WaitUntil(Pred done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Luma value of numbered picture `n` (distinct for n < 11).
inline uint8_t FrameLuma(int n) { return static_cast<uint8_t>(16 + 20 * (n % 11)); }

// An output pin offering one type. A YV12 pin takes a wider row stride that
// a receiver proposes for the same height and writes its rows at it.
class TestSourcePin : public BaseOutputPin {
public:
    struct Production {
        int count = -1;                     // samples to make; -1: until stopped
        RefTime period = 40 * kUnitsPerMs;
        bool timed = true;                  // stamp start/stop times
        bool endOfStream = true;            // deliver end of stream after the last
        bool retry = false;                 // retry a failed buffer request
    };
    // After each delivery: sample number, its times and the result.
    using Delivered = std::function<void(int n, RefTime start, RefTime stop, Flow hr)>;
    // Fills picture `n` (and sets its length) instead of the default.
    using Filler = std::function<void(MediaSample& sample, int n, const MediaType& type)>;

    TestSourcePin(BaseFilter* filter, std::string name, MediaType type, int buffers);
    ~TestSourcePin() override;

    Flow CheckMediaType(const MediaType& mt) override;
    Flow GetMediaType(int position, MediaType* mt) override;
    MediaType Type() const;
    void SetFiller(Filler filler) { filler_ = std::move(filler); }

    void Start(Production production, Delivered onDelivered = {});
    // Asks the thread to end and waits for it.
    void StopThread();
    // Waits for a thread making a finite count.
    void Join();

    std::atomic<int> delivered{0};      // Deliver returned Ok
    std::atomic<int> bufferFailures{0};
    std::atomic<int> bufferRequests{0};
    std::atomic<Flow> lastBufferResult{Flow::Ok};
    std::atomic<bool> finished{false};

protected:
    Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) override;
    virtual void Fill(MediaSample& sample, int n, const MediaType& type, RefTime period);

private:
    void Main(Production production, Delivered onDelivered);

    mutable std::mutex typeLock_;
    MediaType type_;  // protected by typeLock_
    const int buffers_;
    Filler filler_;  // set before Start
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An audio pin whose seeking records ChangeStart and flushes downstream as a
// source does when it seeks.
class SeekingSourcePin final : public TestSourcePin, public SourceSeeking {
public:
    SeekingSourcePin(BaseFilter* filter, std::string name, MediaType type, int buffers,
                     RefTime duration)
        : TestSourcePin(filter, std::move(name), type, buffers), SourceSeeking(duration) {
        SetCapabilities(0x39);
    }
    MediaSeeking* GetSeeking() override { return this; }
    Flow GetCurrentPosition(RefTime* current) override;

    std::atomic<int> startChanges{0};
    std::atomic<RefTime> lastStart{-1};

protected:
    Flow ChangeStart() override;
    Flow ChangeStop() override { return Flow::Ok; }
    Flow ChangeRate() override { return Flow::Ok; }
};

class TestSource final : public BaseFilter {
public:
    TestSource() = default;
    ~TestSource() override;
    TestSourcePin* AddVideoPin(const std::string& name, int width, int height, int buffers = 2,
                               int stride = 0);
    TestSourcePin* AddAudioPin(const std::string& name, int rate, int channels, int buffers = 5);
    SeekingSourcePin* AddSeekingAudioPin(const std::string& name, RefTime duration);

    int GetPinCount() override;
    Pin* GetPin(int n) override;

private:
    std::vector<std::unique_ptr<TestSourcePin>> pins_;
};

// A renderer that counts and records what it gets.
class CountingSink final : public BaseRenderer {
public:
    struct Options {
        MajorType accept = MajorType::None;  // None: any YV12 or PCM
        bool paced = false;                  // wait for sample times (BaseRenderer)
        int32_t proposeStride = 0;           // propose this row stride for video
        int32_t proposeHeight = 0;           // ... with this height (0: the offered one)
        bool holdSamples = false;            // keep every sample until ReleaseHeld
    };
    struct Record {
        RefTime start;
        RefTime stop;
        int32_t length;
    };

    CountingSink() : CountingSink(Options{}) {}
    explicit CountingSink(Options options) : options_(options) {}
    ~CountingSink() override;

    int Count() const;
    std::vector<Record> Records() const;
    MediaType Connected() const;
    void ReleaseHeld();
    std::atomic<int> endOfStreams{0};
    std::atomic<int> flushes{0};

private:
    Flow CheckMediaType(const MediaType& mt) override;
    bool ProposeMediaType(const MediaType& offered, MediaType* proposal) override;
    Flow SetMediaType(const MediaType& mt) override;
    Flow ReceiveSample(const SampleRef& sample) override;
    void DoRenderSample(const MediaSample& sample) override;
    void OnEndOfStream() override { endOfStreams.fetch_add(1); }
    void OnBeginFlush() override { flushes.fetch_add(1); }

    const Options options_;
    mutable std::mutex recordLock_;
    std::vector<Record> records_;
    std::vector<SampleRef> held_;
    MediaType connected_;
};

}  // namespace reel::test
