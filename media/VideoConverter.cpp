/*
 * Turns decoded pictures into the output's limited-range YUV 4:2:0 frames: cropped, scaled, turned
 * by a quarter turn where the stream asks, and placed inside black bars that keep the picture's
 * display shape. ComputeVideoLayout derives the crop, fit and pad rectangles; SetUp builds that
 * layout, a first scaler, a buffer for turning and an all-black output picture. Feed and Next pass
 * frames either straight on or through the deinterlacer; Convert then crops by moving plane
 * pointers, copies or scales into the area inside the bars (via the turn buffer when rotated) and
 * returns one of several reused output buffers. Free functions also choose the output's colour
 * matrix and sample aspect.
 */
#include "media/VideoConverter.h"

#include "platform/Threads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace reel {
namespace {

// Black in limited-range 8-bit YUV.
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackChroma = 128;

// 3 becomes 4 and 4 stays 4; bars kept even halve exactly on the 4:2:0 chroma planes.
int RoundUpEven(int v) { return ((v + 1) / 2) * 2; }

bool InPictureRange(int64_t v) { return v > 0 && v <= kMaxPictureSide; }

// The plain YUV format of a full-range ("J") one, or the format itself.
AVPixelFormat PlainYuv(int format) {
    // The "J" formats are full-range variants; the scaler gets the plain format and the range as a
    // separate option.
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
    // Only x is checked: bitstream, hardware and Bayer formats can't be offset by whole bytes, and
    // a packed subsampled format such as YUYV needs x to be a multiple of its pixel group (x = 3
    // is refused, x = 4 is taken).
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
    // Each plane is offset by the step of the first component stored on it; planes 1 and 2 are
    // shifted by the chroma subsampling. For yuv420p at (10, 6): luma moves 6 rows and 10 bytes,
    // chroma 3 rows and 5 bytes. A palette plane and a plane with no component keep their
    // pointers.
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
    // One byte per sample, so it suits only 8-bit planes.
    if (w <= 0 || h <= 0) return;
    for (int row = y; row < y + h; ++row) std::memset(plane + ptrdiff_t(row) * stride + x, value, size_t(w));
}

bool Valid(AVRational q) { return q.num > 0 && q.den > 0; }

int QuarterTurn(int rotation) {
    // Any other value, such as -90 or 45, means no turn.
    return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
}

// Copies a w x h plane into `dst` turned clockwise by `rotation`.
void TurnPlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride, int rotation) {
    // w and h are the source plane's size; for 90 and 270 the result is h wide and w tall, and any
    // other rotation writes nothing. With 90, output row y takes source column y read from the
    // bottom row up.
    switch (rotation) {
    case 90:  // the left column becomes the top row
        for (int y = 0; y < w; ++y) {
            uint8_t* row = dst + ptrdiff_t(y) * dstStride;
            for (int x = 0; x < h; ++x) row[x] = src[ptrdiff_t(h - 1 - x) * srcStride + y];
        }
        break;
    case 180:
        for (int y = 0; y < h; ++y) {
            uint8_t* row = dst + ptrdiff_t(y) * dstStride;
            const uint8_t* from = src + ptrdiff_t(h - 1 - y) * srcStride;
            for (int x = 0; x < w; ++x) row[x] = from[w - 1 - x];
        }
        break;
    case 270:  // the right column becomes the top row
        for (int y = 0; y < w; ++y) {
            uint8_t* row = dst + ptrdiff_t(y) * dstStride;
            for (int x = 0; x < h; ++x) row[x] = src[ptrdiff_t(x) * srcStride + (w - 1 - y)];
        }
        break;
    default:
        break;
    }
}

