/*
 * Test filters for the graph tests: a source whose pins produce YV12 pictures or a 16-bit PCM tone
 * on a thread of their own, a pin that records seeks, and a sink that records each rendered
 * sample. A connection runs `CheckMediaType` (which may widen the pin's row stride), then
 * `DecideBufferSize` on the input's allocator. `Start` then launches `Main`, which requests a
 * buffer, fills and stamps it, delivers it and finally sends end of stream. The pin's type is read
 * by the streaming thread and rewritten by negotiation, so it is guarded by `typeLock_`. The
 * sink's records, held samples and connected type are guarded by `recordLock_`.
 */
#include "TestFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reel::test {

// ---- TestSourcePin ---------------------------------------------------------

TestSourcePin::TestSourcePin(BaseFilter* filter, std::string name, MediaType type, int buffers)
    : BaseOutputPin(filter, std::move(name)), type_(type), buffers_(buffers) {}

// The thread runs `Main` on this pin, so it must be stopped before the pin is destroyed.
TestSourcePin::~TestSourcePin() { StopThread(); }

MediaType TestSourcePin::Type() const {
    std::lock_guard lock(typeLock_);
    return type_;
}

// Audio must match exactly. Video must be YV12 with a format, with the same width and absolute
// height and a stride no narrower. An accepted stride becomes the pin's own, and the sample size
// is recomputed. For example, 720x576 offered with stride 1024 becomes stride 1024 and
// `Yv12ImageSize(1024, 576)`.
Flow TestSourcePin::CheckMediaType(const MediaType& mt) {
    std::lock_guard lock(typeLock_);
    if (!type_.IsVideo()) return mt == type_ ? Flow::Ok : Flow::Refused;
    if (!mt.IsVideo() || mt.subtype != SubType::YV12 || !mt.hasFormat) return Flow::Refused;
    if (mt.AbsHeight() != type_.AbsHeight() || mt.width != type_.width ||
        mt.stride < type_.stride) {
        return Flow::Refused;
    }
    type_.stride = mt.stride;
    type_.sampleSize = Yv12ImageSize(type_.stride, type_.height);
    return Flow::Ok;
}

// Only one type is offered, at position 0.
Flow TestSourcePin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return Flow::Refused;
    if (position > 0) return Flow::EndOfStream;
    *mt = Type();
    return Flow::Ok;
}

// Video asks for one picture per buffer. Audio asks for a tenth of a second of bytes: 16000 bytes
// per second gives 1600. If the allocator grants fewer or smaller buffers than asked, the result
// is Error even though SetProperties succeeded.
Flow TestSourcePin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    const MediaType type = Type();
    request->count = buffers_;
    request->size = type.IsVideo() ? static_cast<int32_t>(type.sampleSize)
                                   : static_cast<int32_t>(type.BytesPerSecond() / 10);
    AllocatorProperties actual;
    const Flow hr = allocator->SetProperties(*request, &actual);
    if (hr != Flow::Ok) return hr;
    return actual.count >= request->count && actual.size >= request->size ? Flow::Ok : Flow::Error;
}

// A `filler_` replaces all of the default content.
void TestSourcePin::Fill(MediaSample& sample, int n, const MediaType& type, RefTime period) {
    if (filler_) {
        filler_(sample, n, type);
        return;
    }
    if (type.IsVideo()) {
        const int32_t rows = type.AbsHeight();
        const size_t luma = static_cast<size_t>(type.stride) * rows;
        // There are two chroma planes, each at half the stride and half the rows. At 64x48 with
        // stride 64 that is 32*24*2 = 1536 bytes, after 3072 bytes of luma.
        const size_t chroma = static_cast<size_t>(type.stride / 2) * (rows / 2) * 2;
        std::memset(sample.Pointer(), FrameLuma(n), luma);
        std::memset(sample.Pointer() + luma, 128, chroma);
        (void)sample.SetActualDataLength(static_cast<int32_t>(luma + chroma));
        return;
    }
    // `period` of a 440 Hz tone, or as much as fits.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(
        sample.Size() / type.BlockAlign(), period * type.sampleRate / kUnitsPerSecond));
    auto* out = reinterpret_cast<int16_t*>(sample.Pointer());
    for (int32_t i = 0; i < frames; ++i) {
        // `n * frames + i` continues the tone's time from one sample to the next when the frame
        // count stays the same.
        const double t = static_cast<double>(n * frames + i) / type.sampleRate;
        const auto value = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        // The same value is written to every channel, interleaved.
        for (int32_t c = 0; c < type.channels; ++c) out[i * type.channels + c] = value;
    }
    (void)sample.SetActualDataLength(frames * type.BlockAlign());
}

