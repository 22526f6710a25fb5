/*
 * Runs the profile picker, a frameless popup with categories in the left column and the shown
 * category's items, page by page, in the right, over a bottom bar with a link and page arrows.
 * Categories live in lists_[0] and own their items in pages of picker::kItemsPerPage. lists_[1] is
 * a copy of the shown page, rebuilt by RebuildRightColumn when the category, page or items change,
 * and LayoutEntries gives the entries of both columns their rectangles. Open sizes the pane with
 * FitPane and places it with PlacePane, while mouse moves and keys move one hot entry (hot_). A
 * release or Return on an item calls Choose, which remembers the item, hides the pane and emits
 * Chosen, and each hide of an open pane ends in Finish, which emits Closed.
 */
#include "dialogs/ProfilePicker.h"

#include "controls/Skin.h"
#include "dialogs/Accessibility.h"
#include "platform/Paths.h"
#include "platform/Services.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>

namespace reel {

namespace {

const QColor kFrameColor(0xb7, 0xc1, 0xce);       // the pane's outer edge
const QColor kEtchShadow(0xdc, 0xe2, 0xea);       // etched lines
const QColor kEtchHighlight(0xff, 0xff, 0xff);
const QColor kSidebarColor(0xf6, 0xf8, 0xfb);     // behind the categories
const QColor kDescriptionColor(0x68, 0x72, 0x7f);
const QColor kLinkColor(0x2f, 0x6f, 0xd6);
const QColor kCounterColor(0x4a, 0x54, 0x61);
// Marked for translation here and translated with tr when the bar is painted.
const char* const kLinkText = QT_TRANSLATE_NOOP("reel::ProfilePicker", "Get More Format Online");

constexpr int kFontHeight = 12;
// Horizontal spacing inside an entry; PaintEntry adds these to the picture column width to place
// the text.
constexpr int kPictureLeft = 6;   // from the entry's left edge
constexpr int kTextGap = 8;       // between the picture column and the text
constexpr int kTextRight = 8;     // room after the text

// The lines `text` takes in `width`, at most `maxLines`; the last one is
// elided when the text needs more.
QStringList WrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    // Empty text, no width or no lines allowed give an empty list.
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line width must be set before textStart and textLength are known for the line.
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    for (int i = 0; i < int(spans.size()) && i < maxLines; ++i) {
        if (i == maxLines - 1 && int(spans.size()) > maxLines) {
            // simplified() turns the breaks and runs of spaces of the remaining text into single
            // spaces, so the elided line reads as one run.
            const QString rest = text.mid(spans[i].first).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // trimmed() drops the space left at the end of a line where the layout broke it.
        lines << text.mid(spans[i].first, spans[i].second).trimmed();
    }
    return lines;
}

}  // namespace

QImage LoadPickerPicture(const QString& path, qreal scale) {
    // An empty resolved path gives a null image, and PaintEntry then skips the picture.
    const std::string resolved = ResolveDataPath(path.toStdString());
    if (resolved.empty())
        return {};
    if (scale <= 0)
        scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image;
    // On dense screens the "@2x" twin, when there is one, drawn at the same
    // logical size.
    if (scale > 1) {
        const QFileInfo info(QString::fromStdString(resolved));
        image.load(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix());
        if (!image.isNull())
            image.setDevicePixelRatio(2);
    }
    if (image.isNull())
        image.load(QString::fromStdString(resolved));
    if (image.isNull())
        return {};
    // Converted to a known 32-bit layout so that each scan line can be read as QRgb values.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Every pixel whose colour, alpha ignored, equals the pane's fill colour becomes fully
    // transparent, so the highlight drawn under a picture shows through there.
    const QRgb key = kPaneColor.rgb() & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xffffff) == key)
                row[x] = 0;
    }
    return image;
}

ProfilePicker::ProfilePicker(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_NoMouseReplay);  // a press outside only closes the pane
    setMouseTracking(true);
    setFont(SkinFont(kFontHeight));
    setCursor(Qt::ArrowCursor);
    // The pane starts at the base size; Open sets its fitted size.
    resize(baseSize_);
    // Losing activation to another program closes the pane without a choice.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            Dismiss();
    });
}

