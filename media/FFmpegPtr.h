// Owning handles for FFmpeg objects. Each alias frees its object with the
// matching FFmpeg call when it goes out of scope, so no early return leaks.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#if defined(__SANITIZE_THREAD__)
#define REEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REEL_THREAD_SANITIZER 1
#endif
#endif
#ifdef REEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace reel {

// Pictures cross threads by reference: the encoder thread reads buffers the
// decoder filled, and whoever drops the last reference frees them or gives
// them back to their pool. FFmpeg orders this with atomic reference counts
// inside its libraries, which the thread sanitizer does not see; each
// reference dropped, and each buffer found writable again, is therefore
// marked on the buffers, so the sanitizer sees the order those counts give.
// No effect in other builds.
inline void MarkHandOver([[maybe_unused]] const AVFrame* frame) {
#ifdef REEL_THREAD_SANITIZER
    if (!frame) return;
    auto mark = [](AVBufferRef* ref) {
        if (!ref) return;
        __tsan_acquire(ref->buffer);
        __tsan_release(ref->buffer);
    };
    for (AVBufferRef* ref : frame->buf) mark(ref);
    for (int i = 0; i < frame->nb_extended_buf; ++i) mark(frame->extended_buf[i]);
#endif
}

// av_frame_unref with the hand-over marked.
inline void UnrefFrame(AVFrame* frame) {
    MarkHandOver(frame);
    av_frame_unref(frame);
}

struct FormatContextDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const {
        MarkHandOver(p);
        av_frame_free(&p);
    }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// A new picture of `format` at width x height with buffers of its own; null
// when memory runs out or the size is refused.
inline FramePtr AllocatePicture(AVPixelFormat format, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

// An AVDictionary freed on every path out of the scope that fills it.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&dict_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    void Set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    // For calls that take AVDictionary** and may replace the dictionary.
    AVDictionary** slot() { return &dict_; }
    AVDictionary* get() const { return dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

}  // namespace reel
