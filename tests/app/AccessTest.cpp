// The main window for everyone: the keyboard alone (tab order, shortcuts,
// Space in the preview), what screen readers read (roles, names, the open
// profile picker), the skin's own colours under a dark desktop palette, and
// a window that fits and keeps its place on small screens.
#include "app/MainWindow.h"
#include "app/WindowPlace.h"
#include "controls/CellEditor.h"
#include "controls/SkinButton.h"
#include "controls/SkinCheckBox.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinSlider.h"
#include "dialogs/Accessibility.h"
#include "dialogs/ProfilePicker.h"
#include "dialogs/ProfileSelector.h"
#include "platform/Ini.h"
#include "tests/app/AppTestSupport.h"

#include <QAccessible>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace reel {
namespace {

using W = MainWindow;

// Fixture for the main window tests. Each test gets a fresh scratch folder and a two-second clip.
// Accessibility is installed in SetUp, before any test opens a window.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path means the clip could not be made, and the ASSERT then ends SetUp, so no
        // test runs without its source clip.
        clip_ = test::ClipFixture("clip.avi");
        ASSERT_FALSE(clip_.empty());
        InstallAccessibility();
    }

    // The window's settings file lives in the scratch folder, so every test starts from a folder
    // that has no settings of earlier tests.
    std::string IniPath() const { return scratch_->file("setting.ini"); }
    FakeServices& fake() { return scratch_->fake(); }

    // The window on screen and active, so that shortcuts reach it.
    std::unique_ptr<MainWindow> Open() {
        // The window reads and writes its settings at IniPath. A window that never becomes active
        // fails the test but is still returned, so later checks still report.
        auto w = std::make_unique<MainWindow>(nullptr, IniPath());
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }

    // Adds copies of the clip named `names` (the first ends on top).
    void Add(MainWindow& w, const std::vector<std::string>& names) {
        // Each name gets its own copy of the clip in the scratch folder, replacing any earlier
        // copy of that name. All the paths then go to AddFiles in a single call.
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            const std::string path = scratch_->file(name);
            std::filesystem::copy_file(clip_, path, std::filesystem::copy_options::overwrite_existing);
            paths.push_back(path);
        }
        w.AddFiles(paths);
    }

    // This is built with the fixture, before SetUp runs. The scratch folder is therefore already
    // the current folder and the only data folder when the clip is made and when any window opens.
    std::unique_ptr<test::ScratchFolder> scratch_ = std::make_unique<test::ScratchFolder>();
    std::string clip_;
};

// ---------------------------------------------------------------- keyboard

// The focus from `start` on, one Tab (or Shift+Tab) at a time, until it comes
// back or leaves the window.
std::vector<QWidget*> FocusWalk(QWidget* start, bool forward, int modifiers = Qt::NoModifier) {
    // The start widget itself is never recorded, so index 0 is the first widget reached after it.
    // The walk stops early when focus is lost, comes back to start, or does not move.
    std::vector<QWidget*> seen;
    start->setFocus(Qt::TabFocusReason);
    // Eighty steps bound a walk that cycles without ever coming back to the start widget.
    for (int i = 0; i < 80; ++i) {
        QWidget* at = QApplication::focusWidget();
        // The modifiers are passed on with each key, so the same walk also covers Ctrl+Tab and
        // Ctrl+Shift+Tab.
        QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::KeyboardModifiers(modifiers));
        QWidget* next = QApplication::focusWidget();
        if (!next || next == start || next == at)
            break;
        seen.push_back(next);
    }
    return seen;
}

