// Stopping the playback source: at any moment, in either order with the
// graph's own stop, and over and over.
#include "SourceHarness.h"

#include <cstdio>

namespace reel::test {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The bound of StopThreads: the reader's limit and each decoder's.
constexpr double kStopBoundMs =
    MediaSource::kReaderStopMs + 2.0 * MediaSource::kDecoderStopMs;

TEST(MediaSourceStop, AbortEndsARunningHdDecode) {
    Harness h;
    PlayItem item = ConversionItem(HdFile());
    ASSERT_EQ(h.Build(&item, 1), Flow::Ok);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 5; });
    const auto start = Clock::now();
    h.filter->Source().StopThreads(true);
    const double ms = MsSince(start);
    (void)h.graph.Stop();
    std::printf("StopThreads(abort) on a running 1080p decode: %.1f ms\n", ms);
    RecordProperty("stop_ms", int(ms));
    EXPECT_LT(ms, kStopBoundMs);
    EXPECT_FALSE(h.filter->Source().ThreadsStarted());
    // An abort sends no end of stream.
    EXPECT_EQ(h.video->endOfStreams.load(), 0);
}

// The preview stops the source (abort) and then the graph; the conversion
// stops it with a drain, also while paused; the graph may also have been
// stopped first. Every combination ends, and the source plays again after.
TEST(MediaSourceStop, EndsInEveryOrderAndStateAndPlaysAgain) {
    enum class Before { Nothing, PauseGraph, StopGraph };
    struct Case {
        const char* what;
        Before before;
        bool abort;
    };
    const Case cases[] = {
        {"running, abort", Before::Nothing, true},
        {"running, drain", Before::Nothing, false},
        {"paused, abort", Before::PauseGraph, true},
        {"paused, drain", Before::PauseGraph, false},
        {"graph stopped first, drain", Before::StopGraph, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        PlayItem item = PreviewItem(TimelineFile());
        RecordingSink::Options paced;
        paced.paced = true;
        ASSERT_EQ(h.Build(&item, 1, false, paced, paced), Flow::Ok);
        h.Play();
        WaitFor([&] { return h.video->Count() >= 2 && h.audio->Count() >= 2; });
        if (c.before == Before::PauseGraph) {
            ASSERT_EQ(h.graph.Pause(), Flow::Ok);
            h.filter->Source().SetHold(true);
        } else if (c.before == Before::StopGraph) {
            (void)h.graph.Stop();
        }
        const auto start = Clock::now();
        h.filter->Source().StopThreads(c.abort);
        const double ms = MsSince(start);
        std::printf("%s: %.1f ms\n", c.what, ms);
        EXPECT_LT(ms, kStopBoundMs);
        EXPECT_FALSE(h.filter->Source().ThreadsStarted());
        (void)h.graph.Stop();

        // Nothing is left held or flushing: a new run plays from the start.
        const int before = h.video->Count();
        h.Play();
        WaitFor([&] { return h.video->Count() >= before + 2; });
        EXPECT_LE(Sec(h.video->Records()[size_t(before)].start), 0.25);
        h.Stop();
    }
}

TEST(MediaSourceStop, SurvivesManyStartSeekStopCycles) {
    Harness h;
    PlayItem item = PreviewItem(TimelineFile());
    ASSERT_EQ(h.Build(&item, 1), Flow::Ok);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        h.Play();
        if (i % 3 == 0) {
            const int seen = h.video->Count();
            WaitFor([&] { return h.video->Count() > seen || h.filter->Source().Finished(); });
        }
        RefTime target = RefTime(i * 7 % 36) * kUnitsPerSecond;
        ASSERT_EQ(h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr,
                                       kSeekNoPositioning),
                  Flow::Ok);
        if (i % 2 == 0) {
            const int seen = h.video->Count();
            WaitFor([&] { return h.video->Count() > seen || h.filter->Source().Finished(); });
        }
        h.Stop(i % 4 != 3);
    }
    // Still whole: one more run plays to the end.
    h.Play();
    h.WaitEnd();
    h.Stop();
    EXPECT_GE(h.video->endOfStreams.load(), 1);
}

}  // namespace
}  // namespace reel::test
