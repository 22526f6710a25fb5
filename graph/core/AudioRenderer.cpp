/*
 * Installs and uses the process-wide audio device factory, runs the null device's pacing thread,
 * and implements the ring-buffer renderer. Delivery threads copy PCM into the ring in
 * ReceiveSample and block while it is full. A device pulls bytes out through Read; the null device
 * first waits in WaitDue until the clock has passed the next unplayed byte. Ring state is kept
 * under lock_ and reset by ClearLocked on stop, flush and format change. Completion follows end of
 * stream, an empty ring and the device's PlayedOut.
 */
#include "graph/core/AudioRenderer.h"

#include <algorithm>
#include <cstring>

#include "platform/Threads.h"

namespace reel {

namespace {

// The null device wakes when this much audio is due, not for every frame.
constexpr RefTime kPacePeriod = 10 * kUnitsPerMs;

std::mutex gFactoryLock;
AudioDeviceFactory gFactory;  // protected by gFactoryLock

}  // namespace

void SetDefaultAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard lock(gFactoryLock);
    gFactory = std::move(factory);
}

// The factory is copied under the lock and called after the lock is released, so the factory does
// not run with gFactoryLock held. An empty factory and a factory that returns null both end in a
// NullAudioDevice.
std::unique_ptr<AudioDevice> CreateDefaultAudioDevice() {
    AudioDeviceFactory factory;
    {
        std::lock_guard lock(gFactoryLock);
        factory = gFactory;
    }
    std::unique_ptr<AudioDevice> device = factory ? factory() : nullptr;
    if (!device) device = std::make_unique<NullAudioDevice>();
    return device;
}

// ---- NullAudioDevice -------------------------------------------------------

NullAudioDevice::~NullAudioDevice() { Close(); }

// Close runs first, so reopening joins any earlier thread before feed_ is replaced. quit_ is
// cleared before the thread starts, or Main would return at once. If the thread cannot be created,
// the feed is dropped and Error is returned.
Flow NullAudioDevice::Open(const MediaType&, AudioFeed* feed) {
    if (!feed) return Flow::Refused;
    Close();
    feed_ = feed;
    quit_.store(false);
    try {
        thread_ = std::thread(&NullAudioDevice::Main, this);
    } catch (const std::system_error&) {
        feed_ = nullptr;
        return Flow::Error;
    }
    return Flow::Ok;
}

// Acts only while a thread runs. Setting quit_ and then calling WakeFeed makes a WaitDue blocked
// in the renderer return Quit. join waits for Main to exit before the feed pointer is cleared.
void NullAudioDevice::Close() {
    if (!thread_.joinable()) return;
    quit_.store(true);
    feed_->WakeFeed();
    thread_.join();
    feed_ = nullptr;
}

// Discards exactly the bytes WaitDue reports as due (Read with a null destination), so the ring
// drains at the clock's pace. PlayedOut sets devicePlayedOut_, which stops WaitDue from returning
// End again until new data arrives.
void NullAudioDevice::Main() {
    SetCurrentThreadName("audio-null");
    for (;;) {
        size_t due = 0;
        const AudioFeed::Wait what = feed_->WaitDue(&due, quit_);
        if (what == AudioFeed::Wait::Quit) return;
        if (what == AudioFeed::Wait::End) {
            feed_->PlayedOut();
            continue;
        }
        feed_->Read(nullptr, due);
    }
}

// ---- AudioRenderer ---------------------------------------------------------

AudioRenderer::AudioRenderer(std::unique_ptr<AudioDevice> device, RefTime bufferDuration)
    : BaseRenderer("Audio Input"),
      device_(device ? std::move(device) : std::make_unique<NullAudioDevice>()),
      bufferDuration_(bufferDuration > 0 ? bufferDuration : kDefaultBuffer) {}

AudioRenderer::~AudioRenderer() {
    if (deviceOpen_) device_->Close();
    deviceOpen_ = false;
}

Flow AudioRenderer::CheckMediaType(const MediaType& mt) {
    if (!mt.IsAudio() || mt.subtype != SubType::PCM || !mt.hasFormat) return Flow::Refused;
    if (mt.channels < 1 || mt.channels > 8) return Flow::Refused;
    if (mt.sampleRate < 1000 || mt.sampleRate > 384000) return Flow::Refused;
    if (mt.bitsPerSample != 8 && mt.bitsPerSample != 16 && mt.bitsPerSample != 32) return Flow::Refused;
    return Flow::Ok;
}