ProfilePicker::~ProfilePicker() = default;

// ---------------------------------------------------------------- filling

void ProfilePicker::AddCategory(const QString& text, int id, const QImage& title, std::uint32_t flags, int value) {
    // Categories keep only the flags in kAddMask and go to the end of the left column; an open
    // pane is refitted at once.
    SPItem entry;
    entry.text = text;
    entry.id = id;
    entry.flags = flags & SPItem::kAddMask;
    entry.value = value;
    entry.list = 0;
    entry.picture = title;
    lists_[0].push_back(std::move(entry));
    if (open_)
        Refit();
}

bool ProfilePicker::AddItem(const QString& text, const QString& iconPath, int categoryId, int commandId) {
    // Returns false, adding nothing, when no category has categoryId.
    SPItem* category = FindCategory(categoryId);
    if (!category)
        return false;
    SPItem item;
    item.text = text;
    item.id = commandId;
    item.flags = SPItem::TwoLine;
    item.list = 1;
    item.picture = LoadPickerPicture(iconPath);
    item.categoryPicture = category->picture;
    item.category = categoryId;
    // Each item goes to the page for its position: with 8 per page, the 17th item (itemCount 16)
    // lands on page 16 / 8 = 2, which is created for it.
    const std::size_t page = std::size_t(category->itemCount / picker::kItemsPerPage);
    if (category->pages.size() <= page)
        category->pages.resize(page + 1);
    category->pages[page].push_back(std::move(item));
    ++category->itemCount;
    // The fullest page may have grown, so an open pane is refitted; the right column is rebuilt
    // only when this category is the one shown.
    if (open_)
        Refit();
    if (categoryId == currentCategory_)
        RebuildRightColumn();
    return true;
}

void ProfilePicker::ClearItems(int categoryId) {
    SPItem* category = FindCategory(categoryId);
    if (!category)
        return;
    category->pages.clear();
    category->itemCount = 0;
    category->currentPage = 0;
    // hot_ is dropped whichever column it points into, since it may name an item that is now gone.
    hot_ = {};
    if (open_)
        Refit();
    if (categoryId == currentCategory_)
        RebuildRightColumn();
}

void ProfilePicker::SetBottomPictures(const QString& single, const QString& last, const QString& first,
                                   const QString& middle) {
    // Each picture is stored by its BottomBar value, so the argument order need not follow the
    // enum's order.
    bars_[int(picker::BottomBar::Single)] = LoadPickerPicture(single);
    bars_[int(picker::BottomBar::Last)] = LoadPickerPicture(last);
    bars_[int(picker::BottomBar::First)] = LoadPickerPicture(first);
    bars_[int(picker::BottomBar::Middle)] = LoadPickerPicture(middle);
    update();
}

void ProfilePicker::SetPaneGeometry(int width, int height, int topBand, int leftWidth, int bottomBand) {
    // Sizes stay at least 1 and bands at least 0, and the left column is limited to the width
    // minus 4 so the divider and the right column keep room; a width of 562 allows a left column
    // of up to 558.
    baseSize_ = QSize(std::max(1, width), std::max(1, height));
    topBand_ = std::max(0, topBand);
    leftWidth_ = std::clamp(leftWidth, 1, std::max(1, baseSize_.width() - 4));
    bottomBand_ = std::max(0, bottomBand);
    if (open_)
        Refit();
}

const std::vector<SPItem>& ProfilePicker::GetList(int n) const {
    // n is clamped to 0..2, so an id outside that range gets the first or the last list.
    return lists_[std::size_t(std::clamp(n, 0, 2))];
}

// ---------------------------------------------------------------- remembered choice

