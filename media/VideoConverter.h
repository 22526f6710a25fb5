// Turns decoded pictures into the pictures an item's output wants.
//
// For every item the MediaSource's reader thread calls SetUp() with the item's
// OutputSettings before any packet is queued; afterwards the video decoder
// thread calls Feed(), EndFeed(), ResetFeed() and Next(), and one converting
// thread (the decoder's own, or its conversion stage) calls Convert(), once
// per decoded picture, until the next SetUp(). The two halves share no
// state and SetUp() overlaps neither, so the converter has no lock.
//
// Decoded frames go in through Feed() and come out of Next(): as they came
// for a progressive source, deinterlaced (Deinterlacer, one frame later, with
// their own times) for an interlaced one. The caller stamps what comes out
// and hands it to Convert().
//
// Convert() cuts the crop rectangle out of the decoded frame, scales it
// (bicubic; in slices on at least two threads when the process may use two
// cores, so scaling overlaps the encoders) into the fit rectangle that
// the zoom mode gives inside the output frame, turns it upright, and paints the rest of the frame black (Y 16, U and
// V 128). The result is always planar YUV 4:2:0 at outWidth x outHeight,
// written into one output picture that SetUp() allocates and every Convert()
// reuses. Only a frame that already is limited-range planar YUV 4:2:0 at the
// output size, with no crop, no bars, no turn and no scaling to do, is
// returned as it came, with no copy. Where PictureShape asks for it, the
// matrix is converted between BT.601 and BT.709 on the way, and no frame
// passes as it came.
//
// Shapes are worked out as a player shows them. The crop rectangle is in the
// pixels of the upright source, whose sample aspect is PictureShape's
// sourceAspect; the output frame's pixels have outputAspect. "Keep original"
// shows the crop area at its own display shape inside bars, 16:9 and 4:3 show
// it at that shape, "full screen" fills the frame.
//
// The source's real pixel format is honoured: the crop moves plane pointers
// wherever the format allows it, and formats that cannot be cropped that way
// (bit-packed pictures, packed 4:2:2 at an odd left edge) are converted to
// YUV 4:2:0 first. Odd picture sizes round the chroma planes up.
#pragma once

#include "media/Deinterlacer.h"
#include "media/FFmpegPtr.h"
#include "media/OutputSettings.h"

#include <vector>

namespace reel {

// Largest picture side the converter accepts, for the crop and the output.
inline constexpr int kMaxPictureSide = 16384;

// The source's picture beyond its size, and the output frame's pixel shape.
struct PictureShape {
    AVRational sourceAspect{1, 1};  // sample aspect of the upright source pixels
    int rotation = 0;               // clockwise turn that makes a decoded frame upright
    bool interlaced = false;        // the stream says it is interlaced
    AVRational outputAspect{1, 1};  // sample aspect of the output frame
    // YUV matrices: the source's pixels', where a frame does not say, and
    // the output's. Pictures are converted from one to the other where both
    // are BT.601 or BT.709 and they differ; unspecified converts nothing.
    AVColorSpace sourceMatrix = AVCOL_SPC_UNSPECIFIED;
    AVColorSpace outputMatrix = AVCOL_SPC_UNSPECIFIED;
};

// The shape of the source `info` describes, with square output pixels.
PictureShape SourceShape(const StreamInfo& info);

// Pictures this tall or taller are HD, whose matrix is BT.709; shorter ones
// are SD, whose matrix is BT.601.
inline constexpr int kHdHeight = 720;

// The matrix of a source's pixels: its tag (an AVColorSpace value, 0 when
// none), else the one its height implies.
AVColorSpace SourceMatrix(int tag, int height);

// The colour tags of the pictures made from a source probed as `info` at
// `outHeight` lines.
struct PictureColour {
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_MPEG;  // the converter's pictures are limited range
};

// The source's primaries and transfer, and its matrix, except where the
// picture crosses between SD and HD sizes from a BT.601 or BT.709 source
// (tagged or implied by its height): then the matrix of the output's size,
// BT.709 for HD and BT.601 (SMPTE 170M) for SD, which the converter
// converts to (PictureShape::outputMatrix).
PictureColour OutputColour(const StreamInfo& info, int outHeight);

// Sample aspect of the output frame that a file at `path` made with
// `settings` from `source` gets: 1:1, except where the format defines
// non-square frames (DV; MPEG-1/2 in .mpg, .vob, .ts at 720, 704 or 352 x
// 480, 576, 240 or 288). Those display 4:3, or 16:9 when the zoom mode is
// 16:9 or the source (its crop area, upright) shows 16:9 or wider.
AVRational OutputSampleAspect(const char* path, const OutputSettings& settings, const StreamInfo& source);

// Where the cropped picture goes in the output frame.
struct VideoLayout {
    int outWidth = 0;
    int outHeight = 0;
    int cropLeft = 0;  // crop rectangle in upright source pixels
    int cropTop = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    int rotation = 0;  // 0, 90, 180 or 270, clockwise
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
    bool quarterTurn() const { return rotation == 90 || rotation == 270; }
};

// Computes the layout for `settings` (crop rectangle, zoomMode, outWidth,
// outHeight) and `shape`. A zoomMode outside 0..3 counts as 0. False when
// the crop or the output size is empty, negative or above kMaxPictureSide,
// or when the bars would leave no picture.
bool ComputeVideoLayout(const OutputSettings& settings, VideoLayout& layout, const PictureShape& shape = {});

class VideoConverter {
public:
    VideoConverter() = default;
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Prepares the converter for one item. An outHeight of 0 leaves the
    // converter as it was and succeeds. False when the layout is invalid or a
    // scaler or the output picture cannot be made. Drops frames held back.
    bool SetUp(const OutputSettings& settings, const PictureShape& shape = {});

