/*
 * Reads one subtitle track of a local file through its own demuxer, decodes its bitmap events in
 * order and blends the event showing at a given time into a planar YUV picture. Showing advances
 * through the track as the caller's time moves. It keeps the event already begun in current_ and
 * one event read ahead in next_, and it seeks when time jumps back or far ahead. Draw scales each
 * bitmap rectangle from the subtitle canvas to the upright picture, shifts it by the crop and
 * alpha-blends its palette colours, converted to the picture's matrix and range.
 */
#include "media/PictureSubtitles.h"

#include "media/DecodeContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace reel {

namespace {

// Planar 8-bit formats only: Draw writes three planes, with chroma subsampled by the descriptor's
// shifts.
constexpr AVPixelFormat kDrawable[] = {AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                       AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUVJ444P};

// Seconds read before a seek target, for an event that began earlier.
constexpr double kSeekLead = 30;

struct Yuva {
    uint8_t y, u, v, a;
};

// Rounds and saturates, e.g. 261.6 gives 255 and -3.2 gives 0.
uint8_t Clip(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// A palette entry (0xAARRGGBB) in the picture's colours.
Yuva ToYuva(uint32_t argb, bool bt709, bool full) {
    const double r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    // kr and kb are the BT.709 or BT.601 luma weights. For example, opaque red 0xFFFF0000 with
    // BT.601 and limited range gives y 76.2, then luma 81, u 90, v 240 and a 255.
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
    const double luma = full ? y : 16 + y * 219 / 255;
    const double chroma = full ? 1.0 : 224.0 / 255;
    return {Clip(luma), Clip(128 + pb * chroma), Clip(128 + pr * chroma), uint8_t(argb >> 24)};
}

// Mixes v over d with alpha a and rounds to nearest: d 0, v 200, a 128 gives (0 + 25600 + 127) /
// 255 = 100.
void Blend(uint8_t& d, uint8_t v, uint8_t a) { d = uint8_t((d * (255 - a) + v * a + 127) / 255); }

// Interrupt callback for the demuxer; a non-zero return makes a blocked read give up, and a null
// flag never interrupts.
int Interrupted(void* opaque) {
    const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
    return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

// One decoded subtitle, which frees its AVSubtitle when it is destroyed. The end stays infinite
// when neither the subtitle nor the packet gives one, so the event shows until the next one
// replaces it.
struct PictureSubtitles::Event {
    AVSubtitle sub{};
    double start = 0;
    double end = std::numeric_limits<double>::infinity();
    ~Event() { avsubtitle_free(&sub); }
};

PictureSubtitles::PictureSubtitles() = default;
PictureSubtitles::~PictureSubtitles() { Close(); }

bool PictureSubtitles::Drawable(int format) {
    return std::find(std::begin(kDrawable), std::end(kDrawable), format) != std::end(kDrawable);
}

std::string PictureSubtitles::DrawableFormats() {
    std::string names;
    for (AVPixelFormat f : kDrawable) names += (names.empty() ? "" : "|") + std::string(av_get_pix_fmt_name(f));
    return names;
}

void PictureSubtitles::Close() {
    current_.reset();
    next_.reset();
    codec_.reset();
    packet_.reset();
    format_.reset();
    stream_ = -1;
    ended_ = started_ = false;
    last_ = 0;
    error_.clear();
}

bool PictureSubtitles::Open(const std::string& path, int track, const std::atomic<bool>* interrupt) {
    Close();
    // Close clears error_, so the reason is set after it.
    auto fail = [this](const char* why) {
        Close();
        error_ = why;
        return false;
    };
    format_ = OpenLocalFile(path.c_str(), AVIOInterruptCB{&Interrupted, const_cast<std::atomic<bool>*>(interrupt)});
    if (!format_ || avformat_find_stream_info(format_.get(), nullptr) < 0) return fail("cannot read the subtitle track");
    int number = 0;
    // Every stream except the chosen one is discarded. track counts subtitle streams only, e.g.
    // track 1 is the second subtitle stream even when video and audio streams come first.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* st = format_->streams[i];
        st->discard = AVDISCARD_ALL;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && number++ == track) stream_ = int(i);
    }
    if (stream_ < 0) return fail("the subtitle track is missing");
    AVStream* st = format_->streams[stream_];
    st->discard = AVDISCARD_DEFAULT;
    timeBase_ = st->time_base;
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    codec_.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    packet_.reset(av_packet_alloc());
    if (!codec_ || !packet_ || avcodec_parameters_to_context(codec_.get(), st->codecpar) < 0)
        return fail("cannot decode the subtitle track");
    codec_->pkt_timebase = st->time_base;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0)
        return fail("cannot decode the subtitle track");
    if (format_->pb) format_->pb->eof_reached = 0;
    return true;
}

bool PictureSubtitles::ReadEvent() {
    // Reads packets until one decodes into a timed event, which it leaves in next_. It returns
    // false once the file ends, and ended_ then stays set until Seek.
    while (!ended_) {
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            ended_ = true;
            break;
        }
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int64_t stamp = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        const int64_t duration = packet_->duration;
        auto event = std::make_unique<Event>();
        int got = 0;
        const int used = avcodec_decode_subtitle2(codec_.get(), &event->sub, &got, packet_.get());
        av_packet_unref(packet_.get());
        if (used < 0 || !got) continue;
        double base;
        // sub.pts is in AV_TIME_BASE units; the packet stamp is in the stream's time base.
        if (event->sub.pts != AV_NOPTS_VALUE)
            base = double(event->sub.pts) / AV_TIME_BASE;
        else if (stamp != AV_NOPTS_VALUE)
            base = double(stamp) * av_q2d(timeBase_);
        else
            continue;  // an event without a time cannot be placed
        const AVSubtitle& s = event->sub;
        // Display times are milliseconds after base: base 10 s with start 500 and end 2500 gives
        // 10.5 s to 12.5 s. When the end is missing or UINT32_MAX, the packet's duration gives the
        // end instead.
        event->start = base + s.start_display_time / 1000.0;
        if (s.end_display_time > s.start_display_time && s.end_display_time != UINT32_MAX)
            event->end = base + s.end_display_time / 1000.0;
        else if (duration > 0 && stamp != AV_NOPTS_VALUE)
            event->end = double(stamp + duration) * av_q2d(timeBase_);
        next_ = std::move(event);
        return true;
    }
    return false;
}

