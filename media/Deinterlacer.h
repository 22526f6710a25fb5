// Turns interlaced pictures into progressive ones with libavfilter's bwdif,
// one picture out for every picture in.
//
// The filter looks one picture ahead, so a picture comes out after the next
// one went in (and the last one after Finish()). Each picture that comes out
// carries the times of the picture it was made from (best_effort_timestamp,
// pkt_duration, repeat_pict), so the caller stamps it as if it had come
// straight from the decoder. Pictures of another size or format restart the
// filter after the held picture came out.
//
// Owned and used by one thread (the video decoder's, through the
// VideoConverter); no lock.
#pragma once

#include "media/FFmpegPtr.h"

#include <deque>

struct AVFilterGraph;
struct AVFilterContext;

namespace reel {

class Deinterlacer {
public:
    Deinterlacer();
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // Hands `frame` (not taken over) to the filter. `all` deinterlaces every
    // picture; otherwise only those flagged interlaced. False when the filter
    // cannot be made or refuses the picture; the picture is then lost.
    bool Push(const AVFrame* frame, bool all);
    // The picture held back comes out; the filter then starts afresh.
    void Finish();
    // The next picture out, or null. Owned by the deinterlacer, valid until
    // the next call.
    AVFrame* Pull();
    // Drops everything held (after a seek).
    void Reset();
    bool active() const { return graph_ != nullptr || !out_.empty(); }

private:
    struct Times {
        int64_t bestEffort;
        int64_t duration;
        int repeat;
    };
    bool Build(const AVFrame* frame, bool all);
    void Collect();
    void Close();

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int format_ = -1;
    bool all_ = false;
    int64_t next_ = 0;          // pts of the next picture in
    std::deque<Times> times_;   // of the pictures in the filter, in order
    std::deque<FramePtr> out_;  // pictures out, not yet pulled
    FramePtr current_;          // the last one pulled
};

}  // namespace reel
