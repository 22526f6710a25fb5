// What the playback source delivers, and when: trim range, items on one
// timeline, seeking, a source without audio, audio format and volume.
#include "SourceHarness.h"

#include <algorithm>

namespace reel::test {
namespace {

// Records before the first flush the sink saw after `flushes` flushes.
std::vector<RecordingSink::Record> After(const std::vector<RecordingSink::Record>& all,
                                         int flushes) {
    std::vector<RecordingSink::Record> out;
    for (const auto& r : all)
        if (r.flushes > flushes) out.push_back(r);
    return out;
}

TEST(MediaSourceTimeline, TrimStartIsStampedZeroAndNothingEarlierComes) {
    Harness h;
    PlayItem item = ConversionItem(TimelineFile(), 12.5, 3);
    ASSERT_EQ(h.Build(&item, 1), Flow::Ok);
    h.Play();
    h.WaitEnd();
    h.Stop(false);

    const auto video = h.video->Records();
    const auto audio = h.audio->Records();
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    // The picture at 12.6 s comes first (12.4 s is before the start).
    EXPECT_EQ(TimelinePicture(video.front().firstByte), TimelinePictureAt(12.6));
    // Whichever unit came first was stamped 0; the other follows closely.
    EXPECT_EQ(std::min(video.front().start, audio.front().start), 0);
    EXPECT_LE(Sec(video.front().start), 0.2);
    EXPECT_LE(Sec(audio.front().start), 0.2);
    for (const auto& r : audio) EXPECT_GE(r.start, 0);
    for (const auto& r : video) EXPECT_GE(r.start, 0);
}

TEST(MediaSourceTimeline, LengthEndsAtTheSampleAndThePicture) {
    Harness h;
    PlayItem item = ConversionItem(TimelineFile(), 0, 5.5);
    ASSERT_EQ(h.Build(&item, 1), Flow::Ok);
    h.Play();
    h.WaitEnd();
    h.Stop(false);

    const auto video = h.video->Records();
    const auto audio = h.audio->Records();
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    // The last picture is the one showing at 5.4 s, cut to end at 5.5 s;
    // the sound ends at 5.5 s to the sample.
    EXPECT_EQ(TimelinePicture(video.back().firstByte), TimelinePictureAt(5.4));
    EXPECT_NEAR(Sec(video.back().start), 5.4, 0.001);
    EXPECT_NEAR(Sec(video.back().stop), 5.5, 0.001);
    EXPECT_NEAR(Sec(audio.back().stop), 5.5, 1.0 / 44100);
    EXPECT_EQ(h.video->endOfStreams.load(), 1);
    EXPECT_EQ(h.audio->endOfStreams.load(), 1);
}

TEST(MediaSourceTimeline, ItemsFollowOnOneTimelineWithoutAGap) {
    Harness h;
    PlayItem items[2] = {ConversionItem(TimelineFile(), 10, 5), ConversionItem(TimelineFile(), 0, 2)};
    ASSERT_EQ(h.Build(items, 2), Flow::Ok);
    h.Play();
    h.WaitEnd();
    h.Stop(false);

    const auto video = h.video->Records();
    const auto audio = h.audio->Records();
    // The second item starts where the pictures go back to the file's start.
    auto second = std::find_if(video.begin(), video.end(), [](const auto& r) {
        return TimelinePicture(r.firstByte) == TimelinePictureAt(0.0);
    });
    // (The first item starts at 10 s, picture 50: 50 mod 40 is 10, not 0.)
    ASSERT_NE(second, video.end());
    ASSERT_NE(second, video.begin());
    const auto& lastOfFirst = *(second - 1);
    // The B-frames of the file make its first picture at or up to 0.6 s
    // after the trim start: the first unit of either stream is stamped 0.
    EXPECT_GE(TimelinePicture(video.front().firstByte), TimelinePictureAt(10.0));
    EXPECT_LE(TimelinePicture(video.front().firstByte), TimelinePictureAt(10.6));
    EXPECT_EQ(std::min(video.front().start, audio.front().start), 0);
    EXPECT_NEAR(Sec(lastOfFirst.start), 5.0, 0.25);
    // The sound sets the join; the pictures meet it within one picture.
    EXPECT_NEAR(Sec(second->start - lastOfFirst.stop), 0.0, 0.2);
    // The second item lasts its 2 s (the unit at 2 s ends it).
    EXPECT_NEAR(Sec(video.back().start - second->start), 1.8, 0.01);

    // Audio is continuous across the join.
    ASSERT_GT(audio.size(), 100u);
    for (size_t i = 1; i < audio.size(); ++i) {
        const double gap = Sec(audio[i].start - audio[i - 1].stop);
        EXPECT_GT(gap, -0.03) << "block " << i << " at " << Sec(audio[i].start);
        EXPECT_LT(gap, 0.05) << "block " << i << " at " << Sec(audio[i].start);
    }
    EXPECT_NEAR(Sec(audio.back().stop), Sec(video.back().stop), 0.2);
    EXPECT_EQ(h.video->endOfStreams.load(), 1);
    EXPECT_EQ(h.audio->endOfStreams.load(), 1);
}

// Pictures are scaled on their way out while the decoder goes on; a slow
// picture consumer fills that stage. Either way every picture of both items
// comes once, in order, at the same time, and each item's are out before the
// next item's converter is set up.
TEST(MediaSourceTimeline, ASlowPictureConsumerGetsTheSamePicturesAtTheSameTimes) {
    auto run = [](int delayMs) {
        PlayItem items[2] = {ConversionItem(TimelineFile(), 10, 3), ConversionItem(TimelineFile(), 0, 3)};
        for (PlayItem& item : items) {
            item.settings.outWidth = 32;
            item.settings.outHeight = 24;
        }
        RecordingSink::Options slow;
        slow.delayMs = delayMs;
        Harness h;
        EXPECT_EQ(h.Build(items, 2, false, {}, slow), Flow::Ok);
        h.Play();
        h.WaitEnd();
        h.Stop(false);
        EXPECT_EQ(h.video->endOfStreams.load(), 1);
        return h.video->Records();
    };
    const auto quick = run(0);
    const auto slow = run(20);
    ASSERT_GE(quick.size(), 28u);
    ASSERT_EQ(slow.size(), quick.size());
    for (size_t i = 0; i < quick.size(); ++i) {
        EXPECT_EQ(slow[i].start, quick[i].start) << "picture " << i;
        EXPECT_EQ(slow[i].stop, quick[i].stop) << "picture " << i;
        EXPECT_EQ(slow[i].length, 32 * 24 * 3 / 2) << "picture " << i;
        EXPECT_EQ(TimelinePicture(slow[i].firstByte), TimelinePicture(quick[i].firstByte)) << "picture " << i;
        if (i > 0) {
            EXPECT_GT(slow[i].start, slow[i - 1].start) << "picture " << i;
        }
    }
}

TEST(MediaSourceTimeline, SeekRestartsTheTimelineAtTheNewPosition) {
    Harness h;
    PlayItem item = PreviewItem(TimelineFile());
    RecordingSink::Options paced;
    paced.paced = true;
    ASSERT_EQ(h.Build(&item, 1, false, paced, paced), Flow::Ok);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 3 && h.audio->Count() >= 3; });
    const MediaSource::Stats before = h.filter->Source().GetStats();
    // Decoders fresh from their open are not flushed at the first packet:
    // some drop what follows a flush (Musepack its next 32 frames), which
    // would lose the start of every file.
    EXPECT_EQ(before.videoFlushes, 0);
    EXPECT_EQ(before.audioFlushes, 0);
    const int videoFlushes = h.video->flushes.load();
    const int audioFlushes = h.audio->flushes.load();

