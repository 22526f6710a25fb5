/*
 * Keeps a crop frame inside its bounds while the owner window feeds it mouse events. Press
 * hit-tests the nine zones and records the zone and the point. Each Move turns the distance since
 * the last point into a new frame through the static Drag, and posts kMsgCropChanged only when the
 * frame changed. Release makes one last Move and ends the drag. Without bounds HitTest finds
 * nothing, so no drag can start.
 */
#include "dialogs/CropTracker.h"

#include "controls/Messages.h"

#include <algorithm>

namespace reel {

void CropTracker::SetBounds(const EdgeRect& bounds, int minWidth, int minHeight) {
    bounds_ = bounds;
    rect_ = bounds;
    minWidth_ = minWidth;
    minHeight_ = minHeight;
    zone_ = kNone;
}

void CropTracker::ClearBounds() {
    bounds_ = {};
    rect_ = {};
    zone_ = kNone;
}

int CropTracker::HitTest(const QPoint& p) const {
    if (!HasBounds())
        return kNone;
    // The zones are listed in Zone order from kTopLeft to kInside, so the index plus one is the
    // zone; for a frame (0,0,100,100) the top-left zone is {0,0,2,2}.
    const int l = rect_.left, t = rect_.top, r = rect_.right, b = rect_.bottom;
    const int n = kBand;
    const EdgeRect zones[] = {
        {l, t, l + n, t + n},         {l + n, t, r - n, t + n},     {r - n, t, r, t + n},
        {r - n, t + n, r, b - n},     {r - n, b - n, r, b},         {l + n, b - n, r - n, b},
        {l, b - n, l + n, b},         {l, t + n, l + n, b - n},     {l + n, t + n, r - n, b - n},
    };
    for (int i = 0; i < 9; ++i)
        if (zones[i].Contains(p.x(), p.y()))
            return i + 1;
    return kNone;
}

Qt::CursorShape CropTracker::CursorFor(int zone) {
    switch (zone) {
    case kTopLeft: case kBottomRight: return Qt::SizeFDiagCursor;
    case kTop: case kBottom: return Qt::SizeVerCursor;
    case kTopRight: case kBottomLeft: return Qt::SizeBDiagCursor;
    case kRight: case kLeft: return Qt::SizeHorCursor;
    case kInside: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

// Edges are first held at the minimum size against the opposite edge and only then held inside the
// bounds, so the bounds win when both cannot hold: a left edge at 10 with the right at 60 and
// minimum 32, dragged by +30, goes to 40 and is pulled back to 28.
EdgeRect CropTracker::Drag(EdgeRect r, int zone, int dx, int dy, const EdgeRect& bounds, int mw, int mh) {
    const bool left = zone == kTopLeft || zone == kBottomLeft || zone == kLeft;
    const bool right = zone == kTopRight || zone == kBottomRight || zone == kRight;
    const bool top = zone == kTopLeft || zone == kTop || zone == kTopRight;
    const bool bottom = zone == kBottomLeft || zone == kBottom || zone == kBottomRight;
    if (zone == kInside) {
        r = r.Moved(dx, dy);
        if (r.left < bounds.left)
            r = r.Moved(bounds.left - r.left, 0);
        else if (r.right > bounds.right)
            r = r.Moved(bounds.right - r.right, 0);
        if (r.top < bounds.top)
            r = r.Moved(0, bounds.top - r.top);
        else if (r.bottom > bounds.bottom)
            r = r.Moved(0, bounds.bottom - r.bottom);
        return r;
    }
    if (left) {
        r.left += dx;
        if (r.right - r.left < mw)
            r.left = r.right - mw;
    }
    if (right) {
        r.right += dx;
        if (r.right - r.left < mw)
            r.right = r.left + mw;
    }
    if (top) {
        r.top += dy;
        if (r.bottom - r.top < mh)
            r.top = r.bottom - mh;
    }
    if (bottom) {
        r.bottom += dy;
        if (r.bottom - r.top < mh)
            r.bottom = r.top + mh;
    }
    if (left && r.left < bounds.left)
        r.left = bounds.left;
    if (right && r.right > bounds.right)
        r.right = bounds.right;
    if (top && r.top < bounds.top)
        r.top = bounds.top;
    if (bottom && r.bottom > bounds.bottom)
        r.bottom = bounds.bottom;
    return r;
}

bool CropTracker::Press(const QPoint& p) {
    zone_ = HitTest(p);
    last_ = p;
    return zone_ != kNone;
}

bool CropTracker::Move(const QPoint& p) {
    if (zone_ == kNone)
        return false;
    // The last point advances even when the frame did not change, so movement lost against a bound
    // or the minimum is not made up when the mouse comes back.
    const QPoint d = p - last_;
    last_ = p;
    const EdgeRect moved = Drag(rect_, zone_, d.x(), d.y(), bounds_, minWidth_, minHeight_);
    if (moved == rect_)
        return false;
    rect_ = moved;
    PostMessage(owner_.data(), kMsgCropChanged, 0, 0);
    return true;
}

bool CropTracker::Release(const QPoint& p) {
    // Move does nothing when no drag is in progress, so a release after a missed press returns
    // false.
    const bool changed = Move(p);
    zone_ = kNone;
    return changed;
}

}  // namespace reel