// The device is closed before the ring is resized, because its thread reads the ring. It is
// reopened only after lock_ is released, since the feed calls take lock_.
Flow AudioRenderer::SetMediaType(const MediaType& mt) {
    if (deviceOpen_) {
        device_->Close();
        deviceOpen_ = false;
    }
    {
        std::lock_guard lock(lock_);
        blockAlign_ = mt.BlockAlign();
        sampleRate_ = mt.sampleRate;
        // With a 200 ms buffer, 48000 Hz and a 4-byte block: 9600 frames, a 38400-byte ring. At
        // least one frame is kept because ReceiveSample refuses an empty ring.
        int64_t frames = bufferDuration_ * mt.sampleRate / kUnitsPerSecond;
        frames = std::max<int64_t>(frames, 1);
        ring_.assign(static_cast<size_t>(frames * blockAlign_), 0);
        ClearLocked();
    }
    const Flow hr = device_->Open(mt, this);
    if (hr != Flow::Ok) return hr;
    deviceOpen_ = true;
    return Flow::Ok;
}

void AudioRenderer::BreakConnect() {
    if (deviceOpen_) device_->Close();
    deviceOpen_ = false;
    std::lock_guard lock(lock_);
    ClearLocked();
    ring_.clear();
    blockAlign_ = 0;
    sampleRate_ = 0;
}

RefTime AudioRenderer::BufferDuration() {
    std::lock_guard lock(lock_);
    if (!blockAlign_ || !sampleRate_) return 0;
    const int64_t frames = static_cast<int64_t>(ring_.size()) / blockAlign_;
    return frames * kUnitsPerSecond / sampleRate_;
}

RefTime AudioRenderer::PlayedTime() {
    std::lock_guard lock(lock_);
    return NextTimeLocked();
}

RefTime AudioRenderer::NextTimeLocked() const {
    if (!blockAlign_ || !sampleRate_) return baseTime_;
    // Bytes are turned into whole frames before scaling. For example, 19200 bytes consumed with a
    // 4-byte block at 48000 Hz gives 4800 frames, which is 100 ms after baseTime_.
    return baseTime_ + consumed_ / blockAlign_ * kUnitsPerSecond / sampleRate_;
}

void AudioRenderer::ClearLocked() {
    head_ = fill_ = 0;
    haveBase_ = false;
    baseTime_ = 0;
    consumed_ = 0;
    devicePlayedOut_ = false;
}

Flow AudioRenderer::ReceiveSample(const SampleRef& ref) {
    const MediaSample& sample = *ref;
    std::unique_lock lock(lock_);
    if (ring_.empty() || blockAlign_ <= 0) return Flow::Error;
    const uint64_t epoch = epoch_;
    size_t length = static_cast<size_t>(sample.ActualDataLength());
    // A trailing partial frame is dropped, so the ring always holds whole frames.
    length -= length % static_cast<size_t>(blockAlign_);
    const uint8_t* data = sample.Pointer();
    // The first sample after ClearLocked fixes the stream time of the ring's first byte.
    if (!haveBase_) {
        baseTime_ = sample.HasTime() ? sample.Start() : 0;
        consumed_ = 0;
        haveBase_ = true;
    }
    haveData_ = true;
    wake_.notify_all();
    while (length > 0) {
        // These checks repeat after every wait, because BlockLocked releases lock_. A changed
        // epoch_ means a stop or flush happened while this thread was blocked.
        if (streamState_ == FilterState::Stopped) return Flow::WrongState;
        if (flushing_ || epoch_ != epoch) return Flow::Flushing;
        const size_t space = ring_.size() - fill_;
        // The ring is full, so the thread waits until Read frees space (Read notifies wake_) or
        // the state changes.
        if (space == 0) {
            BlockLocked(lock);
            continue;
        }
        const size_t n = std::min(space, length);
        // Wrapping copy. For example, with a 100-byte ring, head 90 and fill 5, the tail is 95.
        // Ten bytes go in as 5 at 95..99 and 5 at 0..4.
        const size_t tail = (head_ + fill_) % ring_.size();
        const size_t first = std::min(n, ring_.size() - tail);
        std::memcpy(ring_.data() + tail, data, first);
        std::memcpy(ring_.data(), data + first, n - first);
        fill_ += n;
        data += n;
        length -= n;
        // New data means the end has not been heard yet.
        devicePlayedOut_ = false;
        wake_.notify_all();
    }
    return Flow::Ok;
}

