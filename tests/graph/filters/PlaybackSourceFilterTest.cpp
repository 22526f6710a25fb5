// The playback source filter on its own: pins, types, buffers, seeking
// capabilities, and how a unit is laid into a sample.
#include "SourceHarness.h"

namespace reel::test {
namespace {

// Names are collected in pin order, and the index one past the count must give nullptr.
std::vector<std::string> PinNames(PlaybackSourceFilter& f) {
    std::vector<std::string> names;
    for (int i = 0; i < f.GetPinCount(); ++i) names.push_back(f.GetPin(i)->Name());
    EXPECT_EQ(f.GetPin(f.GetPinCount()), nullptr);
    return names;
}

TEST(PlaybackSourceFilter, LoadBuildsThePinsTheSourceAndModeNeed) {
    auto f = PlaybackSourceFilter::Create();
    ASSERT_TRUE(f);
    // A new filter has no pins until Load.
    EXPECT_EQ(f->GetPinCount(), 0);

    // Preview: pins from the probe, the item's settings from the file.
    PlayItem av = PreviewItem(TimelineFile());
    // These values on the caller's item are overridden by the file's properties in the filter's
    // own copy, as the checks below show.
    av.settings.volume = 99;
    av.settings.outWidth = 5;
    ASSERT_EQ(f->Load(&av, 1, PlayMode::Preview), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio", "Video"}));
    EXPECT_EQ(f->AudioPin()->Type(), MediaType::Pcm(44100, 2, 16));
    EXPECT_EQ(f->VideoPin()->Type(), MediaType::Yv12(64, 48));
    const OutputSettings& own = f->Items()[0].settings;
    EXPECT_EQ(own.outWidth, 64);
    EXPECT_EQ(own.cropBottom, 48);
    EXPECT_EQ(own.volume, kUnityVolume);
    // The trim length comes from the file, about 40 s.
    EXPECT_NEAR(Sec(own.trimLength), 40.0, 0.1);
    // The caller's item is left as it was.
    EXPECT_EQ(av.settings.outWidth, 5);
    // Only the audio pin seeks; the video pin has no seeking.
    EXPECT_EQ(f->SeekingPin(), f->AudioPin());
    EXPECT_EQ(f->VideoPin()->GetSeeking(), nullptr);
    uint32_t caps = 0;
    ASSERT_EQ(f->AudioPin()->GetCapabilities(&caps), Flow::Ok);
    // The capability mask is compared as an exact value. Asking for more bits, as 0x3F does, is
    // refused.
    EXPECT_EQ(caps, 0x39u);
    caps = 0x3F;
    EXPECT_EQ(f->AudioPin()->CheckCapabilities(&caps), Flow::Refused);
    RefTime duration = 0;
    (void)f->AudioPin()->GetDuration(&duration);
    EXPECT_EQ(duration, own.trimLength);

    // Two views add "Video2"; a plain preview afterwards keeps it.
    ASSERT_EQ(f->Load(&av, 1, PlayMode::PreviewTwoViews), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio", "Video", "Video2"}));
    // Loading a plain preview afterwards does not remove the Video2 pin.
    ASSERT_EQ(f->Load(&av, 1, PlayMode::Preview), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio", "Video", "Video2"}));

    // A source without audio: no audio pin; the first video pin seeks.
    PlayItem silent = PreviewItem(VideoOnlyFile());
    ASSERT_EQ(f->Load(&silent, 1, PlayMode::Preview), Flow::Ok);
    // The audio pin is removed for a source without sound, while Video2 stays.
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Video", "Video2"}));
    EXPECT_EQ(f->SeekingPin(), f->VideoPin());
    ASSERT_NE(f->VideoPin()->GetSeeking(), nullptr);
    EXPECT_EQ(f->Video2Pin()->GetSeeking(), nullptr);

    // Conversion: pins from the settings.
    PlayItem conv = ConversionItem(TimelineFile(), 0, 3);
    conv.settings.outWidth = 32;
    conv.settings.outHeight = 24;
    conv.settings.sampleBits = 0;  // profiles leave it 0: the pin still says 16
    PlayItem items[2] = {conv, conv};
    // With two items the duration is the sum of their trim lengths.
    ASSERT_EQ(f->Load(items, 2, PlayMode::Conversion), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio", "Video", "Video2"}));
    EXPECT_EQ(f->VideoPin()->Type(), MediaType::Yv12(32, 24));
    EXPECT_EQ(f->AudioPin()->Type(), MediaType::Pcm(44100, 2, 16));
    (void)f->AudioPin()->GetDuration(&duration);
    EXPECT_EQ(duration, 2 * conv.settings.trimLength);
    items[0].settings.videoOn = 0;
    // Only the first item is loaded, and its video is off: conversion drops the video pins.
    ASSERT_EQ(f->Load(items, 1, PlayMode::Conversion), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio"}));
    // A first item without sound still gets the pin: later items fill it.
    PlayItem mute = ConversionItem(VideoOnlyFile());
    // audioOn on an item whose file has no sound still creates the audio pin.
    mute.settings.audioOn = 1;
    EXPECT_EQ(f->Load(&mute, 1, PlayMode::Conversion), Flow::Ok);
    EXPECT_EQ(PinNames(*f), (std::vector<std::string>{"Audio", "Video", "Video2"}));

    PlayItem missing = PreviewItem("/nonexistent/file.mp4");
    // A file that cannot be opened makes Load fail.
    EXPECT_EQ(f->Load(&missing, 1, PlayMode::Preview), Flow::Error);
}

TEST(PlaybackSourceFilter, VideoPinTakesAWiderStrideOfTheSameHeightOnly) {
    auto f = PlaybackSourceFilter::Create();
    PlayItem item = PreviewItem(WideFile());
    ASSERT_EQ(f->Load(&item, 1, PlayMode::Preview), Flow::Ok);
    VideoOutputPin* pin = f->VideoPin();
    ASSERT_NE(pin, nullptr);

    // The pin only writes YV12, so a different subtype is refused even at a valid stride.
    MediaType rgb = MediaType::Yv12(720, 480, 1024);
    rgb.subtype = SubType::RGB24;  // the pin writes YV12 only
    MediaType unsized = MediaType::Yv12(720, 480, 1024);
    unsized.fixedSizeSamples = false;
    MediaType bare = MediaType::Yv12(720, 480, 1024);
    bare.hasFormat = false;
    struct Case {
        const char* what;
        MediaType mt;
        Flow expected;
    };
    // The case for 1024-byte rows comes last and is accepted, so it fixes the stride checked
    // below.
    const Case cases[] = {
        {"narrower rows", MediaType::Yv12(700, 480, 700), Flow::Refused},
        {"other height", MediaType::Yv12(720, 400, 1024), Flow::Refused},
        {"top-down rows", MediaType::Yv12(720, -480, 768), Flow::Ok},
        {"tiny", MediaType::Yv12(16, 480, 16), Flow::Refused},
        {"tiny height", MediaType::Yv12(720, 10, 720), Flow::Refused},
        {"audio", MediaType::Pcm(44100, 2, 16), Flow::Refused},
        {"variable size", unsized, Flow::Refused},
        {"other subtype", rgb, Flow::Refused},
        {"no format", bare, Flow::Refused},
        {"wider rows", MediaType::Yv12(720, 480, 1024), Flow::Ok},
    };
    for (const Case& c : cases) EXPECT_EQ(pin->CheckMediaType(c.mt), c.expected) << c.what;
    EXPECT_EQ(pin->Type().stride, 1024);
    MediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), Flow::Ok);
    // Once accepted, the stride is also in the type the pin offers.
    EXPECT_EQ(offered, MediaType::Yv12(720, 480, 1024));
    EXPECT_EQ(pin->GetMediaType(1, &offered), Flow::EndOfStream);
    EXPECT_EQ(pin->GetMediaType(-1, &offered), Flow::Refused);
}

TEST(PlaybackSourceFilter, PicturesAreLaidAtTheNegotiatedStride) {
    Harness h;
    PlayItem item = PreviewItem(WideFile());
    RecordingSink::Options wide;
    wide.proposeStride = 1024;
    wide.keepFirstPicture = true;
    // The renderer proposes 1024-byte rows for the 720-pixel-wide picture and keeps the first
    // picture's bytes.
    ASSERT_EQ(h.Build(&item, 1, false, {}, wide), Flow::Ok);
    EXPECT_EQ(h.video->Connected().stride, 1024);
    h.Play();
    h.WaitEnd();
    h.Stop();

    const std::vector<uint8_t> pic = h.video->FirstPicture();
    // The buffer holds the luma plane at 1024 and two chroma planes at 512, not at 720 and 360.
    ASSERT_GE(pic.size(), size_t(1024 * 480 + 2 * 512 * 240));
    // The data length counts the picture at its own width (720 * 480 * 3 / 2), not at the stride.
    EXPECT_EQ(h.video->Records().front().length, 720 * 480 * 3 / 2);
    for (int row : {0, 1, 239, 479}) {
        for (int x : {0, 4, 360, 719}) {
            // The expected luma at column x is x / 4, so a wrong stride would shift the values row
            // by row.
            EXPECT_NEAR(pic[size_t(row) * 1024 + x], x / 4, 1) << "luma row " << row << " x " << x;
        }
    }
    // YV12 puts the V plane right after luma and U after V, each at half stride and half height.
    const size_t vPlane = 1024 * 480;
    const size_t uPlane = vPlane + 512 * 240;
    for (int row : {0, 119, 239}) {
        for (int x : {0, 200, 359}) {
            EXPECT_NEAR(pic[vPlane + size_t(row) * 512 + x], 200, 1) << "V row " << row;
            EXPECT_NEAR(pic[uPlane + size_t(row) * 512 + x], 100, 1) << "U row " << row;
        }
    }
}

// A filter whose one input pin notes what each picture sample carried.
class PictureTaker final : public BaseFilter {
public:
    // One record per received sample: whether a frame was attached, the data length and one luma
    // value.
    struct Got {
        bool attached;
        int32_t length;
        int luma;  // at column 360 of the first row
    };
    explicit PictureTaker(bool takes) : pin_(this, takes) {}
    int GetPinCount() override { return 1; }
    Pin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    BaseInputPin* Input() { return &pin_; }
    // A copy is returned under the lock, since Receive runs on the source's threads.
    std::vector<Got> Seen() const {
        std::lock_guard lock(m_);
        return seen_;
    }

private:
    class TakerPin final : public BaseInputPin {
    public:
        TakerPin(PictureTaker* owner, bool takes) : BaseInputPin(owner, "In"), owner_(owner), takes_(takes) {}
        Flow CheckMediaType(const MediaType& mt) override { return mt.IsVideo() ? Flow::Ok : Flow::Refused; }
        // This flag decides whether the source may hand pictures to this pin as attached frames.
        bool TakesPictures() const override { return takes_; }
        Flow Receive(const SampleRef& sample) override {
            // The base Receive runs first; any sample it refuses is not recorded.
            const Flow hr = BaseInputPin::Receive(sample);
            if (hr != Flow::Ok) return hr;
            const AVFrame* p = sample->Picture();
            // Luma is read from the attached frame when there is one, otherwise from the bytes if
            // there are more than 360, and is -1 if neither holds.
            const int luma = p ? p->data[0][360] : sample->ActualDataLength() > 360 ? sample->Pointer()[360] : -1;
            std::lock_guard lock(owner_->m_);
            owner_->seen_.push_back(Got{p != nullptr, sample->ActualDataLength(), luma});
            return Flow::Ok;
        }

    private:
        PictureTaker* const owner_;
        const bool takes_;
    };

    TakerPin pin_;
    // The mutex is mutable so that the const Seen can lock it.
    mutable std::mutex m_;
    std::vector<Got> seen_;
};

TEST(PlaybackSourceFilter, PicturesGoByReferenceOnlyToAReceiverThatTakesThem) {
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "takes pictures" : "takes bytes");
        FilterGraph graph;
        auto filter = PlaybackSourceFilter::Create();
        auto taker = std::make_shared<PictureTaker>(takes);
        PlayItem item = PreviewItem(WideFile());
        ASSERT_EQ(filter->Load(&item, 1, PlayMode::Preview), Flow::Ok);
        ASSERT_EQ(graph.AddFilter(filter, "Player"), Flow::Ok);
        ASSERT_EQ(graph.AddFilter(taker, "Taker"), Flow::Ok);
        ASSERT_EQ(graph.ConnectDirect(filter->VideoPin(), taker->Input()), Flow::Ok);
        ASSERT_EQ(graph.Run(), Flow::Ok);
        ASSERT_TRUE(filter->Source().StartThreads());
        // The source threads start held; releasing the hold lets them deliver.
        filter->Source().SetHold(false);
        WaitFor([&] { return filter->Source().Finished(); });
        // The threads stop before the graph does.
        filter->Source().StopThreads(true);
        (void)graph.Stop();

        const std::vector<PictureTaker::Got> seen = taker->Seen();
        // Each sample is checked against the same flat column: 720 / 4 would put about 90 at
        // column 360.
        ASSERT_EQ(seen.size(), 2u);
        for (const PictureTaker::Got& got : seen) {
            EXPECT_EQ(got.attached, takes);
            // Attached pictures carry no bytes (length 0); byte pictures carry the full 720x480
            // YV12 size.
            EXPECT_EQ(got.length, takes ? 0 : 720 * 480 * 3 / 2);
            EXPECT_NEAR(got.luma, 90, 1);
        }
    }
}

// Waits up to 10 s for `done`; whether it came.
template <typename Pred>
bool Within10s(Pred done) {
    // Polls every 2 ms. done() is evaluated once more after the deadline, so a condition met at
    // the last moment still counts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

TEST(PlaybackSourceFilter, PausedViewsShowTheSamePictureAfterASeek) {
    Harness h;
    PlayItem item = PreviewItem(TimelineFile());
    RecordingSink::Options paced;
    paced.paced = true;
    // Both video renderers are paced, and the next line requires that a second view exists.
    ASSERT_EQ(h.Build(&item, 1, true, paced, paced), Flow::Ok);
    ASSERT_NE(h.video2, nullptr);
    // Paused as the editor is: each renderer shows one picture and holds it.
    ASSERT_EQ(h.graph.Pause(), Flow::Ok);
    ASSERT_TRUE(h.filter->Source().StartThreads());
    h.filter->Source().SetHold(false);
    // Gives the picture number of the last record, read from its first byte, or -1 when nothing
    // has arrived.
    auto last = [](const RecordingSink& sink) {
        const auto records = sink.Records();
        return records.empty() ? -1 : TimelinePicture(records.back().firstByte);
    };
    EXPECT_TRUE(Within10s([&] { return h.video->Count() >= 1 && h.video2->Count() >= 1; }));
    EXPECT_EQ(last(*h.video), last(*h.video2));

    // A seek while paused, as the editor makes it: the source holds first.
    h.filter->Source().SetHold(true);
    // The flush count is taken before the seek. seen then waits for a record that arrived after a
    // later flush.
    const int flushes = h.video->flushes.load();
    RefTime target = 13 * kUnitsPerSecond;
    // Seeks to 13 s from the start, leaving the stop position unchanged.
    ASSERT_EQ(h.graph.SetPositions(&target, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning), Flow::Ok);
    auto seen = [&](const RecordingSink& sink) {
        const auto records = sink.Records();
        return !records.empty() && records.back().flushes > flushes;
    };
    EXPECT_TRUE(Within10s([&] { return seen(*h.video) && seen(*h.video2); }));
    // Both views hold the same picture, the one after the seek.
    EXPECT_EQ(last(*h.video), last(*h.video2));
    // The picture held after the seek differs from the first one shown.
    EXPECT_NE(h.video->Records().back().firstByte, h.video->Records().front().firstByte);
    h.Stop();
}

TEST(PlaybackSourceFilter, AudioBlockLargerThanTheSampleIsRefused) {
    Harness h;
    PlayItem item = PreviewItem(TimelineFile());
    ASSERT_EQ(h.Build(&item, 1), Flow::Ok);
    // The graph runs but the source threads never start, so the only deliveries are the ones made
    // here.
    ASSERT_EQ(h.graph.Run(), Flow::Ok);  // no source threads: this test delivers itself
    std::vector<uint8_t> block(kAudioBlockBytes + 4, 0);
    // A block 4 bytes over kAudioBlockBytes gives a negative result and delivers nothing.
    EXPECT_LT(h.filter->DeliverAudio(block.data(), kAudioBlockBytes + 4, 0.0, 1.0), 0);
    EXPECT_EQ(h.filter->DeliverAudio(block.data(), kAudioBlockBytes, 0.0, 1.5), 0);
    (void)h.graph.Stop();
    ASSERT_EQ(h.audio->Count(), 1);
    const auto rec = h.audio->Records().front();
    EXPECT_EQ(rec.length, kAudioBlockBytes);
    EXPECT_EQ(rec.start, 0);
    // Times are given in seconds: 1.5 s becomes 15,000,000 units, so there are 10,000,000 units
    // per second.
    EXPECT_EQ(rec.stop, 15'000'000);
}

}  // namespace
}  // namespace reel::test