    RefTime target = 30 * kUnitsPerSecond;
    ASSERT_EQ(h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              Flow::Ok);
    WaitFor([&] {
        return After(h.video->Records(), videoFlushes).size() >= 4 &&
               After(h.audio->Records(), audioFlushes).size() >= 4;
    });
    RefTime position = 0;
    ASSERT_EQ(h.graph.GetCurrentPosition(&position), Flow::Ok);
    const MediaSource::Stats after = h.filter->Source().GetStats();
    h.Stop();

    const auto video = After(h.video->Records(), videoFlushes);
    const auto audio = After(h.audio->Records(), audioFlushes);
    // Nothing is stamped before the seek position; the sound is cut to it
    // and the picture showing at it comes first.
    EXPECT_LE(std::min(video.front().start, audio.front().start), kUnitsPerSecond / 1000);
    EXPECT_LE(Sec(audio.front().start), 0.7);
    EXPECT_LE(Sec(video.front().start), 0.7);
    const int first = TimelinePicture(video.front().firstByte);
    EXPECT_GE(first, TimelinePictureAt(30.0));
    EXPECT_LE(first, TimelinePictureAt(30.6));
    // Every picture after the seek is the one its time says: nothing queued
    // or held in a decoder before the seek came out after it.
    for (const auto& r : video) {
        EXPECT_GE(r.start, 0);
        EXPECT_EQ(TimelinePicture(r.firstByte),
                  (first + int(std::lround(Sec(r.start - video.front().start) * 5))) % 40)
            << "picture at " << Sec(r.start);
    }
    for (const auto& r : audio) {
        EXPECT_GE(r.start, 0);
        EXPECT_LT(Sec(r.start), 5.0);
    }
    EXPECT_GE(Sec(position), 30.0);
    EXPECT_LE(Sec(position), 31.5);
    EXPECT_EQ(after.seeks, before.seeks + 1);
    EXPECT_EQ(after.videoFlushes, before.videoFlushes + 1);
    EXPECT_EQ(after.audioFlushes, before.audioFlushes + 1);
}

