/*
 * Turns, crops and subtitles each picture through a one-thread libavfilter chain: a buffer source,
 * transpose or flips, crop, then the subtitles filter for a text track or a format conversion for
 * a picture track, and a buffer sink. SetUp() records the item and opens a picture track. Burn()
 * rebuilds the chain whenever a picture's size or format differs from the last one's. It then
 * feeds the picture stamped less the shift, takes the result and, for picture tracks, blends the
 * showing event into it. CloseGraph() drops only the chain, so a rebuild keeps the item's settings
 * and frames.
 */
#include "media/SubtitleBurner.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace reel {

SubtitleBurner::~SubtitleBurner() { Close(); }

void SubtitleBurner::SetUp(const std::string& path, int track, bool pictures, int cropLeft, int cropTop,
                           int cropRight, int cropBottom, int rotation, AVRational timeBase,
                           const std::atomic<bool>* interrupt) {
    // Close() runs first and clears error_, so only an error set below, from opening the picture
    // track, survives into this item.
    Close();
    path_ = path;
    track_ = std::max(0, track);
    pictures_ = pictures;
    // A failed picture track keeps its error; Build() then refuses the subtitles, and Burn() falls
    // back to a graph that only turns and crops.
    if (pictures_ && !pictureTrack_.Open(path_, track_, interrupt)) error_ = pictureTrack_.error();
    cropLeft_ = cropLeft;
    cropTop_ = cropTop;
    cropRight_ = cropRight;
    cropBottom_ = cropBottom;
    rotation_ = rotation;
    timeBase_ = timeBase.num > 0 && timeBase.den > 0 ? timeBase : AVRational{1, 1000};
}

void SubtitleBurner::Close() {
    CloseGraph();
    path_.clear();
    pictureTrack_.Close();
    pictures_ = false;
    in_.reset();
    out_.reset();
    error_.clear();
}

void SubtitleBurner::CloseGraph() {
    // Freeing the graph frees its filters, so source_ and sink_ are only forgotten; the zeroed
    // size makes the next Burn() see a change and rebuild.
    avfilter_graph_free(&graph_);
    source_ = nullptr;
    sink_ = nullptr;
    width_ = height_ = 0;
    format_ = -1;
    failed_ = false;
    drawPictures_ = false;
}

