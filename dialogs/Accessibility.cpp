/*
 * Exposes the owner-drawn profile selector, its picker pane and the skinned slider to screen
 * readers through a Qt accessibility factory. The pane's interface has two lists: the categories,
 * and the items of the shown category. Each list makes one interface per entry id on first
 * request, registers it with QAccessible and keeps only the registered id. Entry and list
 * interfaces hold the picker through QPointer and look their entry up again on each call, so they
 * follow list rebuilds and go invalid once the picker is gone. AnnounceHotEntry reports the hot
 * entry as focused.
 */
#include "dialogs/Accessibility.h"

#include "controls/SkinSlider.h"
#include "dialogs/PickerGeometry.h"
#include "dialogs/ProfilePicker.h"
#include "dialogs/ProfileSelector.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

namespace reel {

namespace {

// Indexes of the two lists passed to GetList: 0 for the categories column and 1 for the items
// column.
enum PickerList { kCategories = 0, kItems = 1 };

// A two-line entry holds its title and description in one text, which is split here; other entries
// use the whole text as the title and have no description.
QString TitleOf(const SPItem& entry) {
    return entry.IsTwoLine() ? picker::SplitEntryText(entry.text).title : entry.text;
}

QString DescriptionOf(const SPItem& entry) {
    return entry.IsTwoLine() ? picker::SplitEntryText(entry.text).description : QString();
}

// Null when no category entry matches the picker's current category, which leaves the items list
// empty.
const SPItem* ShownCategory(const ProfilePicker& picker) {
    for (const SPItem& entry : picker.GetList(kCategories))
        if (entry.IsCategory() && entry.id == picker.CurrentCategory())
            return &entry;
    return nullptr;
}

// The entries of a list in order: the categories, or every item of the
// category shown across its pages.
std::vector<const SPItem*> EntriesOf(const ProfilePicker& picker, int list) {
    std::vector<const SPItem*> entries;
    if (list == kCategories) {
        for (const SPItem& entry : picker.GetList(kCategories))
            if (!entry.IsSeparator())
                entries.push_back(&entry);
    } else if (const SPItem* category = ShownCategory(picker)) {
        // Pages are flattened, so an item's index counts across all pages, not just the one drawn.
        for (const auto& page : category->pages)
            for (const SPItem& item : page)
                if (!item.IsSeparator())
                    entries.push_back(&item);
    }
    return entries;
}

// Where `entry` is drawn in the pane; empty when it is not on the page shown.
QRect DrawnRect(const ProfilePicker& picker, int list, int id) {
    // GetList gives what the pane draws now, so only entries on the visible page have a rect.
    for (const SPItem& entry : picker.GetList(list))
        if (entry.id == id && !entry.IsSeparator())
            return entry.rect;
    return {};
}

QRect ToGlobal(const QWidget* widget, const QRect& r) {
    // An empty rect stays empty instead of moving to the widget's global origin, so callers can
    // still tell offscreen entries.
    return r.isEmpty() ? QRect() : QRect(widget->mapToGlobal(r.topLeft()), r.size());
}

class PickerListAccessible;

// One entry, known by its list and id instead of a pointer into the list, so it outlives list
// rebuilds; it has no QObject and no children.
class PickerEntryAccessible : public QAccessibleInterface {
public:
    PickerEntryAccessible(ProfilePicker* picker, PickerListAccessible* list, int which, int id)
        : picker_(picker), list_(list), which_(which), id_(id) {}

    // Null when the picker is gone or the id is no longer in the list; isValid and state both rely
    // on this.
    const SPItem* Entry() const {
        if (!picker_)
            return nullptr;
        for (const SPItem* entry : EntriesOf(*picker_, which_))
            if (entry->id == id_)
                return entry;
        return nullptr;
    }

