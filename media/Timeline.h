// The output timeline: how the time stamps of a file become places in the
// output, in two steps that are plain arithmetic on times.
//
// JOINING (StampJoiner, the media source's reader thread)
//   A file's time stamps may jump: a capture restarted, two recordings
//   glued together, a damaged packet. The joiner makes them continuous
//   before anything is decoded. A backward step of more than half a second,
//   or a forward step of more than kJumpSeconds past a stream's end, is a
//   jump. In an item with one stream the stream continues right after its
//   previous packet. With two, both streams always share one offset, and
//   the stream that meets a jump holds its packets until the other says
//   what it is:
//   - the other jumps too: both continue right after what came before the
//     first one's jump (one new offset);
//   - the other runs on kJoinWaitSeconds past the jump without one (or the
//     held packets reach kHoldBound, or the item ends): the jump was in one
//     stream only and its packets keep their place on the other's timeline
//     (the placer fills the hole or cuts the overlap);
//   - the stream itself comes back in line with what came before: the held
//     packets were stray (a damaged time stamp) and lose their times.
//   A packet whose presentation time lies more than kJumpSeconds past its
//   stream's end while its decoding time does not (pictures reordered across
//   a jump) is held too, until its stream's jump gives the offset of its
//   time; when no jump comes within kAheadPackets packets its presentation
//   time is dropped. In an item with two streams a packet duration over
//   kJumpSeconds is no duration (a gap written as one, as MP4 does).
//   Forward gaps that were joined add up to SkippedSeconds: time a file's
//   duration counts that holds nothing. Each change of the video's offset
//   is recorded, so that a subtitle burner, which keeps the file's own
//   clock, learns for each picture the shift of the segment it lies in
//   (VideoShift, the video decoder thread, under the joiner's own lock).
//   The joiner keeps the stamps of held packets; the packets themselves stay
//   with the caller, who queues them in the order JoinedUnits is told.
//
// STAMPING (the media source, not here)
//   The decoders stamp each unit with its output time: the item's base plus
//   its time after the item's zero (see MediaSource.h).
//
// PLACING (OutputPlacer, the conversion sink's receive paths)
//   The output has its own frame rate and sample rate and every second of it
//   is filled. Sound is placed by its times: a block that starts later than
//   the sound written so far is preceded by silence, one that starts earlier
//   has the overlap cut (differences under 25 ms are written back to back).
//   Pictures are held: output frame k (starting at k x frame duration) shows
//   the latest picture whose time is at or before the middle of the frame
//   (each picture takes the frame nearest to its time, one exactly between
//   two the later), so a picture lasts until the next one's time, a hole
//   repeats the picture before it, and the output gets exactly its own frame
//   rate whatever the input's. A picture without times is written once. A
//   job with a known length is written up to that length and no further.
//   At the end both streams are brought to the same end (the job's length,
//   else the later end of the two): the held picture fills the frames whose
//   first five eighths come before it, silence the sound. Every fill (held
//   pictures, silence) ends kFillSeconds past the later of what the two
//   streams have written, kStoppedFillSeconds once the run's stop flag is
//   set: a unit past that (a damaged time stamp) follows right after what is
//   written, and so does the rest of its stream.
//   The placer counts what it wrote and decides; PlacedOutput writes (the
//   sink queues the units for its encoders). Each stream's half is called
//   under that stream's own lock; the counts each half reads of the other
//   are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace reel {

// Where the joiner's decisions go (the reader: its stream queues).
class JoinedUnits {
public:
    // The unit being joined waits; false when it cannot be kept (it is lost).
    virtual bool Hold(bool video) = 0;
    // The unit being joined goes on with these stamps.
    virtual void Pass(bool video, int64_t dts, int64_t pts) = 0;
    // The oldest waiting unit of the stream goes on with these stamps.
    virtual void Release(bool video, int64_t dts, int64_t pts) = 0;

protected:
    ~JoinedUnits() = default;
};

