// The conversion graph on real media: a job with preview, pause and
// positions; a job without sound; a job cancelled half way; jobs that cannot
// be built; 5.1 sound mixed to stereo.
#include <atomic>
#include <filesystem>

#include "SourceHarness.h"
#include "graph/filters/ConversionGraph.h"
#include "tests/graph/TestFilters.h"

namespace reel::test {
namespace {

// A conversion item for `path` into `output`: 64x48 MPEG-4 at 10 fps with
// AAC sound, from `trimStart` for `trimLength` seconds.
PlayItem JobItem(const std::string& path, const std::string& output, double trimStart,
                 double trimLength) {
    PlayItem item = ConversionItem(path, trimStart, trimLength);
    item.outputPath = output;
    OutputSettings& s = item.settings;
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 64;
    s.outHeight = 48;
    s.frameRate = 10000;
    s.videoBitRate = 200000;
    std::strcpy(s.videoCodecName, "mpeg4");
    s.audioBitRate = 64000;
    std::strcpy(s.audioCodecName, "aac");
    return item;
}

// Waits for the next event announced through the notify callback.
GraphEvent NextEvent(ConversionGraph& graph, std::atomic<int>& notified) {
    GraphEvent event;
    WaitFor([&] { return notified.load() > 0 && graph.TakeEvent(event); });
    notified.fetch_sub(1);
    return event;
}

double Duration(const ProbeMap& probe, int stream) {
    return std::atof(StreamField(probe, stream, "duration").c_str());
}

TEST(ConversionGraph, RunsAJobWithPreviewPauseAndPositions) {
    TempDir dir;
    PlayItem item = JobItem(TimelineFile(), dir.file("out.mp4"), 2, 3);
    std::atomic<int> notified{0};
    ConversionGraph graph;
    ASSERT_TRUE(graph.BuildGraph({item}, [&] { notified.fetch_add(1); })) << graph.LastError();
    auto renderer = std::make_shared<CountingSink>();
    ASSERT_TRUE(graph.AttachPreview(renderer));
    EXPECT_TRUE(graph.IsPaused());
    double duration = 0;
    ASSERT_TRUE(graph.GetDuration(duration));
    EXPECT_DOUBLE_EQ(duration, 3.0);

    ASSERT_TRUE(graph.RunGraph());
    EXPECT_TRUE(graph.IsRunning());
    double position = 0;
    WaitFor([&] { return graph.GetPosition(position) && position > 0.5; });
    ASSERT_TRUE(graph.PauseGraph());
    EXPECT_TRUE(graph.IsPaused());
    ASSERT_TRUE(graph.RunGraph());

    EXPECT_EQ(NextEvent(graph, notified).code, kEventComplete);
    ASSERT_TRUE(graph.GetPosition(position));
    EXPECT_GT(position, 2.5);
    EXPECT_LE(position, duration);
    EXPECT_TRUE(graph.StopGraph()) << graph.LastError();
    EXPECT_TRUE(graph.OutputClosed());
    EXPECT_GT(renderer->Count(), 0);
    graph.TearDown();

    const ProbeMap probe = Probe(item.outputPath);
    ASSERT_EQ(StreamCount(probe), 2);
    EXPECT_EQ(StreamField(probe, FindStream(probe, "video"), "codec_name"), "mpeg4");
    EXPECT_EQ(StreamField(probe, FindStream(probe, "audio"), "codec_name"), "aac");
    EXPECT_NEAR(Duration(probe, FindStream(probe, "video")), 3.0, 0.1 + 1e-6);
    EXPECT_NEAR(Duration(probe, FindStream(probe, "audio")), 3.0, 0.1 + 1024.0 / 44100);
}

TEST(ConversionGraph, AJobWithoutSoundEndsOnItsPicturesAndShowsProgress) {
    TempDir dir;
    // The settings ask for sound the source does not have.
    PlayItem item = JobItem(VideoOnlyFile(), dir.file("silent.mp4"), 0, 0);
    std::atomic<int> notified{0};
    ConversionGraph graph;
    ASSERT_TRUE(graph.BuildGraph({item}, [&] { notified.fetch_add(1); })) << graph.LastError();
    EXPECT_FALSE(graph.Sink()->HasAudioOutput());
    ASSERT_TRUE(graph.AttachPreview(nullptr));
    ASSERT_TRUE(graph.RunGraph());
    EXPECT_EQ(NextEvent(graph, notified).code, kEventComplete);
    double position = 0;
    ASSERT_TRUE(graph.GetPosition(position));
    EXPECT_GT(position, 2.5);
    EXPECT_TRUE(graph.StopGraph()) << graph.LastError();
    const ProbeMap probe = Probe(item.outputPath);
    EXPECT_EQ(StreamCount(probe), 1);
    EXPECT_NEAR(Duration(probe, 0), 3.0, 0.1 + 1e-6);
}

// Encoding on the encoder threads makes the same file as encoding on the
// decoder threads, with one encoder thread and with two.
TEST(ConversionGraph, EncoderThreadsWriteTheSameFileAsDirectWrites) {
    TempDir dir;
    for (const int threads : {1, 2}) {
        std::string outputs[2];
        for (const bool pipelined : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (pipelined ? " threads, encoder threads" : " threads, direct"));
            PlayItem item = JobItem(TimelineFile(), dir.file(std::to_string(threads) + (pipelined ? "p.mp4" : "d.mp4")), 1, 4);
            std::strcpy(item.settings.videoCodecName, "libx264");
            item.settings.threads = threads;
            std::atomic<int> notified{0};
            ConversionGraph graph;
            ASSERT_TRUE(graph.BuildGraph({item}, [&] { notified.fetch_add(1); })) << graph.LastError();
            graph.Sink()->SetEncoderThreads(pipelined);
            ASSERT_TRUE(graph.AttachPreview(nullptr));
            ASSERT_TRUE(graph.RunGraph());
            EXPECT_EQ(NextEvent(graph, notified).code, kEventComplete);
            EXPECT_TRUE(graph.StopGraph()) << graph.LastError();
            graph.TearDown();
            outputs[pipelined] = ReadFile(item.outputPath);
            const auto decoded = test::Run({"ffmpeg", "-v", "error", "-i", item.outputPath, "-f", "null", "-"});
            EXPECT_EQ(decoded.exitCode, 0);
            EXPECT_EQ(decoded.err, "");
        }
        ASSERT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]) << threads << " threads: the files differ";
    }
}

