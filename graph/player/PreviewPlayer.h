// The preview player: plays one source file in a rectangle of a window.
//
// Load builds a media graph of the source filter PlaybackSourceFilter (one
// PlayItem, PlayMode::Preview), a VideoRenderer made as a child widget of the window (letterbox,
// black border) for its "Video" pin, and the default audio renderer that the
// graph renders the "Audio" pin into. Play, Pause and Stop drive the graph
// and the filter's MediaSource together: Play runs the graph and starts the
// source's threads (a fresh start goes back to 0), then releases the hold;
// Pause pauses the graph and sets the hold; Stop ends the threads (abort)
// and stops the graph. Positions are seconds; the graph answers them through
// the audio pin, or the first video pin when the file has no audio.
//
// Graph events are posted to the window as QEvents of type
// kGraphNotifyEvent; the window then takes them with TakeEvent. Default handling of completion is
// cancelled, so each renderer's completion reaches the window.
//
// Everything runs on the user-interface thread; the source's decoder threads
// feed the renderers. Release (or the next Load, or the destructor) stops and
// tears the graph down; the video widget goes with it.
#pragma once

#include "graph/core/FilterGraph.h"
#include "media/OutputSettings.h"

#include <QRect>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

namespace reel {

class PlaybackSourceFilter;
class VideoRenderer;

class PreviewPlayer {
public:
    PreviewPlayer();
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Builds the graph for `path` (UTF-8, full path). `window` receives the
    // graph events and holds the video (null: no events, no video widget);
    // `videoRect` is the video's place in the window (null: the whole
    // window). False when it fails, with what failed in LastError() ("new
    // PlaybackSourceFilter error", "mPlayer Load error", "Render Audio error",
    // "AddVideoMixingRendererToFG error", "Render Video error") for the
    // window to show; the player then has no graph.
    // `tracks`, when given, chooses the audio track and the subtitles
    // (audioTrack, subtitleMode, subtitleTrack) as a job's settings do.
    bool Load(const std::string& path, QWidget* window, const QRect* videoRect,
              const OutputSettings* tracks = nullptr);
    // Video decoder threads of the next Load; 0: one.
    void SetThreads(int threads) { threads_ = threads; }
    // What the last Load failed on; "" after a successful one.
    const std::string& LastError() const { return error_; }
    // Stops and tears down the graph; nothing is loaded afterwards.
    void Release();

    bool Play();
    bool Pause();
    bool Stop();

    // Graph state (queried with a 10 ms wait); false without a graph.
    bool IsRunning();
    bool IsPaused();
    bool IsStopped();
    bool HasGraph() const { return graph_ != nullptr; }
    bool HasVideo() const { return renderer_ != nullptr; }
    bool HasAudio() const { return hasAudio_; }
    // The path of the file loaded last ("" when none).
    const std::string& LoadedPath() const { return path_; }

    // Seconds; false without a graph or a seekable pin. The position is
    // where the clock has got to since the last seek (frozen while paused,
    // the place asked for after a paused seek), never past what the source
    // has delivered; the picture shown is the last at or before it.
    bool GetPosition(double& seconds);
    bool GetStopPosition(double& seconds);
    bool GetDuration(double& seconds);
    bool SetPosition(double seconds);

    // Schedules a repaint of the video.
    void Repaint();

    enum class SnapshotResult { Saved, NoPicture, WriteFailed };
    // Saves the picture on screen, at its own size, to `path`; the
    // extension (any case) picks the format: .bmp, .jpg/.jpeg, .gif, or any
    // other format Qt writes. NoPicture without video or before the first
    // picture; WriteFailed with the reason in `why` (SaveSnapshotImage).
    SnapshotResult Snapshot(const std::string& path, std::string* why = nullptr);

    // The oldest graph event; false when there is none (or no graph).
    bool TakeEvent(GraphEvent& event);

    // For the window and tests.
    VideoRenderer* Renderer() const { return renderer_.get(); }
    FilterGraph* Graph() const { return graph_.get(); }
    PlaybackSourceFilter* Filter() const { return filter_.get(); }

private:
    bool Fail(const char* message);

    std::string path_;
    int threads_ = 0;
    std::string error_;
    std::unique_ptr<FilterGraph> graph_;
    std::shared_ptr<PlaybackSourceFilter> filter_;
    std::shared_ptr<VideoRenderer> renderer_;
    bool hasAudio_ = false;
};

}  // namespace reel
