#include "media/Timeline.h"

#include "platform/Time.h"

#include <algorithm>
#include <climits>
#include <new>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace reel {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// A backward step of more than this is a jump, not reordering.
constexpr int64_t kBackwardSlackUs = 500000;
constexpr int64_t kJumpUs = int64_t(StampJoiner::kJumpSeconds * 1e6);
constexpr int64_t kJoinWaitUs = int64_t(StampJoiner::kJoinWaitSeconds * 1e6);

static_assert(StampJoiner::kNoStamp == AV_NOPTS_VALUE);

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

void Shift(int64_t& stamp, int64_t by) {
    if (stamp != StampJoiner::kNoStamp) stamp = SaturatingAdd(stamp, by);
}

}  // namespace

// ---- Joining -----------------------------------------------------------------

void StampJoiner::Start(bool video, AVRational videoTimeBase, bool audio, AVRational audioTimeBase) {
    Reset();
    video_.active = video;
    video_.timeBase = videoTimeBase;
    audio_.active = audio;
    audio_.timeBase = audioTimeBase;
}

void StampJoiner::Reset() {
    for (Track* track : {&video_, &audio_}) {
        Track fresh;
        fresh.active = track->active;
        fresh.timeBase = track->timeBase;
        *track = std::move(fresh);
    }
    std::lock_guard lock(joinsLock_);
    videoJoins_.clear();
}

int64_t StampJoiner::Offset() const {
    return video_.active && video_.line.seen ? video_.offset : audio_.offset;
}

void StampJoiner::NoteVideoJoin(int64_t start, int64_t offset) {
    const AVRational tb = video_.timeBase;
    if (start == kNoStamp || !Valid(tb)) return;
    const int64_t shift = av_rescale_q(offset, kMicroseconds, tb);
    std::lock_guard lock(joinsLock_);
    videoJoins_.push_back(VideoJoin{start, shift});
}

int64_t StampJoiner::VideoShift(int64_t stamp) const {
    if (stamp == kNoStamp) return 0;
    std::lock_guard lock(joinsLock_);
    // The latest segment that starts at or before the stamp: most pictures
    // are in the last one.
    for (auto j = videoJoins_.rbegin(); j != videoJoins_.rend(); ++j)
        if (j->start <= stamp) return j->shift;
    return 0;
}

bool StampJoiner::Breaks(const Line& line, int64_t t) {
    return line.seen && (t < line.last - kBackwardSlackUs || t > SaturatingAdd(line.end, kJumpUs));
}

void StampJoiner::Advance(Line& line, int64_t t, int64_t duration, bool jumped) {
    // Without a duration, a packet lasts as long as the step before it.
    if (line.seen && !jumped && t > line.last) line.step = t - line.last;
    const int64_t end = SaturatingAdd(t, duration > 0 ? duration : line.step);
    line.end = line.seen && !jumped ? std::max(line.end, end) : end;
    line.last = t;
    line.seen = true;
}

void StampJoiner::Hold(bool video, const Unit& unit, bool shifted, bool ahead, JoinedUnits& out) {
    Track& track = TrackOf(video);
    try {
        track.held.reserve(track.held.size() + 1);
    } catch (const std::bad_alloc&) {
        return;  // out of memory: the packet is lost
    }
    if (out.Hold(video)) track.held.push_back(Held{unit.dts, unit.pts, shifted, ahead});
}

void StampJoiner::Release(bool video, bool stray, int64_t offset, JoinedUnits& out) {
    Track& track = TrackOf(video);
    const int64_t by = stray ? 0 : av_rescale_q(offset, kMicroseconds, track.timeBase);
    bool noted = !video || stray || offset == track.offset;
    std::vector<Held> held;
    held.swap(track.held);
    track.ahead = 0;
    for (Held& h : held) {
        if (stray) {
            if (!h.shifted) h.dts = kNoStamp;
            if (!h.shifted || h.ahead) h.pts = kNoStamp;
        } else {
            if (!h.shifted) Shift(h.dts, by);
            if (!h.shifted || h.ahead) Shift(h.pts, by);
        }
        if (!h.shifted && !noted) {
            noted = true;
            NoteVideoJoin(h.dts != kNoStamp ? h.dts : h.pts, offset);
        }
        out.Release(video, h.dts, h.pts);
    }
}

