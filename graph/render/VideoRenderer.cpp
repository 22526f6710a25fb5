/*
 * Shows YV12 pictures by copying each one into a private planar 4:2:0 buffer with 64-byte-aligned
 * rows and converting it with libswscale to RGB32 at its on-screen size in device pixels. Shared
 * holds the frame, the geometry, the overlay and the cached converted picture under one mutex. The
 * streaming thread runs DoRenderSample, which goes through CopyFrame, then Convert, then
 * RequestUpdate. The UI thread's paintEvent runs Paint, which converts again only when the frame,
 * the size or the source has changed since the last conversion (frameSerial against
 * pictureSerial), then draws the border, the picture and the overlay. The widget registers itself
 * in Shared so that streaming threads can see under the lock when it is gone.
 */
#include "graph/render/VideoRenderer.h"

#include <QMetaObject>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace reel {

namespace {

// Lets unique_ptr free scaler contexts with sws_freeContext.
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// kRowAlign sets the alignment of each copied row and the padding at the end of the buffer.
// kMaxSide is the largest width or height CheckMediaType accepts.
constexpr int kRowAlign = 64;
constexpr int kMaxSide = 16384;

// Rounds up to a multiple of align: AlignUp(100, 64) is 128 and AlignUp(128, 64) is 128.
int AlignUp(int value, int align) { return (value + align - 1) / align * align; }

}  // namespace

QRect FitRect(const QSize& picture, const QRect& area, AspectMode mode) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    if (mode == AspectMode::Stretch) return area;
    // Letterbox example: a 640x480 picture in an 800x400 area gives scale min(1.25, 0.833) =
    // 0.833, so the size is 533x400 placed at x offset (800-533)/2 = 133. The clamp keeps at least
    // one pixel on each side for extreme proportions.
    const double scale = std::min(static_cast<double>(area.width()) / picture.width(),
                                  static_cast<double>(area.height()) / picture.height());
    const int width = std::clamp(static_cast<int>(picture.width() * scale + 0.5), 1, area.width());
    const int height =
        std::clamp(static_cast<int>(picture.height() * scale + 0.5), 1, area.height());
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2,
                 width, height);
}

// Picture state shared by the renderer (streaming and UI thread) and its
// widget (UI thread). Everything is protected by `lock`.
struct VideoRenderer::Shared {
    std::mutex lock;

    // Connection format.
    int width = 0;
    int height = 0;
    // BreakConnect sets stride to 0, and CopyFrame then refuses samples until SetMediaType sets it
    // again.
    int stride = 0;

    // Latest picture as planar 4:2:0 (Y, U, V) with rows of our own.
    std::vector<uint8_t> planes;
    // Strides and chroma height describe the layout of `planes`: the Y plane, then U, then V. This
    // layout differs from the incoming YV12 order.
    int lumaStride = 0;
    int chromaStride = 0;
    int chromaHeight = 0;
    bool haveFrame = false;
    // Counts the frames copied; Convert compares it with pictureSerial to know whether `picture`
    // is stale.
    uint64_t frameSerial = 0;

    // Geometry and look (UI thread writes).
    QRect source;
    QRect destination;
    AspectMode mode = AspectMode::Letterbox;
    QColor border = Qt::black;
    // Device pixels per logical pixel, taken from the widget; Convert sizes the picture as area
    // times this ratio.
    qreal pixelRatio = 1.0;
    bool hasOverlay = false;
    QImage overlay;  // keyed: colour-key pixels transparent
    QRect overlaySource;
    QRectF overlayDestination;
    qreal overlayOpacity = 1.0;

    // The picture converted for the screen.
    SwsPtr screenScaler;
    // A separate context for snapshots at native size, so that CurrentImage does not replace the
    // screen context that sws_getCachedContext reuses only when the parameters match.
    SwsPtr snapshotScaler;
    QImage picture;
    uint64_t pictureSerial = 0;
    // pictureSerial and pictureSource record which frame and which source rectangle `picture` was
    // made from.
    QRect pictureSource;

    // Repaint requests.
    QWidget* widget = nullptr;
    // Collapses many frame arrivals into one queued update; Paint clears it.
    bool updatePending = false;