class StampJoiner {
public:
    // No stamp (AV_NOPTS_VALUE).
    static constexpr int64_t kNoStamp = INT64_MIN;
    static constexpr double kJumpSeconds = 10.0;
    static constexpr double kJoinWaitSeconds = 2.0;
    static constexpr size_t kAheadPackets = 32;
    // Held packets after which a waiting jump is taken as one stream's.
    static constexpr size_t kHoldBound = 300;

    // A packet's times in its stream's time base.
    struct Unit {
        int64_t dts = kNoStamp;
        int64_t pts = kNoStamp;
        int64_t duration = 0;
    };

    // Starts an item whose streams have these time bases; an inactive stream
    // has no packets. Forgets every jump and held stamp.
    void Start(bool video, AVRational videoTimeBase, bool audio, AVRational audioTimeBase);
    // Forgets every jump and held stamp of the item (a seek).
    void Reset();
    // Joins a packet's stamps and passes or holds it.
    void Join(bool video, const Unit& unit, JoinedUnits& out);
    // Releases everything held (end of file, end of the item): a jump still
    // waiting was in one stream only; a presentation time still waiting for
    // a jump is stray.
    void ReleaseAll(JoinedUnits& out);

    // The offset (microseconds) the streams carry now: the video's once it
    // has had a packet, else the sound's.
    int64_t Offset() const;
    // What was added to the video stamp `stamp` (any thread).
    int64_t VideoShift(int64_t stamp) const;
    // Forward gaps joined since the joiner was made (any thread).
    double SkippedSeconds() const { return double(skippedUs_.load(std::memory_order_relaxed)) / 1e6; }

private:
    // One stream's packet times as last seen, in microseconds after the
    // stream's offset.
    struct Line {
        bool seen = false;
        int64_t last = 0;       // stamp of the last packet
        int64_t end = 0;        // the latest end (stamp plus duration)
        int64_t step = 0;       // between the last two packets
    };
    // A held packet's stamps as read.
    struct Held {
        int64_t dts = kNoStamp;
        int64_t pts = kNoStamp;
        bool shifted = false;   // both stamps carry the offset before the jump
        bool ahead = false;     // its presentation time waits for the jump
    };
    struct Track {
        bool active = false;
        AVRational timeBase{0, 1};
        Line line;              // a waiting jump's line: after `pendingOffset`
        Line before;            // the line before a waiting jump
        int64_t offset = 0;     // added to the stream's stamps (microseconds)
        bool pending = false;   // a jump waits for the other stream
        int64_t pendingOffset = 0;  // continues right after `before`
        int64_t pendingGap = 0;     // forward gap the jump would join
        int64_t otherMark = 0;      // the other stream's end when it was met
        size_t ahead = 0;           // packets held since the first one ahead
        std::vector<Held> held;
    };
    // Per video segment after the first: its first shifted stamp and the
    // shift, in the video's time base.
    struct VideoJoin {
        int64_t start = 0;
        int64_t shift = 0;
    };

    Track& TrackOf(bool video) { return video ? video_ : audio_; }
    static bool Breaks(const Line& line, int64_t t);
    static void Advance(Line& line, int64_t t, int64_t duration, bool jumped);
    void Hold(bool video, const Unit& unit, bool shifted, bool ahead, JoinedUnits& out);
    // Releases what the stream holds, shifted by `offset` (microseconds) or,
    // with `stray`, with its times dropped.
    void Release(bool video, bool stray, int64_t offset, JoinedUnits& out);
    // Settles a waiting jump: its packets take `offset`, or lose their
    // times (`stray`).
    void Settle(bool video, bool stray, int64_t offset, JoinedUnits& out);
    void NoteVideoJoin(int64_t start, int64_t offset);

    // Reader thread.
    Track video_;
    Track audio_;
    std::atomic<int64_t> skippedUs_{0};
    // Appended by the reader, read by the video decoder.
    mutable std::mutex joinsLock_;
    std::vector<VideoJoin> videoJoins_;
};