void StampJoiner::Settle(bool video, bool stray, int64_t offset, JoinedUnits& out) {
    Track& track = TrackOf(video);
    if (!track.pending) {
        Release(video, false, track.offset, out);
        return;
    }
    track.pending = false;
    Release(video, stray, offset, out);
    if (stray) {
        track.line = track.before;
        return;
    }
    // The line was kept as if the jump were joined right after `before`.
    const int64_t by = offset - track.pendingOffset;
    track.line.last = SaturatingAdd(track.line.last, by);
    track.line.end = SaturatingAdd(track.line.end, by);
    if (offset == track.pendingOffset && track.pendingGap > 0)
        skippedUs_.fetch_add(track.pendingGap, std::memory_order_relaxed);
    track.offset = offset;
}

void StampJoiner::ReleaseAll(JoinedUnits& out) {
    for (const bool video : {true, false}) {
        Track& track = TrackOf(video);
        if (track.pending) {
            Settle(video, false, track.offset, out);
        } else if (!track.held.empty()) {
            Release(video, true, 0, out);
        }
    }
}

void StampJoiner::Join(bool video, const Unit& unit, JoinedUnits& out) {
    Track& track = TrackOf(video);
    Track& other = TrackOf(!video);
    const AVRational tb = track.timeBase;
    const int64_t ts = unit.dts != kNoStamp ? unit.dts : unit.pts;
    if (!Valid(tb) || ts == kNoStamp) {
        if (track.held.empty()) {
            out.Pass(video, unit.dts, unit.pts);
        } else {
            Hold(video, unit, true, false, out);
        }
        return;
    }
    const int64_t raw = av_rescale_q(ts, tb, kMicroseconds);
    int64_t duration = unit.duration > 0 ? av_rescale_q(unit.duration, tb, kMicroseconds) : 0;
    if (other.active && duration > kJumpUs) duration = 0;

    if (track.pending) {
        const int64_t after = SaturatingAdd(raw, track.pendingOffset);
        if (!Breaks(track.line, after)) {
            Advance(track.line, after, duration, false);
            Hold(video, unit, false, false, out);
            if (track.held.size() >= kHoldBound) Settle(video, false, track.offset, out);
            return;
        }
        if (!Breaks(track.before, SaturatingAdd(raw, track.offset))) {
            // Back in line: what was held had stray times.
            Settle(video, true, 0, out);
        } else {
            // A second jump before the first was settled.
            Settle(video, false, track.offset, out);
        }
    }

    int64_t t = SaturatingAdd(raw, track.offset);
    bool jumped = false;
    if (Breaks(track.line, t)) {
        jumped = true;
        const int64_t joined = SaturatingAdd(track.line.end, -raw);
        const int64_t gap = t - track.line.end;
        if (other.pending) {
            // The other stream met the same jump first: one offset for both.
            const int64_t shared = other.pendingOffset;
            Settle(!video, false, shared, out);
            Release(video, false, shared, out);
            if (video) NoteVideoJoin(SaturatingAdd(ts, av_rescale_q(shared, kMicroseconds, tb)), shared);
            track.offset = shared;
        } else if (!other.active || !other.line.seen) {
            if (gap > 0) skippedUs_.fetch_add(gap, std::memory_order_relaxed);
            Release(video, false, joined, out);
            if (video) NoteVideoJoin(SaturatingAdd(ts, av_rescale_q(joined, kMicroseconds, tb)), joined);
            track.offset = joined;
        } else {
            // Held until the other stream says whether it jumps too.
            track.pending = true;
            track.pendingOffset = joined;
            track.pendingGap = gap;
            track.otherMark = other.line.end;
            track.before = track.line;
            Advance(track.line, SaturatingAdd(raw, joined), duration, true);
            Hold(video, unit, false, false, out);
            return;
        }
        t = SaturatingAdd(raw, track.offset);
    }
    Advance(track.line, t, duration, jumped);
    const int64_t by = track.offset != 0 ? av_rescale_q(track.offset, kMicroseconds, tb) : 0;
    Unit shifted = unit;
    Shift(shifted.dts, by);
    if (unit.pts != kNoStamp && unit.dts != kNoStamp &&
        SaturatingAdd(av_rescale_q(unit.pts, tb, kMicroseconds), track.offset) > SaturatingAdd(track.line.end, kJumpUs)) {
        // Its presentation time is past a jump its decoding time has not met.
        if (track.held.empty()) track.ahead = 0;
        Hold(video, shifted, true, true, out);
    } else {
        Shift(shifted.pts, by);
        if (track.held.empty()) {
            out.Pass(video, shifted.dts, shifted.pts);
        } else {
            Hold(video, shifted, true, false, out);
        }
    }
    if (!track.held.empty() && ++track.ahead > kAheadPackets) Release(video, true, 0, out);
    // This stream running on settles a jump the other one waits with.
    if (other.pending && track.line.end > SaturatingAdd(other.otherMark, kJoinWaitUs))
        Settle(!video, false, other.offset, out);
}