size_t AudioRenderer::Read(uint8_t* dst, size_t max) {
    size_t n = 0;
    {
        std::lock_guard lock(lock_);
        // Returns 0 while paused, stopped, flushing or unconnected, so a device stalls rather than
        // playing ahead.
        if (streamState_ != FilterState::Running || flushing_ || blockAlign_ <= 0) return 0;
        n = std::min(max, fill_);
        n -= n % static_cast<size_t>(blockAlign_);
        if (n == 0) return 0;
        // A null destination still advances head_ and consumed_, so the played time moves on.
        if (dst) {
            const size_t first = std::min(n, ring_.size() - head_);
            std::memcpy(dst, ring_.data() + head_, first);
            std::memcpy(dst + first, ring_.data(), n - first);
        }
        head_ = (head_ + n) % ring_.size();
        fill_ -= n;
        consumed_ += static_cast<int64_t>(n);
    }
    // Wakes a delivery blocked on a full ring now that there is space.
    wake_.notify_all();
    return n;
}

AudioFeed::Wait AudioRenderer::WaitDue(size_t* bytes, const std::atomic<bool>& quit) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (quit.load()) return Wait::Quit;
        ReferenceClock* clock = ClockLocked();
        if (streamState_ == FilterState::Running && !flushing_ && clock && blockAlign_ > 0) {
            if (fill_ > 0) {
                const RefTime next = NextTimeLocked();
                const RefTime now = StreamTimeLocked();
                if (now > next) {
                    // Frames whose start has passed; the last one ends at
                    // most one frame after `now`.
                    const RefTime late = std::min<RefTime>(now - next, 3600 * kUnitsPerSecond);
                    // Rounds up, so the last frame taken starts before now. For example, 10 ms
                    // late at 48000 Hz gives 480 frames. The one-hour cap bounds the product late
                    // * sampleRate_.
                    const int64_t frames =
                        (late * sampleRate_ + kUnitsPerSecond - 1) / kUnitsPerSecond;
                    *bytes = static_cast<size_t>(
                        std::min<int64_t>(frames * blockAlign_, static_cast<int64_t>(fill_)));
                    return Wait::Data;
                }
                // Waits until the clock reaches the next byte's time plus kPacePeriod, so the null
                // device takes about 10 ms of audio per wake. runStart_ converts stream time to
                // clock time. Any wake_ notification ends the wait early.
                clock->WaitUntil(lock, wake_, runStart_ + next + kPacePeriod);
                continue;
            }
            // End is reported only until PlayedOut sets devicePlayedOut_; after that this falls
            // through to the plain wait.
            if (endOfStream_ && !completeSent_ && !devicePlayedOut_) return Wait::End;
        }
        wake_.wait(lock);
    }
}

void AudioRenderer::WakeFeed() {
    std::lock_guard lock(lock_);
    wake_.notify_all();
}

bool AudioRenderer::AtEnd() {
    std::lock_guard lock(lock_);
    return endOfStream_ && fill_ == 0;
}

void AudioRenderer::PlayedOut() {
    {
        std::lock_guard lock(lock_);
        // Ignores a PlayedOut that arrives after the end was cleared or after new data refilled
        // the ring.
        if (!endOfStream_ || fill_ != 0) return;
        devicePlayedOut_ = true;
    }
    MaybeComplete();
}

bool AudioRenderer::PlayedOutLocked() const { return fill_ == 0 && devicePlayedOut_; }

// Stop has already bumped the epoch and woken blocked deliveries; this empties the ring and stops
// the device.
void AudioRenderer::OnStopped() {
    {
        std::lock_guard lock(lock_);
        ClearLocked();
    }
    if (deviceOpen_) device_->Stop();
}

void AudioRenderer::OnPaused() {
    if (deviceOpen_) device_->Pause();
}

void AudioRenderer::OnRunning() {
    if (deviceOpen_) device_->Start();
}

void AudioRenderer::OnBeginFlush() {
    {
        std::lock_guard lock(lock_);
        ClearLocked();
    }
    // Called outside lock_ and even while the device is not open.
    device_->Flush();
}

}  // namespace reel
