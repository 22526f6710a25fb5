// The profile picker pane and its entries.
//
// ProfilePicker is a pop-up window in two columns: on the left the categories,
// on the right the items of the category under the mouse (or of the one
// chosen last), eight to a page, over a bottom bar with the link "Get More
// Format Online", the page counter "n / m" and previous/next arrows. The
// "Profile:" control (ProfileSelector) owns one pane, fills it once and opens
// it when clicked.
//
// The pane is a Qt::Popup: while it is open it receives every mouse and key
// event of the program, so a press outside it, the Alt key or Escape close it
// without a choice, and Qt closes it when the program loses activation. The
// arrow keys walk the entries as hovering does (Up and Down in a column,
// Right and Left between the columns, Page Up and Page Down through the
// pages) and Return, Enter or Space choose the item that is hot.
// Hovering a category shows its items at once. A left click on an item closes
// the pane and emits Chosen(command id) exactly once; a click on a category,
// the link or an arrow keeps it open; a click anywhere else closes it.
//
// The lists are values: the left column owns the categories, each category
// owns its items in pages of eight, and the right column is a copy of the
// page shown. The pane remembers the last choice (category id and command
// id), draws it in the marked colour and opens on that category.
//
// Everything runs on the user-interface thread. Painting reads only the
// pane's own state.
#pragma once

#include "dialogs/PickerGeometry.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace reel {

// Background of the pane; the picker's bitmaps are drawn on it, and their
// pixels of exactly this colour are drawn transparent.
inline const QColor kPaneColor{254, 254, 254};
// The skin's blue accent in two light tints behind a hot entry and behind the
// remembered choice, and the text drawn on them.
inline const QColor kPaneHoverColor{0xea, 0xf1, 0xfc};
inline const QColor kPaneMarkedColor{0xd5, 0xe4, 0xfa};
inline const QColor kPaneHighlightTextColor{0x1d, 0x4f, 0xa3};
inline const QColor kPaneTextColor{39, 39, 39};

// Loads a picker bitmap ("\Skin\MP4.bmp" or a full path) at its own size with
// the pane colour keyed out; a null image when the file is missing. At a
// `scale` above 1 (0: the densest screen's) its "@2x" twin is taken when it
// exists, with a device pixel ratio of 2, so it draws at the same logical
// size.
QImage LoadPickerPicture(const QString& path, qreal scale = 0);

// One entry of a list.
class SPItem {
public:
    enum Flag : std::uint32_t {
        Category = 0x10,    // opens its list of items when hovered
        Hot = 0x80,         // under the mouse
        Separator = 0x800,  // an etched line
        TwoLine = 0x1000,   // title "/n" description
        Indent = 0x4000,    // drawn 5 pixels further right
    };
    // The flags a caller may give when adding.
    static constexpr std::uint32_t kAddMask = 0x5893;

    SPItem() = default;
    SPItem(const SPItem&) = default;
    SPItem& operator=(const SPItem&) = default;
    SPItem(SPItem&&) = default;
    SPItem& operator=(SPItem&&) = default;
    virtual ~SPItem() = default;

    bool IsCategory() const { return flags & Category; }
    bool IsSeparator() const { return flags & Separator; }
    bool IsHot() const { return flags & Hot; }
    bool IsTwoLine() const { return flags & TwoLine; }

    QString text;            // "title/ndescription" for a two-line entry
    int id = 0;              // category number, or an item's command id
    std::uint32_t flags = 0;
    int value = 0;           // free value given when adding
    int list = 0;            // 0 left column, 1 right column, 2 third list
    QImage picture;          // an item's icon, a category's title bitmap
    QImage categoryPicture;  // an item: its category's picture
    int category = 0;        // an item: the id of its category
    QRect rect;              // where the entry is drawn, in pane coordinates
    QColor hoverColor = kPaneHoverColor;
    QColor markedColor = kPaneMarkedColor;
    // A category: its items in pages of at most eight, how many were added and
    // the page shown.
    std::vector<std::vector<SPItem>> pages;
    int itemCount = 0;
    int currentPage = 0;
};

class ProfilePicker : public QWidget {
    Q_OBJECT

public:
    // `parent` is the window the pane belongs to (it opens over it and goes
    // away with it); the pane is a top-level pop-up either way.
    explicit ProfilePicker(QWidget* parent = nullptr);
    ~ProfilePicker() override;