// ---- Placing -----------------------------------------------------------------

void OutputPlacer::Start(int sampleRate, AVRational frameTime, int64_t length, int64_t silenceChunk) {
    rate_ = std::max(0, sampleRate);
    frameTime_ = frameTime.num > 0 && frameTime.den > 0 ? frameTime : AVRational{0, 1};
    length_ = std::max<int64_t>(0, length);
    soundLimit_ = length_ > 0 && rate_ > 0 ? av_rescale(length_, rate_, kUnitsPerSecond) : -1;
    chunk_ = std::max<int64_t>(1, silenceChunk);
    soundShift_ = 0;
    holding_ = false;
    pictureEnd_ = 0;
    pictureShift_ = 0;
    soundFrames_ = 0;
    pictureFrames_ = 0;
}

int64_t OutputPlacer::FrameStart(int64_t frame) const {
    if (frameTime_.num <= 0) return 0;
    return av_rescale(frame, int64_t(frameTime_.num) * kUnitsPerSecond, int64_t(frameTime_.den));
}

int64_t OutputPlacer::Reach() const {
    const int64_t sound = rate_ > 0 ? av_rescale(soundFrames_.load(), kUnitsPerSecond, rate_) : 0;
    return std::max(sound, FrameStart(pictureFrames_.load()));
}

int64_t OutputPlacer::FillBound(int64_t reach) const {
    const bool stopped = stopFlag_ && stopFlag_->load();
    return reach + (stopped ? kStoppedFillSeconds : kFillSeconds) * kUnitsPerSecond;
}

bool OutputPlacer::WriteSound(bool silence, int64_t skip, int64_t frames, PlacedOutput& out) {
    if (soundLimit_ >= 0) frames = std::min(frames, soundLimit_ - soundFrames_.load());
    if (frames <= 0) return true;
    if (!(silence ? out.Silence(frames) : out.Sound(skip, frames))) return false;
    soundFrames_ += frames;
    return true;
}

bool OutputPlacer::FillSilence(int64_t frames, PlacedOutput& out) {
    if (rate_ <= 0) return true;
    const int64_t reach = Reach();
    while (frames > 0) {
        if (soundLimit_ >= 0 && soundFrames_.load() >= soundLimit_) return true;
        const int64_t room = av_rescale(FillBound(reach), rate_, kUnitsPerSecond) - soundFrames_.load();
        if (room <= 0) return false;
        const int64_t n = std::min({frames, chunk_, room});
        if (!WriteSound(true, 0, n, out)) return true;
        frames -= n;
    }
    return true;
}

