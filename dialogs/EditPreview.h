// The trim and crop editor's preview engine.
//
// Build makes a media graph of the source filter PlaybackSourceFilter (one
// PlayItem in PlayMode::PreviewTwoViews, so it has the outputs "Audio",
// "Video" and "Video2"), the default audio renderer for "Audio", and two VideoRenderers
// made as child widgets of the editor window: the source renderer (the whole
// picture, letterboxed into the source preview area, with the crop frame as
// a colour-keyed overlay) for "Video" and the output renderer (the applied
// crop as its source rectangle, placed by the editor's zoom mode) for
// "Video2". Both video outputs carry the whole decoded picture. The graph is
// left paused; Run, Pause and Stop drive the graph and the filter's
// MediaSource together, as the preview player does.
//
// The crop: ApplyCrop keeps the part of the picture inside the frame
// rectangle (the probed picture size), hands it to the output renderer as
// its source rectangle and redraws the overlay: a black bitmap the size of
// the source preview area (black is the colour key, so only the frame
// shows) with the crop's outline in yellow dashes and eight handles.
//
// The live volume is the PlayItem's volume word, which the source reads for
// every audio block.
//
// Graph events are posted to the window as QEvents of type
// kGraphNotifyEvent; default handling of completion is
// cancelled. Everything runs on the user-interface thread; the source's
// decoder threads feed the renderers. TearDown (also the destructor) stops
// and releases everything; the renderers' widgets go with it.
#pragma once

#include "dialogs/EditGeometry.h"
#include "graph/core/FilterGraph.h"
#include "graph/render/VideoRenderer.h"
#include "media/OutputSettings.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

namespace reel {

class PlaybackSourceFilter;

class EditPreview {
public:
    // The editor's two preview areas (window pixels).
    static constexpr QRect kSourceArea{14, 70, 380, 284};   // 14, 70 - 394, 354
    static constexpr QRect kOutputArea{406, 70, 380, 284};  // 406, 70 - 786, 354

    EditPreview();
    ~EditPreview();
    EditPreview(const EditPreview&) = delete;
    EditPreview& operator=(const EditPreview&) = delete;

    // Builds the graph for `path` (UTF-16) in `window`, with the sound of
    // `audioTrack` (OutputSettings::audioTrack), and pauses it. False when
    // the graph cannot be built; nothing is left of it then.
    bool Build(const std::string& path, QWidget* window, int audioTrack = 0);
    void TearDown();

    bool HasGraph() const { return graph_ != nullptr; }
    bool HasAudio() const;
    // The first and second video outputs.
    bool HasVideo() const;
    bool HasVideo2() const;

    // Run (when not running): the graph, then the source's threads, and the
    // hold released. Pause (when not paused): the graph, then the hold set.
    // Stop (when not stopped): the threads (abort), then the graph.
    bool Run();
    bool Pause();
    bool Stop();
    // Graph state (10 ms wait); false without a graph.
    bool IsRunning();
    bool IsPaused();
    bool IsStopped();

    // 100-ns units; false without a graph or a seekable output. The
    // position is the player's (PreviewPlayer::GetPosition): the pictures
    // shown are the last at or before it.
    bool GetPosition(int64_t& position);
    bool GetDuration(int64_t& duration);
    bool SetPosition(int64_t position);

    // The crop rectangle in source pixels (see above). Nothing changes
    // without the second video output or when the crop misses the picture.
    void ApplyCrop(const EdgeRect& crop);
    EdgeRect AppliedCrop() const { return applied_; }
    // The output renderer's place (window pixels) and aspect handling.
    void SetOutputDestination(const QRect& destination);
    void SetOutputAspect(AspectMode mode);
    // The preview's live volume, 0..512.
    void SetVolume(int volume);

    // The oldest graph event; false when there is none.
    bool TakeEvent(GraphEvent& event);

    // For the editor and tests.
    FilterGraph* Graph() const { return graph_.get(); }
    PlaybackSourceFilter* Filter() const { return filter_.get(); }
    VideoRenderer* SourceRenderer() const { return sourceRenderer_.get(); }
    VideoRenderer* OutputRenderer() const { return outputRenderer_.get(); }
    const QImage& Overlay() const { return overlay_; }

private:
    bool Fail();
    void DrawOverlay();

    // Read by the source's threads while the graph exists; goes last.
    std::unique_ptr<FilterGraph> graph_;
    std::shared_ptr<PlaybackSourceFilter> filter_;
    std::shared_ptr<VideoRenderer> sourceRenderer_;
    std::shared_ptr<VideoRenderer> outputRenderer_;
    QImage overlay_;
    EdgeRect frame_;  // (0, 0, picture width, picture height)
    EdgeRect applied_;
};

}  // namespace reel