    QRect EffectiveSource() const {
        // The source is clipped to the picture, and an empty result falls back to the whole
        // picture. Example: source (3,5) 10x10 becomes (2,4) 11x11, which moves the origin to even
        // coordinates and keeps the right and bottom edges in place.
        const QRect all(0, 0, width, std::abs(height));
        QRect chosen = source.isNull() ? all : (source & all);
        if (chosen.isEmpty()) chosen = all;
        // Chroma is sampled at even positions.
        const int x = chosen.x() & ~1;
        const int y = chosen.y() & ~1;
        return QRect(x, y, chosen.right() + 1 - x, chosen.bottom() + 1 - y);
    }

    // Picture area inside the widget (logical pixels).
    QRect PictureRect() const {
        // Before any frame the area is still laid out once a format is known, so the border can be
        // painted.
        if (!haveFrame && width == 0) return {};
        return FitRect(EffectiveSource().size(), QRect(QPoint(0, 0), destination.size()), mode);
    }

    bool Scale(SwsPtr& scaler, const QRect& src, QImage& out) const {
        // release() hands the old context to sws_getCachedContext, which reuses it or replaces it,
        // and reset() then owns whatever is returned.
        SwsContext* context = sws_getCachedContext(
            scaler.release(), src.width(), src.height(), AV_PIX_FMT_YUV420P, out.width(),
            out.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        scaler.reset(context);
        if (!context) return false;
        const uint8_t* y = planes.data();
        const uint8_t* u = y + static_cast<size_t>(lumaStride) * std::abs(height);
        const uint8_t* v = u + static_cast<size_t>(chromaStride) * chromaHeight;
        // Chroma offsets use half coordinates, which match the luma offset only because
        // EffectiveSource made x and y even.
        const uint8_t* const in[3] = {
            y + static_cast<size_t>(src.y()) * lumaStride + src.x(),
            u + static_cast<size_t>(src.y() / 2) * chromaStride + src.x() / 2,
            v + static_cast<size_t>(src.y() / 2) * chromaStride + src.x() / 2};
        const int inStrides[3] = {lumaStride, chromaStride, chromaStride};
        uint8_t* const outPlanes[1] = {out.bits()};
        const int outStrides[1] = {static_cast<int>(out.bytesPerLine())};
        sws_scale(context, in, inStrides, 0, src.height(), outPlanes, outStrides);
        return true;
    }

    // Brings `picture` up to date for the current frame and geometry.
    void Convert() {
        const QRect area = PictureRect();
        // Example: a 533x400 area at ratio 1.5 gives a target of 800x600, since 799.5 rounds up.
        const QSize target = (QSizeF(area.size()) * pixelRatio).toSize();
        if (!haveFrame || target.isEmpty()) {
            picture = QImage();
            return;
        }
        const QRect src = EffectiveSource();
        // Paint calls Convert right after DoRenderSample may have, so an unchanged frame, size and
        // source returns here without scaling.
        if (picture.size() == target && pictureSerial == frameSerial && pictureSource == src) {
            return;
        }
        // The conversion goes into a fresh image, so a failure leaves a null picture rather than a
        // partly written one.
        QImage fresh(target, QImage::Format_RGB32);
        if (fresh.isNull() || !Scale(screenScaler, src, fresh)) {
            picture = QImage();
            return;
        }
        // Setting the device pixel ratio makes drawing it into the logical rectangle map one pixel
        // to one device pixel.
        fresh.setDevicePixelRatio(pixelRatio);
        picture = fresh;
        pictureSerial = frameSerial;
        pictureSource = src;
    }

    // Copies a YV12 sample (rows of `stride`, V before U) into `planes`.
    bool CopyFrame(const uint8_t* in, int64_t size) {
        const int rows = std::abs(height);
        if (width <= 0 || rows <= 0 || stride < width) return false;
        const int chromaRowsIn = rows / 2;
        const int chromaIn = stride / 2;
        // Size check example: 640x480 with stride 640 needs 307200 + 2*320*240 = 460800 bytes. A
        // smaller sample is refused and the previous frame stays.
        const int64_t needed = static_cast<int64_t>(stride) * rows +
                               2 * static_cast<int64_t>(chromaIn) * chromaRowsIn;
        if (needed > size) return false;
        const int chromaWidth = (width + 1) / 2;
        lumaStride = AlignUp(width, kRowAlign);
        chromaStride = AlignUp(chromaWidth, kRowAlign);
        chromaHeight = (rows + 1) / 2;
        planes.resize(static_cast<size_t>(lumaStride) * rows +
                      2 * static_cast<size_t>(chromaStride) * chromaHeight + kRowAlign);
        uint8_t* y = planes.data();
        for (int r = 0; r < rows; ++r) {
            std::memcpy(y + static_cast<size_t>(r) * lumaStride, in + static_cast<size_t>(r) * stride,
                        static_cast<size_t>(width));
        }
        // The input holds V before U, and they are written out as U then V, the order libswscale's
        // YUV420P expects.
        const uint8_t* vIn = in + static_cast<size_t>(stride) * rows;
        const uint8_t* uIn = vIn + static_cast<size_t>(chromaIn) * chromaRowsIn;
        uint8_t* u = y + static_cast<size_t>(lumaStride) * rows;
        uint8_t* v = u + static_cast<size_t>(chromaStride) * chromaHeight;
        const int copyWidth = std::min(chromaWidth, chromaIn);
        for (int r = 0; r < chromaHeight; ++r) {
            uint8_t* uRow = u + static_cast<size_t>(r) * chromaStride;
            uint8_t* vRow = v + static_cast<size_t>(r) * chromaStride;
            // A one-row picture has no chroma rows to read, so both planes are filled with the
            // neutral value 128.
            if (chromaRowsIn == 0 || copyWidth == 0) {
                std::memset(uRow, 128, static_cast<size_t>(chromaWidth));
                std::memset(vRow, 128, static_cast<size_t>(chromaWidth));
                continue;
            }
            // An odd size leaves the last row or column short: repeat.
            const size_t from = static_cast<size_t>(std::min(r, chromaRowsIn - 1)) * chromaIn;
            std::memcpy(uRow, uIn + from, static_cast<size_t>(copyWidth));
            std::memcpy(vRow, vIn + from, static_cast<size_t>(copyWidth));
            for (int c = copyWidth; c < chromaWidth; ++c) {
                uRow[c] = uRow[copyWidth - 1];
                vRow[c] = vRow[copyWidth - 1];
            }
        }
        // haveFrame is set only after a complete copy, so a refused sample never marks the buffer
        // as valid.
        haveFrame = true;
        ++frameSerial;
        return true;
    }

    // Asks the widget to repaint once; the request is dropped when the
    // widget is gone before it is handled.
    void RequestUpdate() {
        // Called with the lock held, so `widget` cannot be cleared by the widget's destructor in
        // the middle of posting.
        if (!widget || updatePending) return;
        updatePending = true;
        QWidget* target = widget;
        QMetaObject::invokeMethod(target, [target] { target->update(); }, Qt::QueuedConnection);
    }

    void Paint(QPainter& painter, const QRect& area) {
        QImage shown;
        QImage overlayImage;
        QRect overlayPart;
        QRectF overlayPlace;
        qreal opacity = 1.0;
        QColor fill;
        QRect pictureArea;
        {
            // Everything needed is copied under the lock and drawing happens after it is released,
            // so the streaming thread is not held up while painting. QImage copies share their
            // data.
            std::lock_guard guard(lock);
            updatePending = false;
            Convert();
            shown = picture;
            fill = border;
            pictureArea = PictureRect().translated(area.topLeft());
            if (hasOverlay) {
                overlayImage = overlay;
                overlayPart = overlaySource.isNull() ? overlay.rect() : overlaySource;
                overlayPlace = overlayDestination;
                opacity = overlayOpacity;
            }
        }
        // The whole area is filled because WA_OpaquePaintEvent promises Qt that the widget paints
        // every pixel.
        painter.fillRect(area, fill);
        if (!shown.isNull()) painter.drawImage(pictureArea, shown);
        if (!overlayImage.isNull() && !pictureArea.isEmpty()) {
            // Overlay destination is a fraction of the picture area: with area (133,0) 533x400 and
            // place (0.5,0.5,0.5,0.5), the overlay goes to (399.5,200) with size 266.5x200.
            const QRectF target(pictureArea.x() + overlayPlace.x() * pictureArea.width(),
                                pictureArea.y() + overlayPlace.y() * pictureArea.height(),
                                overlayPlace.width() * pictureArea.width(),
                                overlayPlace.height() * pictureArea.height());
            painter.save();
            painter.setOpacity(opacity);
            painter.drawImage(target, overlayImage, QRectF(overlayPart));
            painter.restore();
        }
    }
};

namespace {

class VideoWidget final : public QWidget {
public:
    VideoWidget(QWidget* owner, std::shared_ptr<VideoRenderer::Shared> shared)
        : QWidget(owner), shared_(std::move(shared)) {
        // An opaque paint event and no system background stop Qt from clearing the widget before
        // each paint; mouse events pass through to the owner.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        std::lock_guard guard(shared_->lock);
        shared_->widget = this;
    }
    ~VideoWidget() override {
        // Streaming threads post through `widget` under the lock: after this,
        // none can reach this widget.
        std::lock_guard guard(shared_->lock);
        shared_->widget = nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        shared_->Paint(painter, rect());
    }

private:
    std::shared_ptr<VideoRenderer::Shared> shared_;
};

}  // namespace

VideoRenderer::VideoRenderer(QWidget* owner)
    : BaseRenderer("Video Input"), shared_(std::make_shared<Shared>()) {
    // Without an owner no widget is made, yet pictures are still copied and CurrentImage still
    // works.
    if (owner) {
        auto* widget = new VideoWidget(owner, shared_);
        widget->hide();
        widget_ = widget;
    }
}

// widget_ is a QPointer, so it is null once the owner has destroyed the widget, and deleting it
// then does nothing.
VideoRenderer::~VideoRenderer() { delete widget_.data(); }

QWidget* VideoRenderer::Widget() const { return widget_.data(); }

void VideoRenderer::SetVideoPosition(const QRect& source, const QRect& destination) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->source = source;
    }
    SetDestinationRect(destination);
}

