/*
 * Stateless helpers for the profile picker's pane. They fit the pane height and row heights to its
 * columns and the screen, keep an opened pane on screen, count pages, choose the bottom bar state
 * and split entry text. ProfilePicker calls them with its own sizes and lists.
 */
#include "dialogs/PickerGeometry.h"

#include <algorithm>

namespace reel::picker {

namespace {

// Returns the row height that lets `rows` rows plus the separators fit `columnHeight`, never above
// the column's own rowHeight and never below 1. Example: 10 rows of 55 and one separator in 400
// pixels give (400 - 10) / 10 = 39.
int FitRowHeight(const ColumnRows& column, int columnHeight) {
    // With no rows there is nothing to divide by, so the requested height stands.
    if (column.rows <= 0)
        return column.rowHeight;
    const int room = (columnHeight - column.separators * kSeparatorHeight) / column.rows;
    return std::max(1, std::min(column.rowHeight, room));
}

}  // namespace

PaneMetrics FitPane(QSize base, int topBand, int bottomBand, ColumnRows left, ColumnRows right, int maxHeight) {
    // The room outside both columns; with the picker's defaults this is 0 + 32 + 2 = 34.
    const int bands = topBand + bottomBand + kColumnInsets;
    int height = std::max(left.ContentHeight(), right.ContentHeight()) + bands;
    height = std::max(height, base.height());
    if (maxHeight > 0)
        height = std::min(height, maxHeight);
    // Kept at 0 or more, so a very small maxHeight still gives FitRowHeight a usable room, and the
    // rows then fall to their floor of 1.
    const int columnHeight = std::max(0, height - bands);
    return {QSize(base.width(), height), FitRowHeight(left, columnHeight), FitRowHeight(right, columnHeight)};
}

QPoint PlacePane(QPoint at, QSize size, const QRect& area) {
    int x = at.x();
    int y = at.y();
    // Example: opened at x = 1800 with width 562 in an area ending at 1920, the pane would reach
    // 2362, so x becomes 1238 and the pane opens to the left of the point.
    if (x + size.width() > area.x() + area.width())
        x -= size.width();
    if (y + size.height() > area.y() + area.height())
        y -= size.height();
    // An opening point outside the area, or a pane larger than it, still
    // leaves the top-left corner on screen.
    x = std::max(std::min(x, area.x() + area.width() - size.width()), area.x());
    y = std::max(std::min(y, area.y() + area.height() - size.height()), area.y());
    return {x, y};
}

int PageCount(int itemCount, int perPage) {
    if (itemCount <= 0 || perPage <= 0)
        return 1;
    // Ceiling division: 17 items at 8 per page give (17 + 7) / 8 = 3 pages.
    return (itemCount + perPage - 1) / perPage;
}

BottomBar BarFor(int page, int pages) {
    if (pages <= 1)
        return BottomBar::Single;
    if (page <= 0)
        return BottomBar::First;
    if (page >= pages - 1)
        return BottomBar::Last;
    return BottomBar::Middle;
}

QString PageText(int page, int pages) {
    return QString::asprintf("%d / %d", page + 1, pages);
}

EntryText SplitEntryText(const QString& text) {
    // Searches for the two characters slash and n, not for a newline.
    const qsizetype at = text.indexOf(QStringLiteral("/n"));
    if (at < 0)
        return {text, {}};
    return {text.left(at), text.mid(at + 2)};
}

QString ProfileControlText(const QString& text) {
    const QString title = SplitEntryText(text).title;
    const qsizetype paren = title.indexOf(QLatin1Char(')'));
    return paren < 0 ? title : title.left(paren + 1);
}

}  // namespace reel::picker