void ProfilePicker::SetRemembered(int categoryId, int commandId) {
    // The ids are stored first; when commandId is 0 or no category holds it, they stay as given.
    rememberedCategory_ = categoryId;
    rememberedItem_ = commandId;
    // The item's own category wins, and opens on the page that holds it.
    for (SPItem& category : lists_[0]) {
        for (std::size_t page = 0; page < category.pages.size(); ++page) {
            for (const SPItem& item : category.pages[page]) {
                if (commandId == 0 || item.id != commandId)
                    continue;
                rememberedCategory_ = category.id;
                // The item's page is written into its category, so showing that category, now or
                // at the next Open, starts on that page.
                category.currentPage = int(page);
                if (open_ && category.id == currentCategory_)
                    RebuildRightColumn();
                update();
                return;
            }
        }
    }
    update();
}

const SPItem* ProfilePicker::FindItem(int commandId) const {
    // Returns the first match in category and page order, as a pointer into that category's pages,
    // so it holds only until those pages change.
    for (const SPItem& category : lists_[0])
        for (const auto& page : category.pages)
            for (const SPItem& item : page)
                if (item.id == commandId)
                    return &item;
    return nullptr;
}

bool ProfilePicker::IsMarked(const SPItem& entry) const {
    if (entry.IsSeparator())
        return false;
    if (entry.IsCategory())
        return rememberedCategory_ != 0 && entry.id == rememberedCategory_;
    return rememberedItem_ != 0 && entry.category == rememberedCategory_ && entry.id == rememberedItem_;
}

// ---------------------------------------------------------------- opening and closing

void ProfilePicker::Open(QPoint globalPos) {
    if (open_)
        Dismiss();
    for (auto& list : lists_)
        for (SPItem& entry : list)
            entry.flags &= ~SPItem::Hot;
    hot_ = {};
    linkHot_ = false;
    // Opens on the remembered category when it still exists; -1 shows no category and an empty
    // right column.
    currentCategory_ = FindCategory(rememberedCategory_) ? rememberedCategory_ : -1;

    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Without any screen the area is the base size at the point itself, so PlacePane leaves the
    // pane there.
    const QRect area = screen ? screen->availableGeometry() : QRect(globalPos, baseSize_);
    // Kept so that Refit, run when content changes while the pane is open, fits to the same screen
    // height.
    maxHeight_ = area.height();
    // Fitting comes before RebuildRightColumn, because the rebuild lays out entries with the
    // metrics_ that FitAndLayout sets.
    FitAndLayout(maxHeight_);
    RebuildRightColumn();
    setFixedSize(metrics_.size);
    move(picker::PlacePane(globalPos, metrics_.size, area));
    open_ = true;
    show();
    raise();
}

void ProfilePicker::Dismiss() {
    // Hiding runs hideEvent and so Finish; Dismiss itself emits nothing.
    if (open_)
        hide();
}

void ProfilePicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Finish();
}

void ProfilePicker::Finish() {
    if (!open_)
        return;
    open_ = false;
    // HotId is read before the hot marks are cleared, so Closed carries the entry hot at closing,
    // or 0. Choose hides the pane before emitting Chosen, so after a choice Closed comes first and
    // carries that item's id.
    const int id = HotId();
    for (auto& list : lists_)
        for (SPItem& entry : list)
            entry.flags &= ~SPItem::Hot;
    hot_ = {};
    linkHot_ = false;
    emit Closed(id);
}

void ProfilePicker::Choose(const SPItem& item) {
    // A copy is kept without its hot flag, and the remembered ids switch to the item, so the next
    // Open starts on its category with it marked.
    lastChosen_ = item;
    lastChosen_.flags &= ~SPItem::Hot;
    hasLastChosen_ = true;
    rememberedCategory_ = item.category;
    rememberedItem_ = item.id;
    const int commandId = item.id;
    Dismiss();
    emit Chosen(commandId);
}

// ---------------------------------------------------------------- state

int ProfilePicker::CurrentPage() const {
    const SPItem* category = FindCategory(currentCategory_);
    // 0 when no category is shown.
    return category ? category->currentPage : 0;
}

int ProfilePicker::PageCount() const {
    const SPItem* category = FindCategory(currentCategory_);
    // One page when no category is shown, matching picker::PageCount's floor.
    return category ? picker::PageCount(category->itemCount) : 1;
}

