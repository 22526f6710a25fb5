// Sound against picture on real media: clips where a white flash and a
// 1 kHz beep happen at the same instants, converted through the conversion
// graph, and one checker that finds every flash and beep in the output.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "SourceHarness.h"
#include "graph/filters/ConversionGraph.h"

namespace reel::test {
namespace {

constexpr double kSync = 0.045;  // largest offset a viewer does not notice

// Video source: black 160x120 at `rate`, white on `lit` frames from every
// `period`-th frame from frame `first`.
std::string Flashes(const std::string& rate, double seconds, int first, int period, int lit = 1) {
    std::ostringstream s;
    s << "color=c=black:s=160x120:r=" << rate << ":d=" << seconds
      << ",format=yuv420p,geq=lum='if(lt(mod(N+" << (period - first) << "\\," << period
      << ")\\," << lit << ")\\,235\\,16)':cb=128:cr=128";
    return s.str();
}

// Audio source at 48 kHz: a 40 ms beep every `period` seconds, the first at
// `first` seconds of the audio's own time.
std::string Beeps(double seconds, double first, double period = 1.0) {
    std::ostringstream s;
    s.precision(10);
    s << "aevalsrc='if(lt(mod(t-" << first << "+" << period << "\\," << period
      << ")\\,0.04)\\,sin(2*PI*1000*t)\\,0)':s=48000:d=" << seconds;
    return s.str();
}

std::vector<std::string> Args(std::initializer_list<std::string> list) { return list; }

// 25 fps, flashes and beeps at 0.4 s + whole seconds.
std::string Plain(double seconds) {
    return Fixture("flash_plain_" + std::to_string(int(seconds)) + ".mkv",
                   Args({"-f", "lavfi", "-i", Flashes("25", seconds, 10, 25), "-f", "lavfi", "-i",
                         Beeps(seconds, 0.4), "-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac"}));
}

std::string PicturesOnly() {
    return Fixture("flash_pictures_only.mkv",
                   Args({"-f", "lavfi", "-i", Flashes("25", 3, 10, 25), "-c:v", "mpeg4", "-q:v", "3"}));
}

std::string SoundOnly() {
    return Fixture("flash_sound_only.mka",
                   Args({"-f", "lavfi", "-i", Beeps(3, 0.4), "-c:a", "aac"}));
}

// The sound starts 0.7 s after the pictures.
std::string LateSound() {
    return Fixture("flash_late_sound.mkv",
                   Args({"-f", "lavfi", "-i", Flashes("25", 4, 10, 25), "-itsoffset", "0.7", "-f",
                         "lavfi", "-i", Beeps(3.3, 0.7), "-c:v", "mpeg4", "-q:v", "3", "-c:a",
                         "aac"}));
}

// The sound's time stamps skip one second at 2 s (the beep of 2.4 s falls
// into the hole).
std::string SoundHole() {
    return Fixture("flash_sound_hole.mkv",
                   Args({"-f", "lavfi", "-i", Flashes("25", 5, 10, 25), "-f", "lavfi", "-i",
                         Beeps(4, 0.4), "-af", "asetpts='PTS+gte(T\\,2)/TB'", "-c:v", "mpeg4",
                         "-q:v", "3", "-c:a", "aac"}));
}

// 30 fps pictures with a 0.9 s hole before the flash of 2.4 s. A flash
// lasts two frames: at 25 fps the nearest frame may take the picture after
// a single one.
std::string PictureHoles() {
    return Fixture("flash_picture_holes2.mkv",
                   Args({"-f", "lavfi", "-i", Flashes("30", 4, 12, 30, 2) + ",select='not(between(t\\,1.5\\,2.39))'",
                         "-f", "lavfi", "-i", Beeps(4, 0.4), "-fps_mode", "passthrough", "-c:v",
                         "mpeg4", "-q:v", "3", "-c:a", "aac"}));
}

// 30000/1001 with B-frames.
std::string BFramesNtsc() {
    return Fixture("flash_bframes_ntsc.mp4",
                   Args({"-f", "lavfi", "-i", Flashes("30000/1001", 4, 12, 30), "-f", "lavfi", "-i",
                         Beeps(4, 12 * 1001 / 30000.0, 1.001), "-c:v", "mpeg4", "-q:v", "3", "-bf",
                         "2", "-c:a", "aac"}));
}

// MPEG-TS, 3 s; joined to itself its time stamps go back at the join.
std::string TransportStream() {
    return Fixture("flash_plain.ts",
                   Args({"-f", "lavfi", "-i", Flashes("25", 3, 10, 25), "-f", "lavfi", "-i",
                         Beeps(3, 0.4), "-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"}));
}

// Both streams' time stamps jump 15 s forward at 2 s, in a container of
// extension `ext`; with `bFrames`, pictures after the jump are coded before
// pictures before it.
std::string LongJump(const std::string& ext, bool bFrames) {
    return Fixture(std::string("flash_long_jump") + (bFrames ? "_bframes." : ".") + ext,
                   Args({"-f", "lavfi", "-i", Flashes("25", 4, 10, 25) + ",setpts='PTS+15*gte(T\\,2)/TB'",
                         "-f", "lavfi", "-i", Beeps(4, 0.4), "-af", "asetpts='PTS+15*gte(T\\,2)/TB'",
                         "-fps_mode", "passthrough", "-c:v", "mpeg4", "-q:v", "3", "-bf", bFrames ? "2" : "0",
                         "-c:a", "aac"}));
}

// Only the sound's time stamps jump 2.3 s back at 2.5 s; after the jump
// they run on to 5 s, in step with the pictures (the sound before the jump
// has 2.3 s too much), so the beeps stay at 0.4 s + whole seconds.
std::string SoundJumpsBack() {
    return Fixture("flash_sound_jumps_back.mkv",
                   Args({"-f", "lavfi", "-i", Flashes("25", 5, 10, 25), "-f", "lavfi", "-i",
                         "aevalsrc='if(lt(mod(t-0.4-2.3*gte(t\\,2.5)\\,1)\\,0.04)\\,sin(2*PI*1000*t)\\,0)'"
                         ":s=48000:d=7.3",
                         "-af", "asetpts='PTS-2.3*gte(T\\,2.5)/TB'", "-c:v", "mpeg4", "-q:v", "3", "-c:a",
                         "aac"}));
}

// 25 fps H.264 with AAC, as encoders commonly write it: in MP4 the sound's
// priming is hidden by an edit list; in Matroska it stays in the sound, which
// then starts 21 ms before the pictures.
std::string H264Aac(const std::string& container) {
    return Fixture("flash_h264_aac." + container,
                   Args({"-f", "lavfi", "-i", Flashes("25", 3, 10, 25), "-f", "lavfi", "-i",
                         Beeps(3, 0.4), "-c:v", "libx264", "-c:a", "aac"}));
}

// The pictures start 12 ms after the sound (which has no encoder delay).
std::string LatePictures() {
    return Fixture("flash_late_pictures.mkv",
                   Args({"-copyts", "-f", "lavfi", "-i", Flashes("25", 4, 10, 25) + ",settb=1/1000,setpts=PTS+12",
                         "-f", "lavfi", "-i", Beeps(4, 0.412), "-enc_time_base:v", "1/1000", "-c:v", "mpeg4",
                         "-q:v", "3", "-c:a", "pcm_s16le"}));
}

// An item into `output`: 160x120 MPEG-4 at `frameRate` x 1000 with 48 kHz
// stereo AAC, the whole source unless a length (seconds) is given.
PlayItem Item(const std::string& path, const std::string& output, double length = 0,
              int frameRate = 25000) {
    PlayItem item = ConversionItem(path, 0, length);
    item.outputPath = output;
    OutputSettings& s = item.settings;
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 160;
    s.outHeight = 120;
    s.cropRight = item.info.width;
    s.cropBottom = item.info.height;
    s.frameRate = frameRate;
    s.videoBitRate = 400000;
    std::strcpy(s.videoCodecName, "mpeg4");
    s.sampleRate = 48000;
    s.audioBitRate = 96000;
    std::strcpy(s.audioCodecName, "aac");
    return item;
}

// Converts `items` to the end; false with the graph's reason.
bool Convert(const std::vector<PlayItem>& items, std::string* error = nullptr) {
    std::atomic<int> notified{0};
    ConversionGraph graph;
    bool ok = graph.BuildGraph(items, [&] { notified.fetch_add(1); }) && graph.RunGraph();
    if (ok) {
        GraphEvent event{};
        WaitFor([&] { return notified.load() > 0 && graph.TakeEvent(event); });
        ok = event.code == kEventComplete;
    }
    ok = graph.StopGraph() && ok;
    if (error) *error = graph.LastError();
    return ok;
}

struct Measured {
    std::vector<double> flashes;  // onsets, seconds as a player shows them
    std::vector<double> beeps;
    double videoEnd = 0;
    double audioEnd = 0;
};

// Finds the flashes (mean luma over half scale) by picture time stamps and
// the beeps (a sample over a third of full scale after 0.1 s of quiet) by
// the time of the first decoded sound plus the sample count: the decoder,
// as a player's, has dropped the priming a container declares.
Measured Measure(const std::string& path) {
    Measured m;
    const ProbeMap probe = Probe(path);
    // A transport stream's clock starts at an offset.
    const double zero =
        probe.count("format.format_name") && probe.at("format.format_name") == "mpegts"
            ? std::atof(probe.at("format.start_time").c_str())
            : 0;
    const RunResult frames = Run({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                                  "movie=" + path + ",signalstats", "-show_entries",
                                  "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    std::istringstream lines(frames.out);
    std::string line;
    bool lit = false;
    while (std::getline(lines, line)) {
        double t = 0, luma = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &luma) != 2) continue;
        t -= zero;
        if (luma > 128 && !lit) m.flashes.push_back(t);
        lit = luma > 128;
        m.videoEnd = t;
    }
    const int audio = FindStream(probe, "audio");
    if (audio < 0) return m;
    const RunResult first = Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "frame=pts_time", "-read_intervals", "%+#8", "-of", "csv=p=0", path});
    const double start = std::atof(first.out.c_str()) - zero;
    const RunResult pcm = Run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                               "-ar", "48000", "-f", "s16le", "-"});
    const size_t count = pcm.out.size() / 2;
    int quiet = 48000;
    for (size_t i = 0; i < count; ++i) {
        int16_t v = 0;
        std::memcpy(&v, pcm.out.data() + 2 * i, 2);
        if (std::abs(int(v)) > 11000) {
            if (quiet >= 4800) m.beeps.push_back(start + double(i) / 48000);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    m.audioEnd = start + double(count) / 48000;
    return m;
}

// The onset nearest to `t`, or a very distant one.
double Nearest(const std::vector<double>& found, double t) {
    double best = 1e9;
    for (double f : found)
        if (std::fabs(f - t) < std::fabs(best - t)) best = f;
    return best;
}

// Every expected flash and beep is there, near its place (items add the
// few milliseconds of their sound's last frame), and where both are
// expected together they are within kSync of each other.
void ExpectInStep(const Measured& m, const std::vector<double>& flashes,
                  const std::vector<double>& beeps) {
    EXPECT_EQ(m.flashes.size(), flashes.size());
    EXPECT_EQ(m.beeps.size(), beeps.size());
    for (double f : flashes) {
        const double flash = Nearest(m.flashes, f);
        EXPECT_NEAR(flash, f, 0.1) << "flash expected at " << f;
        if (std::fabs(Nearest(beeps, f) - f) > 1e-6) continue;
        const double beep = Nearest(m.beeps, f);
        EXPECT_NEAR(beep, flash, kSync) << "beep and flash expected at " << f;
    }
    for (double b : beeps) EXPECT_NEAR(Nearest(m.beeps, b), b, 0.1) << "beep expected at " << b;
}

std::vector<double> Every(double first, double step, int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Timing, FlashesAndBeepsStayTogether) {
    TempDir dir;
    const std::string joined = dir.file("joined.ts");
    ASSERT_TRUE(WriteFile(joined, ReadFile(TransportStream()) + ReadFile(TransportStream())));
    struct Source {
        std::string path;
        double length;  // seconds; 0: the whole file
    };
    const struct {
        const char* name;
        std::vector<Source> sources;
        int frameRate;
        std::vector<double> flashes;
        std::vector<double> beeps;
        double length;
        const char* output = "out.mp4";
    } cases[] = {
        {"plain", {{Plain(3), 0}}, 25000, Every(0.4, 1, 3), Every(0.4, 1, 3), 3},
        {"late sound", {{LateSound(), 0}}, 25000, Every(0.4, 1, 4), Every(1.4, 1, 3), 4},
        {"sound hole", {{SoundHole(), 0}}, 25000, Every(0.4, 1, 5),
         Join(Every(0.4, 1, 2), Every(3.4, 1, 2)), 5},
        {"picture holes", {{PictureHoles(), 0}}, 25000, Every(0.4, 1, 4), Every(0.4, 1, 4), 4},
        {"B-frames at 30000/1001", {{BFramesNtsc(), 0}}, 29970, Every(0.4004, 1.001, 4),
         Every(0.4004, 1.001, 4), 4},
        {"joined transport streams", {{joined, 0}}, 25000, Every(0.4, 1, 6), Every(0.4, 1, 6), 6},
        {"15 s jump", {{LongJump("mkv", false), 0}}, 25000, Every(0.4, 1, 4), Every(0.4, 1, 4), 4},
        {"15 s jump, B-frames, MKV to MKV", {{LongJump("mkv", true), 0}}, 25000, Every(0.4, 1, 4),
         Every(0.4, 1, 4), 4, "out.mkv"},
        {"15 s jump, B-frames, MPEG-TS to MPEG-TS", {{LongJump("ts", true), 0}}, 25000, Every(0.4, 1, 4),
         Every(0.4, 1, 4), 4, "out.ts"},
        {"15 s jump, B-frames, MP4 to MP4", {{LongJump("mp4", true), 0}}, 25000, Every(0.4, 1, 4),
         Every(0.4, 1, 4), 4, "out.mp4"},
        {"sound jumps back", {{SoundJumpsBack(), 0}}, 25000, Every(0.4, 1, 5), Every(0.4, 1, 5), 5},
        {"merge, silent first", {{PicturesOnly(), 0}, {Plain(3), 0}}, 25000, Every(0.4, 1, 6),
         Every(3.4, 1, 3), 6},
        {"merge, blind first", {{SoundOnly(), 0}, {Plain(3), 0}}, 25000, Every(3.4, 1, 3),
         Every(0.4, 1, 6), 6},
        {"merge, silent middle", {{Plain(3), 0}, {PicturesOnly(), 0}, {Plain(3), 0}}, 25000,
         Every(0.4, 1, 9), Join(Every(0.4, 1, 3), Every(6.4, 1, 3)), 9},
        {"merge cut at 2.5 s", {{Plain(4), 2.5}, {Plain(4), 2.5}}, 25000,
         {0.4, 1.4, 2.4, 2.9, 3.9, 4.9}, {0.4, 1.4, 2.4, 2.9, 3.9, 4.9}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.output);
        std::vector<PlayItem> items;
        for (const Source& s : c.sources) items.push_back(Item(s.path, out, s.length, c.frameRate));
        std::string error;
        ASSERT_TRUE(Convert(items, &error)) << error;
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "");
        const Measured m = Measure(out);
        ExpectInStep(m, c.flashes, c.beeps);
        // Both streams run to the end, together.
        EXPECT_NEAR(m.videoEnd, c.length, 0.15);
        EXPECT_NEAR(m.audioEnd, c.length, 0.15);
    }
}

