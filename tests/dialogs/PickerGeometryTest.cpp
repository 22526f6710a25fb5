// The picker's window-free rules: size and row heights, placement on the
// screen, paging and the texts shown.
#include "dialogs/PickerGeometry.h"

#include <gtest/gtest.h>

namespace reel::picker {
namespace {

TEST(PickerGeometryTest, PaneGrowsToItsColumnsAndRowsShrinkOnlyToFit) {
    struct Case {
        const char* name;
        ColumnRows left, right;
        int maxHeight;
        QSize size;
        int rowLeft, rowRight;
    };
    const Case cases[] = {
        // 17 categories and a full page fit the least size unchanged.
        {"built-in", {17, 0, 27}, {8, 0, 55}, 0, {562, 500}, 27, 55},
        {"empty", {0, 0, 27}, {0, 0, 55}, 0, {562, 500}, 27, 55},
        // A taller left column makes the pane taller; nothing shrinks.
        {"tall left", {30, 0, 27}, {8, 0, 55}, 0, {562, 30 * 27 + 34}, 27, 55},
        {"separators count 10", {20, 3, 27}, {8, 0, 55}, 0, {562, 20 * 27 + 30 + 34}, 27, 55},
        // A short screen caps the height and both columns' rows shrink.
        {"short screen", {17, 0, 27}, {8, 0, 55}, 400, {562, 400}, (400 - 34) / 17, (400 - 34) / 8},
        {"short with separators", {10, 2, 40}, {8, 0, 55}, 300, {562, 300}, (300 - 34 - 20) / 10, (300 - 34) / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane keeps at least kPaneSize and grows when a column needs more: 30 rows of 27 plus
        // the 34 around the columns gives 844. Each separator adds 10. A nonzero maxHeight caps
        // the height, and each column's rows shrink to fit: (400 − 34) / 17 = 21 and (400 − 34) /
        // 8 = 45. maxHeight 0 means no cap.
        const PaneMetrics m = FitPane(kPaneSize, kTopBand, kBottomBand, c.left, c.right, c.maxHeight);
        EXPECT_EQ(m.size, c.size);
        EXPECT_EQ(m.rowHeightLeft, c.rowLeft);
        EXPECT_EQ(m.rowHeightRight, c.rowRight);
        // Whatever the case, every row and separator must fit in the column height left between
        // the bands and insets.
        const int column = m.size.height() - kTopBand - kBottomBand - kColumnInsets;
        EXPECT_LE(c.left.rows * m.rowHeightLeft + c.left.separators * kSeparatorHeight, column);
        EXPECT_LE(c.right.rows * m.rowHeightRight + c.right.separators * kSeparatorHeight, column);
    }
}

TEST(PickerGeometryTest, PaneFlipsAndStaysInsideTheArea) {
    const QSize size(562, 500);
    struct Case {
        const char* name;
        QRect area;
        QPoint at;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits", {0, 0, 1920, 1080}, {100, 200}, {100, 200}},
        {"right edge flips left", {0, 0, 1920, 1080}, {1500, 200}, {1500 - 562, 200}},
        {"bottom flips up", {0, 0, 1920, 1080}, {100, 900}, {100, 400}},
        {"corner flips both", {0, 0, 1920, 1080}, {1910, 1070}, {1910 - 562, 1070 - 500}},
        {"exactly fits at the edge", {0, 0, 1920, 1080}, {1920 - 562, 1080 - 500}, {1920 - 562, 1080 - 500}},
        {"flip past the left edge", {0, 0, 800, 600}, {500, 50}, {0, 50}},
        {"second screen", {1920, 0, 1280, 1024}, {3150, 1000}, {3150 - 562, 500}},
        {"point beyond the area", {0, 0, 1920, 1080}, {2500, 1500}, {1920 - 562, 1080 - 500}},
        {"panel at the top", {0, 30, 1920, 1050}, {100, 10}, {100, 30}},
        {"area smaller than the pane", {0, 0, 400, 300}, {350, 250}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane opens at the point. It flips left or up, ending at the point, when it would
        // pass the area's right or bottom edge, and it is then pushed back inside. 500 − 562 = −62
        // becomes 0, a point above an area starting at 30 moves down to 30, and an area smaller
        // than the pane gets its top-left corner.
        const QPoint p = PlacePane(c.at, size, c.area);
        EXPECT_EQ(p, c.expected);
        // Containment is only checked when the pane can fit in the area at all.
        if (c.area.width() >= size.width() && c.area.height() >= size.height()) {
            EXPECT_TRUE(c.area.contains(QRect(p, size)));
        }
    }
}

TEST(PickerGeometryTest, PagesCounterAndBar) {
    struct Case {
        int items, page;
        int pages;
        QString text;
        BottomBar bar;
        bool previous, next;
    };
    const Case cases[] = {
        {0, 0, 1, "1 / 1", BottomBar::Single, false, false},
        {1, 0, 1, "1 / 1", BottomBar::Single, false, false},
        {8, 0, 1, "1 / 1", BottomBar::Single, false, false},
        {9, 0, 2, "1 / 2", BottomBar::First, false, true},
        {9, 1, 2, "2 / 2", BottomBar::Last, true, false},
        {16, 1, 2, "2 / 2", BottomBar::Last, true, false},
        {17, 1, 3, "2 / 3", BottomBar::Middle, true, true},
        {17, 2, 3, "3 / 3", BottomBar::Last, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, page " << c.page);
        // Eight items make a page, and even zero items give one page: 9 items make 2 pages and 17
        // make 3. The bar is Single for one page, otherwise First, Middle or Last, and the arrows
        // are live only where a page lies beyond.
        const int pages = PageCount(c.items);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(PageText(c.page, pages), c.text);
        EXPECT_EQ(BarFor(c.page, pages), c.bar);
        EXPECT_EQ(HasPrevious(c.page, pages), c.previous);
        EXPECT_EQ(HasNext(c.page, pages), c.next);
    }
}

TEST(PickerGeometryTest, EntryTexts) {
    struct Case {
        QString text, title, description, control;
    };
    const Case cases[] = {
        {"MP4-MPEG-4 Video(*.mp4)/nCompression standard (for network).", "MP4-MPEG-4 Video(*.mp4)",
         "Compression standard (for network).", "MP4-MPEG-4 Video(*.mp4)"},
        // The trailing blank of a description stays.
        {"AVI-Audio-Video Interleaved(*.avi)/nFormat. ", "AVI-Audio-Video Interleaved(*.avi)", "Format. ",
         "AVI-Audio-Video Interleaved(*.avi)"},
        // Only the first "/n" splits; a real line break does not.
        {"A(*.a)/nB/nC", "A(*.a)", "B/nC", "A(*.a)"},
        {"General Video", "General Video", "", "General Video"},
        {"Line\nbreak(x)", "Line\nbreak(x)", "", "Line\nbreak(x)"},
        // The control cuts inside the title, never into the description.
        {"Title/nDescription (with parentheses)", "Title", "Description (with parentheses)", "Title"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The split is at the first literal "/n" (slash and n), not at a newline. Everything after
        // it, trailing blank and any later "/n" included, is the description. The control always
        // shows the title alone.
        const EntryText parts = SplitEntryText(c.text);
        EXPECT_EQ(parts.title, c.title);
        EXPECT_EQ(parts.description, c.description);
        EXPECT_EQ(ProfileControlText(c.text), c.control);
    }
}

}  // namespace
}  // namespace reel::picker