QString ProfilePicker::PageCounterText() const {
    // Empty when no category is shown, and PaintBottomBar then draws no counter.
    return FindCategory(currentCategory_) ? picker::PageText(CurrentPage(), PageCount()) : QString();
}

picker::BottomBar ProfilePicker::Bar() const {
    return picker::BarFor(CurrentPage(), PageCount());
}

int ProfilePicker::HotId() const {
    const SPItem* entry = Entry(hot_);
    return entry ? entry->id : 0;
}

QRect ProfilePicker::LeftColumnRect() const {
    // The column lies between the bands, inset one pixel at top and bottom; a 500-high pane with
    // bands 0 and 32 gives a column 466 high starting at y = 1.
    const int h = metrics_.size.height() - topBand_ - bottomBand_ - picker::kColumnInsets;
    return QRect(1, topBand_ + 1, leftWidth_, std::max(0, h));
}

QRect ProfilePicker::RightColumnRect() const {
    const QRect left = LeftColumnRect();
    // Two pixels after the left column hold the etched divider, and one pixel is left for the
    // frame on the right.
    const int x = left.right() + 1 + 2;  // after the etched line
    return QRect(x, left.top(), std::max(0, metrics_.size.width() - x - 1), left.height());
}

QRect ProfilePicker::BottomBarRect() const {
    return QRect(0, metrics_.size.height() - bottomBand_, metrics_.size.width(), bottomBand_);
}

bool ProfilePicker::NextPage() {
    SPItem* category = FindCategory(currentCategory_);
    // False with no category shown or on the last page, and then nothing is rebuilt.
    if (!category || !picker::HasNext(category->currentPage, picker::PageCount(category->itemCount)))
        return false;
    ++category->currentPage;
    RebuildRightColumn();
    return true;
}

bool ProfilePicker::PreviousPage() {
    SPItem* category = FindCategory(currentCategory_);
    if (!category || !picker::HasPrevious(category->currentPage, picker::PageCount(category->itemCount)))
        return false;
    --category->currentPage;
    RebuildRightColumn();
    return true;
}

// ---------------------------------------------------------------- lists and layout

SPItem* ProfilePicker::Entry(EntryRef ref) {
    // Null for an invalid ref, including the default-made one used for "nothing hot".
    if (ref.list < 0 || ref.list > 2 || ref.index < 0 || ref.index >= int(lists_[ref.list].size()))
        return nullptr;
    return &lists_[ref.list][std::size_t(ref.index)];
}

const SPItem* ProfilePicker::Entry(EntryRef ref) const {
    // The const overloads reuse the mutable lookups and change nothing.
    return const_cast<ProfilePicker*>(this)->Entry(ref);
}

SPItem* ProfilePicker::FindCategory(int id) {
    for (SPItem& entry : lists_[0])
        if (entry.IsCategory() && entry.id == id)
            return &entry;
    return nullptr;
}

const SPItem* ProfilePicker::FindCategory(int id) const {
    return const_cast<ProfilePicker*>(this)->FindCategory(id);
}

void ProfilePicker::ShowCategory(int id) {
    currentCategory_ = id;
    RebuildRightColumn();
}

void ProfilePicker::RebuildRightColumn() {
    auto& right = lists_[1];
    right.clear();
    // A hot entry in the right column would name an entry about to be replaced, so it is dropped;
    // a hot category stays.
    if (hot_.list == 1)
        hot_ = {};
    if (SPItem* category = FindCategory(currentCategory_)) {
        // The page is clamped first, because items may have been cleared: with 17 items the pages
        // are 0..2, and with none only page 0 remains.
        category->currentPage = std::clamp(category->currentPage, 0, picker::PageCount(category->itemCount) - 1);
        // A category with no items has page 0 but no stored pages, so the column stays empty.
        if (std::size_t(category->currentPage) < category->pages.size())
            right = category->pages[std::size_t(category->currentPage)];
    }
    for (SPItem& item : right) {
        // The copies are tagged for the right column and lose any hot flag left from an earlier
        // showing.
        item.list = 1;
        item.flags &= ~SPItem::Hot;
    }
    LayoutEntries();
    update();
}