// The extension of the file's name, lower case; a part file (".a.mpg.part")
// has the extension of its final name.
std::string LowerExtension(const char* path) {
    // Only '/' separates folders here. "Clip.MPG.part" gives "mpg"; a name that is just ".part"
    // keeps it and yields "part".
    if (!path) return {};
    const char* slash = std::strrchr(path, '/');
    std::string name(slash ? slash + 1 : path);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    constexpr std::string_view kPart = ".part";
    if (name.size() > kPart.size() && name.compare(name.size() - kPart.size(), kPart.size(), kPart) == 0)
        name.resize(name.size() - kPart.size());
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool OneOf(int v, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// BT.601 (either tag) or BT.709 as the one of the two, else unspecified.
AVColorSpace Bt601Or709(int matrix) {
    // SMPTE170M and BT470BG share the same matrix coefficients, so both fold into one value.
    switch (matrix) {
    case AVCOL_SPC_BT709: return AVCOL_SPC_BT709;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return AVCOL_SPC_SMPTE170M;
    default: return AVCOL_SPC_UNSPECIFIED;
    }
}

// Anything other than BT.709 gets the BT.601 coefficients.
int SwsMatrix(AVColorSpace matrix) { return matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601; }

}  // namespace

AVColorSpace SourceMatrix(int tag, int height) {
    // A tag of 0 or below, or unspecified, is guessed from the height: kHdHeight rows or more read
    // as BT.709, fewer as BT.601.
    if (tag > 0 && tag != AVCOL_SPC_UNSPECIFIED) return AVColorSpace(tag);
    return height >= kHdHeight ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

PictureColour OutputColour(const StreamInfo& info, int outHeight) {
    PictureColour c;
    if (info.colorPrimaries > 0) c.primaries = AVColorPrimaries(info.colorPrimaries);
    if (info.colorTransfer > 0) c.transfer = AVColorTransferCharacteristic(info.colorTransfer);
    if (info.colorMatrix > 0) c.matrix = AVColorSpace(info.colorMatrix);
    // Only the matrix changes, and only when scaling crosses the HD height and the source's matrix
    // (tagged or guessed) is one of the two: a 1080-row source going to 480 rows is tagged
    // SMPTE170M. Primaries and transfer stay as the source tags them.
    const bool crosses = info.height > 0 && outHeight > 0 && (info.height >= kHdHeight) != (outHeight >= kHdHeight);
    if (crosses && Bt601Or709(SourceMatrix(info.colorMatrix, info.height)) != AVCOL_SPC_UNSPECIFIED)
        c.matrix = outHeight >= kHdHeight ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    return c;
}

PictureShape SourceShape(const StreamInfo& info) {
    PictureShape shape;
    if (info.aspectNum > 0 && info.aspectDen > 0) shape.sourceAspect = {info.aspectNum, info.aspectDen};
    shape.rotation = QuarterTurn(info.rotation);
    shape.interlaced = info.interlaced != 0;
    return shape;
}

AVRational OutputSampleAspect(const char* path, const OutputSettings& s, const StreamInfo& source) {
    const std::string codec(s.videoCodecName, strnlen(s.videoCodecName, sizeof s.videoCodecName));
    const std::string ext = LowerExtension(path);
    const bool mpeg = codec == "mpeg1video" || codec == "mpeg2video";
    const bool dvdSize = OneOf(s.outWidth, {720, 704, 352}) && OneOf(s.outHeight, {480, 576, 240, 288});
    // Non-square pixels only for DV, or for MPEG-1/2 at a DVD or VCD size written to an MPEG
    // program or transport file name; everything else gets 1:1.
    const bool nonSquare =
        codec == "dvvideo" || (mpeg && dvdSize && (ext == "mpg" || ext == "mpeg" || ext == "vob" || ext == "ts"));
    if (!nonSquare || s.outWidth <= 0 || s.outHeight <= 0) return {1, 1};

    // The display shape of the kept area, upright.
    double width = double(s.cropRight) - double(s.cropLeft);
    // The crop's size, else the source's, else 4:3, times the source's sample aspect: the shape a
    // player would show.
    double height = double(s.cropBottom) - double(s.cropTop);
    if (width <= 0 || height <= 0) {
        width = source.width;
        height = source.height;
    }
    double shown = width > 0 && height > 0 ? width / height : 4.0 / 3.0;
    if (source.aspectNum > 0 && source.aspectDen > 0) shown *= double(source.aspectNum) / source.aspectDen;
    const ZoomMode zoom = ValidZoom(s.zoomMode);
    const bool wide =
        zoom == ZoomMode::Wide || (zoom != ZoomMode::Standard && shown >= 16.0 / 9.0 * 0.98);
    AVRational sar;
    // Pixel shape that stretches the frame to 16:9 or 4:3: 720x480 wide gives 7680/6480 = 32/27,
    // 4:3 gives 1920/2160 = 8/9.
    av_reduce(&sar.num, &sar.den, int64_t(wide ? 16 : 4) * s.outHeight, int64_t(wide ? 9 : 3) * s.outWidth,
              65535);
    if (codec == "mpeg1video") {
        // MPEG-1 stores one of these pixel shapes (height / width); the
        // nearest one is what players show, so the picture is placed for it.
        static constexpr double kShapes[] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                             0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};
        const double want = av_q2d(sar);
        double best = kShapes[0];
        for (double shape : kShapes)
            if (std::abs(1.0 / shape - want) < std::abs(1.0 / best - want)) best = shape;
        sar = av_d2q(1.0 / best, 255);
    }
    return sar;
}

bool ComputeVideoLayout(const OutputSettings& s, VideoLayout& out, const PictureShape& shape) {
    VideoLayout l;
    const int64_t cropWidth = int64_t(s.cropRight) - s.cropLeft;
    const int64_t cropHeight = int64_t(s.cropBottom) - s.cropTop;
    // Crop and output sizes must lie in 1..kMaxPictureSide, else no layout.
    if (!InPictureRange(cropWidth) || !InPictureRange(cropHeight) || !InPictureRange(s.outWidth) ||
        !InPictureRange(s.outHeight))
        return false;
    l.outWidth = s.outWidth;
    l.outHeight = s.outHeight;
    l.cropLeft = s.cropLeft;
    l.cropTop = s.cropTop;
    l.cropWidth = int(cropWidth);
    l.cropHeight = int(cropHeight);
    l.rotation = QuarterTurn(shape.rotation);
    // Compared with the output size, not the source's: cropFlag is set whenever the crop rectangle
    // isn't exactly the output rectangle at the origin.
    l.cropFlag = l.cropLeft != 0 || l.cropTop != 0 || l.cropWidth != l.outWidth ||
                 l.cropHeight != l.outHeight;

    // Fit rectangle, worked out in display shape: the picture's shape
    // against the frame's, each as a player shows it.
    l.fitRight = l.outWidth;
    l.fitBottom = l.outHeight;
    const ZoomMode zoom = ValidZoom(s.zoomMode);
    // FullScreen leaves the fit as the whole frame, so the picture is stretched.
    if (zoom != ZoomMode::FullScreen) {
        const double sourceAspect = Valid(shape.sourceAspect) ? av_q2d(shape.sourceAspect) : 1.0;
        const double outputAspect = Valid(shape.outputAspect) ? av_q2d(shape.outputAspect) : 1.0;
        const double ratio = zoom == ZoomMode::Wide       ? 16.0 / 9.0
                             : zoom == ZoomMode::Standard ? 4.0 / 3.0
                                     : double(l.cropWidth) * sourceAspect / double(l.cropHeight);
        const int w = l.outWidth;
        const int h = l.outHeight;
        const double frame = double(w) * outputAspect / double(h);
        // When the frame's display shape is at least as wide as the picture's, the width is
        // narrowed (bars left and right), else the height. 1920x1080 square pixels with a 4:3
        // source: frame 1.778 ≥ 1.333, newWidth = round(1080 × 1.333) = 1440, inset 240 on each
        // side.
        if (!(frame < ratio)) {
            const int newWidth = int(std::lround(double(h) * ratio / outputAspect));
            const int inset = (w - newWidth) / 2;
            l.fitLeft += inset;
            l.fitRight -= inset;
        } else {
            const int newHeight = int(std::lround(double(w) * outputAspect / ratio));
            const int inset = (h - newHeight) / 2;
            l.fitTop += inset;
            l.fitBottom -= inset;
        }
    }

    l.padFlag = l.fitRight - l.fitLeft != l.outWidth || l.fitBottom - l.fitTop != l.outHeight;
    // Bars are rounded up to even, so an inset of 241 becomes a bar of 242 and the inner area
    // loses a pixel.
    if (l.padFlag) {
        l.padLeft = RoundUpEven(l.fitLeft);
        l.padTop = RoundUpEven(l.fitTop);
        l.padRight = RoundUpEven(l.outWidth - l.fitRight);
        l.padBottom = RoundUpEven(l.outHeight - l.fitBottom);
    }
    // Bars that leave no inner area make the layout fail.
    if (l.innerWidth() <= 0 || l.innerHeight() <= 0) return false;
    // Scaling is needed whenever the crop isn't exactly the inner area's size.
    l.scaleFlag = l.cropWidth != l.innerWidth() || l.cropHeight != l.innerHeight();
    out = l;
    return true;
}

bool VideoConverter::MakeScaler(SwsContextPtr& scaler, ScalerKey& have, const ScalerKey& want) {
    // An existing scaler is reused only for an identical key.
    if (scaler && have == want) return true;
    // The old scaler and key are dropped first, so a failure leaves none and the next call tries
    // to build again.
    scaler.reset();
    have = ScalerKey{};
    // The source range is an option of the set-up itself: set afterwards, a
    // same-size copy would ignore it.
    SwsContextPtr s(sws_alloc_context());
    if (!s) return false;
    // Output is always limited-range yuv420p with bicubic scaling, whatever the source.
    if (av_opt_set_int(s.get(), "srcw", want.width, 0) < 0 ||
        av_opt_set_int(s.get(), "srch", want.height, 0) < 0 ||
        av_opt_set_int(s.get(), "src_format", PlainYuv(want.format), 0) < 0 ||
        av_opt_set_int(s.get(), "src_range", want.fullRange ? 1 : 0, 0) < 0 ||
        av_opt_set_int(s.get(), "dstw", want.outWidth, 0) < 0 ||
        av_opt_set_int(s.get(), "dsth", want.outHeight, 0) < 0 ||
        av_opt_set_int(s.get(), "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
        av_opt_set_int(s.get(), "dst_range", 0, 0) < 0 ||
        av_opt_set_int(s.get(), "sws_flags", SWS_BICUBIC, 0) < 0 ||
        av_opt_set_int(s.get(), "threads", std::max(1, want.threads), 0) < 0 ||
        sws_init_context(s.get(), nullptr, nullptr) < 0)
        return false;
    // Only the matrices are replaced; the ranges and picture adjustments set up above are read
    // back and passed through unchanged.
    if (want.matrixFrom != want.matrixTo) {
        int* from = nullptr;
        int* to = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(s.get(), &from, &srcRange, &to, &dstRange, &brightness, &contrast,
                                     &saturation) < 0 ||
            sws_setColorspaceDetails(s.get(), sws_getCoefficients(SwsMatrix(want.matrixFrom)), srcRange,
                                     sws_getCoefficients(SwsMatrix(want.matrixTo)), dstRange, brightness,
                                     contrast, saturation) < 0)
            return false;
    }
    scaler = std::move(s);
    have = want;
    return true;
}

bool VideoConverter::SetUp(const OutputSettings& settings, const PictureShape& shape) {
    // A height of 0 means the output has no pictures; the converter is left as it was.
    if (settings.outHeight == 0) return true;
    // Cleared before anything can fail, so a failed set-up leaves Convert in its pass-through
    // mode.
    ready_ = false;
    fed_ = nullptr;
    deinterlacer_.Reset();
    VideoLayout layout;
    if (!ComputeVideoLayout(settings, layout, shape)) return false;

    // A scaler for the usual source format proves the sizes; Convert() makes
    // another when the frames turn out to be different. Sizes are those of
    // the decoded frame, before its turn.
    scaler_.reset();
    scalerKey_ = ScalerKey{};
    // Scaling runs in slices on two threads or more where the machine has
    // the cores, so it overlaps the encoders' work instead of adding to the
    // decoder's.
    const int cores = UsableCores();
    // Eight cores with 0 requested threads give 2, 12 requested give 8; the cores > 1 test keeps
    // clamp's lower bound below its upper.
    scalerThreads_ = cores > 1 ? std::clamp(settings.threads, 2, cores) : 1;
    const bool quarter = layout.quarterTurn();
    // For a quarter turn the scaler works in the decoded frame's orientation, so the crop and
    // inner sizes swap; the turn buffer has these swapped sizes.
    const int innerWidth = quarter ? layout.innerHeight() : layout.innerWidth();
    const int innerHeight = quarter ? layout.innerWidth() : layout.innerHeight();
    if (layout.scaleFlag) {
        const ScalerKey key{quarter ? layout.cropHeight : layout.cropWidth,
                            quarter ? layout.cropWidth : layout.cropHeight,
                            AV_PIX_FMT_YUV420P, false, innerWidth, innerHeight, scalerThreads_};
        if (!MakeScaler(scaler_, scalerKey_, key)) return false;
    }
    turned_.reset();
    if (layout.rotation != 0 && !MakeTurned(innerWidth, innerHeight)) return false;

    picture_.reset();
    spares_.clear();
    // The first picture is black throughout, so its bars are already there.
    FramePtr picture = AllocatePicture(AV_PIX_FMT_YUV420P, layout.outWidth, layout.outHeight);
    if (!picture) return false;
    // Odd sizes round the chroma planes up.
    const int chromaWidth = AV_CEIL_RSHIFT(layout.outWidth, 1);
    const int chromaHeight = AV_CEIL_RSHIFT(layout.outHeight, 1);
    FillRect(picture->data[0], picture->linesize[0], 0, 0, layout.outWidth, layout.outHeight, kBlackY);
    FillRect(picture->data[1], picture->linesize[1], 0, 0, chromaWidth, chromaHeight, kBlackChroma);
    FillRect(picture->data[2], picture->linesize[2], 0, 0, chromaWidth, chromaHeight, kBlackChroma);
    picture_ = std::move(picture);

    layout_ = layout;
    shape_ = shape;
    ready_ = true;
    return true;
}

bool VideoConverter::MakeTurned(int width, int height) {
    FramePtr turned = AllocatePicture(AV_PIX_FMT_YUV420P, width, height);
    if (!turned) return false;
    turned_ = std::move(turned);
    return true;
}

bool VideoConverter::WritablePicture() {
    // A frame is writable when no one else still holds a reference to its buffers; a spare freed
    // downstream is swapped in rather than a new one made.
    if (av_frame_is_writable(picture_.get())) {
        MarkHandOver(picture_.get());
        return true;
    }
    for (FramePtr& spare : spares_) {
        if (av_frame_is_writable(spare.get())) {
            MarkHandOver(spare.get());
            std::swap(spare, picture_);
            return true;
        }
    }
    // Every picture made so far is still referenced downstream: one more.
    FramePtr fresh = AllocatePicture(AVPixelFormat(picture_->format), picture_->width, picture_->height);
    if (!fresh) return false;
    try {
        // If keeping the old picture fails, picture_ is unchanged and the fresh one is dropped.
        spares_.push_back(std::move(picture_));
    } catch (const std::bad_alloc&) {
        return false;
    }
    picture_ = std::move(fresh);
    return true;
}

void VideoConverter::Feed(AVFrame* frame) {
    fed_ = nullptr;
    if (!frame) return;
    // The deinterlacer is used when the stream or the frame is marked interlaced, or while it
    // already holds pictures; Push returning true means it took the frame.
    if (shape_.interlaced || frame->interlaced_frame || deinterlacer_.active()) {
        if (deinterlacer_.Push(frame, shape_.interlaced)) return;
        // No filter for this picture: it goes on as it is, unless that would
        // put it before pictures still held.
        if (deinterlacer_.active()) return;
    }
    // Borrowed until Next hands it out; callers call Next until it returns null after each Feed.
    fed_ = frame;
}

void VideoConverter::EndFeed() {
    fed_ = nullptr;
    // Finish lets the deinterlacer give out what it holds; Next then drains it.
    deinterlacer_.Finish();
}

void VideoConverter::ResetFeed() {
    fed_ = nullptr;
    deinterlacer_.Reset();
}

AVFrame* VideoConverter::Next() {
    // The frame fed directly goes out once, before anything from the deinterlacer.
    if (AVFrame* frame = fed_) {
        fed_ = nullptr;
        return frame;
    }
    return deinterlacer_.Pull();
}

const AVFrame* VideoConverter::ToPlanar(const AVFrame* frame) {
    // A whole-frame copy to yuv420p at the same size, using its own cached scaler; full range is
    // converted to limited here.
    const ScalerKey key{frame->width, frame->height, frame->format, IsFullRange(frame),
                        frame->width, frame->height};
    // The planar buffer is kept and remade only when the frame size changes.
    if (!planar_ || planar_->width != frame->width || planar_->height != frame->height) {
        FramePtr planar = AllocatePicture(AV_PIX_FMT_YUV420P, frame->width, frame->height);
        if (!planar) return nullptr;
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
    // Luma bars: top and bottom across the full width, left and right only between them.
    FillRect(p->data[0], p->linesize[0], 0, 0, l.outWidth, l.padTop, kBlackY);
    FillRect(p->data[0], p->linesize[0], 0, l.outHeight - l.padBottom, l.outWidth, l.padBottom, kBlackY);
    FillRect(p->data[0], p->linesize[0], 0, l.padTop, l.padLeft, innerHeight, kBlackY);
    FillRect(p->data[0], p->linesize[0], l.outWidth - l.padRight, l.padTop, l.padRight, innerHeight, kBlackY);
    // The bars are even, so they halve exactly on the chroma planes.
    const int cw = AV_CEIL_RSHIFT(l.outWidth, 1);
    const int ch = AV_CEIL_RSHIFT(l.outHeight, 1);
    // With even bars a 240-pixel left bar is exactly 120 chroma columns.
    const int top = l.padTop / 2, bottom = l.padBottom / 2, left = l.padLeft / 2, right = l.padRight / 2;
    for (int i = 1; i <= 2; ++i) {
        FillRect(p->data[i], p->linesize[i], 0, 0, cw, top, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], 0, ch - bottom, cw, bottom, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], 0, top, left, ch - top - bottom, kBlackChroma);
        FillRect(p->data[i], p->linesize[i], cw - right, top, right, ch - top - bottom, kBlackChroma);
    }
}