void TestSourcePin::Start(Production production, Delivered onDelivered) {
    // Any earlier thread is stopped and joined first, so the pin never runs two threads.
    StopThread();
    stop_.store(false);
    finished.store(false);
    thread_ = std::thread(&TestSourcePin::Main, this, production, std::move(onDelivered));
}

void TestSourcePin::StopThread() {
    // `Main` reads `stop_` only between samples, so the join waits for any delivery that is
    // already in progress to return.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

// No stop is requested: this waits for a finite production to end on its own.
void TestSourcePin::Join() {
    if (thread_.joinable()) thread_.join();
}

void TestSourcePin::Main(Production production, Delivered onDelivered) {
    SetCurrentThreadName("test-" + Name());
    // A negative count runs until `StopThread`.
    for (int n = 0; production.count < 0 || n < production.count;) {
        if (stop_.load()) break;
        const MediaType type = Type();
        SampleRef sample;
        bufferRequests.fetch_add(1);
        const Flow got = GetDeliveryBuffer(&sample);
        lastBufferResult.store(got);
        if (got != Flow::Ok) {
            bufferFailures.fetch_add(1);
            // With `retry`, the same sample number is tried again. Otherwise the failure uses up
            // one of the count.
            if (production.retry) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                ++n;
            }
            continue;
        }
        // Audio samples carry as much time as their data holds.
        RefTime period = production.period;
        Fill(*sample, n, type, period);
        if (type.IsAudio()) {
            // The span is recomputed from the data written: 800 frames at 8000 Hz give 100 ms.
            period = static_cast<RefTime>(sample->ActualDataLength() / type.BlockAlign()) *
                     kUnitsPerSecond / type.sampleRate;
        }
        // Start times step by one period per sample number, so a sample number lost to a buffer
        // failure leaves a gap.
        const RefTime start = n * period;
        if (production.timed) sample->SetTime(start, start + period);
        sample->SetSyncPoint(true);
        const Flow hr = Deliver(sample);
        // The reference is dropped before the callback runs.
        sample.reset();
        if (hr == Flow::Ok) delivered.fetch_add(1);
        if (onDelivered) onDelivered(n, start, start + period, hr);
        ++n;
    }
    // A stopped production sends no end of stream.
    if (production.endOfStream && !stop_.load()) (void)DeliverEndOfStream();
    finished.store(true);
}

Flow SeekingSourcePin::GetCurrentPosition(RefTime* current) {
    if (!current) return Flow::Refused;
    *current = lastStart.load() < 0 ? 0 : lastStart.load();
    return Flow::Ok;
}

Flow SeekingSourcePin::ChangeStart() {
    startChanges.fetch_add(1);
    // The downstream flush after the new start releases any delivery the renderer holds. That
    // delivery returns Flushing.
    lastStart.store(SeekStart());
    (void)DeliverBeginFlush();
    (void)DeliverEndFlush();
    return Flow::Ok;
}

// ---- TestSource ------------------------------------------------------------

TestSource::~TestSource() {
    // Pin threads are stopped before `pins_` destroys the pins they run on.
    for (auto& pin : pins_) pin->StopThread();
}

TestSourcePin* TestSource::AddVideoPin(const std::string& name, int width, int height,
                                       int buffers, int stride) {
    // `pins_` holds `unique_ptr`s, so pointers returned earlier stay valid as more pins are added.
    pins_.push_back(std::make_unique<TestSourcePin>(
        this, name, MediaType::Yv12(width, height, stride), buffers));
    return pins_.back().get();
}