void VideoRenderer::SetSourceRect(const QRect& source) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->source = source;
    }
    Repaint();
}

void VideoRenderer::SetDestinationRect(const QRect& destination) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->destination = destination;
        // The pixel ratio is read here, so Convert uses the widget's ratio as of the last
        // destination change.
        if (widget_) shared_->pixelRatio = widget_->devicePixelRatioF();
    }
    if (!widget_) return;
    widget_->setGeometry(destination);
    // An empty destination hides the widget, and DoRenderSample then skips conversion.
    widget_->setVisible(!destination.isEmpty());
    widget_->update();
}

QRect VideoRenderer::SourceRect() const {
    std::lock_guard guard(shared_->lock);
    return shared_->source;
}

QRect VideoRenderer::DestinationRect() const {
    std::lock_guard guard(shared_->lock);
    return shared_->destination;
}

void VideoRenderer::SetAspectMode(AspectMode mode) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->mode = mode;
    }
    Repaint();
}

AspectMode VideoRenderer::GetAspectMode() const {
    std::lock_guard guard(shared_->lock);
    return shared_->mode;
}

void VideoRenderer::SetBorderColor(const QColor& color) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->border = color;
    }
    Repaint();
}

QColor VideoRenderer::BorderColor() const {
    std::lock_guard guard(shared_->lock);
    return shared_->border;
}

