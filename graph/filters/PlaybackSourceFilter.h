// The playback source filter: a push source whose pins are fed by the
// decoder threads of its MediaSource.
//
// PlaybackSourceFilter owns one MediaSource and up to three output pins, in this
// order: "Audio" (AudioOutputPin), "Video" and "Video2" (VideoOutputPin). Load
// decides which exist. The MediaSource's video decoder thread calls
// DeliverPicture, which gives every picture to both video pins; its audio
// decoder thread calls DeliverAudio for the audio pin. Each pin copies the
// unit into a sample of its downstream allocator (waiting for a free one),
// stamps it and delivers it, under its own delivery lock. A video pin whose
// receiver takes pictures attaches a reference to a reference-counted
// picture of its size instead of copying it. The pins run no
// threads of their own, and the filter's Run and Stop do not start or stop
// the MediaSource: its users do (StartThreads / StopThreads on Source()).
//
// Seeking: the audio pin offers it; a source without audio offers it on the
// "Video" pin instead, with the same capabilities and rules. Setting a start
// position goes to Seek(): hold the source, flush downstream (which releases
// a decoder blocked in a delivery), wait until the decoders are idle, reset
// every pin's timing to the new start and let the reader seek. The position
// reported is the start of the last unit delivered by the seeking pin,
// before the seek start is subtracted.
//
// Stamping: a unit's times in seconds become 100-ns times minus the pin's
// start offset (the start of the last seek); the source has already made
// them continuous.
//
// Lead-in (preview modes): the source stamps every picture before a seek
// position at that position, so that the latest of them shows there. A
// preview's video pin holds such pictures back, each replacing the one
// before, and sends only the last of them, when a later picture comes or at
// end of stream: a paused renderer, which shows the first picture it gets
// and holds the next, shows the picture at the position, not the key frame
// before it.
//
// Position: GetCurrentPosition answers the last unit delivered, which runs
// ahead of what is seen and heard by the renderers' buffers. Players ask
// PlayPosition instead: the segment's start plus the graph's stream time.
//
// Threads and locks: Load, seeking, flushing and the switches come from the
// graph's control thread; Load and Seek hold the filter lock. Deliveries come
// from the decoder threads and take only the pin's delivery lock and its
// type lock, never the filter lock, so a seek can wait for them.
#pragma once

#include <atomic>
#include <initializer_list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graph/core/Filter.h"
#include "graph/core/FilterGraph.h"
#include "graph/core/OutputQueue.h"
#include "graph/core/Seeking.h"
#include "media/MediaSource.h"

namespace reel {

class PlaybackSourceFilter;

// What a playback source is loaded for.
enum class PlayMode {
    Preview,          // a player: pins and settings from the file itself
    PreviewTwoViews,  // the editor: as Preview, plus a second picture pin
    Conversion,       // a conversion: pins from the first item's settings
};

// What the audio and video pins share: seeking state and delivery timing.
class SourceOutputPin : public BaseOutputPin, public SourceSeeking {
public:
    SourceOutputPin(PlaybackSourceFilter* filter, std::string name);

    // The seeking pin answers; the other pins offer no seeking.
    MediaSeeking* GetSeeking() override;
    Flow CheckCapabilities(uint32_t* capabilities) override;
    // The start of the last unit delivered, before the offset is subtracted.
    Flow GetCurrentPosition(RefTime* current) override;
    RefTime LastStart() const { return lastStart_.load(); }

    // Passes end of stream downstream under the delivery lock; Error when
    // not connected.
    Flow EndOfStream();
    // Pass a flush downstream (through the pin's queue when it has one).
    virtual Flow BeginFlushDownstream() { return DeliverBeginFlush(); }
    virtual Flow EndFlushDownstream() { return DeliverEndFlush(); }
    // A new timeline: times are taken relative to `offset` and the jump rule
    // starts afresh. Control thread, while no delivery is in progress.
    virtual void ResetTiming(RefTime offset);
    // The start of the current timeline (the last seek, or 0).
    RefTime SegmentStart() const { return offset_.load(); }
    // Start 0, stop and duration `length`, without seeking.
    void SetRange(RefTime length);

protected:
    // Sends a sample or end of stream on (through the pin's queue when it
    // has one). Delivery lock held.
    virtual void SendHeld() {}  // what a lead-in holds, before end of stream
    virtual Flow Send(const SampleRef& sample) { return Deliver(sample); }
    virtual Flow SendEndOfStream() { return DeliverEndOfStream(); }

    Flow ChangeStart() override;
    Flow ChangeStop() override;
    Flow ChangeRate() override { return Flow::Ok; }

    // Turns a unit's times (seconds) into sample times; false when the unit
    // is to be dropped. Delivery lock held.
    bool Stamp(double start, double end, RefTime* t0, RefTime* t1);

    PlaybackSourceFilter* const play_;
    std::mutex deliveryLock_;  // one delivery or end of stream at a time

private:
    std::atomic<RefTime> lastStart_{0};
    std::atomic<RefTime> lastStop_{0};
    std::atomic<RefTime> offset_{0};
    std::atomic<bool> quiet_{false};  // SetRange: no ChangeStart
};

class AudioOutputPin final : public SourceOutputPin {
public:
    explicit AudioOutputPin(PlaybackSourceFilter* filter);

