// The running half of the media source: three threads that read, decode,
// convert and stamp the items of a play list and hand every picture and audio
// block to the owner (the playback source filter's pins).
//
// THREADS
//   reader  opens each PlayItem in turn (OpenForPlayback), sets up the video
//           and audio converters for it, reads packets and routes them into
//           two PacketQueues (at most kQueueBound packets waiting in each),
//           performs seeks, and ends each item by putting a mark into both
//           queues and waiting until both decoders have passed it. After the
//           last item it ends the decoders and sends end of stream once.
//   vdec    pops video packets, decodes, deinterlaces and burns subtitles in
//           (VideoConverter::Feed/Next, SubtitleBurner), stamps the pictures
//           and hands them to vconv by reference.
//   vconv   the conversion stage (PictureStage), started by vdec when the
//           process may use two cores: crops, scales, turns and pads each
//           picture (VideoConverter::Convert) and delivers it through
//           MediaSourceOwner::DeliverPicture, so the decoder goes on with the
//           next packet meanwhile. At most PictureStage::kDepth pictures wait
//           for it. On one core vdec converts and delivers itself.
//   adec    pops audio packets, decodes, converts (AudioConverter: s16, or
//           float for a conversion, at the item's output rate and channels), applies the volume, stamps and
//           delivers blocks through MediaSourceOwner::DeliverAudio.
//   The control thread (the UI thread, or the graph's caller) calls
//   StartThreads, StopThreads, SetHold, RequestSeek and WaitIdle.
//   The stage is part of the video decoder's work: a decoder counts as idle
//   (seek, WaitIdle) only once the stage is empty too, and vdec passes an
//   item's end mark only after the stage has delivered every picture of the
//   item, so the reader still finds both idle behind a mark.
//
// OWNERSHIP
//   The item array belongs to the caller and must outlive the threads; the
//   source reads it while running (the volume word is read for every block,
//   so a caller may change it live through std::atomic_ref). The decode
//   context belongs to the reader thread; between an item's open and its
//   end mark each decoder thread alone uses its own codec context and
//   converter (vconv, while it runs, the converting half of the video
//   converter and the pictures in the ring), and the reader touches them
//   only while both decoders are idle behind a mark (set-up of the next
//   item, close). Queued packets own their payload references; a popped
//   node belongs to its decoder.
//
// WAITS
//   Nothing polls. The reader waits on a condition variable for: hold
//   released, room in a full queue, both decoders past a mark, decoders
//   idle before a seek. A decoder waits for a packet while not held; vdec
//   also for room in the stage and for the stage to empty at an item's end,
//   and vconv for a picture. vconv drops what it holds on abort, and vdec
//   ends vconv before it ends itself, so the decoder's limit covers both.
//   Every wait also ends on stop, and every change of hold, seek request,
//   stop mode or run flags wakes all of them (Wake). A decoder blocked in a
//   delivery is released by the downstream graph: stop or flush makes the
//   pins' buffer waits fail. StopThreads does not rely on the graph's
//   order: with abort it flushes the owner's pins itself
//   (ReleaseDeliveries) and interrupts blocking file I/O, and a drain that
//   does not end within its limit is turned into an abort the same way.
//   The limits (800 ms reader, so a stop ends within a second; 2000 ms each
//   decoder; 1000 ms when the reader ends the decoders itself) bound the
//   waits; no thread is killed. Pacing keeps what a drain has to catch up
//   under a second.
//
// TIMELINE
//   Every item has one time 0, fixed before anything of it is delivered: the
//   earliest start time of its chosen streams plus its trim start. A unit's
//   item time is its time stamp minus that zero; its output time is the
//   base (where the item starts on the output) plus its item time. Sound
//   keeps its time stamps (the sink's placer fills holes with silence), a
//   picture starts at its own time, and a picture before the item's start (or
//   before a seek position) is stamped at that start, so the latest one
//   before it is what shows there. Sound before the start, or past the
//   item's length, is cut to the sample.
//   The reader makes the time stamps continuous before queuing a packet
//   (StampJoiner, media/Timeline.h): jumps are joined, a jump in one stream
//   keeps its place on the other's timeline, stray time stamps are dropped.
//   The packets the joiner holds back wait here, one list per stream.
//   Subtitles keep the file's own clock: a kept event takes the offset of
//   the streams when its packet is read; a burner is told, for each
//   picture, the shift of the video segment its time stamp lies in
//   (StampJoiner::VideoShift).
//   An item ends when its streams end (end of file) or once both reach its
//   length (ItemLength: a trim length short of the file's end). The base
//   then moves to the later end of the two streams, so the next item
//   follows without a gap. An item without pictures in a job that has them
//   starts with one black picture.
//
// PACING
//   A decoder (for pictures, vconv while it runs) whose next unit would
//   start more than kLeadSeconds after the other stream's decoded time
//   waits (controlCv_) until the other catches up, ends its item, stops, or
//   is starved while the reader waits for room in the waiting stream's full
//   queue; a stop, hold or seek ends the wait.
#pragma once

