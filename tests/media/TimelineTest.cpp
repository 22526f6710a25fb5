/*
 * Checks two timeline stages. StampJoiner takes demuxed stamps of a video stream and an optional
 * audio stream and removes jumps so that the timeline runs on. OutputPlacer lays sound blocks and
 * pictures onto a fixed sample rate and frame grid, filling holes with silence or repeated
 * pictures. Each recorder implements the stage's output interface and turns its calls into one
 * string per case. The order is Start, then Join or Place calls, then ReleaseAll or Finish.
 */
#include "media/Timeline.h"

#include "platform/Time.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace reel {
namespace {

constexpr int64_t kNo = StampJoiner::kNoStamp;
// All joiner stamps in these tests are in milliseconds.
constexpr AVRational kMs{1, 1000};

std::string Stamp(int64_t t) { return t == kNo ? "-" : std::to_string(t); }

// Records what the joiner queues, in order: "V120" (dts), "V120/5000" when
// the presentation time differs, "-" for a dropped stamp.
struct JoinRecorder final : JoinedUnits {
    std::string out;
    // Holding is always accepted, so the joiner can keep stray stamps back until it decides on
    // them.
    bool Hold(bool) override { return true; }
    // Passed and released packets are noted alike, so the string shows output order, not which
    // path a packet took.
    void Pass(bool video, int64_t dts, int64_t pts) override { Note(video, dts, pts); }
    void Release(bool video, int64_t dts, int64_t pts) override { Note(video, dts, pts); }
    void Note(bool video, int64_t dts, int64_t pts) {
        if (!out.empty()) out += ' ';
        out += (video ? "V" : "A") + Stamp(dts);
        // The presentation time is appended only when it differs from the decode time, so "V40/-"
        // means the pts alone was dropped.
        if (pts != dts) out += "/" + Stamp(pts);
    }
};

struct Packet {
    char stream;  // 'V' or 'A'
    int64_t dts;  // milliseconds; pts equal
    int64_t duration;
};

struct JoinCase {
    const char* name;
    bool audio;  // the item has sound beside its pictures
    std::vector<Packet> packets;
    const char* queued;
    double skipped;
};

// A forward jump from 80 to 60000 continues at 120, right after the last packet (80 + 40). The
// skip counts 60000 − 120 = 59880 ms, or 59.88 s. A backward jump is joined the same way but adds
// no skipped time. In "back in line", V50000 is held; when V2000 arrives in order, the held packet
// is released with both stamps dropped and shows as "V-".
TEST(StampJoiner, JoinsJumpsHoldsAndDropsStrayStamps) {
    const std::vector<JoinCase> cases = {
        {"forward jump, one stream: continues after its last packet", false,
         {{'V', 0, 40}, {'V', 40, 40}, {'V', 80, 40}, {'V', 60000, 40}, {'V', 60040, 40}},
         "V0 V40 V80 V120 V160", 59.88},
        {"backward jump, one stream: continues after its last packet", false,
         {{'V', 0, 1000}, {'V', 1000, 1000}, {'V', 2000, 1000}, {'V', 0, 1000}, {'V', 1000, 1000}},
         "V0 V1000 V2000 V3000 V4000", 0},
        {"reordering within the slack is no jump", false,
         {{'V', 0, 40}, {'V', 120, 40}, {'V', 40, 40}, {'V', 80, 40}},
         "V0 V120 V40 V80", 0},
        {"forward jump in both streams: one offset, the first stream waits", true,
         {{'A', 0, 40}, {'V', 0, 40}, {'A', 40, 40}, {'V', 40, 40}, {'A', 80, 40}, {'V', 80, 40},
          {'V', 60000, 40}, {'A', 60000, 40}, {'V', 60040, 40}, {'A', 60040, 40}},
         "A0 V0 A40 V40 A80 V80 V120 A120 V160 A160", 59.88},
        {"backward jump in both streams: one offset", true,
         {{'V', 0, 1000}, {'A', 0, 1000}, {'V', 1000, 1000}, {'A', 1000, 1000},
          {'A', 0, 1000}, {'V', 0, 1000}, {'A', 1000, 1000}},
         "V0 A0 V1000 A1000 A2000 V2000 A3000", 0},
        {"a jump in one stream keeps its place once the other runs on", true,
         {{'V', 0, 1000}, {'A', 0, 1000}, {'V', 1000, 1000}, {'A', 1000, 1000}, {'V', 30000, 1000},
          {'A', 2000, 1000}, {'A', 3000, 1000}, {'A', 4000, 1000}, {'V', 31000, 1000}},
         "V0 A0 V1000 A1000 A2000 A3000 A4000 V30000 V31000", 0},
        {"a stream back in line drops the held stray stamps", true,
         {{'V', 0, 1000}, {'A', 0, 1000}, {'V', 1000, 1000}, {'A', 1000, 1000}, {'V', 50000, 1000},
          {'V', 2000, 1000}, {'A', 2000, 1000}},
         "V0 A0 V1000 A1000 V- V2000 A2000", 0},
        {"a jump still waiting at the end keeps its place", true,
         {{'V', 0, 1000}, {'A', 0, 1000}, {'V', 30000, 1000}, {'V', 31000, 1000}},
         "V0 A0 V30000 V31000", 0},
        {"a late stream joins the other's timeline without a shift", true,
         {{'A', 0, 1000}, {'A', 1000, 1000}, {'A', 2000, 1000}, {'V', 2000, 1000}, {'V', 3000, 1000}},
         "A0 A1000 A2000 V2000 V3000", 0},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        StampJoiner joiner;
        // Video is on, both time bases are milliseconds, and audio follows the case's flag.
        joiner.Start(true, kMs, c.audio, kMs);
        JoinRecorder out;
        for (const Packet& p : c.packets) joiner.Join(p.stream == 'V', {p.dts, p.dts, p.duration}, out);
        // ReleaseAll flushes packets still held, which is how a jump still waiting at the end
        // keeps its own stamps.
        joiner.ReleaseAll(out);
        EXPECT_EQ(out.out, c.queued);
        EXPECT_NEAR(joiner.SkippedSeconds(), c.skipped, 1e-9);
    }
}

TEST(StampJoiner, TellsEachVideoSegmentItsShift) {
    StampJoiner joiner;
    joiner.Start(true, kMs, false, kMs);
    JoinRecorder out;
    for (int64_t t : {0, 40, 80, 60000, 60040}) joiner.Join(true, {t, t, 40}, out);
    EXPECT_EQ(joiner.VideoShift(80), 0);
    // VideoShift takes a stamp after joining and returns what was added to its segment: 60000
    // became 120, so −59880. No stamp, or a Reset, gives 0.
    EXPECT_EQ(joiner.VideoShift(120), -59880);  // shifted stamps of the second segment
    EXPECT_EQ(joiner.VideoShift(kNo), 0);
    joiner.Reset();
    EXPECT_EQ(joiner.VideoShift(120), 0);
}

TEST(StampJoiner, APresentationTimeNoJumpExplainsIsDropped) {
    // A picture decoded in line but presented 20 s later waits for a jump;
    // none comes within kAheadPackets packets, so its presentation time goes
    // and everything held behind it follows in order.
    StampJoiner joiner;
    joiner.Start(true, kMs, false, kMs);
    JoinRecorder out;
    joiner.Join(true, {0, 0, 40}, out);
    // Decode time 40 is in line, but pts 20000 is 20 s ahead.
    joiner.Join(true, {40, 20000, 40}, out);
    std::string expected = "V0 V40/-";
    // kAheadPackets more in-line packets come with no jump, so the held packet loses its pts and
    // the rest follow unchanged.
    for (size_t i = 0; i < StampJoiner::kAheadPackets; ++i) {
        const int64_t t = 80 + 40 * int64_t(i);
        joiner.Join(true, {t, t, 40}, out);
        expected += " V" + std::to_string(t);
    }
    EXPECT_EQ(out.out, expected);
}

// Records what the placer writes: sound as runs ("~300" silence, "B@300+200"
// frames 300..499 of block B), pictures as one letter per output frame.
struct PlaceRecorder final : PlacedOutput {
    // Runs written so far; a new run goes in only after any pending silence has been flushed.
    std::vector<std::string> sound;
    std::string frames;
    // block is the letter of the sound block being placed, held is the last timed picture, and
    // placing is the picture currently being placed.
    char block = '?';
    char held = '?';
    char placing = '?';
    // Consecutive Silence calls add up here, so one hole shows as a single "~n" run.
    int64_t silence = 0;
    bool Silence(int64_t n) override {
        silence += n;
        return true;
    }
    bool Sound(int64_t skip, int64_t n) override {
        FlushSilence();
        sound.push_back(std::string(1, block) + "@" + std::to_string(skip) + "+" + std::to_string(n));
        return true;
    }
    bool HeldPicture(bool) override {
        frames += held;
        return true;
    }
    bool Picture() override {
        frames += placing;
        return true;
    }
    void FlushSilence() {
        if (silence > 0) sound.push_back("~" + std::to_string(silence));
        silence = 0;
    }
    std::string Sound() {
        FlushSilence();
        std::string s;
        for (const std::string& run : sound) s += (s.empty() ? "" : " ") + run;
        return s;
    }
};

// One input event: sound of `frames` at `ms`, or a picture from `ms` to
// `stopMs` (-1: no stop); `timed` false: without times.
struct Event {
    char kind;  // 'a' sound, 'p' picture
    char id;
    int64_t ms;
    int64_t framesOrStop;
    bool timed = true;
};

struct PlaceCase {
    const char* name;
    int64_t lengthMs;  // 0: no limit
    bool stopped;
    std::vector<Event> events;
    std::string sound;
    std::string pictures;
    // writtenMs is the value Finish must return, in milliseconds.
    int64_t writtenMs;
};

// With one sample frame per millisecond, sample counts in the expected strings read as
// milliseconds.
constexpr int kRate = 1000;              // one sample frame per millisecond
constexpr AVRational kFrame{1, 10};      // 100 ms per output frame
// Converts milliseconds into the placer's time units.
constexpr int64_t Ms(int64_t ms) { return ms * kUnitsPerMs; }

TEST(OutputPlacer, PlacesSoundAndPicturesByTheirTimes) {
    // Worked cases. B at 700 ms overlaps the end of A at 1000, so its first 300 frames are skipped
    // and 200 are kept ("B@300+200"). A 59900 ms hole is filled with only 10000 ms of silence, or
    // 1000 ms once stopped. B at 149 ms is nearer frame 1 (100 ms) than frame 2, so it is shown
    // there and repeated on frame 2. A 240 ms end leaves frame 2, which starts at 200 and is
    // mostly past the end, out.
    const std::vector<PlaceCase> cases = {
        {"sound back to back", 0, false,
         {{'a', 'A', 0, 1000}, {'a', 'B', 1000, 1000}}, "A@0+1000 B@0+1000", "", 2000},
        {"a hole in the sound becomes silence", 0, false,
         {{'a', 'A', 0, 500}, {'a', 'B', 800, 200}}, "A@0+500 ~300 B@0+200", "", 1000},
        {"a hole under 25 ms is closed", 0, false,
         {{'a', 'A', 0, 500}, {'a', 'B', 520, 200}}, "A@0+500 B@0+200", "", 700},
        {"an overlap is cut", 0, false,
         {{'a', 'A', 0, 1000}, {'a', 'B', 700, 500}}, "A@0+1000 B@300+200", "", 1200},
        {"a block wholly overlapped is dropped", 0, false,
         {{'a', 'A', 0, 1000}, {'a', 'B', 200, 300}, {'a', 'C', 1000, 100}}, "A@0+1000 C@0+100", "", 1100},
        {"sound that starts late", 0, false, {{'a', 'A', 2000, 500}}, "~2000 A@0+500", "", 2500},
        {"sound without times follows on", 0, false,
         {{'a', 'A', 0, 500}, {'a', 'B', 0, 200, false}}, "A@0+500 B@0+200", "", 700},
        {"a hole past the fill bound is joined", 0, false,
         {{'a', 'A', 0, 100}, {'a', 'B', 60000, 100}, {'a', 'C', 60100, 100}},
         "A@0+100 ~10000 B@0+100 C@0+100", "", 10300},
        {"a stopped run fills one second", 0, true,
         {{'a', 'A', 0, 100}, {'a', 'B', 60000, 100}}, "A@0+100 ~1000 B@0+100", "", 1200},
        {"sound is cut at the job's length", 1500, false,
         {{'a', 'A', 0, 1000}, {'a', 'B', 1000, 1000}}, "A@0+1000 B@0+500", "", 1500},
        {"pictures on their frames; an output with sound gets silence", 0, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 100, 200}, {'p', 'C', 200, 300}}, "~300", "ABC", 300},
        {"a hole in the pictures repeats the one before", 0, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 400, 500}}, "~500", "AAAAB", 500},
        {"a picture takes the frame nearest its time", 0, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 149, 250}, {'p', 'C', 300, 400}}, "~400", "ABBC", 400},
        {"a picture exactly between two frames takes the later", 0, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 150, 250}, {'p', 'C', 300, 400}}, "~400", "AABC", 400},
        {"pictures faster than the frame rate: each frame shows the latest", 0, false,
         {{'p', 'A', 0, 40}, {'p', 'B', 40, 80}, {'p', 'C', 80, 120}, {'p', 'D', 120, 160}, {'p', 'E', 160, 200}},
         "~200", "BD", 200},
        {"a picture without times is written once", 0, false,
         {{'p', 'A', 0, -1, false}, {'p', 'B', 0, -1, false}}, "", "AB", 0},
        {"pictures stop at the job's length", 250, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 100, 200}, {'p', 'C', 200, 300}, {'p', 'D', 300, 400},
          {'p', 'E', 400, 500}},
         "~250", "ABC", 250},
        {"a hole in the pictures past the fill bound is joined", 0, false,
         {{'p', 'A', 0, 100}, {'p', 'B', 60000, 60100}, {'p', 'C', 60100, 60200}},
         "~10200", std::string(100, 'A') + "BC", 10200},
        {"sound longer than the pictures: the last picture fills", 0, false,
         {{'a', 'A', 0, 500}, {'p', 'P', 0, 200}}, "A@0+500", "PPPPP", 500},
        {"pictures longer than the sound: silence fills", 0, false,
         {{'a', 'A', 0, 200}, {'p', 'P', 0, 100}, {'p', 'Q', 400, 500}}, "A@0+200 ~300", "PPPPQ", 500},
        {"pictures that start late begin the output", 0, false,
         {{'a', 'A', 0, 1000}, {'p', 'P', 500, 600}}, "A@0+1000", "PPPPPPPPPP", 1000},
        {"a last frame mostly past the end is left out", 0, false,
         {{'a', 'A', 0, 240}, {'p', 'P', 0, 100}}, "A@0+240", "PP", 240},
        {"the end is the job's length when the streams go past it", 300, false,
         {{'a', 'A', 0, 1000}, {'p', 'P', 0, 1000}}, "A@0+300", "PPP", 300},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutputPlacer placer;
        auto stop = std::make_shared<std::atomic<bool>>(c.stopped);
        placer.SetStopFlag(stop);
        // The length is 0 when the case sets no limit; the last argument is passed as written.
        placer.Start(kRate, kFrame, Ms(c.lengthMs), 64);
        PlaceRecorder out;
        for (const Event& e : c.events) {
            if (e.kind == 'a') {
                out.block = e.id;
                placer.PlaceSound(e.timed, Ms(e.ms), e.framesOrStop, out);
            } else {
                out.placing = e.id;
                // A stop of -1 means the picture has no end time.
                const int64_t stopAt = e.framesOrStop >= 0 ? Ms(e.framesOrStop) : OutputPlacer::kNoTime;
                placer.PlacePicture(e.timed, Ms(e.ms), stopAt, out);
                // held is updated only after placing, so any repeats written while placing this
                // picture show the picture before it.
                if (e.timed) out.held = e.id;
            }
        }
        // Finish returns the written length in time units; every case also checks that the frame
        // count matches the letters written.
        EXPECT_EQ(placer.Finish(out), Ms(c.writtenMs));
        EXPECT_EQ(out.Sound(), c.sound);
        EXPECT_EQ(out.frames, c.pictures);
        EXPECT_EQ(placer.PictureFrames(), int64_t(out.frames.size()));
    }
}

// The output takes silence only until it holds 100 frames and refuses everything else. The hole
// before the sound at 5000 ms therefore stops early, and the refused block adds nothing, so
// SoundFrames counts only the 100 frames taken. Refused pictures leave PictureFrames at 0.
TEST(OutputPlacer, AnOutputThatEndsStopsTheFillWithoutJoining) {
    // A flushing input takes nothing more: the fill ends, and nothing counts
    // as written that the output did not take.
    struct Refusing final : PlacedOutput {
        int64_t taken = 0;
        bool Silence(int64_t n) override {
            if (taken >= 100) return false;
            taken += n;
            return true;
        }
        bool Sound(int64_t, int64_t) override { return false; }
        bool HeldPicture(bool) override { return false; }
        bool Picture() override { return false; }
    } out;
    OutputPlacer placer;
    placer.Start(kRate, kFrame, 0, 50);
    placer.PlaceSound(true, Ms(5000), 100, out);
    EXPECT_EQ(placer.SoundFrames(), 100);
    placer.PlacePicture(true, 0, Ms(100), out);
    placer.PlacePicture(true, Ms(300), Ms(400), out);
    EXPECT_EQ(placer.PictureFrames(), 0);
}

}  // namespace
}  // namespace reel
