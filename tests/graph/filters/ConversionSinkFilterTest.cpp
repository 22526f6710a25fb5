// The conversion sink between pins that push scripted samples from the test
// thread and, for the preview, a counting renderer: pacing to the output
// frame rate (pictures as bytes and as attached frames), completion, preview
// thinning and stride, write failures and the seeking pass-through. Outputs are lossless (FFV1) so that every written
// picture can be identified by its luma.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graph/core/MediaGraph.h"
#include "graph/filters/ConversionSinkFilter.h"
#include "tests/graph/TestFilters.h"
#include "tests/support/TestSupport.h"

namespace reel::test {
namespace {

// A small picture keeps the lossless outputs and raw decodes small; its chroma planes are half
// size in each direction, as the kWidth / 2 line sizes below assume.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Times in these tests are written in milliseconds as multiples of kMs.
constexpr RefTime kMs = kUnitsPerMs;

// An output pin that delivers what the test hands it, on the test's thread.
class PushPin final : public BaseOutputPin, public SourceSeeking {
public:
    // The duration given here is what GetDuration answers through this pin's seeking. The seeking
    // test tells the two pins apart by the audio pin's 7 s and the video pin's 9 s.
    PushPin(BaseFilter* filter, std::string name, MediaType type, RefTime duration)
        : BaseOutputPin(filter, std::move(name)), SourceSeeking(duration), type_(type) {}

    // Only the exact type given at construction is accepted, so a connection succeeds only when
    // the peer proposes that same type.
    Flow CheckMediaType(const MediaType& mt) override { return mt == type_ ? Flow::Ok : Flow::Refused; }
    // Exactly one type is offered. Position 0 is type_, any higher position ends the enumeration,
    // and a negative one is refused.
    Flow GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return Flow::Refused;
        if (position > 0) return Flow::EndOfStream;
        *mt = type_;
        return Flow::Ok;
    }
    // Returning itself lets seeking queries that reach this pin be answered by its SourceSeeking
    // base.
    MediaSeeking* GetSeeking() override { return this; }