TEST_F(AccessTest, TabLeavesTheListAndWalksTheWindowAsItIsLaidOut) {
    auto w = Open();
    Add(*w, {"a.avi", "b.avi"});
    QTableWidget* list = w->JobList();
    // With tab key navigation off, Tab leaves the table instead of stepping between its cells.
    // Every walk below depends on this.
    EXPECT_FALSE(list->tabKeyNavigation());

    const std::vector<QWidget*> forward = FocusWalk(list, true);
    // A widget the forward walk never reached has index -1, which the ASSERT_GE checks below turn
    // into failures.
    auto indexOf = [&](QWidget* widget) {
        const auto it = std::find(forward.begin(), forward.end(), widget);
        return it == forward.end() ? -1 : int(it - forward.begin());
    };
    const int start = indexOf(w->Button(W::kIdStart));
    ASSERT_GE(start, 0) << "Tab from the list never reaches Start";
    const int profile = indexOf(w->ProfileControl());
    const int output = indexOf(w->OutputBox());
    ASSERT_GE(profile, 0);
    ASSERT_GE(output, 0);
    // The Profile and Output boxes must come before each of the bottom buttons in tab order. This
    // is the order the window is laid out in.
    for (int id : {W::kIdSettings, W::kIdBrowse, W::kIdOpenFolder, W::kIdStart}) {
        const int button = indexOf(w->Button(id));
        ASSERT_GE(button, 0) << id;
        EXPECT_LT(profile, button) << id;
        EXPECT_LT(output, button) << id;
    }
    // The list's own buttons come right after it.
    EXPECT_EQ(indexOf(w->Button(W::kIdRename)), 0);

    // Shift+Tab and Ctrl+Tab leave it too, and every walk comes round.
    for (const auto& [forwardWalk, modifiers] :
         std::vector<std::pair<bool, int>>{{false, Qt::NoModifier}, {true, Qt::ControlModifier},
                                           {false, Qt::ControlModifier | Qt::ShiftModifier}}) {
        // Each variant starts again from the list and presses one key. The focus must leave the
        // list but stay inside the window.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, forwardWalk ? Qt::Key_Tab : Qt::Key_Backtab, Qt::KeyboardModifiers(modifiers));
        EXPECT_NE(QApplication::focusWidget(), list) << forwardWalk << " " << modifiers;
        EXPECT_TRUE(w->isAncestorOf(QApplication::focusWidget()));
    }
    // Row 0 was selected when the clips were added, and focus moving away must not clear that
    // selection.
    EXPECT_EQ(w->SelectedRow(), 0) << "leaving the list keeps its selection";
}

TEST_F(AccessTest, TheListShowsAFocusRingOnlyForTheKeyboard) {
    auto w = Open();
    Add(*w, {"a.avi"});
    QTableWidget* list = w->JobList();
    // Counts the pixels in the three leftmost columns of the list's area that have exactly the
    // focus ring colour.
    auto ringPixels = [&] {
        const QImage image = w->grab(list->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 3; ++x)
                count += QColor(image.pixel(x, y)) == kFocusRingColor;
        return count;
    };
    w->Button(W::kIdRename)->setFocus(Qt::TabFocusReason);
    // Backtab from Rename lands on the list with a keyboard focus reason, which is the case where
    // the ring must be drawn.
    QTest::keyClick(w->Button(W::kIdRename), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    // More than half the list's height in ring pixels means the ring runs down its left edge.
    EXPECT_GT(ringPixels(), list->height() / 2);
    // Focus moves off the list to Rename, and no ring pixels may remain.
    w->Button(W::kIdRename)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringPixels(), 0);
}