// Where the placer's decisions go (the sink: its encoder queues). Each call
// says whether the output took the unit; false when it has ended (a failed
// write, or the input flushes).
class PlacedOutput {
public:
    // `frames` sample frames of silence (at most the placer's chunk).
    virtual bool Silence(int64_t frames) = 0;
    // Frames [skip, skip + frames) of the block being placed.
    virtual bool Sound(int64_t skip, int64_t frames) = 0;
    // The held picture in the next output frame; `last`: its last use before
    // the picture being placed replaces it.
    virtual bool HeldPicture(bool last) = 0;
    // The picture being placed, once (it has no times).
    virtual bool Picture() = 0;

protected:
    ~PlacedOutput() = default;
};

class OutputPlacer {
public:
    // How far a fill may go past what is written (see above).
    static constexpr int64_t kFillSeconds = 10;
    static constexpr int64_t kStoppedFillSeconds = 1;

    // Starts an output: `sampleRate` 0 when it has no sound, `frameTime` (the
    // video encoder's time base) {0, 1} when it has no pictures; `length`
    // (100 ns, 0: no limit) is how much output the job makes; silence goes
    // out in pieces of at most `silenceChunk` frames. Counts start at 0.
    void Start(int sampleRate, AVRational frameTime, int64_t length, int64_t silenceChunk);
    // The flag a stop of the run sets (any thread reads it). Only between
    // runs.
    void SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag) { stopFlag_ = std::move(flag); }

    // Sound: a block of `frames` sample frames starting at `start` (100 ns),
    // or without times (`timed` false). Audio lock.
    void PlaceSound(bool timed, int64_t start, int64_t frames, PlacedOutput& out);
    // A picture from `start` to `stop` (100 ns; `stop` kNoTime: none), which
    // replaces the held one, or without times (`timed` false). Video lock.
    void PlacePicture(bool timed, int64_t start, int64_t stop, PlacedOutput& out);
    // Brings both streams to the same end; returns the output time written
    // (less than the end when a fill stopped at its bound). Both locks.
    int64_t Finish(PlacedOutput& out);

    static constexpr int64_t kNoTime = INT64_MIN;

    // Sample frames and picture frames handed to the output.
    int64_t SoundFrames() const { return soundFrames_.load(); }
    int64_t PictureFrames() const { return pictureFrames_.load(); }
    // Start of output frame `frame` (100 ns).
    int64_t FrameStart(int64_t frame) const;

private:
    // The later of the two streams' written ends, and how far a fill that
    // starts there may go.
    int64_t Reach() const;
    int64_t FillBound(int64_t reach) const;
    // False when the fill stopped at its bound.
    bool FillSilence(int64_t frames, PlacedOutput& out);
    // Sound within the job's length; false when the output did not take it.
    bool WriteSound(bool silence, int64_t skip, int64_t frames, PlacedOutput& out);
    // The held picture into every frame whose middle comes before `until`;
    // `replaced`: a new picture replaces it next. False when the fill stopped
    // at its bound.
    bool FillHeldBefore(int64_t until, PlacedOutput& out, bool replaced);

    // Fixed by Start.
    int rate_ = 0;
    AVRational frameTime_{0, 1};
    int64_t length_ = 0;
    int64_t soundLimit_ = -1;    // sample frames the job takes; -1: no limit
    int64_t chunk_ = 1;
    std::shared_ptr<const std::atomic<bool>> stopFlag_;
    // Audio lock.
    int64_t soundShift_ = 0;     // frames added to sound times past a bounded fill
    // Video lock.
    bool holding_ = false;       // a picture is held
    int64_t pictureEnd_ = 0;     // latest picture end
    int64_t pictureShift_ = 0;   // added to picture times past a bounded fill
    std::atomic<int64_t> soundFrames_{0};
    std::atomic<int64_t> pictureFrames_{0};
};

}  // namespace reel