    // A flat picture of `luma`; `start` kNoTime sends it without times.
    // With `attach`, the picture goes as an attached frame whose rows are
    // wider than the picture, and the sample's bytes are left empty.
    Flow SendPicture(uint8_t luma, RefTime start, RefTime stop) {
        SampleRef s;
        // The sample comes from the allocator set up in DecideBufferSize; a failure there is
        // handed back unchanged.
        Flow hr = GetDeliveryBuffer(&s);
        if (hr != Flow::Ok) return hr;
        // For 64x48 the first 3072 bytes are luma and the rest is chroma, as the fill in the byte
        // branch uses.
        const size_t bytes = Yv12PictureBytes(kWidth, kHeight);
        if (attach) {
            FramePtr frame(av_frame_alloc());
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = kWidth;
            frame->height = kHeight;
            // The rows are wider than the picture: 96 luma bytes for 64 pixels and 48 chroma bytes
            // for 32. A consumer that ignored linesize would therefore read misplaced rows.
            frame->linesize[0] = kWidth + 32;
            frame->linesize[1] = frame->linesize[2] = kWidth / 2 + 16;
            // Because linesize[0] is already set, av_frame_get_buffer keeps the preset line sizes
            // rather than choosing its own.
            if (av_frame_get_buffer(frame.get(), 0) < 0) return Flow::Error;
            // Each plane is filled across its whole line size, padding included. Luma is flat, and
            // chroma is 128 so the picture has no colour.
            std::memset(frame->data[0], luma, size_t(frame->linesize[0]) * kHeight);
            std::memset(frame->data[1], 128, size_t(frame->linesize[1]) * kHeight / 2);
            std::memset(frame->data[2], 128, size_t(frame->linesize[2]) * kHeight / 2);
            // The unique pointer gives up the frame to a shared_ptr of const frames. The deleter
            // casts const away only to hand the frame back to FrameDeleter.
            s->SetPicture(std::shared_ptr<const AVFrame>(
                frame.release(), [](const AVFrame* f) { FrameDeleter()(const_cast<AVFrame*>(f)); }));
            // The bytes are zeroed and the data length is 0, so the written luma can only come
            // from the attached frame.
            std::memset(s->Pointer(), 0, bytes);
            (void)s->SetActualDataLength(0);
        } else {
            // The byte path lays the whole YV12 picture in the sample: a flat luma plane, neutral
            // chroma and the full length.
            std::memset(s->Pointer(), luma, size_t(kWidth) * kHeight);
            std::memset(s->Pointer() + kWidth * kHeight, 128, bytes - size_t(kWidth) * kHeight);
            (void)s->SetActualDataLength(int32_t(bytes));
        }
        // A kNoTime start leaves the sample without times, which the untimed-picture test relies
        // on.
        s->SetTime(start, stop);
        return Deliver(s);
    }
    // Tests set this before sending to switch every later picture to the attached-frame path.
    bool attach = false;
    // `frames` sample frames of quiet sound, starting at `start` when given.
    Flow SendAudio(int frames, RefTime start = kNoTime) {
        SampleRef s;
        Flow hr = GetDeliveryBuffer(&s);
        if (hr != Flow::Ok) return hr;
        // For the 44100 Hz, 2-channel, 16-bit type BlockAlign is 4 bytes per sample frame, so 1764
        // frames make 7056 bytes, which is 40 ms.
        const int32_t bytes = frames * type_.BlockAlign();
        std::memset(s->Pointer(), 0, size_t(bytes));
        (void)s->SetActualDataLength(bytes);
        // The stop time follows from the frame count. For example, 1024 frames last 1024 *
        // kUnitsPerSecond / 44100, about 23 ms. Without a start the sample is untimed.
        if (start != kNoTime) s->SetTime(start, start + RefTime(frames) * kUnitsPerSecond / 44100);
        return Deliver(s);
    }

protected:
    // Two buffers are requested. Video buffers are one picture of the type's sampleSize, and audio
    // buffers are 65536 bytes, which holds the largest block sent here (4410 frames, 17640 bytes).
    Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) override {
        request->count = 2;
        request->size = type_.IsVideo() ? int32_t(type_.sampleSize) : 65536;
        AllocatorProperties actual;
        return allocator->SetProperties(*request, &actual);
    }
    // Seeking changes are accepted and ignored: samples go out only when a test calls a Send
    // method.
    Flow ChangeStart() override { return Flow::Ok; }
    Flow ChangeStop() override { return Flow::Ok; }
    Flow ChangeRate() override { return Flow::Ok; }

private:
    // Type checks, the offered type and the buffer sizes all follow this one fixed type.
    const MediaType type_;
};

class PushSource final : public BaseFilter {
public:
    // The audio pin is pin 0 and the video pin is pin 1. Their different durations identify which
    // pin answers seeking.
    PushSource()
        : audio(this, "Audio", MediaType::Pcm(44100, 2, 16), 7 * kUnitsPerSecond),
          video(this, "Video", MediaType::Yv12(kWidth, kHeight), 9 * kUnitsPerSecond) {}
    int GetPinCount() override { return 2; }
    // Any index past 1 gives nullptr, which ends pin enumeration.
    Pin* GetPin(int n) override { return n == 0 ? &audio : n == 1 ? &video : nullptr; }
    PushPin audio;
    PushPin video;
};

// The sink fed by a PushSource, writing `file` in a scratch folder.
struct SinkBench {
    // Declared first, the scratch folder is built before the graph and sink and destroyed after
    // them.
    TempDir dir;
    FilterGraph graph;
    std::shared_ptr<PushSource> source = std::make_shared<PushSource>();
    std::shared_ptr<ConversionSinkFilter> sink = ConversionSinkFilter::Create();
    // The item is value-initialised, so every setting the constructor does not write is zero.
    PlayItem item{};