TEST_F(AccessTest, ShortcutsDoWhatTheirButtonsDoAndTheTipsSaySo) {
    auto w = Open();
    std::vector<std::vector<Job>> runs;
    MainWindowHooks hooks;
    // The hook records the jobs instead of converting them, so Start can be checked without a real
    // run.
    hooks.runConversion = [&](const std::vector<Job>& jobs, bool, QWidget*) { runs.push_back(jobs); };
    w->SetHooks(hooks);
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the focused widget, or to the window if nothing has focus. Events are then
        // processed, so queued actions have taken effect before the next check.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    };

    // Ctrl+O: the add-file dialog.
    const std::string c = scratch_->file("c.avi");
    std::filesystem::copy_file(clip_, c);
    // The fake open dialog answers with c.avi. Ctrl+O is pressed while the Start button has focus,
    // which shows the shortcut works from anywhere in the window.
    fake().filesToOpen.push_back({c});
    Add(*w, {"a.avi", "b.avi"});  // a on top
    w->Button(W::kIdStart)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->JobCount(), 3) << fake().Log();
    EXPECT_EQ(w->CellText(0, W::kColumnSource), QStringLiteral("c.avi"));

    // Ctrl+Down and Ctrl+Up move the selected job, with the list focused.
    w->JobList()->setFocus(Qt::TabFocusReason);
    // Example: c.avi is in row 0. Ctrl+Down moves it to row 1 and the selection follows it;
    // Ctrl+Up brings it back to row 0.
    w->SelectRow(0);
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(w->CellText(1, W::kColumnSource), QStringLiteral("c.avi"));
    EXPECT_EQ(w->SelectedRow(), 1);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w->CellText(0, W::kColumnSource), QStringLiteral("c.avi"));

    // Delete removes the selected job, but not a character typed in the Output box.
    press(Qt::Key_Delete);
    ASSERT_EQ(w->JobCount(), 2);
    EXPECT_EQ(w->CellText(0, W::kColumnSource), QStringLiteral("a.avi"));
    w->OutputBox()->setFocus(Qt::TabFocusReason);
    w->OutputBox()->setText(QStringLiteral("/tmp/x"));
    w->OutputBox()->setCursorPosition(0);
    // In the Output box, Delete removes the character after the cursor at position 0, the leading
    // slash. No job is removed.
    press(Qt::Key_Delete);
    EXPECT_EQ(w->OutputBox()->text(), QStringLiteral("tmp/x"));
    EXPECT_EQ(w->JobCount(), 2);

    // F2 edits the selected job's output name in place.
    w->JobList()->setFocus(Qt::TabFocusReason);
    w->SelectRow(1);
    // F2 opens a CellEditor inside the list, and Escape closes it again so the next keys reach the
    // list.
    press(Qt::Key_F2);
    EXPECT_NE(w->JobList()->findChild<CellEditor*>(), nullptr);
    press(Qt::Key_Escape);

    // Ctrl+Return starts, F1 opens the help page.
    std::filesystem::create_directories(scratch_->file("help"));
    std::ofstream(scratch_->file("help/index.html")) << "<html></html>\n";
    w->JobList()->setFocus(Qt::TabFocusReason);
    // Ctrl+Return reaches the runConversion hook exactly once, with both remaining jobs.
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].size(), 2u);
    press(Qt::Key_F1);
    const std::vector<std::string> urls = fake().Texts(ServiceCall::Kind::OpenUrl);
    ASSERT_EQ(urls.size(), 1u) << fake().Log();
    EXPECT_NE(urls[0].find("help/index.html"), std::string::npos);

    // The tips and the menus show the keys; names stay without them.
    const std::map<int, QString> hints = {{W::kIdAddFile, QStringLiteral("Ctrl+O")},
                                          {W::kIdRemove, QStringLiteral("Del")},
                                          {W::kIdMoveUp, QStringLiteral("Ctrl+Up")},
                                          {W::kIdMoveDown, QStringLiteral("Ctrl+Down")},
                                          {W::kIdRename, QStringLiteral("F2")},
                                          {W::kIdStart, QStringLiteral("Ctrl+Return")},
                                          {W::kIdPlay, QStringLiteral("Space")},
                                          {W::kIdPause, QStringLiteral("Space")},
                                          {W::kIdHelpMenu, QStringLiteral("F1")}};
    // Each tip must end with the keys in parentheses. The accessible name must be non-empty and
    // must not contain the keys.
    for (const auto& [id, keys] : hints) {
        SkinButton* button = w->Button(id);
        EXPECT_TRUE(button->toolTip().endsWith(QStringLiteral(" (") + keys + QLatin1Char(')')))
            << id << " " << button->toolTip().toStdString();
        EXPECT_FALSE(button->accessibleName().contains(keys)) << button->accessibleName().toStdString();
        EXPECT_FALSE(button->accessibleName().isEmpty()) << id;
    }
    QStringList menuTexts;
    for (int id : {W::kIdFileMenu, W::kIdEditMenu, W::kIdHelpMenu})
        for (QAction* action : w->Popup(id)->actions())
            menuTexts << action->text();
    // A menu text carries its shortcut after a tab character.
    for (const char* text : {"Add file\tCtrl+O", "Exit\tCtrl+Q", "Remove\tDel", "Rename\tF2", "Help Content\tF1"})
        EXPECT_TRUE(menuTexts.contains(QString::fromUtf8(text))) << text << "\n"
                                                                << menuTexts.join(QLatin1Char('|')).toStdString();

    // Ctrl+Q ends the window as Exit does, without a question.
    press(Qt::Key_Q, Qt::ControlModifier);
    // Exit by key accepts the window and hides it, with no yes/no question recorded by the fake.
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fake().Count(ServiceCall::Kind::AskYesNo), 0);
}

