// The crop frame over the editor's source preview, dragged with the mouse.
//
// The tracker holds a rectangle in window coordinates that may not leave its
// bounds (the source picture on screen) nor shrink below a minimum size. A
// press in one of nine zones (four corners, four edges in a 2-pixel band,
// the inside) starts a drag: every mouse movement moves that corner or edge,
// or the whole frame, by the distance moved since the last point, bounded as
// Drag() says. The owner window forwards its mouse events (Press, Move,
// Release) and learns of each change through a posted message
// (CropTracker::kMsgCropChanged) as well as through Move's result.
//
// No bounds (a source without video): nothing is hit and nothing moves.
// User-interface thread only; no widget of its own.
#pragma once

#include "dialogs/EditGeometry.h"

#include <QPoint>
#include <QPointer>
#include <QObject>

namespace reel {

class CropTracker {
public:
    enum Zone {
        kNone = 0, kTopLeft = 1, kTop = 2, kTopRight = 3, kRight = 4,
        kBottomRight = 5, kBottom = 6, kBottomLeft = 7, kLeft = 8, kInside = 9,
    };
    static constexpr int kBand = 2;

    // The message (n of MessageType(n)) posted to the owner after a drag
    // changed the rectangle.
    static constexpr int kMsgCropChanged = 40;

    void SetOwner(QObject* owner) { owner_ = owner; }

    // New bounds and minimum size; the rectangle becomes the whole bounds
    // and a drag in progress ends.
    void SetBounds(const EdgeRect& bounds, int minWidth, int minHeight);
    void ClearBounds();
    bool HasBounds() const { return !bounds_.IsEmpty(); }
    const EdgeRect& Bounds() const { return bounds_; }

    const EdgeRect& Rect() const { return rect_; }
    void SetRect(const EdgeRect& rect) { rect_ = rect; }

    // The zone under `p` (kNone when none, or without bounds).
    int HitTest(const QPoint& p) const;
    static Qt::CursorShape CursorFor(int zone);

    // `r` after moving zone `zone` by (dx, dy) inside `bounds` with the
    // minimum size (mw, mh).
    static EdgeRect Drag(EdgeRect r, int zone, int dx, int dy, const EdgeRect& bounds, int mw, int mh);

    // A left-button press at `p`: starts a drag when it hits a zone.
    bool Press(const QPoint& p);
    // The mouse at `p` while dragging: true when the rectangle changed (the
    // owner has been told).
    bool Move(const QPoint& p);
    // The button released at `p`: the last movement, then the drag ends.
    bool Release(const QPoint& p);
    void Cancel() { zone_ = kNone; }
    bool Dragging() const { return zone_ != kNone; }

private:
    EdgeRect bounds_;
    EdgeRect rect_;
    int minWidth_ = 32;
    int minHeight_ = 32;
    int zone_ = kNone;
    QPoint last_;
    QPointer<QObject> owner_;
};

}  // namespace reel
