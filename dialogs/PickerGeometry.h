// The profile picker's rules that need no window: the pane's size and row
// heights, where it opens on the screen, paging, the bottom bar's picture and
// the texts the picker and the "Profile:" control show.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace reel::picker {

// Sizes of a freshly made pane.
inline constexpr QSize kPaneSize{562, 500};   // the least size; the height grows to fit
inline constexpr int kLeftWidth = 160;        // left column
inline constexpr int kTopBand = 0;
inline constexpr int kBottomBand = 32;
inline constexpr int kRowHeightLeft = 27;
inline constexpr int kRowHeightRight = 55;
inline constexpr int kSeparatorHeight = 10;
inline constexpr int kPictureColumn = 32;     // room before an entry's text
inline constexpr int kItemsPerPage = 8;
// Each column is inset by one pixel at the top and above the bottom band.
inline constexpr int kColumnInsets = 2;

// Places on the bottom bar, relative to the bar's top-left corner. The bar's
// picture is drawn at (-3, -2) from there.
inline constexpr QPoint kBarPictureOffset{-3, -2};
inline constexpr QRect kLinkRect{35, 5, 195, 25};      // (35, 5) - (230, 30)
inline constexpr QRect kPageTextRect{465, 10, 30, 10};
inline constexpr QRect kPreviousRect{424, 6, 36, 20};
inline constexpr QRect kNextRect{498, 6, 36, 20};

// One column's entries.
struct ColumnRows {
    int rows = 0;        // entries that are not separators
    int separators = 0;
    int rowHeight = 0;
    int ContentHeight() const { return rows * rowHeight + separators * kSeparatorHeight; }
};

struct PaneMetrics {
    QSize size;
    int rowHeightLeft = 0;
    int rowHeightRight = 0;
};

// The pane's size and row heights. The height is the taller column plus the
// bands and insets, at least `base`'s height, and at most `maxHeight` when that
// is above 0 (the screen's available height). Each column's rows then shrink,
// never grow, so that the column fits the height left between the bands.
PaneMetrics FitPane(QSize base, int topBand, int bottomBand, ColumnRows left, ColumnRows right,
                    int maxHeight = 0);

// Top-left corner of a pane of `size` opened at `at` (screen coordinates)
// inside the screen's available `area`: it flips to the left of `at` when it
// would pass the right edge and above `at` when it would pass the bottom, and
// is then kept inside the area.
QPoint PlacePane(QPoint at, QSize size, const QRect& area);

// Pages needed for `itemCount` items; a category always has at least one.
int PageCount(int itemCount, int perPage = kItemsPerPage);

// The bottom bar's picture by page state (zero-based `page`).
enum class BottomBar {
    Single,  // one page: both arrows inactive ("Bottom_B.bmp")
    First,   // first of several: next only ("Bottom_L.bmp")
    Last,    // last of several: previous only ("Bottom_R.bmp")
    Middle,  // both arrows active ("Bottom.bmp")
};
BottomBar BarFor(int page, int pages);
inline bool HasPrevious(int page, int pages) { return pages > 1 && page > 0; }
inline bool HasNext(int page, int pages) { return pages > 1 && page < pages - 1; }

// "%d / %d" with the one-based page.
QString PageText(int page, int pages);

// An entry's text split at the first "/n" (slash, letter n) into title and
// description; the description is empty when there is no "/n".
struct EntryText {
    QString title;
    QString description;
};
EntryText SplitEntryText(const QString& text);

// What the "Profile:" control shows of a chosen entry: its text up to and
// including the first ")", so "MP4-MPEG-4 Video(*.mp4)/n..." shows as
// "MP4-MPEG-4 Video(*.mp4)"; the title when there is no ")".
QString ProfileControlText(const QString& text);

}  // namespace reel::picker