TEST_F(AccessTest, SpacePlaysAndPausesFromThePreviewAndTheFocusStaysOnItsButton) {
    auto w = Open();
    Add(*w, {"a.avi"});
    SkinSlider* slider = w->PositionSlider();
    // Space on the focused slider builds the preview graph and starts playing. While playing, the
    // Play button is hidden. A second Space pauses.
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Space);
    ASSERT_TRUE(w->Player().HasGraph()) << fake().Log();
    EXPECT_FALSE(w->Player().IsPaused());
    EXPECT_TRUE(w->Button(W::kIdPlay)->isHidden());
    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_TRUE(w->Player().IsPaused());
    EXPECT_FALSE(w->Button(W::kIdPlay)->isHidden());

    // Space on the Play button presses it; the keyboard stays on the Pause
    // button that takes its place, and back.
    w->Button(W::kIdPlay)->setFocus(Qt::TabFocusReason);
    // Play and Pause swap places on screen, and the keyboard focus must move to the button that is
    // now visible each time.
    QTest::keyClick(w->Button(W::kIdPlay), Qt::Key_Space);
    EXPECT_FALSE(w->Player().IsPaused());
    EXPECT_EQ(QApplication::focusWidget(), w->Button(W::kIdPause));
    QTest::keyClick(w->Button(W::kIdPause), Qt::Key_Space);
    EXPECT_TRUE(w->Player().IsPaused());
    EXPECT_EQ(QApplication::focusWidget(), w->Button(W::kIdPlay));

    // The slider steps by the keyboard and the preview seeks there.
    QSignalSpy released(slider, &SkinSlider::Released);
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->Pos(), 1000);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->Pos(), 900);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->Pos(), 890);
    EXPECT_EQ(released.count(), 3);
    double position = 0, duration = 0;
    ASSERT_TRUE(w->Player().GetPosition(position) && w->Player().GetDuration(duration));
    // The slider's range of 0 to 1000 maps onto the clip's duration. Example: 890 on a 2 s clip
    // seeks to about 1.78 s, within 0.2 s.
    EXPECT_NEAR(position, 0.89 * duration, 0.2);
}

// ---------------------------------------------------------------- screen readers

// Every interface under `root`, depth first; a table's cells are left out.
void Walk(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out) {
    // Walks the tree depth first with each parent before its children. Children that come back
    // null are skipped. The cells of a table are not visited.
    out.push_back(root);
    if (root->role() == QAccessible::Table)
        return;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i)) {
            // Every child must name its parent as parent and must sit at the index the parent
            // reports for it.
            EXPECT_EQ(child->parent(), root) << child->text(QAccessible::Name).toStdString();
            EXPECT_EQ(root->indexOfChild(child), i);
            Walk(child, out);
        }
}

std::vector<QAccessibleInterface*> Tree(QWidget* window) {
    std::vector<QAccessibleInterface*> all;
    Walk(QAccessible::queryAccessibleInterface(window), all);
    return all;
}