TEST(ConversionGraph, AJobStoppedHalfWayLeavesACompleteShorterFile) {
    TempDir dir;
    PlayItem item = JobItem(TimelineFile(), dir.file("cut.mkv"), 0, 0);
    ConversionGraph graph;
    ASSERT_TRUE(graph.BuildGraph({item}, nullptr));
    ASSERT_TRUE(graph.RunGraph());
    double position = 0;
    WaitFor([&] { return graph.GetPosition(position) && position > 1.0; });
    EXPECT_TRUE(graph.StopGraph()) << graph.LastError();
    EXPECT_TRUE(graph.StopGraph()) << "a second stop changes nothing";
    EXPECT_FALSE(graph.RunGraph());
    const ProbeMap probe = Probe(item.outputPath);
    ASSERT_EQ(StreamCount(probe), 2);
    const double length = std::atof(probe.at("format.duration").c_str());
    EXPECT_GT(length, 1.0);
    EXPECT_LT(length, 39.0);
    const auto decoded = test::Run({"ffmpeg", "-v", "error", "-i", item.outputPath, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "");
}

// Overall RMS and peak level of the decoded sound of `path`, in dB of full
// scale, as the ffmpeg tool's astats filter measures them.
struct Levels {
    double rms = -1e9;
    double peak = -1e9;
};
Levels SoundLevels(const std::string& path) {
    const RunResult r = test::Run({"ffmpeg", "-v", "info", "-nostdin", "-i", path, "-map", "0:a:0", "-af",
                                   "astats=measure_perchannel=none:measure_overall=RMS_level+Peak_level",
                                   "-f", "null", "-"});
    Levels levels;
    auto value = [&](const std::string& key, double* out) {
        const size_t at = r.err.rfind(key);
        if (at != std::string::npos) *out = std::atof(r.err.c_str() + at + key.size());
    };
    value("RMS level dB: ", &levels.rms);
    value("Peak level dB: ", &levels.peak);
    return levels;
}

// 5.1 sound mixed to stereo is as loud as the ffmpeg tool's mix of the same
// source with the same encoder, and clips no more: the fixture's mix peaks
// 3 dB over full scale, which only a float path keeps.
TEST(ConversionGraph, SurroundIsMixedToStereoAtTheEncodersLevels) {
    TempDir dir;
    // Every channel at 0.6 of full scale; the LFE, which the mix leaves out, at 50 Hz.
    const std::string surround =
        "aevalsrc='0.6*sin(2*PI*440*t)|0.6*sin(2*PI*440*t)|0.6*sin(2*PI*440*t)|0.6*sin(2*PI*50*t)|"
        "0.6*sin(2*PI*440*t)|0.6*sin(2*PI*440*t)':c=5.1:s=48000:d=2";
    // AC-3, as films carry it, is a decoder that can mix down itself.
    for (const char* sourceCodec : {"ac3", "aac"}) {
        const std::string source = Fixture(std::string("surround_51_") + sourceCodec + ".mka",
                                           {"-f", "lavfi", "-i", surround, "-c:a", sourceCodec, "-b:a", "448k"});
        for (const char* codec : {"aac", "libvorbis", "libopus"}) {
            SCOPED_TRACE(std::string(sourceCodec) + " source to " + codec);
            PlayItem item = JobItem(source, dir.file("ours.mka"), 0, 0);
            item.settings.videoOn = 0;
            item.settings.sampleRate = 48000;
            item.settings.audioBitRate = 128000;
            std::strcpy(item.settings.audioCodecName, codec);
            std::atomic<int> notified{0};
            ConversionGraph graph;
            ASSERT_TRUE(graph.BuildGraph({item}, [&] { notified.fetch_add(1); })) << graph.LastError();
            ASSERT_TRUE(graph.RunGraph());
            EXPECT_EQ(NextEvent(graph, notified).code, kEventComplete);
            ASSERT_TRUE(graph.StopGraph()) << graph.LastError();
            graph.TearDown();
            const std::string theirs = dir.file("theirs.mka");
            ASSERT_EQ(test::Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source, "-ac", "2", "-ar",
                                 "48000", "-c:a", codec, "-b:a", "128k", theirs})
                          .exitCode,
                      0);
            const Levels ours = SoundLevels(item.outputPath);
            const Levels reference = SoundLevels(theirs);
            ASSERT_GT(reference.peak, 1.0) << "the fixture's mix goes past full scale";
            EXPECT_NEAR(ours.rms, reference.rms, 1.0);
            EXPECT_GT(ours.peak, reference.peak - 1.0) << "clipped";
        }
    }
}