    bool isValid() const override { return Entry() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return picker_ ? picker_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const SPItem* entry = Entry();
        if (!entry)
            return {};
        switch (t) {
        case QAccessible::Name: return TitleOf(*entry);
        case QAccessible::Description: return DescriptionOf(*entry);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return picker_ ? ToGlobal(picker_, DrawnRect(*picker_, which_, id_)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!picker_ || !Entry()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        // Selected marks the entry the picker remembers as chosen, which can differ from the hot
        // entry under the keyboard.
        s.selected = id_ == (which_ == kCategories ? picker_->RememberedCategory() : picker_->RememberedItem());
        // Focus is reported only while the pane is open and this entry is hot.
        s.focused = picker_->IsOpen() && picker_->HotId() == id_;
        s.invisible = !picker_->isVisible();
        s.offscreen = DrawnRect(*picker_, which_, id_).isEmpty();
        return s;
    }

private:
    QPointer<ProfilePicker> picker_;
    PickerListAccessible* list_;  // owns this interface
    int which_;
    int id_;
};

class PickerListAccessible : public QAccessibleInterface {
public:
    PickerListAccessible(ProfilePicker* picker, QAccessibleInterface* pane, int which)
        : picker_(picker), pane_(pane), which_(which) {}
    // Deletes by id each entry interface this list registered, which also removes it from
    // QAccessible's registry.
    ~PickerListAccessible() override {
        for (const auto& [id, unique] : children_)
            QAccessible::deleteAccessibleInterface(unique);
    }

    // The interface of the entry `id`, made and registered on first use.
    QAccessibleInterface* EntryInterface(int id) const {
        // Cached by id, so a reader asking twice gets the same interface; the map is mutable
        // because const queries create entries.
        if (const auto it = children_.find(id); it != children_.end())
            return QAccessible::accessibleInterface(it->second);
        auto* entry = new PickerEntryAccessible(picker_, const_cast<PickerListAccessible*>(this), which_, id);
        children_[id] = QAccessible::registerAccessibleInterface(entry);
        return entry;
    }

    bool isValid() const override { return picker_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return picker_ ? picker_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!picker_)
            return nullptr;
        // Readers pass screen coordinates, which are turned into picker coordinates before testing
        // the drawn rects.
        const QPoint p = picker_->mapFromGlobal(QPoint(x, y));
        for (const SPItem& entry : picker_->GetList(which_))
            if (!entry.IsSeparator() && entry.rect.contains(p))
                return EntryInterface(entry.id);
        return nullptr;
    }
    QAccessibleInterface* parent() const override { return pane_; }
    QAccessibleInterface* child(int index) const override {
        if (!picker_)
            return nullptr;
        const std::vector<const SPItem*> entries = EntriesOf(*picker_, which_);
        // Out-of-range indexes give null.
        return index >= 0 && index < int(entries.size()) ? EntryInterface(entries[std::size_t(index)]->id) : nullptr;
    }
    int childCount() const override { return picker_ ? int(EntriesOf(*picker_, which_).size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!picker_ || !child)
            return -1;
        // Only interfaces already made can be found; any other interface gives -1.
        const std::vector<const SPItem*> entries = EntriesOf(*picker_, which_);
        for (int i = 0; i < int(entries.size()); ++i)
            if (const auto it = children_.find(entries[std::size_t(i)]->id);
                it != children_.end() && QAccessible::accessibleInterface(it->second) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        if (!picker_ || !picker_->IsOpen())
            return nullptr;
        // Null when the hot id is not an entry of this list.
        for (const SPItem* entry : EntriesOf(*picker_, which_))
            if (entry->id == picker_->HotId())
                return EntryInterface(entry->id);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !picker_)
            return {};
        // The categories list has a fixed name; the items list takes the shown category's title,
        // or is empty when no category is shown.
        if (which_ == kCategories)
            return QStringLiteral("Categories");
        const SPItem* category = ShownCategory(*picker_);
        return category ? TitleOf(*category) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!picker_)
            return {};
        // Each list covers its own column of the pane.
        return ToGlobal(picker_, which_ == kCategories ? picker_->LeftColumnRect() : picker_->RightColumnRect());
    }
    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!picker_) {
            s.invalid = true;
            return s;
        }
        s.invisible = !picker_->isVisible();
        return s;
    }

private:
    QPointer<ProfilePicker> picker_;
    QAccessibleInterface* pane_;  // owns this interface
    int which_;
    mutable std::map<int, QAccessible::Id> children_;  // entry id -> registered interface
};

QAccessibleInterface* PickerEntryAccessible::parent() const { return list_; }

