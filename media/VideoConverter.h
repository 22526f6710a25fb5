// Turns decoded pictures into the pictures an item's output wants.
//
// For every item the MediaSource's reader thread calls SetUp() with the item's
// OutputSettings before any packet is queued; afterwards only the video
// decoder thread calls Convert(), once per decoded picture, until the next
// SetUp(). The two never overlap, so the converter has no lock.
//
// Convert() cuts the crop rectangle out of the decoded frame, scales it
// (bicubic) into the fit rectangle that the zoom mode gives inside the output
// frame, and paints the rest of the frame black (Y 16, U and V 128). The result
// is always planar YUV 4:2:0 at outWidth x outHeight, written into one output
// picture that SetUp() allocates and every Convert() reuses. Only a frame that
// already is limited-range planar YUV 4:2:0 at the output size, with no crop,
// no bars and no scaling to do, is returned as it came, with no copy.
//
// The source's real pixel format is honoured: the crop moves plane pointers
// wherever the format allows it, and formats that cannot be cropped that way
// (bit-packed pictures, packed 4:2:2 at an odd left edge) are converted to
// YUV 4:2:0 first. Odd picture sizes round the chroma planes up.
#pragma once

#include "media/FFmpegPtr.h"
#include "media/Records.h"

namespace reel {

// Largest picture side the converter accepts, for the crop and the output.
inline constexpr int kMaxPictureSide = 16384;

// Where the cropped picture goes in the output frame.
struct VideoLayout {
    int outWidth = 0;
    int outHeight = 0;
    int cropLeft = 0;  // crop rectangle in source pixels
    int cropTop = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    int fitLeft = 0;   // fit rectangle in output pixels; right and bottom exclusive
    int fitTop = 0;
    int fitRight = 0;
    int fitBottom = 0;
    int padLeft = 0;   // black bars, each even
    int padTop = 0;
    int padRight = 0;
    int padBottom = 0;
    bool cropFlag = false;   // the crop rectangle is not (0, 0, outWidth, outHeight)
    bool padFlag = false;    // the fit rectangle is not the whole frame
    bool scaleFlag = false;  // the cropped size differs from the area inside the bars

    int innerWidth() const { return outWidth - padLeft - padRight; }
    int innerHeight() const { return outHeight - padTop - padBottom; }
};

// Computes the layout for `settings` (crop rectangle, zoomMode, outWidth,
// outHeight). A zoomMode outside 0..3 counts as 0. False when the crop or the
// output size is empty, negative or above kMaxPictureSide, or when the bars
// would leave no picture.
bool ComputeVideoLayout(const OutputSettings& settings, VideoLayout& layout);

class VideoConverter {
public:
    VideoConverter() = default;
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Prepares the converter for one item. An outHeight of 0 leaves the
    // converter as it was and succeeds. False when the layout is invalid or a
    // scaler or the output picture cannot be made.
    bool SetUp(const OutputSettings& settings);

    // The picture to deliver for `frame`: the output picture (owned by the
    // converter, valid until the next Convert or SetUp), or `frame` itself
    // when nothing needs doing. Null when the frame cannot be converted (no
    // overlap with the crop rectangle, a format the scaler does not take);
    // the caller drops that picture. Before any SetUp, frames pass through
    // only when they are planar YUV 4:2:0.
    const AVFrame* Convert(const AVFrame* frame);

    bool ready() const { return ready_; }
    const VideoLayout& layout() const { return layout_; }
    const AVFrame* picture() const { return picture_.get(); }

private:
    // What a scaler was made for; a frame that differs gets a new one.
    struct ScalerKey {
        int width = 0;
        int height = 0;
        int format = -1;
        bool fullRange = false;
        int outWidth = 0;
        int outHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    static bool MakeScaler(SwsContextPtr& scaler, ScalerKey& have, const ScalerKey& want);
    const AVFrame* ToPlanar(const AVFrame* frame);
    void PaintBars();

    VideoLayout layout_;
    bool ready_ = false;
    FramePtr picture_;        // YUV 4:2:0 at the output size
    SwsContextPtr scaler_;    // cropped source -> area inside the bars
    ScalerKey scalerKey_;
    SwsContextPtr toPlanar_;  // whole frame -> YUV 4:2:0, for formats not cropped by pointer
    ScalerKey toPlanarKey_;
    FramePtr planar_;
};

}  // namespace reel