void VideoRenderer::SetOverlay(const VideoOverlay& overlay) {
    // Keying works on a private ARGB32 copy outside the lock. The comparison ignores alpha, and
    // matching pixels become 0, which is fully transparent. A null image leaves hasOverlay false.
    QImage keyed = overlay.image.convertToFormat(QImage::Format_ARGB32);
    if (overlay.useColorKey) {
        const QRgb key = overlay.colorKey & 0x00ffffff;
        for (int y = 0; y < keyed.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                if ((row[x] & 0x00ffffff) == key) row[x] = 0;
            }
        }
    }
    {
        std::lock_guard guard(shared_->lock);
        shared_->hasOverlay = !keyed.isNull();
        shared_->overlay = keyed;
        shared_->overlaySource = overlay.source;
        shared_->overlayDestination = overlay.destination;
        shared_->overlayOpacity = overlay.opacity;
    }
    Repaint();
}

void VideoRenderer::ClearOverlay() {
    {
        std::lock_guard guard(shared_->lock);
        // Clearing keeps the overlay's source, destination and opacity; only the image and the
        // flag go.
        shared_->hasOverlay = false;
        shared_->overlay = QImage();
    }
    Repaint();
}

void VideoRenderer::Repaint() {
    if (widget_) widget_->update();
}

