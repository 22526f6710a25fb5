// Draws one subtitle track of the source into its pictures: a text track
// with libavfilter's `subtitles` filter (libass), a picture track (DVD, PGS,
// DVB) by blending its bitmaps in (PictureSubtitles).
//
// A picture goes in as decoded (before its turn upright); it is turned
// upright, cut to the crop rectangle (upright source pixels) and drawn on,
// so the subtitles sit inside the kept area and are scaled with it. What
// comes out is therefore already upright and cropped: the caller converts it
// with a crop of the whole picture and no turn.
//
// Both read the subtitle track from the file itself, by its place among the
// file's subtitle tracks, and show the events at the pictures' own time
// stamps (best_effort_timestamp in the stream's time base, less what the
// reader added to join a time-stamp jump: the track follows the file's own
// clock). Pictures that
// take picture subtitles are converted to 8-bit planar YUV first.
//
// Set up by the reader thread between items, used by the video decoder
// thread alone; no lock. The filter graph is made at the first picture and
// again when the pictures' size or format changes.
#pragma once

#include "media/FFmpegPtr.h"
#include "media/PictureSubtitles.h"

#include <atomic>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace reel {

class SubtitleBurner {
public:
    SubtitleBurner() = default;
    ~SubtitleBurner();
    SubtitleBurner(const SubtitleBurner&) = delete;
    SubtitleBurner& operator=(const SubtitleBurner&) = delete;

    // Prepares for one item: `path` (UTF-8) and the track's place among its
    // subtitle tracks; the crop rectangle in upright pixels (right and
    // bottom exclusive); the clockwise turn (0, 90, 180, 270) and the
    // stream's time base. `pictures` tells a picture track from a text one;
    // `interrupt`, when set, ends the reading of a picture track.
    void SetUp(const std::string& path, int track, bool pictures, int cropLeft, int cropTop, int cropRight,
               int cropBottom, int rotation, AVRational timeBase, const std::atomic<bool>* interrupt = nullptr);
    // Nothing is drawn until the next SetUp.
    void Close();
    bool active() const { return !path_.empty(); }

    // The picture with the subtitles drawn in (owned by the burner, valid
    // until the next call); turned and cropped without them when the
    // subtitles filter cannot be made (error() says why); null when nothing
    // can be made or the picture is refused: the caller drops that picture.
    // `shift` is what the reader added to the picture's time stamp (stream
    // time base); the events are timed by the stamp less it.
    const AVFrame* Burn(const AVFrame* frame, int64_t shift = 0);
    // Why the subtitles are not drawn ("" while they are).
    const std::string& error() const { return error_; }

private:
    bool Build(const AVFrame* frame, bool subtitles);
    void CloseGraph();

    std::string path_;
    int track_ = 0;
    bool pictures_ = false;
    PictureSubtitles pictureTrack_;
    bool drawPictures_ = false;  // the graph converts for pictureTrack_
    int uprightWidth_ = 0, uprightHeight_ = 0, keptLeft_ = 0, keptTop_ = 0;
    int cropLeft_ = 0, cropTop_ = 0, cropRight_ = 0, cropBottom_ = 0;
    int rotation_ = 0;
    AVRational timeBase_{1, 1};
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
    bool failed_ = false;  // the graph for this size and format cannot be made
    FramePtr in_;
    FramePtr out_;
    std::string error_;
};

}  // namespace reel