bool VideoConverter::Scale(const AVFrame* source, const uint8_t* const planes[4], const int strides[4],
                           const AVFrame* owner, uint8_t* const target[4], const int targetStrides[4]) {
    const ScalerKey& k = scalerKey_;
    // Slices on several threads need frames that own their buffers; the
    // planes are views into them.
    if (k.threads > 1 && source->buf[0] && owner->buf[0]) {
        if (!sliceSource_) sliceSource_.reset(av_frame_alloc());
        if (!sliceTarget_) sliceTarget_.reset(av_frame_alloc());
        if (sliceSource_ && sliceTarget_ && av_frame_ref(sliceSource_.get(), source) >= 0) {
            if (av_frame_ref(sliceTarget_.get(), owner) >= 0) {
                for (int i = 0; i < 4; ++i) {
                    sliceSource_->data[i] = const_cast<uint8_t*>(planes[i]);
                    sliceSource_->linesize[i] = strides[i];
                    sliceTarget_->data[i] = target[i];
                    sliceTarget_->linesize[i] = targetStrides[i];
                }
                sliceSource_->width = k.width;
                sliceSource_->height = k.height;
                sliceTarget_->width = k.outWidth;
                sliceTarget_->height = k.outHeight;
                const int r = sws_scale_frame(scaler_.get(), sliceTarget_.get(), sliceSource_.get());
                // The references are dropped at once so the frames don't keep the buffers alive.
                UnrefFrame(sliceSource_.get());
                UnrefFrame(sliceTarget_.get());
                return r >= 0;
            }
            UnrefFrame(sliceSource_.get());
        }
    }
    return sws_scale(scaler_.get(), planes, strides, 0, k.height, target, targetStrides) > 0;
}

