// A playback source in a graph with recording sinks, and the media it plays.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/core/MediaGraph.h"
#include "graph/filters/PlaybackSourceFilter.h"
#include "media/DecodeContext.h"
#include "tests/support/TestSupport.h"

namespace reel::test {

template <typename Pred>
void WaitFor(Pred done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// 40 s, 64x48 at 5 pictures per second; picture n is flat with luma
// 16 + 5 x (n mod 40), so neighbours differ by 5 and the luma tells the
// time modulo 8 s. mpeg4 with B-frames and a key frame every 2 s; 44.1 kHz
// stereo AAC.
inline std::string TimelineFile() {
    return Fixture("source_timeline.mp4",
                   {"-f", "lavfi", "-i",
                    "color=c=black:s=64x48:r=5:d=40,format=yuv420p,"
                    "geq=lum='16+5*mod(N,40)':cb=128:cr=128",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=40",
                    "-ac", "2", "-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-g", "10", "-c:a",
                    "aac", "-b:a", "64k", "-shortest"});
}

// The timeline picture number (mod 40) that shows `luma`, and the one at
// media time `t`.
inline int TimelinePicture(int luma) { return int(std::lround((luma - 16) / 5.0)) % 40; }
inline int TimelinePictureAt(double t) { return int(std::lround(t * 5)) % 40; }

// 3 s of 64x48 video at 10 pictures per second, no audio.
inline std::string VideoOnlyFile() {
    return Fixture("source_video_only.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=3", "-c:v",
                    "mpeg4", "-pix_fmt", "yuv420p"});
}

// 3 s of 48 kHz 5.1 32-bit float audio.
inline std::string SurroundFile() {
    return Fixture("source_surround.wav",
                   {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-af",
                    "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "pcm_f32le"});
}

// Two lossless 720x480 pictures: luma x / 4, U 100, V 200.
inline std::string WideFile() {
    return Fixture("source_wide.mkv",
                   {"-f", "lavfi", "-i",
                    "color=c=black:s=720x480:r=5:d=0.4,format=yuv420p,geq=lum='X/4':cb=100:cr=200",
                    "-c:v", "ffv1"});
}

// 6 s of 1920x1080 at 25 pictures per second with stereo sound.
inline std::string HdFile() {
    return Fixture("source_hd.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=6", "-f",
                    "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2",
                    "-c:v", "mpeg4", "-q:v", "6", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest"});
}

// A preview item for `path`.
inline PlayItem PreviewItem(const std::string& path) {
    PlayItem item{};
    item.sourcePath = path;
    return item;
}

// A conversion item for `path`: its own picture size and sound as 44.1 kHz
// stereo, from `trimStart` for `trimLength` seconds (0: to the end).
inline PlayItem ConversionItem(const std::string& path, double trimStart = 0,
                               double trimLength = 0) {
    PlayItem item = PreviewItem(path);
    item.outputPath = "unused.out";
    EXPECT_TRUE(ProbeForPlayback(item.sourcePath.c_str(), item.info)) << path;
    OutputSettings& s = item.settings;
    s.videoOn = item.info.hasVideo;
    s.audioOn = item.info.hasAudio;
    s.cropRight = s.outWidth = item.info.width;
    s.cropBottom = s.outHeight = item.info.height;
    s.sampleRate = 44100;
    s.channels = 2;
    s.sampleBits = 16;
    s.volume = kUnityVolume;
    s.trimStart = int64_t(trimStart * kUnitsPerSecond);
    s.trimLength = trimLength > 0 ? int64_t(trimLength * kUnitsPerSecond) : item.info.duration;
    return item;
}

// A renderer that records what it receives: times, length, the first byte
// (a picture's top-left luma), and on request all audio or a copy of the
// first picture. Paced: waits for each sample's time as a renderer does.
class RecordingSink final : public BaseRenderer {
public:
    struct Options {
        bool paced = false;
        int32_t proposeStride = 0;  // propose this row stride to a video pin
        bool keepAudio = false;
        bool keepFirstPicture = false;
        int delayMs = 0;  // time each sample takes to render
    };
    struct Record {
        RefTime start;
        RefTime stop;
        int32_t length;
        int firstByte;
        int flushes;  // flushes seen before it arrived
    };

    RecordingSink() : RecordingSink(Options{}) {}
    explicit RecordingSink(Options options) : options_(options) {}

    std::vector<Record> Records() const {
        std::lock_guard lock(m_);
        return records_;
    }
    int Count() const {
        std::lock_guard lock(m_);
        return int(records_.size());
    }
    std::vector<int16_t> Audio() const {
        std::lock_guard lock(m_);
        return audio_;
    }
    std::vector<uint8_t> FirstPicture() const {
        std::lock_guard lock(m_);
        return picture_;
    }
    MediaType Connected() const {
        std::lock_guard lock(m_);
        return connected_;
    }
    std::atomic<int> endOfStreams{0};
    std::atomic<int> flushes{0};

private:
    Flow CheckMediaType(const MediaType& mt) override {
        if (mt.IsVideo() && mt.subtype == SubType::YV12) return Flow::Ok;
        if (mt.IsAudio() && mt.subtype == SubType::PCM) return Flow::Ok;
        return Flow::Refused;
    }
    bool ProposeMediaType(const MediaType& offered, MediaType* proposal) override {
        if (!offered.IsVideo() || options_.proposeStride == 0) return false;
        *proposal = MediaType::Yv12(offered.width, offered.height, options_.proposeStride);
        return true;
    }
    Flow SetMediaType(const MediaType& mt) override {
        std::lock_guard lock(m_);
        connected_ = mt;
        return Flow::Ok;
    }
    Flow ReceiveSample(const SampleRef& sample) override {
        if (options_.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.delayMs));
        if (options_.paced) return BaseRenderer::ReceiveSample(sample);
        Present(*sample);
        return Flow::Ok;
    }
    void DoRenderSample(const MediaSample& s) override {
        std::lock_guard lock(m_);
        records_.push_back(Record{s.Start(), s.Stop(), s.ActualDataLength(),
                                  s.ActualDataLength() > 0 ? s.Pointer()[0] : -1, flushes.load()});
        if (options_.keepAudio && connected_.IsAudio()) {
            const auto* p = reinterpret_cast<const int16_t*>(s.Pointer());
            audio_.insert(audio_.end(), p, p + s.ActualDataLength() / 2);
        }
        if (options_.keepFirstPicture && picture_.empty() && connected_.IsVideo())
            picture_.assign(s.Pointer(), s.Pointer() + s.Size());
    }
    void OnEndOfStream() override { endOfStreams.fetch_add(1); }
    void OnBeginFlush() override { flushes.fetch_add(1); }

    const Options options_;
    mutable std::mutex m_;
    std::vector<Record> records_;
    std::vector<int16_t> audio_;
    std::vector<uint8_t> picture_;
    MediaType connected_;
};

// PlaybackSourceFilter in a graph, each of its pins rendered by a RecordingSink.
struct Harness {
    FilterGraph graph;
    std::shared_ptr<PlaybackSourceFilter> filter = PlaybackSourceFilter::Create();
    std::shared_ptr<RecordingSink> audio, video, video2;

    // Loads the items (a conversion when the first has an output path, a
    // preview otherwise) and connects every pin. Ok or the first failure.
    Flow Build(const PlayItem* items, int count, bool twoViews = false,
                  RecordingSink::Options audioOptions = {},
                  RecordingSink::Options videoOptions = {}) {
        const PlayMode mode = !items[0].outputPath.empty() ? PlayMode::Conversion
                              : twoViews             ? PlayMode::PreviewTwoViews
                                                     : PlayMode::Preview;
        Flow hr = filter->Load(items, count, mode);
        if (hr != Flow::Ok) return hr;
        hr = graph.AddFilter(filter, "Player");
        if (hr != Flow::Ok) return hr;
        auto attach = [&](Pin* pin, std::shared_ptr<RecordingSink>& sink,
                          RecordingSink::Options options, const char* name) -> Flow {
            if (!pin) return Flow::Ok;
            sink = std::make_shared<RecordingSink>(options);
            const Flow added = graph.AddFilter(sink, name);
            if (added != Flow::Ok) return added;
            return graph.ConnectDirect(pin, sink->InputPin());
        };
        hr = attach(filter->AudioPin(), audio, audioOptions, "audio sink");
        if (hr == Flow::Ok) hr = attach(filter->VideoPin(), video, videoOptions, "video sink");
        if (hr == Flow::Ok) hr = attach(filter->Video2Pin(), video2, videoOptions, "video2 sink");
        return hr;
    }
    // Runs the graph, then starts the source, as the program does.
    void Play() {
        ASSERT_EQ(graph.Run(), Flow::Ok);
        ASSERT_TRUE(filter->Source().StartThreads());
        filter->Source().SetHold(false);
    }
    void Stop(bool abort = true) {
        filter->Source().StopThreads(abort);
        (void)graph.Stop();
    }
    // Waits for the source to end by itself.
    void WaitEnd() {
        WaitFor([&] { return filter->Source().Finished(); });
    }
};

inline double Sec(RefTime t) { return double(t) / kUnitsPerSecond; }

}  // namespace reel::test
