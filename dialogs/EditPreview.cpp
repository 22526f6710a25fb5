/*
 * Implements EditPreview. Build puts one PlaybackSourceFilter in a new FilterGraph, renders its
 * audio output, connects its two video outputs straight to a source and an output VideoRenderer,
 * and leaves the graph paused; every failing step returns through Fail, which tears down whatever
 * was made so far. Run, Pause and Stop pair a graph state change with the filter's MediaSource
 * threads and hold. frame_ holds the probed picture size and applied_ the crop last handed to the
 * output renderer; ApplyCrop clips to frame_, and DrawOverlay maps applied_ into the overlay
 * bitmap shown over the source preview.
 */
#include "dialogs/EditPreview.h"

#include "media/DecodeContext.h"
#include "controls/Messages.h"
#include "graph/filters/PlaybackSourceFilter.h"
#include "graph/render/GraphEvents.h"
#include "jobs/Preferences.h"
#include "platform/Text.h"
#include "platform/Threads.h"

#include <QPainter>

#include <cstring>

namespace reel {

namespace {

constexpr int32_t kStateWaitMs = 10;
const QColor kFrameColor(255, 255, 0);

// False without a graph, so IsRunning, IsPaused and IsStopped need no null check of their own.
bool InState(FilterGraph* graph, FilterState wanted) {
    return graph && graph->InState(wanted, kStateWaitMs);
}

}  // namespace

EditPreview::EditPreview() = default;

EditPreview::~EditPreview() { TearDown(); }

bool EditPreview::Fail() {
    TearDown();
    return false;
}

// TearDown comes first so a second Build never keeps parts of the old graph. The path is checked
// only after the filter exists; an empty path or one longer than kMaxPathBytes still fails through
// Fail.
bool EditPreview::Build(const std::string& path, QWidget* window, int audioTrack) {
    TearDown();
    graph_ = std::make_unique<FilterGraph>();
    if (window)
        PostGraphEventsTo(*graph_, window, kGraphNotifyEvent);
    // With default handling cancelled, completion events are left for the editor to take through
    // TakeEvent.
    if (graph_->CancelDefaultHandling(kEventComplete) != Flow::Ok)
        return Fail();

    filter_ = PlaybackSourceFilter::Create();
    if (!filter_)
        return Fail();
    PlayItem item{};
    if (path.empty() || path.size() > kMaxPathBytes)
        return Fail();
    item.sourcePath = path;
    item.settings.audioTrack = audioTrack;
    item.settings.threads = ThreadsForCpuUsage(GetPreferences().MaxCpuUsage);
    // One item only; PreviewTwoViews is what gives the filter its second video output.
    if (filter_->Load(&item, 1, PlayMode::PreviewTwoViews) != Flow::Ok || graph_->AddFilter(filter_, "Player") != Flow::Ok)
        return Fail();
    // The file's own values, as the probe of the load found them.
    const OutputSettings& own = filter_->Items()[0].settings;
    // A file without an audio pin skips this, but a failing render fails the whole build. `own`
    // refers into the filter's first item and is read below for the picture size.
    if (Pin* audio = filter_->AudioPin(); audio && graph_->Render(audio) != Flow::Ok)
        return Fail();

    // Without a video pin no renderers are made and frame_ stays empty, so ApplyCrop and
    // DrawOverlay later do nothing.
    if (filter_->VideoPin()) {
        sourceRenderer_ = std::make_shared<VideoRenderer>(window);
        outputRenderer_ = std::make_shared<VideoRenderer>(window);
        sourceRenderer_->SetAspectMode(AspectMode::Letterbox);
        if (graph_->AddFilter(sourceRenderer_, "Video Renderer") != Flow::Ok ||
            (graph_->AddFilter(outputRenderer_, "Video Renderer") != Flow::Ok) ||
            (graph_->ConnectDirect(filter_->VideoPin(), sourceRenderer_->GetPin(0)) != Flow::Ok))
            return Fail();
        // The second output is optional; without it HasVideo2 is false and ApplyCrop returns at
        // once.
        if (filter_->Video2Pin() && graph_->ConnectDirect(filter_->Video2Pin(), outputRenderer_->GetPin(0)) != Flow::Ok)
            return Fail();

        // Both start as the whole picture, e.g. (0, 0, 1920, 1080) for a 1920 × 1080 source, so
        // the first frame drawn is the full preview.
        frame_ = {0, 0, own.outWidth, own.outHeight};
        applied_ = frame_;
        sourceRenderer_->SetVideoPosition(QRect(), kSourceArea);
        sourceRenderer_->SetBorderColor(Qt::black);
        sourceRenderer_->Repaint();
        // The bitmap is 380 × 284 like the source area and starts all black, which the colour key
        // hides entirely.
        overlay_ = QImage(kSourceArea.size(), QImage::Format_RGB32);
        overlay_.fill(Qt::black);
        outputRenderer_->SetVideoPosition(frame_.ToQRect(), kOutputArea);
        outputRenderer_->SetBorderColor(Qt::black);
        outputRenderer_->Repaint();
    }
    if (graph_->Pause() != Flow::Ok)
        return Fail();
    return true;
}

// Called by Build, Fail and the destructor. Resetting frame_ and applied_ makes AppliedCrop empty
// after a teardown.
void EditPreview::TearDown() {
    ReleasePlaybackGraph(graph_, filter_.get(), {sourceRenderer_.get(), outputRenderer_.get()});
    filter_.reset();
    sourceRenderer_.reset();
    outputRenderer_.reset();
    overlay_ = QImage();
    frame_ = {};
    applied_ = {};
}

bool EditPreview::HasAudio() const { return filter_ && filter_->AudioPin(); }
bool EditPreview::HasVideo() const { return filter_ && filter_->VideoPin() && sourceRenderer_; }
bool EditPreview::HasVideo2() const { return filter_ && filter_->Video2Pin() && outputRenderer_; }

// The graph runs first; only then are the source's threads started and the hold released. A graph
// already running, or a failing Run, returns false with the threads untouched.
bool EditPreview::Run() {
    if (!graph_ || IsRunning())
        return false;
    if (graph_->Run() != Flow::Ok)
        return false;
    filter_->Source().StartThreads();
    filter_->Source().SetHold(false);
    return true;
}

// Pause keeps the threads and only sets the hold; Stop is the only method here that stops them.
bool EditPreview::Pause() {
    if (!graph_ || IsPaused())
        return false;
    if (graph_->Pause() != Flow::Ok)
        return false;
    filter_->Source().SetHold(true);
    return true;
}

// Threads stop (with abort) before the graph, and the graph's stop result is ignored, so Stop
// returns true once it has tried.
bool EditPreview::Stop() {
    if (!graph_ || IsStopped())
        return false;
    filter_->Source().StopThreads(true);
    (void)graph_->Stop();
    return true;
}

bool EditPreview::IsRunning() { return InState(graph_.get(), FilterState::Running); }
bool EditPreview::IsPaused() { return InState(graph_.get(), FilterState::Paused); }
bool EditPreview::IsStopped() { return InState(graph_.get(), FilterState::Stopped); }

// The filter turns the graph's stream time into the play position.
bool EditPreview::GetPosition(int64_t& position) {
    RefTime value = 0;
    if (!graph_ || filter_->PlayPosition(graph_->GetStreamTime(), &value) != Flow::Ok)
        return false;
    position = value;
    return true;
}

bool EditPreview::GetDuration(int64_t& duration) {
    RefTime value = 0;
    if (!graph_ || graph_->GetDuration(&value) != Flow::Ok)
        return false;
    duration = value;
    return true;
}

// Only the current position moves; kSeekNoPositioning leaves the stop position as it was.
bool EditPreview::SetPosition(int64_t position) {
    if (!graph_)
        return false;
    RefTime current = position;
    return (graph_->SetPositions(&current, kSeekAbsolutePositioning, nullptr, kSeekNoPositioning) == Flow::Ok);
}

// E.g. a crop (1800, 0, 2000, 1080) in a 1920 × 1080 frame keeps (1800, 0, 1920, 1080); a crop
// wholly outside the frame leaves applied_ and the overlay unchanged.
void EditPreview::ApplyCrop(const EdgeRect& crop) {
    if (!HasVideo2())
        return;
    const EdgeRect kept = crop.Intersected(frame_);
    if (kept.IsEmpty())
        return;
    applied_ = kept;
    outputRenderer_->SetSourceRect(applied_.ToQRect());
    DrawOverlay();
}

void EditPreview::DrawOverlay() {
    if (overlay_.isNull() || !sourceRenderer_ || frame_.IsEmpty())
        return;
    overlay_.fill(Qt::black);
    const int w = overlay_.width();
    const int h = overlay_.height();
    // Source pixels map to overlay pixels rounded to nearest: for a 1920-wide frame in the
    // 380-wide bitmap, x = 960 gives 960 × 380 / 1920 + 0.5 = 190.5, so 190.
    auto mapX = [&](int x) { return static_cast<int>(static_cast<double>(x) * w / frame_.Width() + 0.5); };
    auto mapY = [&](int y) { return static_cast<int>(static_cast<double>(y) * h / frame_.Height() + 0.5); };
    const int x1 = mapX(applied_.left), x2 = mapX(applied_.right);
    const int y1 = mapY(applied_.top), y2 = mapY(applied_.bottom);

    QPainter painter(&overlay_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel outline lies inside the kept area, so it shows at the
    // picture's edges too.
    painter.setPen(QPen(kFrameColor, 2, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRect(QRectF(x1 + 1, y1 + 1, x2 - x1 - 2, y2 - y1 - 2));
    painter.setPen(QPen(kFrameColor, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Handles are filled black, the colour key, so only their yellow outlines show over the
    // picture.
    painter.setBrush(Qt::black);
    // Eight handles: the corners and edge midpoints, clockwise from top-left.
    const int xm = x1 + (x2 - x1) / 2;
    const int ym = y1 + (y2 - y1) / 2;
    const QPoint handles[] = {{x1, y1}, {xm, y1}, {x2, y1}, {x2, ym}, {x2, y2}, {xm, y2}, {x1, y2}, {x1, ym}};
    for (const QPoint& p : handles)
        painter.drawRect(QRectF(p.x() - 3 + 1, p.y() - 3 + 1, 5, 5));
    painter.end();

    // The whole bitmap is the source; black pixels are keyed out, leaving only the dashed frame
    // and handle outlines visible.
    VideoOverlay overlay;
    overlay.image = overlay_;
    overlay.source = overlay_.rect();
    overlay.destination = QRectF(0, 0, 1, 1);
    overlay.opacity = 1.0;
    overlay.useColorKey = true;
    overlay.colorKey = qRgb(0, 0, 0);
    sourceRenderer_->SetOverlay(overlay);
}

void EditPreview::SetOutputDestination(const QRect& destination) {
    if (outputRenderer_)
        outputRenderer_->SetDestinationRect(destination);
}

void EditPreview::SetOutputAspect(AspectMode mode) {
    if (outputRenderer_)
        outputRenderer_->SetAspectMode(mode);
}

void EditPreview::SetVolume(int volume) {
    if (filter_)
        filter_->SetVolume(volume);
}

bool EditPreview::TakeEvent(GraphEvent& event) {
    return graph_ && graph_->GetEvent(&event, 0);
}

}  // namespace reel