void OutputPlacer::PlaceSound(bool timed, int64_t start, int64_t frames, PlacedOutput& out) {
    if (rate_ <= 0) return;
    int64_t skip = 0;
    if (timed) {
        // Sound goes where its time says: a hole becomes silence, an overlap
        // is cut. Differences under the slack are written back to back.
        const int64_t want = av_rescale(start, rate_, kUnitsPerSecond) + soundShift_;
        const int64_t have = soundFrames_.load();
        const int64_t slack = rate_ / 40;
        if (want > have + slack) {
            // A hole past the fill's bound is joined: the sound goes on here.
            if (!FillSilence(want - have, out)) soundShift_ += soundFrames_.load() - want;
        } else if (want < have - slack) {
            skip = have - want;
            if (skip >= frames) return;
        }
    }
    WriteSound(false, skip, frames - skip, out);
}

bool OutputPlacer::FillHeldBefore(int64_t until, PlacedOutput& out, bool replaced) {
    if (!holding_) return true;
    // Each picture takes the frame nearest to its time (one exactly between
    // two, the later).
    const int64_t slack = FrameStart(1) / 2;
    auto due = [&](int64_t frame) {
        const int64_t slot = FrameStart(frame);
        return !(length_ > 0 && slot >= length_) && until >= slot + slack;
    };
    const int64_t reach = Reach();
    while (due(pictureFrames_.load())) {
        if (FrameStart(pictureFrames_.load()) >= FillBound(reach)) return false;
        // The last use of a picture about to be replaced may hand it over.
        const bool last = replaced && !due(pictureFrames_.load() + 1);
        if (!out.HeldPicture(last)) break;
        ++pictureFrames_;
    }
    return true;
}

void OutputPlacer::PlacePicture(bool timed, int64_t start, int64_t stop, PlacedOutput& out) {
    if (frameTime_.num <= 0) return;
    if (!timed) {
        // A picture without times is written once, within the job's length.
        if (length_ > 0 && FrameStart(pictureFrames_.load()) >= length_) return;
        if (out.Picture()) ++pictureFrames_;
        return;
    }
    // The picture held so far fills every frame before this one's time; this
    // one is held until the next picture (or the end) says how long it lasts.
    // A hole past the fill's bound is joined: the pictures go on here.
    start += pictureShift_;
    if (!FillHeldBefore(start, out, true)) {
        const int64_t next = FrameStart(pictureFrames_.load());
        pictureShift_ += next - start;
        start = next;
    }
    holding_ = true;
    const int64_t end = stop != kNoTime ? std::max(stop + pictureShift_, start) : start;
    pictureEnd_ = std::max(pictureEnd_, end);
}

int64_t OutputPlacer::Finish(PlacedOutput& out) {
    // Both streams end together where the later of the two ends (never past
    // the job's length): the held picture, or silence, fills the rest.
    const bool pictures = frameTime_.num > 0;
    int64_t end = pictures && holding_ ? pictureEnd_ : 0;
    if (rate_ > 0) end = std::max(end, av_rescale(soundFrames_.load(), kUnitsPerSecond, rate_));
    if (length_ > 0) end = std::min(end, length_);
    // The pictures end with the last frame of which at least five eighths
    // come before that end (a sound's last block repeats no picture).
    if (pictures) FillHeldBefore(end - FrameStart(1) / 8, out, false);
    if (rate_ > 0 && pictures) {
        const int64_t want = av_rescale(end, rate_, kUnitsPerSecond);
        const int64_t have = soundFrames_.load();
        if (want > have) FillSilence(want - have, out);
    }
    holding_ = false;
    // Less when a fill stopped at its bound.
    return std::min(end, Reach());
}

}  // namespace reel
