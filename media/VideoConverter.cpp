#include "media/VideoConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace reel {
namespace {

constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackChroma = 128;

int RoundUpEven(int v) { return ((v + 1) / 2) * 2; }

bool InPictureRange(int64_t v) { return v > 0 && v <= kMaxPictureSide; }

// The plain YUV format of a full-range ("J") one, or the format itself.
AVPixelFormat PlainYuv(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return AVPixelFormat(format);
    }
}

bool IsFullRange(const AVFrame* frame) {
    return PlainYuv(frame->format) != frame->format || frame->color_range == AVCOL_RANGE_JPEG;
}

// Whether the plane pointers of `desc` can be moved to (x, y) without
// splitting a pixel group.
bool CroppableByPointer(const AVPixFmtDescriptor* desc, int x) {
    if (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER))
        return false;
    // Packed formats with shared chroma (YUYV) keep a pixel pair in one group.
    if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->log2_chroma_w &&
        (x & ((1 << desc->log2_chroma_w) - 1)))
        return false;
    return true;
}

// Plane pointers of `frame` moved to the pixel (x, y).
void CropPlanes(const AVFrame* frame, const AVPixFmtDescriptor* desc, int x, int y,
                const uint8_t* planes[4], int strides[4]) {
    for (int i = 0; i < 4; ++i) {
        planes[i] = frame->data[i];
        strides[i] = frame->linesize[i];
        if (!frame->data[i]) continue;
        if ((desc->flags & AV_PIX_FMT_FLAG_PAL) && i == 1) continue;  // the palette
        const AVComponentDescriptor* comp = nullptr;
        for (int c = 0; c < desc->nb_components; ++c) {
            if (desc->comp[c].plane == i) {
                comp = &desc->comp[c];
                break;
            }
        }
        if (!comp) continue;
        const int shiftX = (i == 1 || i == 2) ? desc->log2_chroma_w : 0;
        const int shiftY = (i == 1 || i == 2) ? desc->log2_chroma_h : 0;
        planes[i] += ptrdiff_t(y >> shiftY) * frame->linesize[i] + ptrdiff_t(x >> shiftX) * comp->step;
    }
}

void FillRect(uint8_t* plane, int stride, int x, int y, int w, int h, uint8_t value) {
    if (w <= 0 || h <= 0) return;
    for (int row = y; row < y + h; ++row) std::memset(plane + ptrdiff_t(row) * stride + x, value, size_t(w));
}

}  // namespace

bool ComputeVideoLayout(const OutputSettings& s, VideoLayout& out) {
    VideoLayout l;
    const int64_t cropWidth = int64_t(s.cropRight) - s.cropLeft;
    const int64_t cropHeight = int64_t(s.cropBottom) - s.cropTop;
    if (!InPictureRange(cropWidth) || !InPictureRange(cropHeight) || !InPictureRange(s.outWidth) ||
        !InPictureRange(s.outHeight))
        return false;
    l.outWidth = s.outWidth;
    l.outHeight = s.outHeight;
    l.cropLeft = s.cropLeft;
    l.cropTop = s.cropTop;
    l.cropWidth = int(cropWidth);
    l.cropHeight = int(cropHeight);
    l.cropFlag = l.cropLeft != 0 || l.cropTop != 0 || l.cropWidth != l.outWidth ||
                 l.cropHeight != l.outHeight;

    // Fit rectangle, with the ratios in single precision.
    l.fitRight = l.outWidth;
    l.fitBottom = l.outHeight;
    const ZoomMode zoom = ValidZoom(s.zoomMode);
    if (zoom != ZoomMode::FullScreen) {
        const float ratio = zoom == ZoomMode::Wide       ? 1.7777778f
                            : zoom == ZoomMode::Standard ? 1.3333334f
                                        : float(l.cropWidth) / float(l.cropHeight);
        const int w = l.outWidth;
        const int h = l.outHeight;
        if (!(float(w) / float(h) < ratio)) {
            const int newWidth = int(float(h) * ratio);
            const int inset = (w - newWidth) / 2;
            l.fitLeft += inset;
            l.fitRight -= inset;
        } else {
            const int newHeight = int(float(w) / ratio);
            const int inset = (h - newHeight) / 2;
            l.fitTop += inset;
            l.fitBottom -= inset;
        }
    }

    l.padFlag = l.fitRight - l.fitLeft != l.outWidth || l.fitBottom - l.fitTop != l.outHeight;
    if (l.padFlag) {
        l.padLeft = RoundUpEven(l.fitLeft);
        l.padTop = RoundUpEven(l.fitTop);
        l.padRight = RoundUpEven(l.outWidth - l.fitRight);
        l.padBottom = RoundUpEven(l.outHeight - l.fitBottom);
    }
    if (l.innerWidth() <= 0 || l.innerHeight() <= 0) return false;
    l.scaleFlag = l.cropWidth != l.innerWidth() || l.cropHeight != l.innerHeight();
    out = l;
    return true;
}