TEST(ConversionGraph, AJobThatCannotBeBuiltSaysWhyAndLeavesNoFile) {
    TempDir dir;
    const struct {
        const char* name;
        void (*change)(PlayItem&);
        const char* reason;
    } cases[] = {
        {"unknown encoder", [](PlayItem& i) { std::strcpy(i.settings.videoCodecName, "nonesuch"); },
         "nonesuch"},
        {"no container for the extension",
         [](PlayItem& i) { i.outputPath = i.outputPath.substr(0, i.outputPath.rfind('.')) + ".nonesuch"; },
         "extension"},
        {"neither stream", [](PlayItem& i) { i.settings.videoOn = i.settings.audioOn = 0; },
         "neither"},
        {"sound only from a silent file",
         [](PlayItem& i) {
             i.info.hasAudio = 0;
             i.settings.videoOn = 0;
         },
         "no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayItem item = JobItem(TimelineFile(), dir.file("out.mp4"), 0, 1);
        c.change(item);
        ConversionGraph graph;
        EXPECT_FALSE(graph.BuildGraph({item}, nullptr));
        EXPECT_NE(graph.LastError().find(c.reason), std::string::npos) << graph.LastError();
        EXPECT_FALSE(graph.RunGraph());
        graph.TearDown();
        EXPECT_FALSE(std::filesystem::exists(item.outputPath));
    }

    // A merge whose second source has gone since it was added is refused
    // whole, naming that source, rather than written without it.
    const std::string gone = dir.file("gone.mp4");
    PlayItem merge[2] = {JobItem(TimelineFile(), dir.file("merged.mp4"), 0, 1),
                         JobItem(TimelineFile(), dir.file("merged.mp4"), 0, 1)};
    merge[1].sourcePath = gone;
    ConversionGraph graph;
    EXPECT_FALSE(graph.BuildGraph({merge[0], merge[1]}, nullptr));
    EXPECT_NE(graph.LastError().find(gone), std::string::npos) << graph.LastError();
    graph.TearDown();
    EXPECT_FALSE(std::filesystem::exists(merge[0].outputPath));
}

}  // namespace
}  // namespace reel::test