void ProfilePicker::FitAndLayout(int maxHeight) {
    auto rows = [](const std::vector<SPItem>& list, int rowHeight) {
        picker::ColumnRows c{0, 0, rowHeight};
        for (const SPItem& e : list)
            e.IsSeparator() ? ++c.separators : ++c.rows;
        return c;
    };
    // The right column is sized for the fullest page of any category, so the
    // pane keeps its size whichever category is shown.
    picker::ColumnRows right{0, 0, picker::kRowHeightRight};
    // Example: categories with 8 and 3 items give right.rows = 8, so switching categories never
    // resizes the pane; the right column has no separators.
    for (const SPItem& category : lists_[0])
        for (const auto& page : category.pages)
            right.rows = std::max(right.rows, int(page.size()));
    metrics_ = picker::FitPane(baseSize_, topBand_, bottomBand_, rows(lists_[0], picker::kRowHeightLeft), right,
                               maxHeight);
    LayoutEntries();
}

void ProfilePicker::Refit() {
    FitAndLayout(maxHeight_);
    // Uses the screen height of the last Open; the pane keeps its position and only its size
    // changes.
    setFixedSize(metrics_.size);
    update();
}

void ProfilePicker::LayoutEntries() {
    auto stack = [](std::vector<SPItem>& list, const QRect& column, int rowHeight) {
        // Entries are stacked from the column's top, separators taking kSeparatorHeight and the
        // others the fitted row height of their column.
        int y = column.top();
        for (SPItem& e : list) {
            const int h = e.IsSeparator() ? picker::kSeparatorHeight : rowHeight;
            e.rect = QRect(column.left(), y, column.width(), h);
            y += h;
        }
    };
    stack(lists_[0], LeftColumnRect(), metrics_.rowHeightLeft);
    stack(lists_[1], RightColumnRect(), metrics_.rowHeightRight);
}

// ---------------------------------------------------------------- mouse and keys

ProfilePicker::EntryRef ProfilePicker::EntryAt(QPoint p) const {
    const QRect columns[2] = {LeftColumnRect(), RightColumnRect()};
    // Each of the first two lists is tested only inside its column rectangle, while list 2 is
    // tested anywhere; separators are never hit, and an invalid ref means no entry.
    for (int list = 0; list < 3; ++list) {
        if (list < 2 && !columns[list].contains(p))
            continue;
        const auto& entries = lists_[std::size_t(list)];
        for (int i = 0; i < int(entries.size()); ++i)
            if (!entries[std::size_t(i)].IsSeparator() && entries[std::size_t(i)].rect.contains(p))
                return {list, i};
    }
    return {};
}

void ProfilePicker::HitTest(QPoint p) {
    const EntryRef found = EntryAt(p);
    // No change means no repaint and no category switch.
    if (found == hot_)
        return;
    SPItem* previous = Entry(hot_);
    if (!found.valid()) {
        // Off every entry an item loses its hot mark; a category keeps it.
        if (previous && !previous->IsCategory()) {
            previous->flags &= ~SPItem::Hot;
            update(previous->rect);
            hot_ = {};
        }
        return;
    }
    // The category shown keeps its mark while the cursor is on its items;
    // any other hot entry loses it.
    for (int list = found.list == 0 ? 0 : 1; list < 3; ++list) {
        for (SPItem& e : lists_[std::size_t(list)]) {
            if (e.IsHot()) {
                e.flags &= ~SPItem::Hot;
                update(e.rect);
            }
        }
    }
    // Making a category hot also shows it, so hovering over a category switches the right column.
    SPItem* entry = Entry(found);
    entry->flags |= SPItem::Hot;
    update(entry->rect);
    hot_ = found;
    if (entry->IsCategory() && entry->id != currentCategory_)
        ShowCategory(entry->id);
}