QImage VideoRenderer::CurrentImage() const {
    std::lock_guard guard(shared_->lock);
    if (!shared_->haveFrame) return {};
    // A snapshot is always the whole picture at its native size, whatever the source rectangle. It
    // is converted with the lock held, so a streaming thread waits for it.
    const QRect all(0, 0, shared_->width, std::abs(shared_->height));
    QImage image(all.size(), QImage::Format_RGB32);
    if (image.isNull() || !shared_->Scale(shared_->snapshotScaler, all, image)) return {};
    return image;
}

QSize VideoRenderer::NativeSize() const {
    std::lock_guard guard(shared_->lock);
    return QSize(shared_->width, std::abs(shared_->height));
}

Flow VideoRenderer::CheckMediaType(const MediaType& mt) {
    // Accepts only YV12 with a format block, sides from 1 to kMaxSide, and a stride at least as
    // wide as the picture.
    if (!mt.IsVideo() || mt.subtype != SubType::YV12 || !mt.hasFormat) return Flow::Refused;
    if (mt.width <= 0 || mt.width > kMaxSide || mt.AbsHeight() <= 0 ||
        mt.AbsHeight() > kMaxSide || mt.stride < mt.width) {
        return Flow::Refused;
    }
    return Flow::Ok;
}

Flow VideoRenderer::SetMediaType(const MediaType& mt) {
    std::lock_guard guard(shared_->lock);
    shared_->width = mt.width;
    shared_->height = mt.AbsHeight();
    shared_->stride = mt.stride;
    // haveFrame is cleared because `planes` is still laid out for the old size and would be
    // misread with the new width.
    shared_->haveFrame = false;
    shared_->picture = QImage();
    return Flow::Ok;
}

void VideoRenderer::BreakConnect() {
    std::lock_guard guard(shared_->lock);
    // Only the stride is cleared, so the last frame keeps being painted and returned by
    // CurrentImage after disconnection.
    shared_->stride = 0;
}

void VideoRenderer::DoRenderSample(const MediaSample& sample) {
    std::lock_guard guard(shared_->lock);
    // The frame is copied even without a visible widget, so snapshots stay current. Conversion
    // happens here on the streaming thread, so Paint usually finds the picture ready.
    if (!shared_->CopyFrame(sample.Pointer(), sample.Size())) return;
    if (!shared_->widget || shared_->destination.isEmpty()) return;
    shared_->Convert();
    shared_->RequestUpdate();
}

void VideoRenderer::ShowPicture(const uint8_t* yv12, int width, int height) {
    std::lock_guard guard(shared_->lock);
    // Odd sides are refused, so each chroma plane is exactly a quarter of the luma plane.
    if (width <= 0 || height <= 0 || (width | height) & 1) return;
    shared_->width = width;
    shared_->height = height;
    shared_->stride = width;
    // Example: 320x240 gives 76800 luma bytes plus two 19200-byte chroma planes, 115200 bytes in
    // all.
    const int64_t size = int64_t(width) * height * 3 / 2;
    if (!shared_->CopyFrame(yv12, size)) return;
    if (!shared_->widget || shared_->destination.isEmpty()) return;
    shared_->Convert();
    shared_->RequestUpdate();
}

}  // namespace reel
