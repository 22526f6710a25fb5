/*
 * Holds the arithmetic behind the editor's trim and crop controls. It covers clock text for times
 * in kUnitsPerSecond units, trim ranges kept at least a second long where the duration allows, and
 * the mapping between a 0 to 1000 slider and a time. It also converts crop rectangles between the
 * scaled preview on screen and source pixels. The functions keep no state and take their limits as
 * arguments.
 */
#include "dialogs/EditGeometry.h"

#include "platform/Time.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace reel {

namespace {

constexpr int64_t kSecond = kUnitsPerSecond;

// A decimal number of at most nine digits at `text[i]`.
std::optional<int64_t> ReadNumber(std::string_view text, size_t& i) {
    int64_t value = 0;
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        if (++digits > 9)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

void SkipBlanks(std::string_view text, size_t& i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
}

}  // namespace

EdgeRect EdgeRect::Intersected(const EdgeRect& other) const {
    // Disjoint rectangles give the default EdgeRect, so callers need only test IsEmpty.
    const EdgeRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                     std::min(bottom, other.bottom)};
    return r.IsEmpty() ? EdgeRect{} : r;
}

// ---------------------------------------------------------------- time text

std::string FormatClock(int64_t t) {
    // Rounds to the nearest millisecond and shows negative times as zero; whole seconds print as
    // "00:01:05", others with three decimals as "00:01:05.250", and hours widen past two digits.
    const int64_t ms = std::max<int64_t>(0, (t + kUnitsPerMs / 2) / kUnitsPerMs);
    const int64_t s = ms / 1000;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(s / 3600),
                          static_cast<int>((s / 60) % 60), static_cast<int>(s % 60));
    if (ms % 1000 != 0)
        std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms % 1000));
    return text;
}

std::optional<int64_t> ParseClock(std::string_view text) {
    size_t i = 0;
    int64_t parts[3] = {};
    SkipBlanks(text, i);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // All three fields are required, and minutes and seconds are not limited to 59, so "0:90:0"
    // reads as ninety minutes; the sign applies to the whole time, and "01:02:03.5" gives 3723.5
    // seconds in units.
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (i >= text.size() || text[i] != ':')
                return std::nullopt;
            ++i;
        }
        const std::optional<int64_t> value = ReadNumber(text, i);
        if (!value)
            return std::nullopt;
        parts[n] = *value;
    }
    // Up to seven decimals: the 100-ns precision trims are kept in.
    int64_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        int64_t scale = kSecond;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (++digits > 7)
                return std::nullopt;
            scale /= 10;
            fraction += (text[i] - '0') * scale;
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
    }
    SkipBlanks(text, i);
    if (i != text.size())
        return std::nullopt;
    const int64_t units = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * kSecond + fraction;
    return negative ? -units : units;
}

// ---------------------------------------------------------------- trim range

TrimRange ApplyTrimStart(TrimRange range, int64_t t) {
    const int64_t end = range.End();
    // A start at or after the end is put one second before the end, then raised to 0 if negative:
    // with the range ending at 10 s, a start of 12 s becomes 9 s, leaving 1 s.
    if (t >= end)
        t = end - kSecond;
    if (t < 0)
        t = 0;
    return {t, end - t};
}

TrimRange ApplyTrimEnd(TrimRange range, int64_t t, int64_t duration) {
    if (duration > 0 && t > duration)
        t = duration;
    // An end at or before the start moves one second past it, but not past a known duration: start
    // 5 s, end 3 s and duration 5.5 s give a range of 0.5 s.
    if (t <= range.start) {
        t = range.start + kSecond;
        if (duration > range.start && t > duration)
            t = duration;
    }
    return {range.start, t - range.start};
}

int64_t TimeAtPosition(int64_t duration, int position) {
    // Positions are thousandths of the duration: 500 of a 60 s clip is 30 s, and values outside 0
    // to 1000 are clamped.
    if (position >= 1000)
        return duration;
    if (position <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(duration) * position / 1000.0);
}

int PositionOfTime(int64_t t, int64_t duration) {
    if (duration <= 0)
        return 0;
    // The quotient is clamped, so a time past the duration still puts the slider at 1000.
    const float fraction = static_cast<float>(t) / static_cast<float>(duration);
    return std::clamp(static_cast<int>(fraction * 1000.0f), 0, 1000);
}

// ---------------------------------------------------------------- crop

