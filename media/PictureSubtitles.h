// Picture subtitles (DVD, Blu-ray PGS, DVB) of one track, read from the
// source file on their own and drawn into pictures by time.
//
// The track is demuxed from a second opening of the file, so the events
// due at a picture are known however the main reader interleaves its
// packets: before a picture at time t is drawn, packets are read until the
// next event starts after t. An event shows from its start until its own
// end, or until the next event replaces it (an event without bitmaps
// clears the screen). A jump back in time, or far ahead, seeks the track.
//
// Bitmaps are laid out on the track's canvas (the decoder's size, else the
// picture's), scaled to the upright picture, then moved by the crop; a
// bitmap that falls outside the kept area is moved inside it, so a
// subtitle in a cropped black bar still shows. Drawing blends the palette
// colours into 8-bit planar YUV pictures (BT.709 above 576 lines, else
// BT.601; the range the picture declares).
//
// Used by one thread at a time (the video decoder's); no lock.
#pragma once

#include "media/FFmpegPtr.h"

#include <atomic>
#include <memory>
#include <string>

namespace reel {

class PictureSubtitles {
public:
    PictureSubtitles();
    ~PictureSubtitles();
    PictureSubtitles(const PictureSubtitles&) = delete;
    PictureSubtitles& operator=(const PictureSubtitles&) = delete;

    // Opens the `track`-th subtitle track (0-based among subtitle tracks) of
    // `path` (UTF-8). False with error() set when it cannot be read or
    // decoded. `interrupt`, when set, ends blocking reads.
    bool Open(const std::string& path, int track, const std::atomic<bool>* interrupt = nullptr);
    void Close();
    const std::string& error() const { return error_; }

    // Reads on to `seconds` (the file's own clock); true when an event shows
    // then.
    bool Showing(double seconds);
    // Draws the event Showing() found into `frame`, an upright picture cut
    // from the upright source picture of `uprightWidth` x `uprightHeight` at
    // (`cropLeft`, `cropTop`). The frame must be writable and 8-bit planar
    // YUV; other formats are left alone.
    void Draw(AVFrame* frame, int uprightWidth, int uprightHeight, int cropLeft, int cropTop) const;

    // True when Draw() writes into pictures of `format`.
    static bool Drawable(int format);
    // Those formats' names, joined by '|' (for the format filter).
    static std::string DrawableFormats();

private:
    struct Event;
    bool ReadEvent();  // decodes the next event into next_; false at the end
    void Seek(double seconds);

    FormatContextPtr format_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    int stream_ = -1;
    AVRational timeBase_{1, 1000};
    std::unique_ptr<Event> current_;
    std::unique_ptr<Event> next_;
    bool ended_ = false;
    bool started_ = false;
    double last_ = 0;  // the time of the last Showing()
    std::string error_;
};

}  // namespace reel