void ProfilePicker::UpdateCursor(QPoint p) {
    const int page = CurrentPage(), pages = PageCount();
    // The hand appears only where a click would act: over the link when there is a URL, and over
    // an arrow only when that page exists.
    const bool hand = (LinkRect().contains(p) && !linkUrl_.isEmpty()) ||
                      (NextRect().contains(p) && picker::HasNext(page, pages)) ||
                      (PreviousRect().contains(p) && picker::HasPrevious(page, pages));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The link's hot state follows the cursor even without a URL, but PaintBottomBar underlines it
    // only when there is one.
    const bool linkHot = LinkRect().contains(p);
    if (linkHot != linkHot_) {
        linkHot_ = linkHot;
        update(LinkRect());
    }
}

void ProfilePicker::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    UpdateCursor(p);
    HitTest(p);
    event->accept();
}

void ProfilePicker::leaveEvent(QEvent* event) {
    // A point outside every column clears a hot item, while a hot category stays.
    HitTest(QPoint(-1, -1));
    if (linkHot_) {
        linkHot_ = false;
        update(LinkRect());
    }
    QWidget::leaveEvent(event);
}

void ProfilePicker::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // As a popup the pane receives presses outside itself, and a left press there closes it;
    // presses inside do nothing, because choices are made on release.
    if (event->button() == Qt::LeftButton && !rect().contains(event->position().toPoint()))
        Dismiss();
}

void ProfilePicker::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !open_)
        return;
    const QPoint p = event->position().toPoint();
    // Hit-testing again makes the release act on the entry under the point, even when no move
    // event came first.
    HitTest(p);
    if (LinkRect().contains(p)) {
        if (linkUrl_.isEmpty())
            return;
        // When the URL cannot be opened, the pane closes and a message names the link.
        if (!GetServices().OpenUrl(linkUrl_.toStdString())) {
            Dismiss();
            GetServices().ShowMessage(
                QCoreApplication::translate("reel::ProfilePicker", "Unable to open hyperlink:\n\n%1").arg(linkUrl_).toStdString());
        }
        return;
    }
    if (NextRect().contains(p)) {
        NextPage();
        return;
    }
    if (PreviousRect().contains(p)) {
        PreviousPage();
        return;
    }
    const SPItem* hot = Entry(hot_);
    // A release on a category keeps the pane open, a release on an item chooses it, and anywhere
    // else the pane closes without a choice.
    if (hot && hot->IsCategory() && hot->rect.contains(p))
        return;
    if (hot && !hot->IsCategory()) {
        // Choose gets a copy rather than a reference into lists_.
        const SPItem chosen = *hot;
        Choose(chosen);
        return;
    }
    Dismiss();
}

// The entry `step` places before or after `from` in its list, separators
// skipped; invalid past either end.
ProfilePicker::EntryRef ProfilePicker::Neighbour(EntryRef from, int step) const {
    // from.list must be 0..2. Index -1 with step 1 finds the first entry that is not a separator,
    // and index size() with step -1 finds the last.
    const auto& entries = lists_[std::size_t(from.list)];
    for (int i = from.index + step; i >= 0 && i < int(entries.size()); i += step)
        if (!entries[std::size_t(i)].IsSeparator())
            return {from.list, i};
    return {};
}

// Makes `ref` hot as the mouse would by resting on it.
void ProfilePicker::MakeHot(EntryRef ref) {
    // Going through HitTest keeps the keyboard path the same as the mouse path, including showing
    // a category when it becomes hot.
    if (const SPItem* entry = Entry(ref))
        HitTest(entry->rect.center());
    AnnounceHotEntry(this);
}

// The entry of the left column for the category shown; invalid when none.
ProfilePicker::EntryRef ProfilePicker::CurrentCategoryRef() const {
    const auto& left = lists_[0];
    for (int i = 0; i < int(left.size()); ++i)
        if (left[std::size_t(i)].IsCategory() && left[std::size_t(i)].id == currentCategory_)
            return {0, i};
    return {};
}