    // FFV1 pictures at `frameRate` (x1000) and/or FLAC sound.
    explicit SinkBench(int frameRate = 25000, bool video = true, bool audio = true,
                       const std::string& file = "out.mkv") {
        const std::string path = dir.file(file);
        item.outputPath = path;
        OutputSettings& s = item.settings;
        s.videoOn = video;
        // The crop edges equal the picture size, so the whole input is kept and the output is the
        // same size as the input.
        s.outWidth = s.cropRight = kWidth;
        s.outHeight = s.cropBottom = kHeight;
        // The frame rate is given x1000: the default 25000 means 25 pictures per second.
        s.frameRate = frameRate;
        s.videoBitRate = 1000000;
        // The codec names are copied into fixed character arrays of the settings.
        std::strcpy(s.videoCodecName, "ffv1");
        s.audioOn = audio;
        s.sampleRate = 44100;
        s.channels = 2;
        std::strcpy(s.audioCodecName, "flac");
        (void)graph.CancelDefaultHandling(kEventComplete);
    }
    // Opens the output, connects the chosen inputs and runs.
    void Start(bool connectAudio = true, bool connectVideo = true) {
        // The output is prepared only when no stream is open yet. A test that already called
        // PrepareOutput with its own job length or preview setting keeps it.
        if (!sink->HasVideoOutput() && !sink->HasAudioOutput()) {
            ASSERT_TRUE(sink->PrepareOutput(item)) << sink->LastError();
        }
        ASSERT_EQ(graph.AddFilter(source, "Source"), Flow::Ok);
        ASSERT_EQ(graph.AddFilter(sink, "Conver"), Flow::Ok);
        // A test can leave an input unconnected to check how the sink behaves with the other one
        // alone.
        if (connectAudio) { ASSERT_EQ(graph.ConnectDirect(&source->audio, sink->AudioIn()), Flow::Ok); }
        if (connectVideo) { ASSERT_EQ(graph.ConnectDirect(&source->video, sink->VideoIn()), Flow::Ok); }
        ASSERT_EQ(graph.Run(), Flow::Ok);
    }
    // The graph stops before the output closes. The result is CloseOutput's, so it is false when
    // the file failed.
    bool Finish() {
        (void)graph.Stop();
        return sink->CloseOutput();
    }
    // Events polls with a zero wait until the queue is empty. Each call therefore returns only the
    // codes raised since the previous call.
    std::vector<int> Events() {
        std::vector<int> codes;
        GraphEvent e;
        while (graph.GetEvent(&e, 0)) codes.push_back(e.code);
        return codes;
    }
    std::string Output() const { return item.outputPath; }
};

// The luma of every picture of `path`, in order.
std::vector<int> OutputLumas(const std::string& path) {
    // ffmpeg decodes the output to raw yuv420p on stdout. Since every picture is flat and the
    // codec lossless, a picture's first byte identifies it.
    RunResult r = Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path,
                       "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    std::vector<int> lumas;
    const size_t frame = Yv12PictureBytes(kWidth, kHeight);
    // A failed decode gives an empty list, and a trailing partial picture is ignored.
    for (size_t at = 0; r.exitCode == 0 && at + frame <= r.out.size(); at += frame)
        lumas.push_back(static_cast<unsigned char>(r.out[at]));
    return lumas;
}

// n from 0 to 29 gives distinct values from 16 to 219, which is why longer runs use n % 30.
uint8_t Luma(int n) { return uint8_t(16 + 7 * n); }

struct PacingCase {
    const char* name;
    int frameRate;            // output, x1000
    double inputRate;         // pictures per second
    int pictures;
    RefTime jitter;           // added to odd pictures' times, taken from even ones'
    std::vector<int> expected;  // picture numbers of the output, in order
};

