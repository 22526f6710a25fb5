// The plain rules behind the trim and crop editor (TrimCropEditor), kept apart
// from the windows so they are tested alone: time text, the trim range's
// bounds, and the crop rectangle's mapping between source pixels and the
// source preview on screen, the field-edit bounds and the output preview's
// picture rectangle.
//
// Rectangles are EdgeRect: left, top, right, bottom with right and bottom
// exclusive, as the crop rectangle of OutputSettings is stored. Times are
// 100-ns units.
#pragma once

#include "media/OutputSettings.h"

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reel {

struct EdgeRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // left <= x < right and top <= y < bottom.
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    EdgeRect Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // The common part; empty (all zero) when there is none.
    EdgeRect Intersected(const EdgeRect& other) const;
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    static EdgeRect From(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    bool operator==(const EdgeRect&) const = default;
};

// ---------------------------------------------------------------- time text

// "hh:mm:ss" for whole seconds, "hh:mm:ss.fff" otherwise (rounded to the
// millisecond); hours may run past 99.
std::string FormatClock(int64_t t);
// "h:m:s" or "h:m:s.fffffff" (decimal numbers, up to seven decimals, an
// optional sign in front of the whole, blanks around it allowed) as
// ((h × 60 + m) × 60 + s) seconds in 100-ns units; nothing when the text is
// not three numbers separated by colons.
std::optional<int64_t> ParseClock(std::string_view text);

// ---------------------------------------------------------------- trim range

struct TrimRange {
    int64_t start = 0;
    int64_t length = 0;
    int64_t End() const { return start + length; }
    bool operator==(const TrimRange&) const = default;
};

// A new start `t`, keeping the end: below 0 it becomes 0; at or past the end
// it becomes end − 1 s (never below 0), so the range never becomes empty
// while its end is above 0.
TrimRange ApplyTrimStart(TrimRange range, int64_t t);
// A new end `t`, keeping the start: past a known `duration` it becomes the
// duration; at or before the start it becomes start + 1 s (or the duration
// when that is nearer), so the range is never empty.
TrimRange ApplyTrimEnd(TrimRange range, int64_t t, int64_t duration);
// The time of a range selector position (0..1000) in a source of `duration`:
// 0 is 0 and 1000 is exactly the duration.
int64_t TimeAtPosition(int64_t duration, int position);
// The slider value (0..1000) of time `t`; 0 when the duration is unknown.
int PositionOfTime(int64_t t, int64_t duration);

// ---------------------------------------------------------------- crop

// The largest rectangle of proportions `aspect` (width / height) centred in
// `r`, narrowed or lowered by whole pixels as the editor computes it.
// `r` itself when the aspect or `r` is empty.
EdgeRect FitRectToAspect(EdgeRect r, float aspect);

// The crop rectangle in source pixels of a frame `tracker` on screen, where
// the whole `width` × `height` picture fills `display`.
EdgeRect ScreenToSource(const EdgeRect& tracker, const EdgeRect& display, int width, int height);
// The frame on screen of crop rectangle `crop` (the inverse mapping).
EdgeRect SourceToScreen(const EdgeRect& crop, const EdgeRect& display, int width, int height);

// `crop` moved inside a `width` × `height` picture; the whole picture when
// nothing of it is left.
EdgeRect ClampCrop(const EdgeRect& crop, int width, int height);

enum class CropEdge { Left, Top, Right, Bottom };
// The crop after typing `value` into one edge's field of a `width` ×
// `height` source: each edge stays inside the picture and at least one pixel
// past the opposite edge.
EdgeRect ApplyCropEdit(EdgeRect crop, CropEdge edge, int value, int width, int height);

// Where the output preview shows the output frame of `outWidth` ×
// `outHeight` inside `area` for a zoom mode. An unknown output size takes
// `fallbackAspect`.
EdgeRect OutputPictureRect(const EdgeRect& area, int outWidth, int outHeight, ZoomMode zoom,
                           float fallbackAspect);

}  // namespace reel