    // --- filling
    // Appends a category to the left column; `flags` are masked with kAddMask.
    void AddCategory(const QString& text, int id, const QImage& title,
                     std::uint32_t flags = SPItem::Category | SPItem::TwoLine, int value = 0);
    // Appends an item to the next free place of category `categoryId`, with
    // the icon loaded from `iconPath` (LoadPickerPicture). False, and nothing
    // added, when there is no such category.
    bool AddItem(const QString& text, const QString& iconPath, int categoryId, int commandId);
    // Takes every item out of category `categoryId` (its pages start again).
    void ClearItems(int categoryId);
    // The bottom bar's pictures; a missing file leaves that bar undrawn.
    void SetBottomPictures(const QString& single, const QString& last, const QString& first, const QString& middle);
    // Replaces the pane's size, top band, left column width and bottom band.
    void SetPaneGeometry(int width, int height, int topBand, int leftWidth, int bottomBand);
    // List 0 (left column), 1 (right column) or 2 (third list, always empty).
    const std::vector<SPItem>& GetList(int n) const;
    // Address the link opens (the product's home page).
    void SetLinkUrl(const QString& url) { linkUrl_ = url; }

    // --- the remembered choice
    // The choice drawn marked and opened on; 0 for none. The category shows
    // the page that holds the item.
    void SetRemembered(int categoryId, int commandId);
    int RememberedCategory() const { return rememberedCategory_; }
    int RememberedItem() const { return rememberedItem_; }
    // The item with `commandId` in any category; null when there is none.
    const SPItem* FindItem(int commandId) const;
    // A copy of the item chosen last; null before the first choice.
    const SPItem* LastChosen() const { return hasLastChosen_ ? &lastChosen_ : nullptr; }

    // --- opening and closing
    // Shows the pane at `globalPos` (screen coordinates), flipped and kept
    // inside the screen's available area. Returns at once; Closed() and, for
    // a choice, Chosen() follow.
    void Open(QPoint globalPos);
    bool IsOpen() const { return open_; }
    // Closes the pane without a choice.
    void Dismiss();

    // --- state, for the owner and for tests
    int CurrentCategory() const { return currentCategory_; }
    // Zero-based page and page count of the category shown (0 and 1 when
    // none is shown), the counter text ("" when none is shown) and the
    // bottom bar's picture.
    int CurrentPage() const;
    int PageCount() const;
    QString PageCounterText() const;
    picker::BottomBar Bar() const;
    // Id of the hot entry, 0 when none.
    int HotId() const;
    // Rectangles in pane coordinates.
    QRect LeftColumnRect() const;
    QRect RightColumnRect() const;
    QRect BottomBarRect() const;
    QRect LinkRect() const { return picker::kLinkRect.translated(BottomBarRect().topLeft()); }
    QRect PreviousRect() const { return picker::kPreviousRect.translated(BottomBarRect().topLeft()); }
    QRect NextRect() const { return picker::kNextRect.translated(BottomBarRect().topLeft()); }
    const picker::PaneMetrics& Metrics() const { return metrics_; }
    // True when `entry` is drawn in the marked colour.
    bool IsMarked(const SPItem& entry) const;

    // Turns to the next or previous page of the category shown; false at the
    // ends.
    bool NextPage();
    bool PreviousPage();

signals:
    // An item was chosen: its command id. Emitted once per choice, after the
    // pane has closed.
    void Chosen(int commandId);
    // The pane closed; `hotId` is the id of the entry that was hot, or 0.
    void Closed(int hotId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct EntryRef {
        int list = -1;
        int index = -1;
        bool valid() const { return list >= 0; }
        bool operator==(const EntryRef&) const = default;
    };

    SPItem* Entry(EntryRef ref);
    const SPItem* Entry(EntryRef ref) const;
    SPItem* FindCategory(int id);
    const SPItem* FindCategory(int id) const;
    EntryRef EntryAt(QPoint p) const;
    void HitTest(QPoint p);
    EntryRef Neighbour(EntryRef from, int step) const;
    void MakeHot(EntryRef ref);
    EntryRef CurrentCategoryRef() const;
    void ShowCategory(int id);
    void RebuildRightColumn();
    void FitAndLayout(int maxHeight);
    void Refit();  // FitAndLayout while open
    void LayoutEntries();
    void UpdateCursor(QPoint p);
    void Finish();
    void Choose(const SPItem& item);
    void PaintEntry(QPainter& painter, const SPItem& entry) const;
    void PaintBottomBar(QPainter& painter) const;

    std::array<std::vector<SPItem>, 3> lists_;
    EntryRef hot_;

    // Geometry: the values set, and what they give on opening.
    QSize baseSize_ = picker::kPaneSize;
    int topBand_ = picker::kTopBand;
    int leftWidth_ = picker::kLeftWidth;
    int bottomBand_ = picker::kBottomBand;
    picker::PaneMetrics metrics_;
    int maxHeight_ = 0;  // the screen's available height, read on opening

    std::array<QImage, 4> bars_;  // indexed by picker::BottomBar
    QString linkUrl_;
    bool linkHot_ = false;  // the cursor is on the link
    int currentCategory_ = -1;

    int rememberedCategory_ = 0;
    int rememberedItem_ = 0;
    SPItem lastChosen_;
    bool hasLastChosen_ = false;

    bool open_ = false;
};

}  // namespace reel