TEST_F(AccessTest, EveryControlHasItsRoleAndANameOfItsOwn) {
    auto w = Open();
    // The checks run once with an empty list and again after a job is added, so controls that
    // appear with jobs are checked too.
    for (bool withJobs : {false, true}) {
        if (withJobs)
            Add(*w, {"a.avi"});
        std::map<QString, int> names;
        for (QAccessibleInterface* iface : Tree(w.get())) {
            // The window itself, and interfaces without a widget behind them, are not held to the
            // naming rule.
            if (!iface->object() || iface->object() == w.get() || !iface->object()->isWidgetType())
                continue;
            const QAccessible::Role role = iface->role();
            // Text, graphics, client areas, scroll bars, panes and lists may go without names of
            // their own.
            if (role == QAccessible::StaticText || role == QAccessible::Graphic || role == QAccessible::Client ||
                role == QAccessible::ScrollBar || role == QAccessible::Pane || role == QAccessible::List)
                continue;
            const QString name = iface->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << iface->object()->metaObject()->className() << " role " << role;
            ++names[name];
        }
        for (const auto& [name, count] : names)
            EXPECT_EQ(count, 1) << '"' << name.toStdString() << "\" is the name of " << count << " controls";
        // Exactly one control must be named "Add file", on top of the rule that every name is
        // unique.
        EXPECT_EQ(names.count(QStringLiteral("Add file")), 1u);
    }

    // The Profile box is a combo box whose value is the chosen profile.
    QAccessibleInterface* profile = QAccessible::queryAccessibleInterface(w->ProfileControl());
    EXPECT_EQ(profile->role(), QAccessible::ComboBox);
    EXPECT_EQ(profile->text(QAccessible::Name), QStringLiteral("Profile"));
    EXPECT_FALSE(profile->text(QAccessible::Value).isEmpty());
    EXPECT_EQ(profile->text(QAccessible::Value), w->ProfileControl()->DisplayText());
    // The picker is closed at this point, so the box reports itself as collapsed.
    EXPECT_TRUE(profile->state().collapsed);

    // The position slider is a slider with its value, which a reader can set.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(w->PositionSlider());
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Position"));
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    // Setting the slider shows in the value interface, whose range tops out at 1000.
    w->PositionSlider()->SetValue(250);
    EXPECT_EQ(value->currentValue().toInt(), 250);
    EXPECT_EQ(value->maximumValue().toInt(), 1000);
    QSignalSpy released(w->PositionSlider(), &SkinSlider::Released);
    // A value set by a screen reader moves the slider and emits Released once, just as releasing
    // it by hand does.
    value->setCurrentValue(600);
    EXPECT_EQ(w->PositionSlider()->Pos(), 600);
    EXPECT_EQ(released.count(), 1);
}