void ProfilePicker::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const int key = event->key();
    // Alt alone, any key with Alt held, or Escape closes the pane without a choice.
    if (key == Qt::Key_Alt || (event->modifiers() & Qt::AltModifier) || key == Qt::Key_Escape) {
        Dismiss();
        return;
    }
    // The keyboard walks the entries as the mouse does: Up and Down within a
    // column (turning the page at the ends of the items), Right and Left
    // between the columns, Page Up and Page Down through the pages, Return,
    // Enter or Space to choose.
    const EntryRef firstItem = Neighbour({1, -1}, 1);
    // With nothing hot, an arrow key only starts at the shown category's entry, or at the left
    // column's first entry when none is shown; other keys are ignored.
    if (!hot_.valid()) {
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
            const EntryRef start = CurrentCategoryRef();
            MakeHot(start.valid() ? start : Neighbour({0, -1}, 1));
        }
        return;
    }
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = key == Qt::Key_Down ? 1 : -1;
        const EntryRef next = Neighbour(hot_, step);
        if (next.valid()) {
            MakeHot(next);
        } else if (hot_.list == 1 && (step > 0 ? NextPage() : PreviousPage())) {
            const EntryRef edge = step > 0 ? Neighbour({1, -1}, 1) : Neighbour({1, int(lists_[1].size())}, -1);
            MakeHot(edge);
        }
        break;
    }
    case Qt::Key_Right:
        if (hot_.list == 0)
            MakeHot(firstItem);
        break;
    case Qt::Key_Left:
        if (hot_.list == 1)
            MakeHot(CurrentCategoryRef());
        break;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        // Either page key lands on the first item of the new page; at the first or last page
        // nothing moves.
        if (key == Qt::Key_PageDown ? NextPage() : PreviousPage())
            MakeHot(Neighbour({1, -1}, 1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const SPItem* hot = Entry(hot_)) {
            if (!hot->IsCategory()) {
                const SPItem chosen = *hot;
                Choose(chosen);
            } else {
                // Return on a category steps into its first item instead of choosing.
                MakeHot(firstItem);
            }
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- painting

void ProfilePicker::paintEvent(QPaintEvent*) {
    // Painted in the order fill, sidebar, divider, every entry of every list, bottom bar, and the
    // frame last so it sits over everything.
    QPainter painter(this);
    const QRect all(QPoint(0, 0), metrics_.size);
    painter.fillRect(all, kPaneColor);
    const QRect left = LeftColumnRect();
    painter.fillRect(left, kSidebarColor);
    // Etched line between the columns.
    painter.fillRect(QRect(left.right() + 1, left.top(), 1, left.height()), kEtchShadow);
    painter.fillRect(QRect(left.right() + 2, left.top(), 1, left.height()), kEtchHighlight);
    for (const auto& list : lists_)
        for (const SPItem& entry : list)
            PaintEntry(painter, entry);
    PaintBottomBar(painter);
    painter.setPen(kFrameColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(all.adjusted(0, 0, -1, -1));
}

void ProfilePicker::PaintEntry(QPainter& painter, const SPItem& entry) const {
    const QRect r = entry.rect;
    // Entries never laid out have empty rectangles and are skipped.
    if (r.isEmpty())
        return;
    painter.save();
    painter.setClipRect(r);
    if (entry.IsSeparator()) {
        const int y = r.center().y();
        // Separators are two one-pixel lines, inset 4 pixels at each end, centred in their
        // 10-pixel row.
        painter.fillRect(QRect(r.left() + 4, y, r.width() - 8, 1), kEtchShadow);
        painter.fillRect(QRect(r.left() + 4, y + 1, r.width() - 8, 1), kEtchHighlight);
        painter.restore();
        return;
    }
    const bool marked = IsMarked(entry);
    const bool hot = entry.IsHot();
    if (marked || hot) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        // The remembered mark wins over hover for the fill colour; both use the highlight text
        // colour.
        painter.setBrush(marked ? entry.markedColor : entry.hoverColor);
        painter.drawRoundedRect(QRectF(r).adjusted(3, 1, -3, -1), 4, 4);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    const QColor textColor = (marked || hot) ? kPaneHighlightTextColor : kPaneTextColor;

    // Indent moves the picture, and with it the text, 5 pixels right.
    const int pictureLeft = r.left() + kPictureLeft + ((entry.flags & SPItem::Indent) ? 5 : 0);
    if (!entry.picture.isNull()) {
        // Centred by logical height so @2x pictures sit like 1x ones; a 32-high picture in a
        // 55-pixel row sits 11 pixels down.
        const QPoint at(pictureLeft, r.top() + (r.height() - int(entry.picture.deviceIndependentSize().height())) / 2);
        painter.drawImage(at, entry.picture);
    }
    // Example: an entry at x = 164 puts its text at 164 + 6 + 32 + 8 = 210.
    const int textLeft = pictureLeft + picker::kPictureColumn + kTextGap;
    const QRect text(textLeft, r.top(), std::max(0, r.right() - kTextRight - textLeft + 1), r.height());
    if (!entry.IsTwoLine()) {
        painter.setFont(font());
        painter.setPen(textColor);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(entry.text, Qt::ElideRight, text.width()));
        painter.restore();
        return;
    }
    const picker::EntryText parts = picker::SplitEntryText(entry.text);
    QFont bold = SkinFont(kFontHeight, QFont::Bold);
    // Items underline their bold title, while categories do not.
    bold.setUnderline(!entry.IsCategory());
    const QFontMetrics boldMetrics(bold);
    const QString title = boldMetrics.elidedText(parts.title, Qt::ElideRight, text.width());
    painter.setFont(bold);
    painter.setPen(textColor);
    // Without a description the title is centred in the whole row.
    if (parts.description.isEmpty()) {
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        painter.restore();
        return;
    }
    // Otherwise the title sits just above the middle and the description fills the lower part. For
    // a 55-pixel row, half is 27: the title gets the top 26 pixels and the description 27 pixels
    // from 28 down, so with a line spacing of 14 one line fits.
    const int half = text.height() / 2;
    painter.drawText(QRect(text.left(), text.top(), text.width(), half - 1),
                     Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, title);
    const QFont normal = SkinFont(kFontHeight - 1);
    const QFontMetrics normalMetrics(normal);
    const QRect lower(text.left(), text.top() + half + 1, text.width(), text.height() - half - 1);
    const int lineHeight = normalMetrics.lineSpacing();
    const QStringList lines =
        WrapLines(parts.description, normal, lower.width(), std::max(1, lower.height() / std::max(1, lineHeight)));
    painter.setFont(normal);
    painter.setPen((marked || hot) ? kPaneHighlightTextColor : kDescriptionColor);
    int y = lower.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(lower.left(), y, lower.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop, line);
        y += lineHeight;
    }
    painter.restore();
}

void ProfilePicker::PaintBottomBar(QPainter& painter) const {
    const QRect bar = BottomBarRect();
    if (bar.isEmpty())
        return;
    painter.save();
    // The clip starts two pixels above the bar (the offset's y of -2), so the picture, drawn 3
    // left and 2 up, can cover those pixels.
    painter.setClipRect(QRect(0, bar.top() + picker::kBarPictureOffset.y(), metrics_.size.width(),
                              bar.height() - picker::kBarPictureOffset.y()));
    // Bar() picks the picture by page state; a missing picture leaves the pane fill showing.
    const QImage& picture = bars_[std::size_t(Bar())];
    if (!picture.isNull())
        painter.drawImage(bar.topLeft() + picker::kBarPictureOffset, picture);
    QFont linkFont = font();
    linkFont.setUnderline(linkHot_ && !linkUrl_.isEmpty());
    painter.setFont(linkFont);
    painter.setPen(kLinkColor);
    painter.drawText(LinkRect(), Qt::AlignCenter | Qt::TextSingleLine, tr(kLinkText));
    const QString counter = PageCounterText();
    // The counter appears only with a category shown, and TextDontClip lets it spill past its
    // 30-by-10 rectangle.
    if (!counter.isEmpty()) {
        painter.setFont(font());
        painter.setPen(kCounterColor);
        painter.drawText(picker::kPageTextRect.translated(bar.topLeft()),
                         Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, counter);
    }
    painter.restore();
}

}  // namespace reel
