// The audio renderer and the devices it plays through.
//
// The renderer keeps a ring buffer of PCM (BufferDuration() long). Receive
// copies each sample into it and blocks the delivering thread while it is
// full: that is how playback paces the source. Stop and flush empty the ring
// and release the thread at once. A device takes data out of the ring
// through the AudioFeed interface:
// - a real device (the Qt one in graph/render) reads whenever its hardware
//   wants more (Read), and calls PlayedOut once the end has been heard;
// - NullAudioDevice, for machines without sound, has a thread that takes
//   data exactly as the graph clock passes its time (WaitDue, then Read), so
//   the renderer never accepts audio further ahead of the clock than its
//   buffer.
// Timeline: the first sample after a stop or flush fixes the stream time of
// the ring's first byte (its start time, or 0 without times); later bytes
// follow on without gaps.
//
// Threads: Open, Start, Pause, Stop and Close come from the thread that runs
// the graph's control calls (the UI thread for the Qt device); Flush may come
// from any thread. The feed's functions may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "graph/core/BaseRenderer.h"

namespace reel {

class AudioFeed {
public:
    enum class Wait { Data, End, Quit };

    // Moves up to `max` bytes (whole frames) out of the ring into `dst` (null:
    // discard them). 0 unless the renderer is running. Never blocks.
    virtual size_t Read(uint8_t* dst, size_t max) = 0;
    // Blocks until data is due on the clock (Data, with its size in
    // `*bytes`), the stream has ended and everything was read (End), or
    // `quit` is set and WakeFeed called (Quit).
    virtual Wait WaitDue(size_t* bytes, const std::atomic<bool>& quit) = 0;
    // Ends a WaitDue whose `quit` flag was just set.
    virtual void WakeFeed() = 0;
    // End of stream arrived and the ring is empty.
    virtual bool AtEnd() = 0;
    // The device has played everything it read and AtEnd() holds.
    virtual void PlayedOut() = 0;

protected:
    ~AudioFeed() = default;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Prepares playback of `format` (PCM) from `feed`; the feed stays valid
    // until Close returns.
    virtual Flow Open(const MediaType& format, AudioFeed* feed) = 0;
    virtual void Start() = 0;
    virtual void Pause() = 0;
    // Stops and forgets data already taken from the feed.
    virtual void Stop() = 0;
    // Forgets data already taken (seek); any thread.
    virtual void Flush() = 0;
    // Ends playback; the feed is not used after this returns.
    virtual void Close() = 0;
    virtual const char* Name() const = 0;
};

// Plays nothing, at the clock's pace. Its thread is named "audio-null".
class NullAudioDevice final : public AudioDevice {
public:
    ~NullAudioDevice() override;
    Flow Open(const MediaType& format, AudioFeed* feed) override;
    void Start() override {}
    void Pause() override {}
    void Stop() override {}
    void Flush() override {}
    void Close() override;
    const char* Name() const override { return "null"; }

private:
    void Main();
    AudioFeed* feed_ = nullptr;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

using AudioDeviceFactory = std::function<std::unique_ptr<AudioDevice>()>;
// Process-wide device for new audio renderers (the program installs the Qt
// one at start-up); empty: NullAudioDevice.
void SetDefaultAudioDeviceFactory(AudioDeviceFactory factory);
std::unique_ptr<AudioDevice> CreateDefaultAudioDevice();

// Renders interleaved PCM (8-bit unsigned, 16- or 32-bit signed; 1 to 8
// channels). Pin "Audio Input".
class AudioRenderer final : public BaseRenderer, private AudioFeed {
public:
    static constexpr RefTime kDefaultBuffer = 200 * kUnitsPerMs;

    // `device` null: NullAudioDevice.
    explicit AudioRenderer(std::unique_ptr<AudioDevice> device = nullptr,
                           RefTime bufferDuration = kDefaultBuffer);
    ~AudioRenderer() override;

    // Length of the ring for the connected format (0 while unconnected).
    RefTime BufferDuration();
    // Stream time of the next byte the device will take.
    RefTime PlayedTime();
    const char* DeviceName() const { return device_->Name(); }

private:
    Flow CheckMediaType(const MediaType& mt) override;
    Flow SetMediaType(const MediaType& mt) override;
    void BreakConnect() override;
    Flow ReceiveSample(const SampleRef& sample) override;
    bool PlayedOutLocked() const override;
    void OnStopped() override;
    void OnPaused() override;
    void OnRunning() override;
    void OnBeginFlush() override;

    size_t Read(uint8_t* dst, size_t max) override;
    Wait WaitDue(size_t* bytes, const std::atomic<bool>& quit) override;
    void WakeFeed() override;
    bool AtEnd() override;
    void PlayedOut() override;

    void ClearLocked();
    RefTime NextTimeLocked() const;

    const std::unique_ptr<AudioDevice> device_;
    const RefTime bufferDuration_;
    bool deviceOpen_ = false;  // control thread only

    // Protected by lock_.
    int32_t blockAlign_ = 0;
    int32_t sampleRate_ = 0;
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t fill_ = 0;
    bool haveBase_ = false;
    RefTime baseTime_ = 0;     // stream time of the first byte since stop/flush
    int64_t consumed_ = 0;     // bytes taken since then
    bool devicePlayedOut_ = false;
};

}  // namespace reel