TEST_F(AccessTest, TheOpenPickerShowsItsCategoriesAndItemsAsLists) {
    auto w = Open();
    ProfileSelector* selector = w->ProfileControl();
    ProfilePicker& pane = selector->Pane();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(selector);
    // The picker is the combo box's single child. While closed, it stays in the tree but is
    // reported invisible.
    ASSERT_EQ(box->childCount(), 1);
    QAccessibleInterface* picker = box->child(0);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->state().invisible) << "closed, the picker is not shown";

    selector->setFocus(Qt::TabFocusReason);
    QTest::keyClick(selector, Qt::Key_Space);
    ASSERT_TRUE(pane.IsOpen());
    EXPECT_TRUE(box->state().expanded);
    EXPECT_FALSE(picker->state().invisible);
    ASSERT_EQ(picker->childCount(), 2);
    QAccessibleInterface* categories = picker->child(0);
    QAccessibleInterface* items = picker->child(1);
    EXPECT_EQ(categories->role(), QAccessible::List);
    EXPECT_EQ(items->role(), QAccessible::List);

    // Categories: every one by its title and description; the remembered
    // one selected.
    std::vector<const SPItem*> shownCategories;
    // Separators in the category list are not shown to screen readers. Only the real categories
    // are counted.
    for (const SPItem& entry : pane.GetList(0))
        if (!entry.IsSeparator())
            shownCategories.push_back(&entry);
    ASSERT_EQ(categories->childCount(), int(shownCategories.size()));
    int selected = 0;
    for (int i = 0; i < categories->childCount(); ++i) {
        QAccessibleInterface* category = categories->child(i);
        EXPECT_EQ(category->role(), QAccessible::ListItem);
        // An entry's text holds its name, then "/n", then its description. The accessible name is
        // the part before the "/n".
        EXPECT_TRUE(shownCategories[std::size_t(i)]->text.startsWith(category->text(QAccessible::Name)));
        EXPECT_FALSE(category->text(QAccessible::Name).contains(QStringLiteral("/n")));
        if (category->state().selected) {
            ++selected;
            EXPECT_EQ(shownCategories[std::size_t(i)]->id, pane.RememberedCategory());
        }
    }
    EXPECT_EQ(selected, 1);

    // Items: all of the category shown, pages after the first offscreen; the
    // remembered item selected, with its description.
    const SPItem* shown = nullptr;
    for (const SPItem* category : shownCategories)
        if (category->id == pane.CurrentCategory())
            shown = category;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(items->text(QAccessible::Name), categories->child(int(std::find(shownCategories.begin(),
        shownCategories.end(), shown) - shownCategories.begin()))->text(QAccessible::Name));
    ASSERT_EQ(items->childCount(), shown->itemCount);
    int chosen = 0;
    for (int i = 0; i < items->childCount(); ++i) {
        QAccessibleInterface* item = items->child(i);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
        // The first 8 items are on screen, and every item from index 8 on is offscreen.
        EXPECT_EQ(item->state().offscreen, i >= 8) << i;
        if (item->state().selected) {
            ++chosen;
            // Putting the selected item's name and description back together around "/n" must give
            // the remembered item's full text.
            EXPECT_EQ(item->text(QAccessible::Name) + QStringLiteral("/n") + item->text(QAccessible::Description),
                      pane.FindItem(pane.RememberedItem())->text);
            EXPECT_FALSE(item->text(QAccessible::Description).isEmpty());
        }
    }
    EXPECT_EQ(chosen, 1);

    // The keyboard's hot entry is the focused one.
    QTest::keyClick(&pane, Qt::Key_Down);
    QTest::keyClick(&pane, Qt::Key_Right);
    QAccessibleInterface* focused = picker->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_EQ(focused->parent(), items);
    EXPECT_EQ(focused, items->child(0));

    // Escape closes the picker. It is then invisible again and the box is collapsed.
    QTest::keyClick(&pane, Qt::Key_Escape);
    EXPECT_FALSE(pane.IsOpen());
    EXPECT_TRUE(picker->state().invisible);
    EXPECT_TRUE(box->state().collapsed);
}

// ---------------------------------------------------------------- themes and screens

