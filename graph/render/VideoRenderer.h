// The video renderer: a graph renderer that shows YV12 pictures in a child
// widget of an owner window.
//
// Each picture is shown at its start time on the graph clock (at once when
// it has no times; see BaseRenderer). The streaming thread copies the
// picture, converts it with libswscale straight to the size it will have on
// screen and stores it under the renderer's picture lock, then asks the
// widget to repaint through a queued call. Only the UI thread paints. The
// latest picture is kept, so a new size, source rectangle or snapshot is
// converted again from it on the UI thread.
//
// Geometry: the destination rectangle is in the owner's client coordinates
// (an empty one hides the picture); the source rectangle picks part of the
// picture (null: all of it). Letterbox keeps the source's proportions and
// fills the rest of the destination with the border colour; stretch fills
// the destination. An overlay bitmap is drawn over the picture area, with
// an optional colour key whose pixels stay transparent.
//
// Lifetimes: the renderer (a filter, held by the graph) and its widget (a
// child of the owner) share the picture state. The owner may be destroyed
// first: the renderer then keeps accepting pictures and answers snapshots,
// and its UI calls do nothing to the vanished widget. The renderer deletes
// the widget when it goes first. Construct, configure and destroy the
// renderer on the UI thread. The widget lets mouse events through to the
// owner.
//
// Row stride: any stride of at least the width is taken as it comes (the
// renderer copies each picture into rows of its own), so the renderer never
// asks for a wider one.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <memory>

#include "graph/core/BaseRenderer.h"

namespace reel {

enum class AspectMode { Stretch, Letterbox };

// Where a picture of `picture` size goes inside `area`: the whole area for
// Stretch; for Letterbox the largest rectangle of the picture's proportions,
// centred. Empty when either is empty.
QRect FitRect(const QSize& picture, const QRect& area, AspectMode mode);

struct VideoOverlay {
    QImage image;                          // drawn over the picture
    QRect source;                          // part of `image`; null: all of it
    QRectF destination{0.0, 0.0, 1.0, 1.0};  // within the picture area, 0..1
    qreal opacity = 1.0;
    bool useColorKey = false;
    QRgb colorKey = 0xff000000;            // pixels of this colour are not drawn
};

class VideoRenderer final : public BaseRenderer {
public:
    // Makes the picture widget as a child of `owner` (hidden until a
    // destination is set).
    explicit VideoRenderer(QWidget* owner);
    ~VideoRenderer() override;

    // ---- UI thread ----
    void SetVideoPosition(const QRect& source, const QRect& destination);
    void SetSourceRect(const QRect& source);
    void SetDestinationRect(const QRect& destination);
    QRect SourceRect() const;
    QRect DestinationRect() const;
    void SetAspectMode(AspectMode mode);
    AspectMode GetAspectMode() const;
    void SetBorderColor(const QColor& color);
    QColor BorderColor() const;
    void SetOverlay(const VideoOverlay& overlay);
    void ClearOverlay();
    // Schedules a repaint of the destination.
    void Repaint();
    // The latest picture at its own size, whole; null before the first one.
    QImage CurrentImage() const;
    // Size of the connected pictures; empty while unconnected.
    QSize NativeSize() const;
    // The picture widget, or null once the owner has destroyed it.
    QWidget* Widget() const;

    // Any thread: shows a YV12 picture of even sides (V before U, rows as
    // wide as the picture) that came from elsewhere than a connection (a
    // worker process's preview), as if a connection had delivered it.
    void ShowPicture(const uint8_t* yv12, int width, int height);

    struct Shared;

private:
    Flow CheckMediaType(const MediaType& mt) override;
    Flow SetMediaType(const MediaType& mt) override;
    void BreakConnect() override;
    void DoRenderSample(const MediaSample& sample) override;

    const std::shared_ptr<Shared> shared_;
    QPointer<QWidget> widget_;
};

}  // namespace reel