TEST(ConversionSinkFilter, PacesPicturesToTheOutputFrameRate) {
    std::vector<int> all30(30);
    // all30 lists pictures 0 to 29, all kept in order.
    for (int i = 0; i < 30; ++i) all30[size_t(i)] = i;
    // Worked 30 -> 25 case: picture n at n/30 s lands on frame round(n * 5/6). Pictures 3 and 4
    // both land on frame 3, and 9 and 10 both on frame 8; the later one is kept each time. Worked
    // 24 -> 25 case: picture 12 sits at exactly 12.5 frames and takes frame 13. Frame 12 is then
    // left empty and repeats picture 11.
    const PacingCase cases[] = {
        {"50 -> 25 keeps every second picture", 25000, 50, 10, 0, {0, 2, 4, 6, 8}},
        {"12.5 -> 25 writes each picture twice", 25000, 12.5, 5, 0,
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {"25 -> 25 off the frame grid keeps every picture", 25000, 25, 30, 3 * kMs, all30},
        // Each picture takes the frame nearest to its time; one exactly
        // between two takes the later.
        {"24 -> 25 repeats one picture and drops none", 25000, 24, 24,
         0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
             22, 23}},
        {"30 -> 25 drops one picture in six and repeats none", 25000, 30, 12, 0,
         {0, 1, 2, 4, 5, 6, 7, 8, 10, 11}},
    };
    // Every case runs twice, with pictures as bytes and as attached frames, and must give the same
    // output.
    for (const bool attach : {false, true})
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(attach ? "pictures attached" : "pictures as bytes");
        SinkBench bench(c.frameRate, true, false);
        bench.source->video.attach = attach;
        bench.Start(false, true);
        for (int n = 0; n < c.pictures; ++n) {
            // Odd pictures move later by the jitter and even ones earlier. With 3 ms at 25 fps
            // every picture stays within 3 ms of its grid point, so the nearest frame does not
            // change.
            const RefTime shift = n % 2 ? c.jitter : -c.jitter;
            // The start is clamped at 0 so that picture 0, shifted earlier, never gets a negative
            // time.
            const RefTime start = std::max<RefTime>(0, RefTime(n * kUnitsPerSecond / c.inputRate) + shift);
            // The stop moves by the same amount as the start, so each picture keeps its length.
            const RefTime stop = RefTime((n + 1) * kUnitsPerSecond / c.inputRate) - (n % 2 ? -c.jitter : c.jitter);
            ASSERT_EQ(bench.source->video.SendPicture(Luma(n), start, stop), Flow::Ok);
        }
        ASSERT_TRUE(bench.Finish()) << bench.sink->LastError();
        std::vector<int> lumas;
        for (int n : c.expected) lumas.push_back(Luma(n));
        EXPECT_EQ(OutputLumas(bench.Output()), lumas);
        // FramesWritten counts output frames, repeats included; PicturesReceived counts the
        // pictures that came in.
        EXPECT_EQ(bench.sink->FramesWritten(), int64_t(c.expected.size()));
        EXPECT_EQ(bench.sink->PicturesReceived(), c.pictures);
    }
}

TEST(ConversionSinkFilter, PicturesWithoutTimesAreWrittenOnceEach) {
    SinkBench bench(25000, true, false);
    bench.Start(false, true);
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(bench.source->video.SendPicture(Luma(n), kNoTime, kNoTime), Flow::Ok);
    ASSERT_TRUE(bench.Finish());
    EXPECT_EQ(OutputLumas(bench.Output()),
              (std::vector<int>{Luma(0), Luma(1), Luma(2), Luma(3)}));
}

TEST(ConversionSinkFilter, WritesNoMoreThanTheJobsLength) {
    SinkBench bench(25000, true, true);
    // The job length of one second is set here. Start then sees an open output and does not
    // prepare it again.
    ASSERT_TRUE(bench.sink->PrepareOutput(bench.item, 1 * kUnitsPerSecond));
    bench.Start(true, true);
    // Two seconds of each arrive; the job is one second long.
    for (int n = 0; n < 50; ++n) {
        // Fifty 40 ms pictures make 2 s. The 1764-frame audio blocks are also 40 ms each, but
        // untimed, so the sink can only count their bytes.
        ASSERT_EQ(bench.source->video.SendPicture(Luma(n % 30), n * 40 * kMs, (n + 1) * 40 * kMs),
                  Flow::Ok);
        ASSERT_EQ(bench.source->audio.SendAudio(1764), Flow::Ok);
    }
    // Checked before Finish: 25 frames are 1 s at 25 fps, and 44100 * 4 bytes are one second of
    // 4-byte sample frames.
    EXPECT_EQ(bench.sink->FramesWritten(), 25);
    EXPECT_EQ(bench.sink->AudioBytesReceived(), 44100 * 4);
    ASSERT_TRUE(bench.Finish());
    const ProbeMap probe = Probe(bench.Output());
    EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()), 1.0, 0.05);
}