TEST(MediaSourceTimeline, AFailedSeekHoldsUntilTheNextPlayAndStopStillEnds) {
    // A raw H.264 stream has no index: every seek in it fails.
    const std::string raw =
        Fixture("source_raw.h264", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=20",
                                    "-c:v", "libx264", "-g", "1000"});
    Harness h;
    PlayItem item = PreviewItem(raw);
    RecordingSink::Options paced;
    paced.paced = true;
    ASSERT_EQ(h.Build(&item, 1, false, paced, paced), Flow::Ok);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 3; });

    auto seekTo = [&](double seconds) {
        RefTime target = RefTime(seconds * kUnitsPerSecond);
        (void)h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning);
    };
    seekTo(5);
    WaitFor([&] { return h.filter->Source().GetStats().failedSeeks >= 1; });
    EXPECT_TRUE(h.filter->Source().Hold());

    // Play releases the hold: pictures come again from where the reader was.
    const int held = h.video->Count();
    h.filter->Source().SetHold(false);
    WaitFor([&] { return h.video->Count() > held + 3; });
    EXPECT_EQ(h.filter->Source().GetStats().seeks, 0);

    // A stop while a failed seek holds the threads still ends them.
    seekTo(8);
    WaitFor([&] { return h.filter->Source().GetStats().failedSeeks >= 2; });
    h.Stop();
    EXPECT_FALSE(h.filter->Source().ThreadsStarted());
}

TEST(MediaSourceTimeline, VideoOnlySourceEndsOnceOnEachPinAndIsSeekable) {
    Harness h;
    PlayItem item = PreviewItem(VideoOnlyFile());
    ASSERT_EQ(h.Build(&item, 1, true), Flow::Ok);
    ASSERT_EQ(h.audio, nullptr);
    uint32_t caps = 0;
    ASSERT_EQ(h.graph.GetCapabilities(&caps), Flow::Ok);
    EXPECT_EQ(caps, 0x39u);
    RefTime duration = 0;
    ASSERT_EQ(h.graph.GetDuration(&duration), Flow::Ok);
    EXPECT_NEAR(Sec(duration), 3.0, 0.1);

    h.Play();
    h.WaitEnd();
    RefTime position = 0;
    ASSERT_EQ(h.graph.GetCurrentPosition(&position), Flow::Ok);
    h.Stop();
    EXPECT_EQ(h.video->endOfStreams.load(), 1);
    EXPECT_EQ(h.video2->endOfStreams.load(), 1);
    EXPECT_EQ(h.video->Count(), 30);
    EXPECT_EQ(h.video2->Count(), 30);
    EXPECT_NEAR(Sec(position), 2.9, 0.01);
}

TEST(MediaSourceAudio, SurroundFloatArrivesAsStereoS16AtTheOutputRateWithItsVolume) {
    std::vector<int16_t> full;
    for (int volume : {256, 128}) {
        SCOPED_TRACE(volume);
        Harness h;
        PlayItem item = ConversionItem(SurroundFile());
        item.settings.volume = volume;
        RecordingSink::Options keep;
        keep.keepAudio = true;
        ASSERT_EQ(h.Build(&item, 1, false, keep), Flow::Ok);
        ASSERT_EQ(h.video, nullptr);
        EXPECT_EQ(h.audio->Connected(), MediaType::Pcm(44100, 2, 16));
        h.Play();
        h.WaitEnd();
        h.Stop(false);

        const std::vector<int16_t> samples = h.audio->Audio();
        int32_t largest = 0;
        for (const auto& r : h.audio->Records()) largest = std::max(largest, r.length);
        EXPECT_NEAR(double(samples.size()) / 2, 3 * 44100.0, largest / 4.0 + 2);
        if (volume == 256) {
            full = samples;
            EXPECT_GT(*std::max_element(full.begin(), full.end()), 3000);
            continue;
        }
        ASSERT_EQ(samples.size(), full.size());
        for (size_t i = 0; i < full.size(); ++i) {
            ASSERT_EQ(samples[i], (full[i] * 128 + 128) >> 8) << "sample " << i;
        }
    }
}

}  // namespace
}  // namespace reel::test
