/*
 * Deinterlaces decoded pictures through a bwdif filter graph in send_frame mode, one picture out
 * for each picture in. Push builds the graph from the picture's size, pixel format and aspect, and
 * when any of these or the mode changes it drains the old graph with Finish before building again.
 * Every input gets a counting pts and its decoder times are queued; Collect stamps each output
 * with the oldest queued times and queues it for Pull.
 */
#include "media/Deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace reel {

Deinterlacer::Deinterlacer() = default;

Deinterlacer::~Deinterlacer() { Close(); }

// Frees the graph and the times of pictures still inside it, but keeps out_ and current_, so
// pictures collected before Finish can still be pulled.
void Deinterlacer::Close() {
    avfilter_graph_free(&graph_);
    source_ = nullptr;
    sink_ = nullptr;
    times_.clear();
    next_ = 0;
}

// Unlike Close, also drops pictures already out and the last one pulled.
void Deinterlacer::Reset() {
    Close();
    out_.clear();
    current_.reset();
}

bool Deinterlacer::Build(const AVFrame* frame, bool all) {
    Close();
    graph_ = avfilter_graph_alloc();
    if (!graph_) return false;
    graph_->nb_threads = 1;
    // An unknown aspect (numerator 0 or less) goes to the buffer source as 1/1.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    // The filter's clock only orders the pictures: one tick per picture.
    const std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                             ":pix_fmt=" + std::to_string(frame->format) + ":time_base=1/1:pixel_aspect=" +
                             std::to_string(sar.num) + "/" + std::to_string(sar.den);
    AVFilterContext* bwdif = nullptr;
    const char* options = all ? "mode=send_frame:parity=auto:deint=all"
                              : "mode=send_frame:parity=auto:deint=interlaced";
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                     graph_) < 0 ||
        avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "deinterlace", options, nullptr,
                                     graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_) < 0 ||
        avfilter_link(source_, 0, bwdif, 0) < 0 || avfilter_link(bwdif, 0, sink_, 0) < 0 ||
        avfilter_graph_config(graph_, nullptr) < 0) {
        Close();
        return false;
    }
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    all_ = all;
    return true;
}

bool Deinterlacer::Push(const AVFrame* frame, bool all) {
    // A change first lets the held picture out of the old graph, so none is lost across the
    // rebuild.
    if (graph_ && (frame->width != width_ || frame->height != height_ || frame->format != format_ || all != all_))
        Finish();
    if (!graph_ && !Build(frame, all)) return false;
    FramePtr ref(av_frame_alloc());
    if (!ref || av_frame_ref(ref.get(), frame) < 0) return false;
    // A counting pts on the 1/1 clock replaces the decoder's; the real times are restored on the
    // matching output.
    ref->pts = next_++;
    times_.push_back({frame->best_effort_timestamp, frame->pkt_duration, frame->repeat_pict});
    // The source takes the reference over.
    if (av_buffersrc_add_frame_flags(source_, ref.get(), 0) < 0) {
        // The picture never entered the filter, so its times go too, keeping times_ in step.
        times_.pop_back();
        return false;
    }
    Collect();
    return true;
}

void Deinterlacer::Finish() {
    if (!graph_) return;
    // A null frame marks the end, so bwdif releases its held picture, collected before Close frees
    // the graph.
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) Collect();
    Close();
}

void Deinterlacer::Collect() {
    for (;;) {
        FramePtr frame(av_frame_alloc());
        if (!frame || av_buffersink_get_frame(sink_, frame.get()) < 0) return;
        // One picture out for each picture in, in order.
        if (!times_.empty()) {
            const Times t = times_.front();
            times_.pop_front();
            frame->best_effort_timestamp = t.bestEffort;
            frame->pkt_duration = t.duration;
            frame->repeat_pict = t.repeat;
        }
        out_.push_back(std::move(frame));
    }
}

AVFrame* Deinterlacer::Pull() {
    // Frees the previous picture, which is why the returned pointer lasts only until the next
    // call.
    current_.reset();
    if (out_.empty()) return nullptr;
    current_ = std::move(out_.front());
    out_.pop_front();
    return current_.get();
}

}  // namespace reel