TEST(ConversionSinkFilter, FillsEndTenSecondsPastWhatIsWrittenOrOneOnceStopped) {
    // A unit 3.3 hours after the one before it (a damaged time stamp), then
    // the next one: the fill before it ends at its bound, and both units
    // follow right after.
    constexpr RefTime kLate = 12000 * kUnitsPerSecond;
    const struct {
        const char* name;
        bool stopped;
        bool video;
        double seconds;  // of the output
    } cases[] = {
        {"pictures", false, true, 10.08},
        {"pictures, stopped", true, true, 1.08},
        {"sound", false, false, 10.0 + 2048.0 / 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkBench bench(25000, c.video, !c.video);
        // The stop flag is shared and set up front, so a stopped case has the flag raised before
        // any unit arrives.
        bench.sink->SetStopFlag(std::make_shared<std::atomic<bool>>(c.stopped));
        bench.Start(!c.video, c.video);
        for (const RefTime at : {RefTime(0), kLate, kLate + 40 * kMs}) {
            if (c.video) {
                ASSERT_EQ(bench.source->video.SendPicture(Luma(1), at, at + 40 * kMs), Flow::Ok);
            } else {
                ASSERT_EQ(bench.source->audio.SendAudio(1024, at), Flow::Ok);
            }
        }
        ASSERT_TRUE(bench.Finish()) << bench.sink->LastError();
        // Written seconds come from frames at 25 fps, or from bytes at 44100 * 4 per second.
        const double written = c.video ? bench.sink->FramesWritten() / 25.0
                                       : bench.sink->AudioBytesReceived() / (44100.0 * 4);
        EXPECT_NEAR(written, c.seconds, 0.05);
        // WrittenLength may not go past the expected length plus the same tolerance.
        EXPECT_LE(double(bench.sink->WrittenLength()) / kUnitsPerSecond, c.seconds + 0.05);
    }
}

TEST(ConversionSinkFilter, CompletesOnTheSoundOrWithoutSoundOnThePictures) {
    struct Case {
        const char* name;
        bool audioOut, videoOut;     // streams of the output
        bool audioIn, videoIn;       // connected inputs
        bool completesOnVideo;       // video end of stream alone completes
    };
    const Case cases[] = {
        {"sound and pictures: the sound ends the job", true, true, true, true, false},
        {"pictures only", false, true, false, true, true},
        {"pictures only, sound input connected", false, true, true, true, true},
        {"sound only", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkBench bench(25000, c.videoOut, c.audioOut);
        bench.Start(c.audioIn, c.videoIn);
        // One picture and 4410 untimed sample frames (100 ms) go in before any input ends.
        if (c.videoIn) { ASSERT_EQ(bench.source->video.SendPicture(Luma(0), 0, 40 * kMs), Flow::Ok); }
        if (c.audioIn) { ASSERT_EQ(bench.source->audio.SendAudio(4410), Flow::Ok); }
        // Video ends first, and the events are read straight after. Video completes the job only
        // when there is no sound output.
        if (c.videoIn) (void)bench.source->video.DeliverEndOfStream();
        EXPECT_EQ(bench.Events(),
                  c.completesOnVideo ? std::vector<int>{kEventComplete} : std::vector<int>{});
        if (c.audioIn) (void)bench.source->audio.DeliverEndOfStream();
        // Completion is raised once, whichever input ends second.
        if (!c.completesOnVideo) { EXPECT_EQ(bench.Events(), std::vector<int>{kEventComplete}); }
        // A second drain stays empty: completion is never raised twice.
        EXPECT_TRUE(bench.Events().empty());
        EXPECT_TRUE(bench.Finish());
    }
}

TEST(ConversionSinkFilter, PreviewGetsEveryFifthPictureWithoutHoldingTheEncoder) {
    for (bool previewOn : {true, false}) {
        SCOPED_TRACE(previewOn ? "preview on" : "preview off");
        SinkBench bench(25000, true, false);
        // The renderer never lets go of a sample, so the preview runs out of
        // buffers; the encoder must go on regardless.
        CountingSink::Options options;
        // The renderer proposes 96-byte rows for the 64-pixel picture, so the preview must lay its
        // pictures at that stride.
        options.proposeStride = 96;
        options.holdSamples = true;
        auto renderer = std::make_shared<CountingSink>(options);
        ASSERT_EQ(bench.graph.AddFilter(renderer, "Preview"), Flow::Ok);
        // Preview is switched on or off before PrepareOutput opens the output.
        bench.sink->SetPreview(previewOn);
        ASSERT_TRUE(bench.sink->PrepareOutput(bench.item));
        ASSERT_EQ(bench.graph.AddFilter(bench.source, "Source"), Flow::Ok);
        ASSERT_EQ(bench.graph.AddFilter(bench.sink, "Conver"), Flow::Ok);
        ASSERT_EQ(bench.graph.ConnectDirect(&bench.source->video, bench.sink->VideoIn()), Flow::Ok);
        // kRenderToExistingRenderers connects the preview pin to the renderer already in the
        // graph.
        ASSERT_EQ(bench.graph.RenderEx(bench.sink->PreviewPin(),
                                       FilterGraph::kRenderToExistingRenderers),
                  Flow::Ok);
        EXPECT_EQ(renderer->Connected().stride, 96);
        ASSERT_EQ(bench.graph.Run(), Flow::Ok);

        // PreviewCounter is process-wide, so only its rise across this run is checked.
        const uint64_t before = ConversionSinkFilter::PreviewCounter();
        // A picture is written once the next one says how long it lasts.
        for (int n = 0; n < 61; ++n)
            ASSERT_EQ(bench.source->video.SendPicture(Luma(n % 30), n * 40 * kMs, (n + 1) * 40 * kMs),
                      Flow::Ok);
        // The 61st picture gives the 60th its length, so exactly 60 are written.
        EXPECT_EQ(bench.sink->FramesWritten(), 60);
        const uint64_t after = ConversionSinkFilter::PreviewCounter();
        if (!previewOn) {
            EXPECT_EQ(after, before);
        } else {
            // With preview on, the counter rises once for each written frame, whether or not the
            // renderer had a free buffer.
            EXPECT_EQ(after - before, 60u);
            // Pictures 0, 5, 10, ... of the process reach the renderer while
            // it has buffers: at most the five it holds.
            WaitUntil([&] { return renderer->Count() >= 5; });
            EXPECT_EQ(renderer->Count(), 5);
            for (const CountingSink::Record& r : renderer->Records()) {
                // 96 * 48 * 3 / 2 = 6912 bytes: one picture at the negotiated stride, not at the
                // picture's own width.
                EXPECT_EQ(r.length, 96 * kHeight * 3 / 2);
                EXPECT_EQ(r.start, kNoTime) << "preview samples carry no times";
            }
        }
        renderer->ReleaseHeld();
        EXPECT_TRUE(bench.Finish());
        // With preview off, nothing reaches the renderer even after its held samples are released.
        if (!previewOn) { EXPECT_EQ(renderer->Count(), 0); }
    }
}

TEST(ConversionSinkFilter, PreviewPinTakesAWiderStrideOfTheSameHeightOnly) {
    auto sink = ConversionSinkFilter::Create();
    PlayItem item{};
    item.settings.outWidth = 320;
    item.settings.outHeight = 240;
    sink->PrepareOutput(item);  // no encoders: the open fails, the size is set
    PreviewOutputPin* pin = sink->PreviewPin();
    MediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), Flow::Ok);
    EXPECT_EQ(offered, MediaType::Yv12(320, 240));
    EXPECT_EQ(pin->GetMediaType(1, &offered), Flow::EndOfStream);
    EXPECT_EQ(pin->GetMediaType(-1, &offered), Flow::Refused);

    MediaType audio = MediaType::Pcm(44100, 2, 16);
    MediaType rgb = MediaType::Yv12(320, 240);
    rgb.subtype = SubType::RGB24;
    MediaType variable = MediaType::Yv12(320, 240);
    variable.fixedSizeSamples = false;
    const struct {
        MediaType type;
        Flow expected;
    } cases[] = {
        {audio, Flow::Refused},
        {variable, Flow::Refused},
        {MediaType::Yv12(16, 240), Flow::Refused},
        {rgb, Flow::Refused},
        {MediaType::Yv12(320, 480), Flow::Refused},
        {MediaType::Yv12(320, 240, 300), Flow::Refused},
        {MediaType::Yv12(320, -240, 384), Flow::Ok},
    };
    for (const auto& c : cases) EXPECT_EQ(pin->CheckMediaType(c.type), c.expected) << c.type.Describe();
    // Accepting a type makes the pin adopt its stride, and its sample size follows from that
    // stride and the height.
    EXPECT_EQ(pin->Type().stride, 384);
    EXPECT_EQ(pin->Type().sampleSize, Yv12ImageSize(384, 240));
}