#include "media/AudioConverter.h"
#include "media/DecodeContext.h"
#include "media/FFmpegPtr.h"
#include "media/PacketQueue.h"
#include "media/PictureStage.h"
#include "media/OutputSettings.h"
#include "media/SubtitleBurner.h"
#include "media/Timeline.h"
#include "media/VideoConverter.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace reel {

// What a MediaSource delivers to and asks of its owner. Results: 0 or
// positive when the unit was taken, negative when it was refused (dropped).
class MediaSourceOwner {
public:
    // Whether audio and video units are wanted (an output for them exists
    // and delivery is on). Asked by the reader at each item's start.
    virtual bool WantsAudio() = 0;
    virtual bool WantsVideo() = 0;
    // A picture in planar YUV 4:2:0, valid during the call, with its start
    // and end in seconds on the output timeline. Video decoder thread. A
    // reference-counted picture may be kept by reference: its buffers are
    // never written again while someone else references them.
    virtual int DeliverPicture(const AVFrame* picture, double start, double end) = 0;
    // Interleaved samples, 32-bit float for items with floatSamples set and
    // signed 16-bit otherwise, at most kAudioBlockBytes. Audio decoder thread.
    virtual int DeliverAudio(const uint8_t* data, int bytes, double start, double end) = 0;
    // After the last item (not after an abort), once. Reader thread.
    virtual void DeliverEndOfStream() = 0;
    // Whether the text subtitle events of items that keep their subtitles
    // are wanted. Asked by the reader at each item's start.
    virtual bool WantsSubtitles() { return false; }
    // One decoded text subtitle event of the item's subtitle track `track`
    // (its place among the file's subtitle tracks), valid during the call,
    // with its start and end in seconds on the output timeline. Reader
    // thread, ahead of the pictures and sound of the same time.
    virtual void DeliverSubtitle(int /*track*/, const AVSubtitle& /*event*/, double /*start*/, double /*end*/) {}
    // One packet of a kept picture subtitle track (DVD, PGS, DVB), copied as
    // it is: `codec` is the track's AVCodecID, `start` its time on the output
    // timeline and `end` the end of its duration (`start` when it has none).
    // Reader thread, like DeliverSubtitle.
    virtual void DeliverSubtitlePacket(int /*track*/, int /*codec*/, const AVPacket& /*packet*/, double /*start*/,
                                       double /*end*/) {}
    // The item cannot be converted as asked (a subtitle track to burn in
    // cannot be drawn); `reason` names the file and what failed. True when
    // the owner ends the job for it (the item's pictures are then dropped),
    // false to go on without (a preview). Reader or video decoder thread,
    // at most once per item.
    virtual bool ItemFailed(const std::string& /*reason*/) { return false; }
    // The threads are about to start (control thread): delivery state of a
    // previous run is stale.
    virtual void OnStreamStart() {}
    // Makes deliveries blocked downstream return and fail until
    // ResumeDeliveries (control thread, inside StopThreads).
    virtual void ReleaseDeliveries() {}
    virtual void ResumeDeliveries() {}

protected:
    ~MediaSourceOwner() = default;
};

class MediaSource {
public:
    // How the threads are ending.
    enum class StopMode {
        Running,  // not stopping
        Drain,    // the stream behind catches up to the one ahead, then all end
        Abort,    // queued packets are dropped and every wait ends at once
    };

    static constexpr int kQueueBound = 300;
    static constexpr double kLeadSeconds = 1.0;
    static constexpr double kJumpSeconds = StampJoiner::kJumpSeconds;
    static constexpr int kReaderStopMs = 800;
    static constexpr int kDecoderStopMs = 2000;
    static constexpr int kDecoderEndMs = 1000;

    // Counters for diagnostics, since the source was made.
    struct Stats {
        int64_t seeks = 0;          // seeks performed
        int64_t failedSeeks = 0;
        int64_t videoFlushes = 0;   // flushes of a fed decoder before a first packet
        int64_t audioFlushes = 0;
        int64_t videoDelivered = 0; // units handed to the owner
        int64_t audioDelivered = 0;
    };