    // The PCM type offered. A connected pin whose type changes is
    // disconnected first; false when that is not possible.
    bool SetType(const MediaType& type);
    MediaType Type() const;

    Flow CheckMediaType(const MediaType& mt) override;
    Flow GetMediaType(int position, MediaType* mt) override;

    // Copies one block of interleaved samples into a sample and delivers it.
    // Refused when the block is larger than the sample.
    Flow DeliverAudio(const uint8_t* data, int bytes, double start, double end);

protected:
    Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) override;

private:
    mutable std::mutex typeLock_;
    MediaType type_;           // protected by typeLock_
    int64_t mediaCount_ = 0;   // delivery lock: media time of the next sample
};

class VideoOutputPin final : public SourceOutputPin {
public:
    VideoOutputPin(PlaybackSourceFilter* filter, std::string name);

    // The YV12 picture size offered (rows of `width` bytes until a
    // downstream pin asks for a wider stride). A connected pin whose size
    // changes is disconnected first; false when that is not possible.
    bool SetPicture(int width, int height);
    MediaType Type() const;

    // Accepts YV12 of the same height whose rows are at least the picture's
    // width, and writes its rows at that stride from then on.
    Flow CheckMediaType(const MediaType& mt) override;
    Flow GetMediaType(int position, MediaType* mt) override;

    // Copies a planar YUV 4:2:0 picture into a sample as YV12 at the pin's
    // stride, or attaches a reference to it (see above), and delivers it.
    Flow DeliverPicture(const AVFrame* picture, double start, double end);

    // A queued pin hands its samples to an output queue of its own, so that a
    // paused renderer holding its picture does not hold back the pin before
    // it: both views of the editor show the same picture. Set before the
    // graph runs.
    void SetQueued(bool queued) { queued_ = queued; }
    // Holds back the pictures stamped at a timeline's start (see Lead-in).
    // Set before the graph runs.
    void SetLeadIn(bool on) { leadInOn_ = on; }
    void ResetTiming(RefTime offset) override;
    Flow Active() override;
    Flow Inactive() override;
    Flow BeginFlushDownstream() override;
    Flow EndFlushDownstream() override;

protected:
    Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) override;
    void BreakConnect() override;
    Flow Send(const SampleRef& sample) override;
    Flow SendEndOfStream() override;
    void SendHeld() override;

private:
    static constexpr size_t kQueueLength = 2;
    // Stamps within this of a timeline's start count as at its start (the
    // seconds of the source round to 100-ns units either way).
    static constexpr RefTime kSameInstant = 10;

    // Copies or references the picture into `sample` and sends it.
    // Delivery lock held.
    Flow SendPicture(const SampleRef& sample, const AVFrame& picture, RefTime t0, RefTime t1);

    mutable std::mutex typeLock_;
    MediaType type_;  // protected by typeLock_
    bool queued_ = false;
    std::unique_ptr<OutputQueue> queue_;  // made on activation when queued and connected
    bool leadInOn_ = false;
    // Delivery lock: the lead-in of the current timeline.
    bool inLeadIn_ = false;
    FramePtr held_;           // the latest picture at the start; empty: none
    RefTime heldStart_ = 0;
    RefTime heldStop_ = 0;
};

class PlaybackSourceFilter final : public BaseFilter, public MediaSourceOwner {
public:
    // How long a seek waits for the decoders to leave their packets.
    static constexpr int kSeekIdleMs = 2000;
    // How far before its end a preview sought to the end starts.
    static constexpr RefTime kEndMargin = kUnitsPerMs;

    // A new empty filter; null with Error in `result` when memory
    // runs out.
    static std::shared_ptr<PlaybackSourceFilter> Create(Flow* result = nullptr);

    PlaybackSourceFilter();
    // Stops the source's threads, then deletes the pins, then the source.
    ~PlaybackSourceFilter() override;

    // Loads a copy of a play list. Preview modes probe the first item's
    // file, make the pins it needs and replace the first item's settings
    // with the file's own values (Items() shows them); PreviewTwoViews also
    // makes "Video2". Conversion makes the pins from the first item's
    // settings; the seeking length is the sum of all trim lengths. Ok, or
    // Error when the list is empty, the probe fails, conversion wants audio
    // from a source without it, a pin cannot be made or changed, or the
    // filter is not stopped (graph or source threads).
    Flow Load(const PlayItem* items, int count, PlayMode mode);
    Flow Load(const std::vector<PlayItem>& items, PlayMode mode) {
        return Load(items.data(), int(items.size()), mode);
    }
    // The loaded play list (after a preview's probe).
    const std::vector<PlayItem>& Items() const { return items_; }

    int GetPinCount() override;
    Pin* GetPin(int n) override;