void PictureSubtitles::Seek(double seconds) {
    // The target lies kSeekLead seconds earlier, so an event begun before the time is read again:
    // 100 s seeks to 70 s. With max_ts equal to the target, the seek lands at or before it.
    const auto target = int64_t(std::max(0.0, seconds - kSeekLead) * AV_TIME_BASE);
    avformat_seek_file(format_.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
    // The decoder and the held events belong to the old position, so they are dropped.
    avcodec_flush_buffers(codec_.get());
    current_.reset();
    next_.reset();
    ended_ = false;
}

bool PictureSubtitles::Showing(double seconds) {
    if (!format_) return false;
    // A jump back (a seek of the preview) or far ahead (a trim start) reads
    // the track again from shortly before the new time.
    if (started_ ? seconds < last_ - 0.5 || seconds > last_ + 2 * kSeekLead : seconds > kSeekLead) Seek(seconds);
    started_ = true;
    last_ = seconds;
    // Promotes next_ while it has begun, with 1e-6 allowed for rounding, and reads one more event
    // when none is pending. It stops at the first future event or at the end of the file, so
    // current_ is the latest event that has begun.
    for (;;) {
        if (next_ && next_->start <= seconds + 1e-6) {
            current_ = std::move(next_);
            continue;
        }
        if (next_ || !ReadEvent()) break;
    }
    // An event past its end, or one with no rectangles, shows nothing.
    return current_ && seconds < current_->end && current_->sub.num_rects > 0;
}

void PictureSubtitles::Draw(AVFrame* frame, int uprightWidth, int uprightHeight, int cropLeft, int cropTop) const {
    if (!current_ || !frame || !Drawable(frame->format) || uprightWidth <= 0 || uprightHeight <= 0) return;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const int cw = desc->log2_chroma_w, ch = desc->log2_chroma_h;
    const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                      frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
    // With an unspecified colorspace, pictures taller than 576 rows are taken as BT.709.
    const bool bt709 = frame->colorspace == AVCOL_SPC_BT709 ||
                       (frame->colorspace == AVCOL_SPC_UNSPECIFIED && uprightHeight > 576);
    // Rectangles are placed on the decoder's canvas, or on the upright picture when the decoder
    // gives no size.
    const int64_t canvasW = codec_->width > 0 ? codec_->width : uprightWidth;
    const int64_t canvasH = codec_->height > 0 ? codec_->height : uprightHeight;

    for (unsigned i = 0; i < current_->sub.num_rects; ++i) {
        const AVSubtitleRect* r = current_->sub.rects[i];
        if (!r || r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1] || r->w <= 0 || r->h <= 0) continue;
        std::array<Yuva, 256> palette{};
        const int colours = std::clamp(r->nb_colors, 0, 256);
        const auto* argb = reinterpret_cast<const uint32_t*>(r->data[1]);
        for (int c = 0; c < colours; ++c) palette[size_t(c)] = ToYuva(argb[c], bt709, full);
        // Example: canvas 720x576 and upright 1920x1080; a rectangle 360 wide at x 180 becomes 960
        // wide at 480 minus cropLeft, and 60 high becomes 112.
        const int w = int(std::max<int64_t>(1, r->w * uprightWidth / canvasW));
        const int h = int(std::max<int64_t>(1, r->h * uprightHeight / canvasH));
        // Into the kept area, whole when it fits.
        const int x0 = std::clamp(int(r->x * uprightWidth / canvasW) - cropLeft, 0, std::max(0, frame->width - w));
        const int y0 = std::clamp(int(r->y * uprightHeight / canvasH) - cropTop, 0, std::max(0, frame->height - h));
        for (int oy = 0; oy < h && y0 + oy < frame->height; ++oy) {
            const int y = y0 + oy;
            // Nearest-neighbour scaling: output row oy reads source row oy * r->h / h.
            const uint8_t* src = r->data[0] + int64_t(oy) * r->h / h * r->linesize[0];
            uint8_t* luma = frame->data[0] + int64_t(y) * frame->linesize[0];
            // Chroma is blended only at the first row and column of each subsampled block, e.g.
            // even rows and columns for 4:2:0, and every pixel for 4:4:4.
            const bool chromaRow = (y & ((1 << ch) - 1)) == 0;
            uint8_t* u = frame->data[1] + int64_t(y >> ch) * frame->linesize[1];
            uint8_t* v = frame->data[2] + int64_t(y >> ch) * frame->linesize[2];
            for (int ox = 0; ox < w && x0 + ox < frame->width; ++ox) {
                const int index = src[int64_t(ox) * r->w / w];
                // Indexes past nb_colors and fully transparent entries leave the picture as it is.
                if (index >= colours || palette[size_t(index)].a == 0) continue;
                const Yuva& p = palette[size_t(index)];
                const int x = x0 + ox;
                Blend(luma[x], p.y, p.a);
                if (chromaRow && (x & ((1 << cw) - 1)) == 0) {
                    Blend(u[x >> cw], p.u, p.a);
                    Blend(v[x >> cw], p.v, p.a);
                }
            }
        }
    }
}

}  // namespace reel
