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
    ASSERT_EQ(h.Build(&item, 1), S_OK);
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

TEST(MediaSourceTimeline, LengthEndsAtTheFirstUnitWholeSecondsPastIt) {
    Harness h;
    PlayItem item = ConversionItem(TimelineFile(), 0, 5.5);
    ASSERT_EQ(h.Build(&item, 1), S_OK);
    h.Play();
    h.WaitEnd();
    h.Stop(false);

    const auto video = h.video->Records();
    const auto audio = h.audio->Records();
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    // 5.x whole seconds is 5 < 5.5; the unit at 6 s sets the end mark, and
    // the stream that was behind catches up to it.
    EXPECT_NEAR(Sec(video.back().start), 6.0, 0.01);
    EXPECT_EQ(TimelinePicture(video.back().firstByte), TimelinePictureAt(6.0));
    EXPECT_GE(Sec(audio.back().stop), 6.0);
    EXPECT_LE(Sec(audio.back().stop), 6.3);
    EXPECT_EQ(h.video->endOfStreams.load(), 1);
    EXPECT_EQ(h.audio->endOfStreams.load(), 1);
}

TEST(MediaSourceTimeline, ItemsFollowOnOneTimelineWithoutAGap) {
    Harness h;
    PlayItem items[2] = {ConversionItem(TimelineFile(), 10, 5), ConversionItem(TimelineFile(), 0, 2)};
    ASSERT_EQ(h.Build(items, 2), S_OK);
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
    EXPECT_NEAR(Sec(video.back().start - second->start), 2.0, 0.1);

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

TEST(MediaSourceTimeline, SeekRestartsTheTimelineAtTheNewPosition) {
    Harness h;
    PlayItem item = PreviewItem(TimelineFile());
    RecordingSink::Options paced;
    paced.paced = true;
    ASSERT_EQ(h.Build(&item, 1, false, paced, paced), S_OK);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 3 && h.audio->Count() >= 3; });
    const MediaSource::Stats before = h.filter->Source().GetStats();
    const int videoFlushes = h.video->flushes.load();
    const int audioFlushes = h.audio->flushes.load();

    RefTime target = 30 * kUnitsPerSecond;
    ASSERT_EQ(h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning),
              S_OK);
    WaitFor([&] {
        return After(h.video->Records(), videoFlushes).size() >= 4 &&
               After(h.audio->Records(), audioFlushes).size() >= 4;
    });
    RefTime position = 0;
    ASSERT_EQ(h.graph.GetCurrentPosition(&position), S_OK);
    const MediaSource::Stats after = h.filter->Source().GetStats();
    h.Stop();

    const auto video = After(h.video->Records(), videoFlushes);
    const auto audio = After(h.audio->Records(), audioFlushes);
    // The file seeks by decode time: its first picture after the seek may
    // be up to 0.6 s (a B-frame group) after 30 s. The first unit of either
    // stream lands at the position, or as far after it as its own time is.
    EXPECT_GE(std::min(video.front().start, audio.front().start), 0);
    EXPECT_LE(Sec(std::min(video.front().start, audio.front().start)), 0.05);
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

TEST(MediaSourceTimeline, SeekShowsThePictureAtThePositionNotTheKeyFrameBefore) {
    // 12 s like the timeline file, but one key frame every 10 s.
    const std::string path = Fixture(
        "source_long_gop.mp4",
        {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=5:d=12,format=yuv420p,geq=lum='16+5*mod(N,40)':cb=128:cr=128",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=12", "-ac", "2", "-c:v", "mpeg4",
         "-q:v", "2", "-bf", "0", "-g", "50", "-c:a", "aac", "-b:a", "64k", "-shortest"});
    Harness h;
    PlayItem item = PreviewItem(path);
    RecordingSink::Options paced;
    paced.paced = true;
    ASSERT_EQ(h.Build(&item, 1, false, paced, paced), S_OK);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 1 && h.audio->Count() >= 1; });
    const int videoFlushes = h.video->flushes.load();
    const int audioFlushes = h.audio->flushes.load();

    RefTime target = 5 * kUnitsPerSecond;
    ASSERT_EQ(h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning), S_OK);
    WaitFor([&] {
        return After(h.video->Records(), videoFlushes).size() >= 2 &&
               After(h.audio->Records(), audioFlushes).size() >= 2;
    });
    h.Stop();

    const auto video = After(h.video->Records(), videoFlushes);
    const auto audio = After(h.audio->Records(), audioFlushes);
    EXPECT_EQ(TimelinePicture(video.front().firstByte), TimelinePictureAt(5.0));
    EXPECT_EQ(TimelinePicture(video[1].firstByte), TimelinePictureAt(5.2));
    // The sound starts with the picture, within one picture.
    EXPECT_LE(std::abs(Sec(audio.front().start - video.front().start)), 0.2);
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
    ASSERT_EQ(h.Build(&item, 1, false, paced, paced), S_OK);
    h.Play();
    WaitFor([&] { return h.video->Count() >= 3; });

    auto seekTo = [&](double seconds) {
        RefTime target = RefTime(seconds * kUnitsPerSecond);
        h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning);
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
    ASSERT_EQ(h.Build(&item, 1, true), S_OK);
    ASSERT_EQ(h.audio, nullptr);
    uint32_t caps = 0;
    ASSERT_EQ(h.graph.GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x39u);
    RefTime duration = 0;
    ASSERT_EQ(h.graph.GetDuration(&duration), S_OK);
    EXPECT_NEAR(Sec(duration), 3.0, 0.1);

    h.Play();
    h.WaitEnd();
    RefTime position = 0;
    ASSERT_EQ(h.graph.GetCurrentPosition(&position), S_OK);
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
        ASSERT_EQ(h.Build(&item, 1, false, keep), S_OK);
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