    explicit MediaSource(MediaSourceOwner* owner);
    // Stops the threads (abort) and frees everything.
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // The play list (not owned). Only while no thread runs.
    void SetItems(PlayItem* items, int count);
    PlayItem* Items() const { return items_; }
    int ItemCount() const { return count_; }

    // Starts reader, video decoder and audio decoder. False when there is no
    // item, when the threads were started and not stopped since, or when a
    // thread cannot be made (those already made are stopped again).
    bool StartThreads();
    // Ends the threads: abort drops what is queued and ends at once; a drain
    // lets the stream that is behind catch up to the one ahead first.
    // Releases the hold and a pending seek. Never from a streaming thread.
    void StopThreads(bool abort);
    // True from StartThreads until StopThreads, even after the reader ended.
    bool ThreadsStarted() const { return reader_.joinable(); }
    // The reader has sent end of stream (or ended after an abort).
    bool Finished() const;
    // Seconds of forward time-stamp jumps the reader joined since the source
    // was made: time a file's duration counts that holds nothing.
    double SkippedSeconds() const { return joiner_.SkippedSeconds(); }

    // While held, the reader and both decoders idle (pause, seek pending).
    void SetHold(bool hold);
    bool Hold() const { return hold_.load(); }
    // Asks the reader to seek to `position` (100 ns) from `distance` (100 ns)
    // away. A successful seek empties both queues, makes both decoders flush
    // before their next packet and releases the hold; a failed one keeps the
    // hold until the next Play (SetHold(false)), seek or stop.
    void RequestSeek(int64_t position, int64_t distance);
    // Waits until neither decoder is inside a packet (use after SetHold(true)
    // and releasing blocked deliveries). False after `timeoutMs`.
    bool WaitIdle(int timeoutMs);

    // Clocks (media seconds of the current item) and the timeline base.
    double VideoClock() const { return videoClock_.load(); }
    double AudioClock() const { return audioClock_.load(); }
    double Base() const { return base_.load(); }
    Stats GetStats() const;

private:
    // One decoder thread's state.
    struct Stream {
        bool video = false;
        PacketQueue queue;
        std::thread thread;
        std::atomic<bool> run{false};    // cleared to end the thread
        std::atomic<bool> alive{false};  // the thread has not ended
        std::atomic<bool> busy{false};   // inside a popped node
        std::atomic<uint64_t> passed{0}; // last mark passed
        std::atomic<int64_t> flushes{0};
        std::atomic<int64_t> delivered{0};
        // The decoder thread's, except that the reader resets lastEnd at an
        // item's start and reads it at its end, both while the decoder is
        // idle behind a mark.
        FramePtr frame;
        double lastEnd = -1;             // output end of the last delivered unit
        // The stream has passed the end mark of its item (both decoders idle
        // when the reader resets it).
        std::atomic<bool> drained{false};
        // The codec has had a packet since it was opened or flushed (the
        // decoder thread's; reset by the reader while it is idle).
        bool fed = false;
    };

    // Set by the reader for the current item before any of its packets is
    // queued; read by the decoders after popping one.
    struct ItemState {
        const PlayItem* item = nullptr;
        AVCodecContext* videoCodec = nullptr;
        AVCodecContext* audioCodec = nullptr;
        AVRational videoTimeBase{0, 1};
        AVRational audioTimeBase{0, 1};
        AVRational frameRate{0, 1};      // the video stream's average rate
        double zero = 0;                 // media time of item time 0, seconds
        double startOffset = 0;          // container start time, seconds
        double length = 0;               // item time at which it ends; 0: none
    };

    enum class ReadEnd { Ended, Aborted };

    void ReaderMain();
    bool OpenItem(PlayItem& item);
    // The shape the item's pictures are converted for (reader thread).
    PictureShape ItemShape(const PlayItem& item) const;
    ReadEnd ReadLoop();
    void Route(AVPacket* packet, bool& firstVideo, bool& firstAudio);
    // Opens the decoders of the item's text subtitle tracks (keep) or sets
    // up the burner (burn).
    void SetUpSubtitles(const PlayItem& item, bool video);
    void RouteSubtitle(AVPacket* packet);
    void DoSeek(bool& firstVideo, bool& firstAudio);
    bool CaughtUp() const;
    void PushMarks(uint64_t mark);
    bool PassedLocked(uint64_t mark) const;
    void FinishItem(ReadEnd end);

