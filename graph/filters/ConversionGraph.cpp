#include "graph/filters/ConversionGraph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/DecodeContext.h"
#include "media/Tracks.h"
#include "platform/Text.h"

namespace reel {
namespace {

double Seconds(RefTime t) { return double(t) / double(kUnitsPerSecond); }

}  // namespace

ConversionGraph::ConversionGraph() = default;

ConversionGraph::~ConversionGraph() { TearDown(); }

bool ConversionGraph::Fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    return false;
}

bool ConversionGraph::BuildGraph(const std::vector<PlayItem>& items, std::function<void()> notify) {
    TearDown();
    error_.clear();
    built_ = false;
    closed_ = false;
    complete_ = true;
    if (items.empty()) return Fail("nothing to convert");
    items_ = items;
    const int count = int(items_.size());
    PlayItem& first = items_[0];
    const std::string source = Quoted(first.sourcePath);

    // The reader skips an item it cannot open; a merge must not lose one
    // without a word, so each later item has to open now.
    bool anyVideo = first.info.hasVideo != 0;
    bool anyAudio = first.info.hasAudio != 0;
    StreamInfo pictures = first.info;  // the first item with pictures
    for (int i = 1; i < count; ++i) {
        StreamInfo info{};
        if (!ProbeForPlayback(items_[i].sourcePath.c_str(), info, items_[i].settings.audioTrack))
            return Fail("cannot load " + Quoted(items_[i].sourcePath));
        if (info.hasVideo && !anyVideo) pictures = info;
        anyVideo = anyVideo || info.hasVideo;
        anyAudio = anyAudio || info.hasAudio;
    }

    // The output has pictures when any item has them, and sound likewise;
    // an item without one gets black or silence for its length. The items
    // share one output format, so each one gets the same changes.
    OutputSettings& s = first.settings;
    const bool wantedVideo = s.videoOn != 0;
    const bool wantedAudio = s.audioOn != 0;
    if ((wantedVideo || wantedAudio) && !(wantedVideo && anyVideo) && !(wantedAudio && anyAudio)) {
        const char* missing = wantedVideo && wantedAudio ? "picture or sound"
                              : wantedVideo              ? "picture"
                                                         : "sound";
        return Fail(source + " has no " + missing + " to convert");
    }
    for (PlayItem& item : items_) {
        OutputSettings& o = item.settings;
        if (!anyVideo) o.videoOn = 0;
        if (!anyAudio) o.audioOn = 0;
        // A profile without a picture size takes the size of the first item
        // with pictures (the first item may have none).
        if (o.videoOn && (o.outWidth <= 0 || o.outHeight <= 0) && pictures.hasVideo) {
            o.outWidth = pictures.width;
            o.outHeight = pictures.height;
            if (o.frameRate < 1000) o.frameRate = 25000;
        }
        // The sound travels as float, so a mix down keeps the encoders'
        // levels without clipping.
        o.floatSamples = 1;
    }

    graph_ = std::make_unique<FilterGraph>();
    (void)graph_->CancelDefaultHandling(kEventComplete);
    if (notify) graph_->SetNotifyCallback(std::move(notify));

    Flow hr = Flow::Ok;
    source_ = PlaybackSourceFilter::Create(&hr);
    if (!source_) return Fail("out of memory");
    if (source_->Load(items_, PlayMode::Conversion) != Flow::Ok) return Fail("cannot load " + source);
    source_->SetEndOnItemFailure(true);
    (void)graph_->AddFilter(source_, "Player");

    sink_ = ConversionSinkFilter::Create(&hr);
    if (!sink_) return Fail("out of memory");
    // The job's length: every item's length, when each has one.
    RefTime length = 0;
    for (int i = 0; i < count && length >= 0; ++i) {
        const RefTime part = ItemLength(items_[i]);
        length = part > 0 && part <= INT64_MAX - length ? length + part : -1;
    }
    // Kept subtitles: the output's tracks are those of the first item that
    // keeps its own; every item that keeps them sends its events.
    for (const PlayItem& item : items_) {
        if (item.settings.subtitleMode != SubtitleMode::Keep) continue;
        TrackList tracks;
        if (ListTracks(item.sourcePath.c_str(), tracks)) {
            sink_->Writer().SetSubtitleTracks(std::move(tracks.subtitles));
            first.settings.subtitleMode = SubtitleMode::Keep;
            ConversionSinkFilter* sink = sink_.get();
            source_->SetSubtitleSink([sink](int track, const AVSubtitle& event, double start, double end) {
                sink->Writer().QueueSubtitle(track, event, start, end);
            });
            source_->SetSubtitlePacketSink(
                [sink](int track, int codec, const AVPacket& packet, double start, double end) {
                    sink->Writer().QueueSubtitlePacket(track, codec, packet, start, end);
                });
        }
        break;
    }
    if (!sink_->PrepareOutput(first, std::max<RefTime>(length, 0))) return Fail(sink_->LastError());
    const bool video = sink_->HasVideoOutput();
    const bool audio = sink_->HasAudioOutput();
    // A length the container guessed from the bit rate is no promise.
    guessedLength_ = false;
    for (const PlayItem& item : items_) {
        DecodeContext ctx;
        if (ctx.Open(item.sourcePath.c_str()) &&
            ctx.formatContext()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
            guessedLength_ = true;
    }
    // One frame of the output: a picture's, else a block of the sound
    // encoder's (40 ms for encoders that take any number of samples).
    frameLength_ = kUnitsPerSecond / 25;
    if (const AVCodecContext* v = sink_->Writer().videoEncoder(); v && v->time_base.num > 0 && v->time_base.den > 0)
        frameLength_ = av_rescale(kUnitsPerSecond, v->time_base.num, v->time_base.den);
    else if (const AVCodecContext* a = sink_->Writer().audioEncoder(); a && a->frame_size > 1 && a->sample_rate > 0)
        frameLength_ = av_rescale(kUnitsPerSecond, a->frame_size, a->sample_rate);
    source_->SetDeliverySwitches(audio, video);
    (void)graph_->AddFilter(sink_, "Conver");

    bool connected = false;
    std::string failure;
    if (s.audioOn && audio && source_->AudioPin()) {
        if (graph_->ConnectDirect(source_->AudioPin(), sink_->AudioIn()) != Flow::Ok)
            failure = "cannot connect the sound of " + source;
        connected = true;
    }
    if (failure.empty() && s.videoOn && video && source_->VideoPin()) {
        if (graph_->ConnectDirect(source_->VideoPin(), sink_->VideoIn()) != Flow::Ok)
            failure = "cannot connect the pictures of " + source;
        connected = true;
    }
    if (failure.empty() && !connected) failure = "nothing of " + source + " can be converted";
    if (!failure.empty()) {
        // The file the open made is of no use.
        sink_->CloseOutput();
        std::remove(first.outputPath.c_str());
        closed_ = true;
        return Fail(failure);
    }
    built_ = true;
    return true;
}

bool ConversionGraph::AttachPreview(std::shared_ptr<BaseFilter> renderer) {
    if (!built_) return Fail("no conversion to preview");
    if (!renderer || !sink_->HasVideoOutput()) return true;
    if (source_->Source().ThreadsStarted()) return Fail("the preview is attached before the job runs");
    (void)graph_->Stop();
    if (graph_->AddFilter(renderer, "Preview Renderer") != Flow::Ok)
        return Fail("cannot add the preview renderer");
    renderer_ = std::move(renderer);
    if (graph_->RenderEx(sink_->PreviewPin(), FilterGraph::kRenderToExistingRenderers) != Flow::Ok)
        return Fail("cannot show the preview");
    (void)graph_->Pause();
    return true;
}

bool ConversionGraph::InState(FilterState wanted) {
    return graph_ && graph_->InState(wanted, kStateWaitMs);
}

bool ConversionGraph::RunGraph() {
    if (!built_ || closed_) return false;
    if (InState(FilterState::Running)) return true;
    if (graph_->Run() != Flow::Ok) return Fail("cannot run the conversion of " + Quoted(items_[0].sourcePath));
    MediaSource& media = source_->Source();
    if (!media.ThreadsStarted() && !media.StartThreads()) {
        (void)graph_->Pause();
        return Fail("cannot start reading " + Quoted(items_[0].sourcePath));
    }
    media.SetHold(false);
    return true;
}

bool ConversionGraph::PauseGraph() {
    if (!built_ || closed_) return false;
    if (InState(FilterState::Paused)) return true;
    if (graph_->Pause() != Flow::Ok) return false;
    source_->Source().SetHold(true);
    return true;
}

bool ConversionGraph::StopGraph() {
    if (!graph_ || closed_) return complete_;
    if (source_) source_->Source().StopThreads(false);
    if (graph_->Stop() != Flow::Ok) {
        complete_ = false;
        return Fail("cannot stop the conversion");
    }
    closed_ = true;
    if (!sink_) return complete_;
    complete_ = sink_->CloseOutput();
    if (!complete_) {
        const std::string reason = sink_->LastError();
        const PlayItem& first = items_[0];
        Fail(reason.empty() ? "cannot finish " + Quoted(first.outputName.empty() ? first.outputPath : first.outputName)
                            : reason);
    }
    return complete_;
}

void ConversionGraph::TearDown() {
    if (graph_) {
        StopGraph();
        graph_->SetNotifyCallback(nullptr);
    }
    // The graph breaks the connections before the filters go.
    graph_.reset();
    renderer_.reset();
    sink_.reset();
    source_.reset();
    items_.clear();
    built_ = false;
}

SourceOutputPin* ConversionGraph::SeekingPin() const {
    return source_ ? source_->SeekingPin() : nullptr;
}

bool ConversionGraph::GetPosition(double& seconds) {
    SourceOutputPin* pin = SeekingPin();
    RefTime position = 0;
    RefTime duration = 0;
    if (!graph_ || !pin || pin->GetCurrentPosition(&position) != Flow::Ok ||
        (pin->GetDuration(&duration) != Flow::Ok))
        return false;
    seconds = Seconds(std::max<RefTime>(position, 0));
    return true;
}

bool ConversionGraph::GetStopPosition(double& seconds) {
    SourceOutputPin* pin = SeekingPin();
    RefTime stop = 0;
    if (!graph_ || !pin || pin->GetStopPosition(&stop) != Flow::Ok) return false;
    seconds = Seconds(stop);
    return true;
}

bool ConversionGraph::GetDuration(double& seconds) {
    SourceOutputPin* pin = SeekingPin();
    RefTime duration = 0;
    if (!graph_ || !pin || pin->GetDuration(&duration) != Flow::Ok) return false;
    // The probe's duration is an estimate: forward jumps the source joined
    // hold nothing, and a file that runs past it has its total moved on
    // with it.
    duration -= RefTime(source_->Source().SkippedSeconds() * double(kUnitsPerSecond));
    RefTime position = 0;
    if (pin->GetCurrentPosition(&position) == Flow::Ok) duration = std::max(duration, position);
    seconds = Seconds(duration);
    return true;
}

RefTime ConversionGraph::ExpectedLength() const {
    RefTime total = 0;
    for (const PlayItem& item : items_) total += std::max<RefTime>(0, item.settings.trimLength);
    return total;
}

RefTime ConversionGraph::MissingLength(RefTime* written) const {
    const RefTime wrote = sink_->WrittenLength();
    if (written) *written = wrote;
    // Forward jumps the source joined are no loss: the duration counted them.
    const auto skipped = source_ ? RefTime(source_->Source().SkippedSeconds() * kUnitsPerSecond) : 0;
    return ExpectedLength() - skipped - wrote;
}

bool ConversionGraph::EndedEarly(RefTime* at) const {
    if (!sink_ || !closed_) return false;
    RefTime written = 0;
    const RefTime missing = MissingLength(&written);
    if (at) *at = written;
    // More than a frame short of where the trim or the source's header says
    // it ends, with 0.1 s to spare for the codecs' padding (an MP3 header
    // counts 40 ms past its last sample); a length guessed from the bit rate
    // only when much is missing.
    if (guessedLength_) return missing > 2 * kUnitsPerSecond && missing * 10 > missing + written;
    return ExpectedLength() > 0 && missing > frameLength_ + kUnitsPerSecond / 10;
}

bool ConversionGraph::HoldsEverything() const {
    if (!sink_ || !closed_ || guessedLength_ || ExpectedLength() <= 0) return false;
    return MissingLength(nullptr) <= frameLength_;
}

bool ConversionGraph::SourceFinished() const { return source_ && source_->Source().Finished(); }

bool ConversionGraph::HasVideoOutput() const { return sink_ && sink_->HasVideoOutput(); }

bool ConversionGraph::WroteAnything() const {
    return sink_ && (sink_->FramesWritten() > 0 || sink_->AudioBytesReceived() > 0);
}

bool ConversionGraph::IsRunning() { return InState(FilterState::Running); }
bool ConversionGraph::IsPaused() { return InState(FilterState::Paused); }
bool ConversionGraph::IsStopped() { return InState(FilterState::Stopped); }

bool ConversionGraph::TakeEvent(GraphEvent& event) {
    if (!graph_ || !graph_->GetEvent(&event, 0)) return false;
    // The source's abort carries its reason.
    if (event.code == kEventErrorAbort && source_)
        if (std::string reason = source_->ItemFailure(); !reason.empty()) Fail(std::move(reason));
    return true;
}

void ConversionGraph::SetPreview(bool on) {
    if (sink_) sink_->SetPreview(on);
}

void ConversionGraph::SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    if (sink_) sink_->SetStopFlag(std::move(flag));
}

}  // namespace reel