// The pane wraps the picker widget itself; its two list children are made on first request.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(ProfilePicker* picker) : QAccessibleWidget(picker, QAccessible::Pane) {}
    ~PickerAccessible() override {
        for (QAccessible::Id id : lists_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    ProfilePicker* Picker() const { return static_cast<ProfilePicker*>(widget()); }

    PickerListAccessible* List(int which) const {
        if (which < 0 || which > 1)
            return nullptr;
        // An id of 0 means the list is not made yet.
        if (!lists_[which]) {
            auto* list = new PickerListAccessible(Picker(), const_cast<PickerAccessible*>(this), which);
            lists_[which] = QAccessible::registerAccessibleInterface(list);
        }
        return static_cast<PickerListAccessible*>(QAccessible::accessibleInterface(lists_[which]));
    }

    // The pane is a window of its own; readers reach it through the box.
    QAccessibleInterface* parent() const override {
        QWidget* owner = Picker()->parentWidget();
        // Falls back to the usual widget parent when the picker has no owner widget.
        return owner ? QAccessible::queryAccessibleInterface(owner) : QAccessibleWidget::parent();
    }
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override { return List(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < 2; ++i)
            if (lists_[i] && QAccessible::accessibleInterface(lists_[i]) == child)
                return i;
        return -1;
    }
    // Calling List here builds both lists if needed, so a hit test also creates them.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < 2; ++i)
            if (List(i)->rect().contains(x, y))
                return List(i);
        return nullptr;
    }
    // The first list with a focused entry wins, categories before items.
    QAccessibleInterface* focusChild() const override {
        for (int i = 0; i < 2; ++i)
            if (QAccessibleInterface* focused = List(i)->focusChild())
                return focused;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        // Readers hear "Profiles" unless the widget was given a name of its own.
        if (t == QAccessible::Name && Picker()->accessibleName().isEmpty())
            return QStringLiteral("Profiles");
        return QAccessibleWidget::text(t);
    }

private:
    mutable QAccessible::Id lists_[2] = {0, 0};
};

// The selector reads as a combo box whose only child is the pane, whether or not the pane is open.
class SelectorAccessible : public QAccessibleWidget {
public:
    explicit SelectorAccessible(ProfileSelector* selector) : QAccessibleWidget(selector, QAccessible::ComboBox) {}

    ProfileSelector* Selector() const { return static_cast<ProfileSelector*>(widget()); }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(&Selector()->Pane()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == &Selector()->Pane() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        // The value read out is the selector's displayed text.
        if (t == QAccessible::Value)
            return Selector()->DisplayText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = Selector()->Pane().IsOpen();
        // Expanded and collapsed are kept opposite and follow the pane's open state.
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // Both the show-menu and press actions open the pane; other actions go to the widget's
    // defaults.
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction())
            Selector()->OpenPane();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Adds the value interface so readers can read and set the slider's position.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(SkinSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    SkinSlider* Slider() const { return static_cast<SkinSlider*>(widget()); }

    // Only the value interface is answered here; every other type goes to the widget's own casts.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(Slider()->Pos());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Slider()->Pos(); }
    // Goes through MoveTo, so a set value is clamped, reported to the parent as a finished drag,
    // and ignored while the mouse holds the slider.
    void setCurrentValue(const QVariant& value) override { Slider()->MoveTo(value.toInt()); }
    QVariant maximumValue() const override { return Slider()->Maximum(); }
    QVariant minimumValue() const override { return Slider()->Minimum(); }
    // One unit whatever the range, although the keyboard steps by a hundredth of it.
    QVariant minimumStepSize() const override { return 1; }
};

}  // namespace

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    // Both the class name Qt asks about and the object's real type must match, so another class
    // with the same name gets no interface. Unknown classes give null, leaving Qt's own factories
    // to answer.
    if (className == QLatin1String("reel::ProfileSelector"))
        if (auto* selector = qobject_cast<ProfileSelector*>(object))
            return new SelectorAccessible(selector);
    if (className == QLatin1String("reel::ProfilePicker"))
        if (auto* picker = qobject_cast<ProfilePicker*>(object))
            return new PickerAccessible(picker);
    if (className == QLatin1String("reel::SkinSlider"))
        if (auto* slider = qobject_cast<SkinSlider*>(object))
            return new SliderAccessible(slider);
    return nullptr;
}

void InstallAccessibility() {
    // The static flag keeps the factory from being installed twice.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(AccessibleFor);
    installed = true;
}

void AnnounceHotEntry(ProfilePicker* picker) {
    if (!picker || !QAccessible::isActive())
        return;
    // The dynamic_cast fails when the picker's interface did not come from this factory, and then
    // nothing is sent.
    auto* pane = dynamic_cast<PickerAccessible*>(QAccessible::queryAccessibleInterface(picker));
    if (!pane)
        return;
    // Nothing is sent when no entry is hot or the pane is closed.
    if (QAccessibleInterface* hot = pane->focusChild()) {
        QAccessibleEvent event(hot, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace reel