    void DecoderMain(Stream& s);
    void Process(Stream& s, PacketNode& node);
    void Decode(Stream& s, const AVPacket* packet);
    void VideoFrame(AVFrame* frame);
    void ConvertAndDeliver(const AVFrame* frame, double start, double end);
    bool IdleLocked() const;
    void AudioFrame(Stream& s, AVFrame* frame);
    double DeliverAudioBlocks(Stream& s, double itemStart);
    bool PastEndMark(double clock) const;
    void Delivered(Stream& s, double end);
    // Waits while the unit at item time `t` is too far ahead of the other
    // stream (see PACING).
    void Pace(Stream& s, double t);
    // Where the joiner's decisions go: the stream queues.
    class Joined;
    // Joins the packet's time stamps (see TIMELINE) and queues it, or holds
    // it back (reader thread).
    void Join(AVPacket* packet, bool video, bool& firstVideo, bool& firstAudio);
    // Queues a packet unless the item has ended before it.
    void Enqueue(bool video, AVPacket* packet, bool& first);
    // Queues everything held (end of file, end of the item).
    void ReleaseAll(bool& firstVideo, bool& firstAudio);
    // Forgets the jumps and drops the packets held back.
    void ResetJumps();
    double Floor() const;
    void DeliverBlack();
    // Sets the end mark to the later clock; also the stop mode when given.
    void SetEndMark(std::optional<StopMode> stopMode = std::nullopt);

    void Wake();
    void Escalate();
    template <typename Pred>
    bool WaitControl(Pred done, int timeoutMs);

    MediaSourceOwner* const owner_;

    // Control thread only (StartThreads, StopThreads, SetItems).
    PlayItem* items_ = nullptr;
    int count_ = 0;
    std::thread reader_;
    bool released_ = false;              // ReleaseDeliveries called this stop

    // Flags polled across threads.
    std::atomic<StopMode> stopMode_{StopMode::Running};
    std::atomic<bool> hold_{false};
    std::atomic<bool> seekRequest_{false};
    std::atomic<bool> seeking_{false};   // the reader is inside a seek
    std::atomic<int64_t> seekPosition_{0};
    std::atomic<int64_t> seekDistance_{0};
    std::atomic<bool> endMarkSet_{false};
    std::atomic<double> endMark_{0};
    std::atomic<double> videoClock_{0};  // written by vdec (reader between items)
    std::atomic<double> audioClock_{0};  // written by adec (reader between items)
    std::atomic<double> base_{0};        // written by the reader between items
    std::atomic<bool> interrupt_{false}; // ends blocking file I/O
    std::atomic<bool> finished_{false};
    // Whether the current item's packets of each stream are queued; set by
    // the reader at each item's start.
    std::atomic<bool> videoActive_{false};
    std::atomic<bool> audioActive_{false};
    std::atomic<int64_t> seeks_{0};
    std::atomic<int64_t> failedSeeks_{0};

    // Protected by timelineLock_: the item time before which nothing is
    // stamped (0, or the position of the last seek).
    mutable std::mutex timelineLock_;
    double floor_ = 0;

    // Waits of the reader and the control thread; every flag above changes
    // with a Wake(), which passes through this lock.
    std::mutex controlLock_;
    std::condition_variable controlCv_;

    // Reader thread only.
    DecodeContext ctx_;
    StreamInfo info_{};
    PacketPtr packet_;
    uint64_t marks_ = 0;
    // The joiner's video shifts are also read by the video decoder; it is
    // reset while the decoders are idle.
    StampJoiner joiner_;
    std::deque<PacketPtr> heldVideo_;     // packets the joiner holds back
    std::deque<PacketPtr> heldAudio_;
    FramePtr black_;                      // the picture of an item without pictures
    // The subtitle tracks the item keeps: text tracks with their decoders,
    // picture tracks (no decoder) copied packet by packet.
    struct SubtitleDecoder {
        int stream = -1;
        int track = 0;                    // place among the subtitle tracks
        CodecContextPtr codec;            // null: copied
    };
    std::vector<SubtitleDecoder> subtitles_;
    ItemState item_;                     // also read by decoders, see ItemState

    Stream video_;
    Stream audio_;
    // vconv; its counts are guarded by controlLock_.
    PictureStage stage_;
    // Video decoder thread only (SetUp by the reader between items).
    VideoConverter videoConverter_;
    SubtitleBurner burner_;
    // The burner failed and the owner was told (burnTold_), and whether the
    // owner ends the job for it (burnFailed_: pictures are dropped). Reset
    // by the reader between items.
    bool burnTold_ = false;
    bool burnFailed_ = false;
    // Audio decoder thread only (SetUp by the reader between items).
    AudioConverter audioConverter_;
    std::unique_ptr<uint8_t[]> block_;   // one block of kAudioBlockBytes
    double audioTail_ = 0;               // item time after the last converted block
};

}  // namespace reel