    AudioOutputPin* AudioPin() const { return audio_.get(); }
    VideoOutputPin* VideoPin() const { return video_.get(); }
    VideoOutputPin* Video2Pin() const { return video2_.get(); }
    // The pin that offers seeking: audio, else the first video pin.
    SourceOutputPin* SeekingPin() const;
    MediaSource& Source() { return *source_; }

    // Moves the stream to `start` (100 ns); `distance` is how far that is
    // from the last delivered time. A preview takes a start at or past its
    // end as kEndMargin before it, and starts its threads again when the
    // reader has ended (end of stream while paused).
    Flow Seek(RefTime start, RefTime distance);
    // Where playback has got to, for a player whose renderers present by the
    // clock: the start of the current segment plus `streamTime` (the
    // graph's, frozen while paused, 0 after a seek), never past the last
    // unit the seeking pin delivered in the segment nor the duration.
    // Refused without a seeking pin.
    Flow PlayPosition(RefTime streamTime, RefTime* position) const;
    // Flush downstream through the video, second video and audio pins.
    Flow BeginFlush();
    Flow EndFlush();
    // End of stream through every pin.
    Flow EndOfStream();

    // Delivery switches; both on after every Load.
    void SetDeliverySwitches(bool audioOn, bool videoOn);
    bool AudioEnabled() const { return audioOn_.load(); }
    bool VideoEnabled() const { return videoOn_.load(); }
    // Changes the first item's volume (0..512) while playing.
    void SetVolume(int volume);

    // Where the kept subtitle events of a conversion go (reader thread);
    // nowhere when empty. Set while stopped.
    using SubtitleSink = std::function<void(int track, const AVSubtitle& event, double start, double end)>;
    void SetSubtitleSink(SubtitleSink sink) { subtitleSink_ = std::move(sink); }

    // Where the packets of kept picture subtitle tracks go (reader thread);
    // nowhere when empty. Set while stopped.
    using SubtitlePacketSink =
        std::function<void(int track, int codec, const AVPacket& packet, double start, double end)>;
    void SetSubtitlePacketSink(SubtitlePacketSink sink) { subtitlePacketSink_ = std::move(sink); }

    // A conversion ends on an item that cannot be converted as asked: the
    // filter keeps the first reason and raises kEventErrorAbort (Error).
    // Off: the item goes on as it can (previews). Set while stopped.
    void SetEndOnItemFailure(bool on) { endOnFailure_ = on; }
    // The first such reason; "" while there is none.
    std::string ItemFailure() const {
        std::lock_guard lock(failureLock_);
        return failure_;
    }

    // MediaSourceOwner.
    bool WantsSubtitles() override { return bool(subtitleSink_); }
    void DeliverSubtitle(int track, const AVSubtitle& event, double start, double end) override {
        subtitleSink_(track, event, start, end);
    }
    void DeliverSubtitlePacket(int track, int codec, const AVPacket& packet, double start, double end) override {
        if (subtitlePacketSink_) subtitlePacketSink_(track, codec, packet, start, end);
    }
    bool ItemFailed(const std::string& reason) override;
    bool WantsAudio() override;
    bool WantsVideo() override;
    int DeliverPicture(const AVFrame* picture, double start, double end) override;
    int DeliverAudio(const uint8_t* data, int bytes, double start, double end) override;
    void DeliverEndOfStream() override;
    void OnStreamStart() override;
    void ReleaseDeliveries() override;
    void ResumeDeliveries() override;

private:
    SubtitleSink subtitleSink_;
    SubtitlePacketSink subtitlePacketSink_;
    bool endOnFailure_ = false;
    mutable std::mutex failureLock_;
    std::string failure_;  // failureLock_
    // The two halves of Load (filter lock, nothing streaming): the pins and
    // the seeking length, Flow::Ok, or Flow::Error when a pin cannot be changed. A
    // preview's pins follow the probed file, whose own values replace the
    // first item's settings; a conversion's follow the first item's settings.
    Flow LoadPreview(PlayItem& first, const StreamInfo& info, RefTime& length);
    Flow LoadConversion(const std::vector<PlayItem>& items, RefTime& length);
    void RebuildPinTable();
    std::vector<SourceOutputPin*> FlushOrder() const;

    // Destroyed last: the pins go before it.
    std::unique_ptr<MediaSource> source_;
    // Changed by Load only (filter lock, nothing streaming).
    std::unique_ptr<AudioOutputPin> audio_;
    std::unique_ptr<VideoOutputPin> video_;
    std::unique_ptr<VideoOutputPin> video2_;
    std::vector<Pin*> pins_;
    std::vector<PlayItem> items_;  // the MediaSource reads it while running
    PlayMode mode_ = PlayMode::Preview;

    std::atomic<bool> audioOn_{true};
    std::atomic<bool> videoOn_{true};
    std::atomic<bool> ended_{false};  // the reader has sent end of stream
};

// Ends a playback graph: the source's threads first (abort), then the graph
// and its notify callback; the source and `others` leave it and `graph` is
// empty afterwards. Nothing happens without a graph.
void ReleasePlaybackGraph(std::unique_ptr<FilterGraph>& graph, PlaybackSourceFilter* source,
                          std::initializer_list<BaseFilter*> others);

}  // namespace reel