// Mean of beep minus flash over the flashes, each with the beep nearest to it.
double MeanOffset(const Measured& m) {
    double sum = 0;
    for (double f : m.flashes) sum += Nearest(m.beeps, f) - f;
    return m.flashes.empty() ? 1e9 : sum / double(m.flashes.size());
}

// Every encoder primes and every container stores that its own way; the
// sound keeps its place against the pictures through all of them.
TEST(Timing, EncoderPrimingLeavesTheSoundInPlace) {
    TempDir dir;
    for (const std::string& source : {H264Aac("mp4"), H264Aac("mkv")}) {
        const Measured in = Measure(source);
        ASSERT_EQ(in.flashes.size(), 3u) << source;
        ASSERT_EQ(in.beeps.size(), 3u) << source;
        for (const char* container : {"mp4", "mkv"}) {
            for (const char* codec : {"aac", "libmp3lame", "libopus", "ac3"}) {
                SCOPED_TRACE(source + " to " + codec + " in " + container);
                const std::string out = dir.file(std::string("out.") + container);
                PlayItem item = Item(source, out);
                std::strcpy(item.settings.audioCodecName, codec);
                std::string error;
                ASSERT_TRUE(Convert({item}, &error)) << error;
                EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "");
                const Measured m = Measure(out);
                EXPECT_EQ(m.flashes.size(), 3u);
                EXPECT_EQ(m.beeps.size(), 3u);
                EXPECT_NEAR(MeanOffset(m), MeanOffset(in), 0.005);
            }
        }
    }
}