EdgeRect FitRectToAspect(EdgeRect r, float aspect) {
    const float w = static_cast<float>(r.Width());
    const float h = static_cast<float>(r.Height());
    // A non-positive, NaN or infinite aspect, or an empty rectangle, leaves it unchanged.
    if (!(aspect > 0.0f) || !std::isfinite(aspect) || w <= 0.0f || h <= 0.0f)
        return r;
    // The side that is too long is trimmed equally at both ends: 200x100 fitted to aspect 1 moves
    // left by +50 and right by -50.
    if (w / h >= aspect) {
        const int width = static_cast<int>(aspect * h);
        const int d = (r.Width() - width) / 2;
        r.left += d;
        r.right -= d;
    } else {
        const int height = static_cast<int>(w / aspect);
        const int d = (r.Height() - height) / 2;
        r.top += d;
        r.bottom -= d;
    }
    return r;
}

EdgeRect ScreenToSource(const EdgeRect& tracker, const EdgeRect& display, int width, int height) {
    if (display.IsEmpty() || width <= 0 || height <= 0)
        return {0, 0, std::max(width, 0), std::max(height, 0)};
    // The frame is made relative to the shown picture and scaled by source over display size with
    // rounding: a picture 320 wide on screen and 640 in the source maps a frame edge 10 pixels in
    // to 20.
    const EdgeRect r = tracker.Moved(-display.left, -display.top);
    const float sx = static_cast<float>(width) / static_cast<float>(display.Width());
    const float sy = static_cast<float>(height) / static_cast<float>(display.Height());
    return {static_cast<int>(r.left * sx + 0.5f), static_cast<int>(r.top * sy + 0.5f),
            static_cast<int>(r.right * sx + 0.5f), static_cast<int>(r.bottom * sy + 0.5f)};
}

EdgeRect SourceToScreen(const EdgeRect& crop, const EdgeRect& display, int width, int height) {
    // Without a displayed picture or a source size, the crop is shown over the whole display area.
    if (display.IsEmpty() || width <= 0 || height <= 0)
        return display;
    const float sx = static_cast<float>(width) / static_cast<float>(display.Width());
    const float sy = static_cast<float>(height) / static_cast<float>(display.Height());
    const EdgeRect r{static_cast<int>(crop.left / sx + 0.5f), static_cast<int>(crop.top / sy + 0.5f),
                     static_cast<int>(crop.right / sx + 0.5f), static_cast<int>(crop.bottom / sy + 0.5f)};
    return r.Moved(display.left, display.top);
}

EdgeRect ClampCrop(const EdgeRect& crop, int width, int height) {
    const EdgeRect whole{0, 0, std::max(width, 0), std::max(height, 0)};
    const EdgeRect kept = crop.Intersected(whole);
    // A crop wholly outside the picture falls back to the whole picture.
    return kept.IsEmpty() ? whole : kept;
}

EdgeRect ApplyCropEdit(EdgeRect crop, CropEdge edge, int value, int width, int height) {
    switch (edge) {
    case CropEdge::Left:
        // Left and top never go below 0, and right and bottom never go above the picture size; an
        // edge typed past its opposite edge lands one pixel from it.
        crop.left = std::max(0, value < crop.right ? value : crop.right - 1);
        break;
    case CropEdge::Top:
        crop.top = std::max(0, value < crop.bottom ? value : crop.bottom - 1);
        break;
    case CropEdge::Right:
        crop.right = std::min(width, value > crop.left ? value : crop.left + 1);
        break;
    case CropEdge::Bottom:
        crop.bottom = std::min(height, value > crop.top ? value : crop.top + 1);
        break;
    }
    return crop;
}

EdgeRect OutputPictureRect(const EdgeRect& area, int outWidth, int outHeight, ZoomMode zoom,
                           float fallbackAspect) {
    // Output sizes that are not both positive use fallbackAspect.
    const float aspect = outWidth > 0 && outHeight > 0
                             ? static_cast<float>(outWidth) / static_cast<float>(outHeight)
                             : fallbackAspect;
    EdgeRect r = FitRectToAspect(area, aspect);
    // Wide and Standard zoom fit a 16:9 or 4:3 picture inside the output shape; an 800x400 output
    // in a 400x300 area gives 400x200, 50 pixels from the top.
    if (zoom == ZoomMode::Wide)
        r = FitRectToAspect(r, 1.7777778f);
    else if (zoom == ZoomMode::Standard)
        r = FitRectToAspect(r, 1.3333334f);
    return r;
}

}  // namespace reel
