/*
 * Implements the preview player. Load assembles a FilterGraph around one PlaybackSourceFilter,
 * plus a VideoRenderer when the file has a video pin; Release takes all of it down again. Every
 * failure in Load goes through Fail, which releases first and only then records the message, so
 * LastError survives the teardown. The transport calls check the graph state with a short wait
 * before acting. The position queries turn the graph's 100-ns units into seconds.
 */
#include "graph/player/PreviewPlayer.h"

#include "media/DecodeContext.h"
#include "graph/filters/PlaybackSourceFilter.h"
#include "graph/player/SnapshotWriter.h"
#include "graph/render/GraphEvents.h"
#include "graph/render/VideoRenderer.h"
#include "platform/Text.h"

#include <cstring>

namespace reel {

namespace {

// Milliseconds that InState may wait on each state query.
constexpr int32_t kStateWaitMs = 10;

// Runs a graph query for a 100-ns value and gives it in seconds.
template <typename Query>
bool QuerySeconds(FilterGraph* graph, Query query, double& seconds) {
    RefTime value = 0;
    if (!graph || (graph->*query)(&value) != Flow::Ok)
        return false;
    // With 100-ns units, a value of 25,000,000 gives 2.5 s.
    seconds = double(value) / double(kUnitsPerSecond);
    return true;
}

}  // namespace

PreviewPlayer::PreviewPlayer() = default;

PreviewPlayer::~PreviewPlayer() { Release(); }

bool PreviewPlayer::Fail(const char* message) {
    Release();
    error_ = message;
    return false;
}

bool PreviewPlayer::Load(const std::string& path, QWidget* window, const QRect* videoRect, const OutputSettings* tracks) {
    // Any previous graph goes first. The error is cleared so that a successful load leaves
    // LastError empty.
    Release();
    error_.clear();
    graph_ = std::make_unique<FilterGraph>();
    if (window) {
        // Without a window nothing is posted, and completion keeps its default handling.
        PostGraphEventsTo(*graph_, window, kGraphNotifyEvent);
        // The window sees each renderer's completion itself.
        if (graph_->CancelDefaultHandling(kEventComplete) != Flow::Ok)
            return Fail("IID_IMediaControl error");
    }

    Flow hr = Flow::Ok;
    filter_ = PlaybackSourceFilter::Create(&hr);
    if (!filter_)
        return Fail("new PlaybackSourceFilter error");

    PlayItem item{};
    // An empty path, or one longer than kMaxPathBytes, fails with the same message as a failed
    // filter load.
    if (path.empty() || path.size() > kMaxPathBytes)
        return Fail("mPlayer Load error");
    item.sourcePath = path;
    item.settings.threads = threads_;
    if (tracks) {
        item.settings.audioTrack = tracks->audioTrack;
        item.settings.subtitleMode = tracks->subtitleMode;
        item.settings.subtitleTrack = tracks->subtitleTrack;
    }
    if (filter_->Load(&item, 1, PlayMode::Preview) != Flow::Ok)
        return Fail("mPlayer Load error");

    if (graph_->AddFilter(filter_, "Player") != Flow::Ok)
        return Fail("mPlayer Load error");
    // A file without an audio pin leaves hasAudio_ false and is not an error.
    if (Pin* audio = filter_->AudioPin()) {
        if (graph_->Render(audio) != Flow::Ok)
            return Fail("Render Audio error");
        hasAudio_ = true;
    }
    if (Pin* video = filter_->VideoPin()) {
        // The renderer is added before RenderEx, so kRenderToExistingRenderers connects the video
        // pin to this renderer.
        renderer_ = std::make_shared<VideoRenderer>(window);
        if (graph_->AddFilter(renderer_, "Video Renderer") != Flow::Ok)
            return Fail("AddVideoMixingRendererToFG error");
        if (graph_->RenderEx(video, FilterGraph::kRenderToExistingRenderers) != Flow::Ok)
            return Fail("Render Video error");
        // The destination is the given rectangle, else the whole window, else an empty QRect when
        // there is neither.
        QRect destination;
        if (videoRect)
            destination = *videoRect;
        else if (window)
            destination = window->rect();
        renderer_->SetAspectMode(AspectMode::Letterbox);
        renderer_->SetBorderColor(Qt::black);
        renderer_->SetVideoPosition(QRect(), destination);
        renderer_->Repaint();
    }
    // path_ is set only on success, so LoadedPath stays empty after a failed Load.
    path_ = path;
    return true;
}

void PreviewPlayer::Release() {
    // Graph, filter and renderer are torn down together before the pointers are dropped. error_
    // and threads_ are kept.
    ReleasePlaybackGraph(graph_, filter_.get(), {renderer_.get()});
    filter_.reset();
    renderer_.reset();
    hasAudio_ = false;
    path_.clear();
}

bool PreviewPlayer::Play() {
    // Returns true whether or not Run succeeds. The source is touched only after a successful Run.
    if (!graph_ || IsRunning())
        return true;
    if (graph_->Run() == Flow::Ok) {
        MediaSource& source = filter_->Source();
        // Threads started afresh play from the beginning; resumed ones go on.
        if (source.StartThreads())
            SetPosition(0);
        source.SetHold(false);
    }
    return true;
}

bool PreviewPlayer::Pause() {
    if (!graph_ || IsPaused())
        return true;
    // The hold is set only when the graph accepted the pause.
    if (graph_->Pause() == Flow::Ok)
        filter_->Source().SetHold(true);
    return true;
}

bool PreviewPlayer::Stop() {
    if (!graph_ || IsStopped())
        return true;
    // The source threads are stopped before the graph, with true passed to StopThreads. The
    // graph's Stop result is ignored.
    filter_->Source().StopThreads(true);
    (void)graph_->Stop();
    return true;
}

bool PreviewPlayer::IsRunning() {
    return graph_ && graph_->InState(FilterState::Running, kStateWaitMs);
}

bool PreviewPlayer::IsPaused() {
    return graph_ && graph_->InState(FilterState::Paused, kStateWaitMs);
}

bool PreviewPlayer::IsStopped() {
    return graph_ && graph_->InState(FilterState::Stopped, kStateWaitMs);
}

bool PreviewPlayer::GetPosition(double& seconds) {
    RefTime position = 0;
    // Unlike the other two queries, the position comes from the filter, fed with the graph's
    // stream time.
    if (!graph_ || filter_->PlayPosition(graph_->GetStreamTime(), &position) != Flow::Ok)
        return false;
    seconds = double(position) / double(kUnitsPerSecond);
    return true;
}

bool PreviewPlayer::GetStopPosition(double& seconds) {
    return QuerySeconds(graph_.get(), &FilterGraph::GetStopPosition, seconds);
}

bool PreviewPlayer::GetDuration(double& seconds) {
    return QuerySeconds(graph_.get(), &FilterGraph::GetDuration, seconds);
}

bool PreviewPlayer::SetPosition(double seconds) {
    if (!graph_)
        return false;
    // Seconds are truncated toward zero to whole units. The stop position is left as it is,
    // because of kSeekNoPositioning.
    RefTime position = RefTime(seconds * double(kUnitsPerSecond));
    return (graph_->SetPositions(&position, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning) == Flow::Ok);
}

void PreviewPlayer::Repaint() {
    if (renderer_)
        renderer_->Repaint();
}

PreviewPlayer::SnapshotResult PreviewPlayer::Snapshot(const std::string& path, std::string* why) {
    // NoPicture is returned without video or before any picture has arrived. Otherwise
    // SaveSnapshotImage decides the outcome.
    if (!renderer_)
        return SnapshotResult::NoPicture;
    const QImage picture = renderer_->CurrentImage();
    if (picture.isNull())
        return SnapshotResult::NoPicture;
    return SaveSnapshotImage(picture, path, why) ? SnapshotResult::Saved : SnapshotResult::WriteFailed;
}

bool PreviewPlayer::TakeEvent(GraphEvent& event) {
    // A 0 is passed to GetEvent, so an empty queue gives false.
    return graph_ && graph_->GetEvent(&event, 0);
}

}  // namespace reel