TEST(ConversionSinkFilter, AFailedWriteAbortsOnceAndFailsTheFile) {
    // The output is the full device: the header fits the write buffer, the
    // pictures do not.
    SinkBench bench(25000, true, false, "full.nut");
    // rawvideo pictures are large and uncompressed. The header still fits the write buffer, but
    // the picture data soon overflows it.
    std::strcpy(bench.item.settings.videoCodecName, "rawvideo");
    const std::string link = bench.Output();
    std::error_code ec;
    // Writes to /dev/full fail for lack of space, so the output opens but cannot be written.
    std::filesystem::create_symlink("/dev/full", link, ec);
    if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    bench.Start(false, true);
    // Send results are ignored: after the failure, deliveries may be refused.
    for (int n = 0; n < 100; ++n)
        (void)bench.source->video.SendPicture(Luma(n % 30), n * 40 * kMs, (n + 1) * 40 * kMs);
    EXPECT_TRUE(bench.sink->WriteFailed());
    // Exactly one abort event is raised, however many pictures follow the failure.
    EXPECT_EQ(bench.Events(), std::vector<int>{kEventErrorAbort});
    EXPECT_LT(bench.sink->FramesWritten(), 100);
    EXPECT_FALSE(bench.Finish());
    // The error message names the output file.
    EXPECT_NE(bench.sink->LastError().find("full.nut"), std::string::npos) << bench.sink->LastError();
}

TEST(ConversionSinkFilter, SeekingIsAnsweredByTheSourcePinOfTheSound) {
    SinkBench bench(25000, true, true);
    bench.Start(true, true);
    RefTime duration = 0;
    ASSERT_EQ(bench.sink->GetSeeking()->GetDuration(&duration), Flow::Ok);
    // The 7 s duration comes from the audio push pin, so seeking reaches the sound's source pin
    // while audio is connected.
    EXPECT_EQ(duration, 7 * kUnitsPerSecond);
    bench.Finish();

    SinkBench silent(25000, true, false);
    silent.Start(false, true);
    ASSERT_EQ(silent.sink->GetSeeking()->GetDuration(&duration), Flow::Ok);
    // Without sound the answer is the video pin's 9 s.
    EXPECT_EQ(duration, 9 * kUnitsPerSecond);
    silent.Finish();
}

}  // namespace
}  // namespace reel::test