bool VideoConverter::MakeScaler(SwsContextPtr& scaler, ScalerKey& have, const ScalerKey& want) {
    if (scaler && have == want) return true;
    scaler.reset();
    have = ScalerKey{};
    // The source range is an option of the set-up itself: set afterwards, a
    // same-size copy would ignore it.
    SwsContextPtr s(sws_alloc_context());
    if (!s) return false;
    if (av_opt_set_int(s.get(), "srcw", want.width, 0) < 0 ||
        av_opt_set_int(s.get(), "srch", want.height, 0) < 0 ||
        av_opt_set_int(s.get(), "src_format", PlainYuv(want.format), 0) < 0 ||
        av_opt_set_int(s.get(), "src_range", want.fullRange ? 1 : 0, 0) < 0 ||
        av_opt_set_int(s.get(), "dstw", want.outWidth, 0) < 0 ||
        av_opt_set_int(s.get(), "dsth", want.outHeight, 0) < 0 ||
        av_opt_set_int(s.get(), "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
        av_opt_set_int(s.get(), "dst_range", 0, 0) < 0 ||
        av_opt_set_int(s.get(), "sws_flags", SWS_BICUBIC, 0) < 0 ||
        sws_init_context(s.get(), nullptr, nullptr) < 0)
        return false;
    scaler = std::move(s);
    have = want;
    return true;
}

bool VideoConverter::SetUp(const OutputSettings& settings) {
    if (settings.outHeight == 0) return true;
    ready_ = false;
    VideoLayout layout;
    if (!ComputeVideoLayout(settings, layout)) return false;

    // A scaler for the usual source format proves the sizes; Convert() makes
    // another when the frames turn out to be different.
    scaler_.reset();
    scalerKey_ = ScalerKey{};
    if (layout.scaleFlag) {
        const ScalerKey key{layout.cropWidth, layout.cropHeight, AV_PIX_FMT_YUV420P, false,
                            layout.innerWidth(), layout.innerHeight()};
        if (!MakeScaler(scaler_, scalerKey_, key)) return false;
    }

    picture_.reset();
    FramePtr picture(av_frame_alloc());
    if (!picture) return false;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = layout.outWidth;
    picture->height = layout.outHeight;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return false;
    const int chromaWidth = AV_CEIL_RSHIFT(layout.outWidth, 1);
    const int chromaHeight = AV_CEIL_RSHIFT(layout.outHeight, 1);
    FillRect(picture->data[0], picture->linesize[0], 0, 0, layout.outWidth, layout.outHeight, kBlackY);
    FillRect(picture->data[1], picture->linesize[1], 0, 0, chromaWidth, chromaHeight, kBlackChroma);
    FillRect(picture->data[2], picture->linesize[2], 0, 0, chromaWidth, chromaHeight, kBlackChroma);
    picture_ = std::move(picture);

    layout_ = layout;
    ready_ = true;
    return true;
}

const AVFrame* VideoConverter::ToPlanar(const AVFrame* frame) {
    const ScalerKey key{frame->width, frame->height, frame->format, IsFullRange(frame),
                        frame->width, frame->height};
    if (!planar_ || planar_->width != frame->width || planar_->height != frame->height) {
        FramePtr planar(av_frame_alloc());
        if (!planar) return nullptr;
        planar->format = AV_PIX_FMT_YUV420P;
        planar->width = frame->width;
        planar->height = frame->height;
        if (av_frame_get_buffer(planar.get(), 0) < 0) return nullptr;
        planar_ = std::move(planar);
    }
    if (!MakeScaler(toPlanar_, toPlanarKey_, key)) return nullptr;
    if (sws_scale(toPlanar_.get(), frame->data, frame->linesize, 0, frame->height, planar_->data,
                  planar_->linesize) <= 0)
        return nullptr;
    return planar_.get();
}

void VideoConverter::PaintBars() {
    const VideoLayout& l = layout_;
    AVFrame* p = picture_.get();
    const int innerHeight = l.innerHeight();
    FillRect(p->data[0], p->linesize[0], 0, 0, l.outWidth, l.padTop, kBlackY);
    FillRect(p->data[0], p->linesize[0], 0, l.outHeight - l.padBottom, l.outWidth, l.padBottom, kBlackY);
    FillRect(p->data[0], p->linesize[0], 0, l.padTop, l.padLeft, innerHeight, kBlackY);
    FillRect(p->data[0], p->linesize[0], l.outWidth - l.padRight, l.padTop, l.padRight, innerHeight, kBlackY);
    // The bars are even, so they halve exactly on the chroma planes.
    const int cw = AV_CEIL_RSHIFT(l.outWidth, 1);
    const int ch = AV_CEIL_RSHIFT(l.outHeight, 1);
    const int top = l.padTop / 2, bottom = l.padBottom / 2, left = l.padLeft / 2, right = l.padRight / 2;
    for (int i = 1; i <= 2; ++i) {
        FillRect(p->data[i], p->linesize[i], 0, 0, cw, top, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], 0, ch - bottom, cw, bottom, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], 0, top, left, ch - top - bottom, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], cw - right, top, right, ch - top - bottom, kBlackChroma);
    }
}