    // Takes a decoded frame (not taken over; it may be reused once Next()
    // returned null). Deinterlaces when the shape or the frame says so.
    void Feed(AVFrame* frame);
    // At the item's end: the frame held back by the deinterlacer comes out.
    void EndFeed();
    // After a seek: frames held back are dropped.
    void ResetFeed();
    // The next frame to stamp and convert, or null. Either a fed frame or one
    // owned by the converter, valid until the next Feed, Next or SetUp.
    AVFrame* Next();

    // The picture to deliver for `frame`: the output picture (owned by the
    // converter, valid until the next Convert or SetUp; a reference taken to
    // it stays valid, as the converter never writes into a picture someone
    // else still references), or `frame` itself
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
        int threads = 1;
        AVColorSpace matrixFrom = AVCOL_SPC_UNSPECIFIED;  // set both to convert the matrix
        AVColorSpace matrixTo = AVCOL_SPC_UNSPECIFIED;
        bool operator==(const ScalerKey&) const = default;
    };
    static bool MakeScaler(SwsContextPtr& scaler, ScalerKey& have, const ScalerKey& want);
    // Scales `planes` (a view into `source`) into `target` (a view into
    // `owner`) with scaler_, made for scalerKey_.
    bool Scale(const AVFrame* source, const uint8_t* const planes[4], const int strides[4], const AVFrame* owner,
               uint8_t* const target[4], const int targetStrides[4]);
    const AVFrame* ToPlanar(const AVFrame* frame);
    // The matrix `frame` is converted from; unspecified when it is kept.
    AVColorSpace MatrixToConvert(const AVFrame* frame) const;
    void PaintBars();
    bool MakeTurned(int width, int height);
    // Makes picture_ a picture nobody else references.
    bool WritablePicture();

    VideoLayout layout_;
    PictureShape shape_;
    bool ready_ = false;
    AVFrame* fed_ = nullptr;  // fed and not yet taken by Next()
    Deinterlacer deinterlacer_;
    FramePtr turned_;         // the scaled picture before its turn
    FramePtr picture_;        // YUV 4:2:0 at the output size
    std::vector<FramePtr> spares_;  // earlier output pictures, reused once nobody references them
    SwsContextPtr scaler_;    // cropped source -> area inside the bars
    ScalerKey scalerKey_;
    int scalerThreads_ = 1;
    FramePtr sliceSource_;    // frames that lend the planes to a threaded scale
    FramePtr sliceTarget_;
    SwsContextPtr toPlanar_;  // whole frame -> YUV 4:2:0, for formats not cropped by pointer
    ScalerKey toPlanarKey_;
    FramePtr planar_;
};

}  // namespace reel