bool SubtitleBurner::Build(const AVFrame* frame, bool subtitles) {
    CloseGraph();
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    // failed_ stays true on every early return below, so Burn() returns null for pictures of this
    // size and format until they change.
    failed_ = true;
    graph_ = avfilter_graph_alloc();
    if (!graph_) return false;
    graph_->nb_threads = 1;

    // Each filter gets its options one by one: the file name is never parsed
    // as filter text.
    auto add = [this](const char* name, std::vector<std::pair<const char*, std::string>> options) -> AVFilterContext* {
        const AVFilter* filter = avfilter_get_by_name(name);
        if (!filter) {
            error_ = std::string("the ") + name + " filter is missing";
            return nullptr;
        }
        AVFilterContext* f = avfilter_graph_alloc_filter(graph_, filter, nullptr);
        if (!f) return nullptr;
        // A refused option returns null without a message; the chain loop then sets the generic
        // one.
        for (const auto& [key, value] : options)
            if (av_opt_set(f, key, value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0) return nullptr;
        if (avfilter_init_str(f, nullptr) < 0) {
            error_ = std::string("cannot set up the ") + name + " filter";
            return nullptr;
        }
        return f;
    };
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    std::vector<AVFilterContext*> chain;
    source_ = add("buffer", {{"video_size", std::to_string(width_) + "x" + std::to_string(height_)},
                             {"pix_fmt", std::to_string(format_)},
                             {"time_base", std::to_string(timeBase_.num) + "/" + std::to_string(timeBase_.den)},
                             {"pixel_aspect", std::to_string(sar.num) + "/" + std::to_string(sar.den)}});
    if (!source_) return false;
    chain.push_back(source_);
    if (rotation_ == 90) chain.push_back(add("transpose", {{"dir", "clock"}}));
    if (rotation_ == 270) chain.push_back(add("transpose", {{"dir", "cclock"}}));
    if (rotation_ == 180) {
        chain.push_back(add("hflip", {}));
        chain.push_back(add("vflip", {}));
    }
    // The crop is in upright pixels: a 1920x1080 picture turned 90 is 1080 wide and 1920 high.
    const bool quarter = rotation_ == 90 || rotation_ == 270;
    const int uprightW = quarter ? height_ : width_;
    const int uprightH = quarter ? width_ : height_;
    // Each side keeps at least one pixel: with width 1080, left 2000 and right 0 clamp to 1079 and
    // 1080, one column.
    const int left = std::clamp(cropLeft_, 0, uprightW - 1);
    const int top = std::clamp(cropTop_, 0, uprightH - 1);
    const int right = std::clamp(cropRight_, left + 1, uprightW);
    const int bottom = std::clamp(cropBottom_, top + 1, uprightH);
    if (left != 0 || top != 0 || right != uprightW || bottom != uprightH)
        chain.push_back(add("crop", {{"w", std::to_string(right - left)},
                                     {"h", std::to_string(bottom - top)},
                                     {"x", std::to_string(left)},
                                     {"y", std::to_string(top)},
                                     {"exact", "1"}}));
    uprightWidth_ = uprightW;
    uprightHeight_ = uprightH;
    keptLeft_ = left;
    keptTop_ = top;
    // The "file:" prefix keeps the name a local file's whatever it holds.
    if (subtitles && !pictures_)
        chain.push_back(add("subtitles", {{"filename", "file:" + path_}, {"stream_index", std::to_string(track_)}}));
    // Draw() works only on the formats DrawableFormats() names, so the picture is converted to one
    // of them here; drawing happens after the sink.
    if (subtitles && pictures_) {
        if (!pictureTrack_.error().empty()) {
            error_ = pictureTrack_.error();
            return false;
        }
        chain.push_back(add("format", {{"pix_fmts", PictureSubtitles::DrawableFormats()}}));
    }
    sink_ = add("buffersink", {});
    chain.push_back(sink_);
    // Links each filter to the next in order; the first null entry stops the build and is reported
    // as that filter's failure.
    for (size_t i = 0; i < chain.size(); ++i) {
        if (!chain[i]) {
            if (error_.empty()) error_ = "cannot set up the subtitle filter";
            return false;
        }
        if (i > 0 && avfilter_link(chain[i - 1], 0, chain[i], 0) < 0) return false;
    }
    if (avfilter_graph_config(graph_, nullptr) < 0) {
        error_ = "cannot set up the subtitle filter";
        return false;
    }
    if (!in_) in_.reset(av_frame_alloc());
    if (!out_) out_.reset(av_frame_alloc());
    if (!in_ || !out_) return false;
    failed_ = false;
    drawPictures_ = subtitles && pictures_;
    return true;
}

const AVFrame* SubtitleBurner::Burn(const AVFrame* frame, int64_t shift) {
    if (!active() || !frame) return nullptr;
    // Without its subtitles the picture is still turned and cropped, so the
    // conversion goes on.
    if (frame->width != width_ || frame->height != height_ || frame->format != format_) {
        // error_ is cleared so only this rebuild's reason counts; the fallback's own message is
        // then replaced by why the subtitles failed.
        error_.clear();
        if (!Build(frame, true)) {
            const std::string why = error_.empty() ? "cannot draw the subtitles" : error_;
            Build(frame, false);
            error_ = why;
        }
    }
    if (failed_) return nullptr;
    // Releasing the last output here is why a returned picture lives only until the next call.
    UnrefFrame(out_.get());
    if (av_frame_ref(in_.get(), frame) < 0) return nullptr;
    int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // The subtraction saturates: e.g. stamp 9000 less shift 3000 gives 6000, but a result below
    // INT64_MIN + 1 stops there, off AV_NOPTS_VALUE, and one above INT64_MAX stops at INT64_MAX.
    if (stamp != AV_NOPTS_VALUE && shift != 0)
        stamp = shift > 0 ? (stamp < INT64_MIN + shift ? INT64_MIN + 1 : stamp - shift)
                          : (stamp > INT64_MAX + shift ? INT64_MAX : stamp - shift);
    in_->pts = stamp;
    // KEEP_REF gives the source its own reference, so in_ is unreferenced after success or
    // failure.
    if (av_buffersrc_add_frame_flags(source_, in_.get(), AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        UnrefFrame(in_.get());
        return nullptr;
    }
    UnrefFrame(in_.get());
    if (av_buffersink_get_frame(sink_, out_.get()) < 0) return nullptr;
    // The stamp is turned into seconds for Showing(): 90000 at time base 1/90000 is 1 s. A picture
    // that cannot be made writable goes on without its subtitle.
    if (drawPictures_ && stamp != AV_NOPTS_VALUE && pictureTrack_.Showing(double(stamp) * av_q2d(timeBase_)) &&
        av_frame_make_writable(out_.get()) >= 0)
        pictureTrack_.Draw(out_.get(), uprightWidth_, uprightHeight_, keptLeft_, keptTop_);
    // The caller stamps by the decoded picture's times.
    out_->best_effort_timestamp = frame->best_effort_timestamp;
    out_->pkt_duration = frame->pkt_duration;
    return out_.get();
}

}  // namespace reel