TestSourcePin* TestSource::AddAudioPin(const std::string& name, int rate, int channels,
                                       int buffers) {
    pins_.push_back(
        std::make_unique<TestSourcePin>(this, name, MediaType::Pcm(rate, channels, 16), buffers));
    return pins_.back().get();
}

SeekingSourcePin* TestSource::AddSeekingAudioPin(const std::string& name, RefTime duration) {
    // A seeking pin is always 8000 Hz mono 16-bit with 4 buffers.
    auto pin = std::make_unique<SeekingSourcePin>(this, name, MediaType::Pcm(8000, 1, 16), 4,
                                                  duration);
    SeekingSourcePin* raw = pin.get();
    pins_.push_back(std::move(pin));
    return raw;
}

int TestSource::GetPinCount() { return static_cast<int>(pins_.size()); }

Pin* TestSource::GetPin(int n) {
    // Out-of-range indexes, including negative ones, return null.
    return n >= 0 && n < GetPinCount() ? pins_[static_cast<size_t>(n)].get() : nullptr;
}

// ---- CountingSink ----------------------------------------------------------

CountingSink::~CountingSink() { ReleaseHeld(); }

int CountingSink::Count() const {
    std::lock_guard lock(recordLock_);
    return static_cast<int>(records_.size());
}

std::vector<CountingSink::Record> CountingSink::Records() const {
    std::lock_guard lock(recordLock_);
    return records_;
}

MediaType CountingSink::Connected() const {
    std::lock_guard lock(recordLock_);
    return connected_;
}

void CountingSink::ReleaseHeld() {
    // The held references are moved out under the lock and dropped when `held` goes out of scope.
    // Any release work they trigger therefore runs after `recordLock_` is unlocked.
    std::vector<SampleRef> held;
    {
        std::lock_guard lock(recordLock_);
        held.swap(held_);
    }
}

Flow CountingSink::CheckMediaType(const MediaType& mt) {
    // `MajorType::None` means no restriction on the major type.
    if (options_.accept != MajorType::None && mt.major != options_.accept) return Flow::Refused;
    if (mt.IsVideo() && mt.subtype == SubType::YV12) return Flow::Ok;
    if (mt.IsAudio() && mt.subtype == SubType::PCM) return Flow::Ok;
    return Flow::Refused;
}

bool CountingSink::ProposeMediaType(const MediaType& offered, MediaType* proposal) {
    // A proposal is made only for video, and only when a stride is configured. The height comes
    // from `proposeHeight`, or from the offer when that is 0.
    if (!offered.IsVideo() || options_.proposeStride == 0) return false;
    *proposal = MediaType::Yv12(offered.width,
                                options_.proposeHeight ? options_.proposeHeight : offered.height,
                                options_.proposeStride);
    return true;
}

Flow CountingSink::SetMediaType(const MediaType& mt) {
    std::lock_guard lock(recordLock_);
    connected_ = mt;
    return Flow::Ok;
}

Flow CountingSink::ReceiveSample(const SampleRef& sample) {
    if (options_.holdSamples) {
        std::lock_guard lock(recordLock_);
        // An extra reference keeps the sample's buffer out of the allocator until `ReleaseHeld`.
        held_.push_back(sample);
    }
    // A paced sink goes through `BaseRenderer`, which the tests show can hold a delivery while
    // paused or early. Otherwise `Present` is called at once.
    if (options_.paced) return BaseRenderer::ReceiveSample(sample);
    Present(*sample);
    return Flow::Ok;
}

void CountingSink::DoRenderSample(const MediaSample& sample) {
    std::lock_guard lock(recordLock_);
    // Each rendered sample leaves its start, stop and data length for the tests to check.
    records_.push_back(Record{sample.Start(), sample.Stop(), sample.ActualDataLength()});
}

}  // namespace reel::test