double Luminance(const QColor& c) {
    // Relative luminance of an sRGB colour. Each channel is linearised and then weighted 0.2126,
    // 0.7152 and 0.0722. White gives 1 and black gives 0.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The ratio is (lighter + 0.05) / (darker + 0.05). Example: white on black gives 1.05 / 0.05 =
    // 21, and the same colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(AccessTest, UnderADarkDesktopThemeTheSkinKeepsItsColoursAndDialogsFollowTheDesktop) {
    const QPalette desktop = QApplication::palette();
    // A dark application palette built from nine colours, with light text on dark backgrounds,
    // stands in for a dark desktop.
    QPalette dark(QColor(0xdd, 0xdd, 0xdd), QColor(0x44, 0x44, 0x44), QColor(0x55, 0x55, 0x55),
                  QColor(0x22, 0x22, 0x22), QColor(0x33, 0x33, 0x33), QColor(0x3a, 0x3a, 0x3a), Qt::white,
                  QColor(0x2b, 0x2b, 0x2b), QColor(0x30, 0x30, 0x30));
    QApplication::setPalette(dark);
    // The destructor puts the desktop palette back on any exit from the test, so later tests are
    // not run under the dark palette.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{desktop};

    auto w = Open();
    w->OutputBox()->setText(QStringLiteral("/home/someone/Videos"));
    // The Active and Inactive colour groups must both keep dark text on a light field, with a
    // contrast of at least 7.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QPalette p = w->OutputBox()->palette();
        EXPECT_GE(Contrast(p.color(group, QPalette::Text), p.color(group, QPalette::Base)), 7.0) << group;
        EXPECT_GT(Luminance(p.color(group, QPalette::Base)), 0.8) << "the field stays light";
    }
    // What is drawn: dark text on a light field.
    const QImage field = w->OutputBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double lightest = 0, darkest = 1;
    for (int y = 2; y < field.height() - 2; ++y)
        for (int x = 2; x < field.width() - 2; ++x) {
            const double l = Luminance(QColor(field.pixel(x, y)));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 7.0);
    EXPECT_GT(Luminance(QColor(field.pixel(field.width() - 4, field.height() / 2))), 0.8);
    // The merge switch and the list keep the skin's text colour too.
    EXPECT_EQ(w->findChild<SkinCheckBox*>()->palette().color(QPalette::WindowText), kStaticTextColor);

    // A message box over the skinned window follows the desktop.
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("m"), QMessageBox::Ok, w.get());
    EXPECT_EQ(box.palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(box.palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
}

TEST(WindowFit, TheWindowIsScaledToFitTheAvailableArea) {
    const QSize window(800, 590);
    const struct {
        QSize available;
        double scale;
    } cases[] = {
        {{1920, 1040}, 1.0},  // 1080p at 100 %
        {{800, 590}, 1.0},    // exactly
        {{960, 510}, 0.86},   // 1080p at 200 % less a panel
        {{1366, 728}, 1.0},
        {{640, 900}, 0.8},    // narrow
        {{300, 200}, kMinimumWindowScale},
    };
    // Example: 960x510 gives the smaller of 960/800 = 1.2 and 510/590 ≈ 0.864, expected as 0.86.
    // 300x200 falls below the minimum and gets kMinimumWindowScale.
    for (const auto& c : cases) {
        const double scale = FitScale(window, c.available);
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.available.width() << "x" << c.available.height();
        // The scaled window is only required to fit when the scale was not clamped to the minimum.
        if (scale > kMinimumWindowScale) {
            EXPECT_LE(window.width() * scale, c.available.width());
            EXPECT_LE(window.height() * scale, c.available.height());
        }
    }
}

TEST(WindowFit, ASavedPlaceIsKeptOrMovedInsideTheScreen) {
    const QRect screen(0, 30, 1000, 700);
    const QSize window(800, 590);
    const struct {
        std::optional<QPoint> saved;
        QPoint placed;
    } cases[] = {
        {QPoint(100, 60), QPoint(100, 60)},     // inside: kept
        {QPoint(900, 500), QPoint(200, 140)},   // off the right and bottom
        {QPoint(-300, -50), QPoint(0, 30)},     // off the left and top
        {std::nullopt, QPoint(100, 85)},        // none: centred
    };
    // The screen spans x from 0 to 1000 and y from 30 to 730. Example: (900, 500) is clamped to x
    // = 1000 - 800 = 200 and y = 730 - 590 = 140. With nothing saved, the window is centred at x =
    // 100 and y = 30 + 55 = 85.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceWindow(c.saved, window, screen), c.placed);
    // Larger than the screen: its top-left corner shows.
    EXPECT_EQ(PlaceWindow(QPoint(50, 50), QSize(1200, 900), screen), screen.topLeft());
}

TEST_F(AccessTest, TheWindowComesBackWhereItWasInsideTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The saved place is far off every screen. The window must still open with its whole frame
    // inside the available area.
    IniWriteStrings(IniPath(), "Window", {{"Left", "5000"}, {"Top", "-400"}});
    {
        auto w = Open();
        EXPECT_TRUE(area.contains(w->frameGeometry())) << w->x() << "," << w->y();
        // The offscreen screen (800 x 600) leaves room below the window only.
        w->move(area.topLeft() + QPoint(0, 4));
        // Exit writes the window's current place to the settings file, which the reads below
        // check.
        w->OnCommand(W::kMenuExit);
    }
    EXPECT_EQ(IniReadInt(IniPath(), "Window", "Left", -1), area.left());
    EXPECT_EQ(IniReadInt(IniPath(), "Window", "Top", -1), area.top() + 4);
    // A new window picks up the saved place while it is being built, before it is shown.
    auto again = std::make_unique<MainWindow>(nullptr, IniPath());
    EXPECT_EQ(again->pos(), area.topLeft() + QPoint(0, 4));
}

}  // namespace
}  // namespace reel