TEST(Timing, PicturesLandOnTheNearestFrame) {
    // Each picture of a source whose pictures start 12 ms after its sound
    // takes the output frame nearest to its time, so the flashes stay at
    // 0.4 s + whole seconds, never a frame late.
    TempDir dir;
    const std::string out = dir.file("out.mp4");
    ASSERT_TRUE(Convert({Item(LatePictures(), out)}));
    const Measured m = Measure(out);
    ASSERT_EQ(m.flashes.size(), 4u);
    for (double f : Every(0.412, 1, 4)) EXPECT_NEAR(Nearest(m.flashes, f), f, 0.02) << "flash of " << f;
    ExpectInStep(m, Every(0.4, 1, 4), Every(0.412, 1, 4));
}

TEST(Timing, TheStreamsDecideWhereAFileEnds) {
    TempDir dir;
    // The header says 1 s; the packets run to 4 s.
    const std::string shortHeader = WithHeaderDuration(Plain(4), dir.file("short.mkv"), 1);
    ASSERT_FALSE(shortHeader.empty());
    StreamInfo info{};
    ASSERT_TRUE(ProbeForPlayback(shortHeader.c_str(), info));
    ASSERT_NEAR(double(info.duration) / kUnitsPerSecond, 1.0, 0.01);
    const std::string out = dir.file("out.mp4");
    {
        PlayItem item = Item(shortHeader, out);
        std::atomic<int> notified{0};
        ConversionGraph graph;
        ASSERT_TRUE(graph.BuildGraph({item}, [&] { notified.fetch_add(1); })) << graph.LastError();
        ASSERT_TRUE(graph.RunGraph());
        WaitFor([&] { return notified.load() > 0; });
        double duration = 0;
        double position = 0;
        ASSERT_TRUE(graph.GetPosition(position) && graph.GetDuration(duration));
        EXPECT_GT(position, 3.5);
        EXPECT_GE(duration, position) << "the total follows a file that runs past its header";
        EXPECT_TRUE(graph.StopGraph());
        RefTime at = 0;
        EXPECT_FALSE(graph.EndedEarly(&at));
    }
    const Measured m = Measure(out);
    ExpectInStep(m, Every(0.4, 1, 4), Every(0.4, 1, 4));
    EXPECT_NEAR(m.videoEnd, 4, 0.15);
    EXPECT_NEAR(m.audioEnd, 4, 0.15);

    // The header says 60 s: the file ends early, and the graph says where.
    const std::string longHeader = WithHeaderDuration(Plain(4), dir.file("long.mkv"), 60);
    ASSERT_FALSE(longHeader.empty());
    PlayItem item = Item(longHeader, out);
    ConversionGraph graph;
    ASSERT_TRUE(graph.BuildGraph({item}, nullptr));
    ASSERT_TRUE(graph.RunGraph());
    WaitFor([&] { return graph.SourceFinished(); });
    ASSERT_TRUE(graph.StopGraph());
    RefTime at = 0;
    EXPECT_TRUE(graph.EndedEarly(&at));
    EXPECT_NEAR(double(at) / kUnitsPerSecond, 4, 0.1);
}