const AVFrame* VideoConverter::Convert(const AVFrame* frame) {
    if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0) return nullptr;
    if (!ready_) return frame->format == AV_PIX_FMT_YUV420P ? frame : nullptr;
    const VideoLayout& l = layout_;

    if (frame->format == AV_PIX_FMT_YUV420P && !IsFullRange(frame) && !l.cropFlag && !l.padFlag &&
        !l.scaleFlag && frame->width == l.outWidth && frame->height == l.outHeight)
        return frame;

    // The part of the crop rectangle that the frame really has.
    const int x0 = std::max(l.cropLeft, 0);
    const int y0 = std::max(l.cropTop, 0);
    const int x1 = int(std::min<int64_t>(int64_t(l.cropLeft) + l.cropWidth, frame->width));
    const int y1 = int(std::min<int64_t>(int64_t(l.cropTop) + l.cropHeight, frame->height));
    if (x1 <= x0 || y1 <= y0) return nullptr;

    const AVFrame* source = frame;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return nullptr;
    if (!CroppableByPointer(desc, x0)) {
        source = ToPlanar(frame);
        if (!source) return nullptr;
        desc = av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
    }
    const uint8_t* planes[4];
    int strides[4];
    CropPlanes(source, desc, x0, y0, planes, strides);
    const int width = x1 - x0;
    const int height = y1 - y0;

    // The area inside the bars.
    AVFrame* pic = picture_.get();
    uint8_t* inner[4] = {
        pic->data[0] + ptrdiff_t(l.padTop) * pic->linesize[0] + l.padLeft,
        pic->data[1] + ptrdiff_t(l.padTop / 2) * pic->linesize[1] + l.padLeft / 2,
        pic->data[2] + ptrdiff_t(l.padTop / 2) * pic->linesize[2] + l.padLeft / 2,
        nullptr};
    int innerStrides[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
    const bool fullRange = source == frame && IsFullRange(frame);

    if (source->format == AV_PIX_FMT_YUV420P && !fullRange && width == l.innerWidth() &&
        height == l.innerHeight()) {
        av_image_copy(inner, innerStrides, planes, strides, AV_PIX_FMT_YUV420P, width, height);
    } else {
        const ScalerKey key{width, height, source->format, fullRange, l.innerWidth(), l.innerHeight()};
        if (!MakeScaler(scaler_, scalerKey_, key)) return nullptr;
        if (sws_scale(scaler_.get(), planes, strides, 0, height, inner, innerStrides) <= 0) return nullptr;
    }
    if (l.padFlag) PaintBars();
    return pic;
}

}  // namespace reel