AVColorSpace VideoConverter::MatrixToConvert(const AVFrame* frame) const {
    // The frame's own tag wins, then the stream's source matrix; unknown on either side, or the
    // same on both, means no matrix conversion (UNSPECIFIED).
    const AVColorSpace to = Bt601Or709(shape_.outputMatrix);
    AVColorSpace from = Bt601Or709(frame->colorspace);
    if (from == AVCOL_SPC_UNSPECIFIED) from = Bt601Or709(shape_.sourceMatrix);
    return from != AVCOL_SPC_UNSPECIFIED && to != AVCOL_SPC_UNSPECIFIED && from != to ? from
                                                                                     : AVCOL_SPC_UNSPECIFIED;
}

const AVFrame* VideoConverter::Convert(const AVFrame* frame) {
    if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0) return nullptr;
    // Without a layout, yuv420p frames pass as they are and others give nullptr.
    if (!ready_) return frame->format == AV_PIX_FMT_YUV420P ? frame : nullptr;
    const VideoLayout& l = layout_;
    const AVColorSpace matrixFrom = MatrixToConvert(frame);
    const bool sameMatrix = matrixFrom == AVCOL_SPC_UNSPECIFIED;

    // Nothing to change at all: the decoded frame itself is returned.
    if (sameMatrix && frame->format == AV_PIX_FMT_YUV420P && !IsFullRange(frame) && !l.cropFlag && !l.padFlag &&
        !l.scaleFlag && l.rotation == 0 && frame->width == l.outWidth && frame->height == l.outHeight)
        return frame;

    // The crop rectangle in the decoded frame's own pixels.
    const int64_t left = l.cropLeft, top = l.cropTop;
    const int64_t right = left + l.cropWidth, bottom = top + l.cropHeight;
    int64_t cx0 = left, cy0 = top, cx1 = right, cy1 = bottom;
    // The layout's crop is in upright coordinates; it is mapped back into the decoded frame. With
    // 90, a 1920x1080 frame shown as 1080x1920 and the crop left 100, right 1080, top 0, bottom
    // 1920 becomes x 0..1920, y 0..980.
    switch (l.rotation) {
    case 90: cx0 = top; cx1 = bottom; cy0 = frame->height - right; cy1 = frame->height - left; break;
    case 180:
        cx0 = frame->width - right; cx1 = frame->width - left;
        cy0 = frame->height - bottom; cy1 = frame->height - top;
        break;
    case 270: cx0 = frame->width - bottom; cx1 = frame->width - top; cy0 = left; cy1 = right; break;
    default: break;
    }
    // The part of it that the frame really has.
    const int x0 = int(std::max<int64_t>(cx0, 0));
    const int y0 = int(std::max<int64_t>(cy0, 0));
    const int x1 = int(std::min<int64_t>(cx1, frame->width));
    const int y1 = int(std::min<int64_t>(cy1, frame->height));
    if (x1 <= x0 || y1 <= y0) return nullptr;

    const AVFrame* source = frame;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return nullptr;
    // A format that can't be offset at x0 is first converted whole to yuv420p and cropped from
    // that copy.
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

    // The area inside the bars, or the picture to turn into it.
    if (!WritablePicture()) return nullptr;
    AVFrame* pic = picture_.get();
    uint8_t* inner[4] = {
        pic->data[0] + ptrdiff_t(l.padTop) * pic->linesize[0] + l.padLeft,
        pic->data[1] + ptrdiff_t(l.padTop / 2) * pic->linesize[1] + l.padLeft / 2,
        pic->data[2] + ptrdiff_t(l.padTop / 2) * pic->linesize[2] + l.padLeft / 2,
        nullptr};
    int innerStrides[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
    uint8_t* target[4] = {inner[0], inner[1], inner[2], nullptr};
    int targetStrides[4] = {innerStrides[0], innerStrides[1], innerStrides[2], 0};
    const bool quarter = l.quarterTurn();
    const int targetWidth = quarter ? l.innerHeight() : l.innerWidth();
    const int targetHeight = quarter ? l.innerWidth() : l.innerHeight();
    // With a turn the scaler or copy writes into turned_ at the unturned size, and TurnPlane later
    // moves it into the inner area.
    if (l.rotation != 0) {
        for (int i = 0; i < 3; ++i) {
            target[i] = turned_->data[i];
            targetStrides[i] = turned_->linesize[i];
        }
    }
    // ToPlanar's copy is already limited range, so only the decoded frame's own range counts.
    const bool fullRange = source == frame && IsFullRange(frame);

    // A plain copy when format, range, matrix and size already match; otherwise the scaler is
    // keyed by the actual crop and rebuilt when any of these changes, such as a crop clipped by a
    // smaller frame.
    if (sameMatrix && source->format == AV_PIX_FMT_YUV420P && !fullRange && width == targetWidth &&
        height == targetHeight) {
        av_image_copy(target, targetStrides, planes, strides, AV_PIX_FMT_YUV420P, width, height);
    } else {
        const AVColorSpace matrixTo = sameMatrix ? AVCOL_SPC_UNSPECIFIED : Bt601Or709(shape_.outputMatrix);
        const ScalerKey key{width, height, source->format, fullRange, targetWidth, targetHeight,
                            scalerThreads_, matrixFrom, matrixTo};
        if (!MakeScaler(scaler_, scalerKey_, key)) return nullptr;
        // The buffer the target pointers lie in, whose references the threaded path needs.
        AVFrame* owner = l.rotation != 0 ? turned_.get() : pic;
        if (!Scale(source, planes, strides, owner, target, targetStrides)) return nullptr;
    }
    if (l.rotation != 0) {
        TurnPlane(target[0], targetStrides[0], targetWidth, targetHeight, inner[0], innerStrides[0], l.rotation);
        // Chroma planes are turned at half the size, rounded up.
        const int cw = AV_CEIL_RSHIFT(targetWidth, 1), ch = AV_CEIL_RSHIFT(targetHeight, 1);
        for (int i = 1; i <= 2; ++i)
            TurnPlane(target[i], targetStrides[i], cw, ch, inner[i], innerStrides[i], l.rotation);
    }
    // Repainted on every picture because the buffer may be a reused one holding an older frame's
    // pixels.
    if (l.padFlag) PaintBars();
    return pic;
}

}  // namespace reel