TEST(Timing, AStopLeavesBothStreamsEndingTogether) {
    TempDir dir;
    PlayItem item = Item(Plain(30), dir.file("stopped.mp4"));
    ConversionGraph graph;
    ASSERT_TRUE(graph.BuildGraph({item}, nullptr));
    ASSERT_TRUE(graph.RunGraph());
    double position = 0;
    WaitFor([&] { return graph.GetPosition(position) && position >= 2.0; });
    EXPECT_TRUE(graph.StopGraph()) << graph.LastError();
    EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", item.outputPath.c_str(), "-f", "null", "-"}).err, "");
    const Measured m = Measure(item.outputPath);
    EXPECT_NEAR(m.videoEnd, m.audioEnd, 0.5);
    // Neither stream ran far ahead of the other before the stop.
    EXPECT_LT(m.audioEnd, position + 1.5);
    EXPECT_GE(m.flashes.size(), 2u);
}

TEST(Timing, TheSameInputGivesTheSamePacketsEveryTime) {
    TempDir dir;
    std::string first;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const std::string out = dir.file("run" + std::to_string(run) + ".mkv");
        ASSERT_TRUE(Convert({Item(LateSound(), out)}));
        const RunResult packets = test::Run({"ffprobe", "-v", "error", "-show_entries",
                                             "packet=stream_index,pts,dts,duration", "-of", "csv=p=0", out});
        ASSERT_FALSE(packets.out.empty());
        if (run == 0) first = packets.out;
        EXPECT_EQ(packets.out, first);
    }
}

}  // namespace
}  // namespace reel::test
