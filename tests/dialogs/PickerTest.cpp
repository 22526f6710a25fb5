// The profile picker pane and the "Profile:" control, driven headless through
// their windows with QTest mouse and key events on the real geometry. The
// bitmaps come from the skin drawn into the build tree.
#include "dialogs/ProfileSelector.h"
#include "dialogs/ProfilePicker.h"
#include "platform/FakeServices.h"
#include "profiles/FormatCategories.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace reel {
namespace {

class QtEnvironment : public ::testing::Environment {
public:
    // One QApplication serves the whole test program. It is built before any test's widgets and
    // deleted after them all. argc and argv are static because QApplication keeps referring to
    // them while it lives.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "picker_tests";
        static char* argv[] = {name, nullptr};
        // Without a chosen platform the offscreen one is used, so the tests need no display. One
        // set by the caller is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};
// Adding the environment at static start-up makes it run before the first test, and gtest takes
// ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Mouse events go through the pane's window, as the window system sends
// them, so the pop-up's routing is part of every test.
void Move(QWidget& w, QPoint p) {
    // QTest's window overloads take window coordinates, so the widget point is mapped into its
    // top-level window first.
    QTest::mouseMove(w.window()->windowHandle(), w.mapTo(w.window(), p));
}
void Click(QWidget& w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    // The pointer moves to the spot before clicking, so hover state is current when the press
    // arrives, as with a real mouse.
    Move(w, p);
    QTest::mouseClick(w.window()->windowHandle(), button, {}, w.mapTo(w.window(), p));
}

// Collects the ids in list order so a whole shown page can be compared in one check.
std::vector<int> Ids(const std::vector<SPItem>& list) {
    std::vector<int> ids;
    for (const SPItem& e : list)
        ids.push_back(e.id);
    return ids;
}

// A pane with three small categories: 8, 9 and 3 items. Item ids are
// 100 * category + position.
class PickerPaneTest : public ::testing::Test {
protected:
    // Category 2's nine items are one more than a page holds, so it has a second page holding only
    // item 208.
    static constexpr int kSizes[] = {8, 9, 3};

    void SetUp() override {
        // Categories are added before any item because AddItem drops items whose category does not
        // exist yet.
        for (int c = 1; c <= 3; ++c)
            pane_.AddCategory(QStringLiteral("Category %1").arg(c), c, LoadPickerPicture("\\Skin\\HD Title.bmp"));
        for (int c = 1; c <= 3; ++c)
            for (int i = 0; i < kSizes[c - 1]; ++i)
                pane_.AddItem(QStringLiteral("Item %1(*.x)/nDescription %1").arg(100 * c + i), "\\Skin\\MP4.bmp", c,
                              100 * c + i);
        pane_.SetBottomPictures("\\Skin\\Bottom_B.bmp", "\\Skin\\Bottom_R.bmp", "\\Skin\\Bottom_L.bmp",
                                "\\Skin\\Bottom.bmp");
        // The link target is what LinkOpensTheHomePage expects to see passed to the open-URL
        // service.
        pane_.SetLinkUrl("https://reelconverter.example.org/formats");
    }

    void Open(QPoint at = {20, 20}) {
        pane_.Open(at);
        // An ASSERT in this helper ends only the helper, and the calling test goes on after a
        // failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane_));
    }
    // List 0 holds the categories, numbered from 1. List 1 holds the items of the current page.
    // Entry centres serve as click and hover targets.
    QPoint Category(int c) const { return pane_.GetList(0)[std::size_t(c - 1)].rect.center(); }
    QPoint Item(int index) const { return pane_.GetList(1)[std::size_t(index)].rect.center(); }

    // Members are built in declaration order, so the fake services are installed before pane_
    // exists and are removed only after pane_ is destroyed.
    FakeServices fake_;
    ScopedServices installed_{fake_};
    ProfilePicker pane_;
};

TEST(PickerPicture, DenseScreensGetTheTwinAtTheSameLogicalSize) {
    // With scale 2 the loader picks the @2x twin, which has twice the pixels, a device pixel ratio
    // of 2 and the same logical size.
    const QImage one = LoadPickerPicture("\\Skin\\MP4.bmp", 1);
    const QImage two = LoadPickerPicture("\\Skin\\MP4.bmp", 2);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull()) << "the skin has no MP4@2x.bmp";
    EXPECT_EQ(one.devicePixelRatio(), 1.0);
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(two.size(), one.size() * 2);
    EXPECT_EQ(two.deviceIndependentSize().toSize(), one.size());
    // The pane colour is keyed out of the twin too.
    EXPECT_EQ(qAlpha(one.pixel(0, 0)) == 0, qAlpha(two.pixel(0, 0)) == 0);
}

TEST_F(PickerPaneTest, TheKeyboardWalksTheEntriesAndChooses) {
    Open();
    QSignalSpy chosen(&pane_, &ProfilePicker::Chosen);
    // From nothing hot, Down marks category 1. A second Down moves to category 2, and Right enters
    // its items at 200.
    QTest::keyClick(&pane_, Qt::Key_Down);  // the first category
    EXPECT_EQ(pane_.HotId(), 1);
    QTest::keyClick(&pane_, Qt::Key_Down);
    EXPECT_EQ(pane_.CurrentCategory(), 2);
    QTest::keyClick(&pane_, Qt::Key_Right);
    EXPECT_EQ(pane_.HotId(), 200);
    // Down past the eighth item turns the page; Up turns it back.
    for (int i = 0; i < 8; ++i) QTest::keyClick(&pane_, Qt::Key_Down);
    EXPECT_EQ(pane_.CurrentPage(), 1);
    EXPECT_EQ(pane_.HotId(), 208);
    QTest::keyClick(&pane_, Qt::Key_Up);
    EXPECT_EQ(pane_.CurrentPage(), 0);
    EXPECT_EQ(pane_.HotId(), 207);
    QTest::keyClick(&pane_, Qt::Key_Left);
    EXPECT_EQ(pane_.HotId(), 2);
    QTest::keyClick(&pane_, Qt::Key_Down);
    // Return on a category only enters its items. Enter on an item chooses it, closes the pane and
    // emits the item's id once: 301 here.
    QTest::keyClick(&pane_, Qt::Key_Return);  // on a category: into its items
    EXPECT_EQ(pane_.HotId(), 300);
    EXPECT_TRUE(pane_.IsOpen());
    QTest::keyClick(&pane_, Qt::Key_Down);
    QTest::keyClick(&pane_, Qt::Key_Enter);
    EXPECT_FALSE(pane_.IsOpen());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 301);
}

TEST_F(PickerPaneTest, HoveringACategoryShowsItsFirstPage) {
    Open();
    // No items are listed and the counter is empty until some category is hovered.
    EXPECT_TRUE(pane_.GetList(1).empty()) << "nothing is shown before a category is hovered";
    EXPECT_EQ(pane_.PageCounterText(), "");

    struct Case {
        int category;
        std::vector<int> ids;
        QString counter;
        picker::BottomBar bar;
        Qt::CursorShape previousCursor, nextCursor;
    };
    // Only category 2 has a second page, so only its next arrow shows a pointing hand. No previous
    // arrow does on a first page.
    const Case cases[] = {
        {1, {100, 101, 102, 103, 104, 105, 106, 107}, "1 / 1", picker::BottomBar::Single, Qt::ArrowCursor,
         Qt::ArrowCursor},
        {2, {200, 201, 202, 203, 204, 205, 206, 207}, "1 / 2", picker::BottomBar::First, Qt::ArrowCursor,
         Qt::PointingHandCursor},
        {3, {300, 301, 302}, "1 / 1", picker::BottomBar::Single, Qt::ArrowCursor, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        Move(pane_, Category(c.category));
        EXPECT_EQ(pane_.CurrentCategory(), c.category);
        EXPECT_EQ(Ids(pane_.GetList(1)), c.ids);
        EXPECT_EQ(pane_.PageCounterText(), c.counter);
        EXPECT_EQ(pane_.Bar(), c.bar);
        Move(pane_, pane_.PreviousRect().center());
        EXPECT_EQ(pane_.cursor().shape(), c.previousCursor);
        Move(pane_, pane_.NextRect().center());
        EXPECT_EQ(pane_.cursor().shape(), c.nextCursor);
        // Every entry lies in its column, one row each.
        for (const SPItem& item : pane_.GetList(1)) {
            EXPECT_TRUE(pane_.RightColumnRect().contains(item.rect));
            EXPECT_EQ(item.rect.height(), pane_.Metrics().rowHeightRight);
        }
    }
    for (const SPItem& category : pane_.GetList(0))
        EXPECT_TRUE(pane_.LeftColumnRect().contains(category.rect));
    EXPECT_TRUE(pane_.IsOpen());
}

TEST_F(PickerPaneTest, ArrowsTurnPagesAndNeverPassTheEnds) {
    Open();
    Move(pane_, Category(2));
    struct Step {
        const char* name;
        std::function<QRect()> arrow;
        QString counter;
        std::vector<int> ids;
        picker::BottomBar bar;
    };
    const std::vector<int> first = {200, 201, 202, 203, 204, 205, 206, 207};
    // The arrows clamp: previous on the first page and next on the last change nothing. No arrow
    // click closes the pane.
    const Step steps[] = {
        {"previous on the first page", [&] { return pane_.PreviousRect(); }, "1 / 2", first, picker::BottomBar::First},
        {"next", [&] { return pane_.NextRect(); }, "2 / 2", {208}, picker::BottomBar::Last},
        {"next on the last page", [&] { return pane_.NextRect(); }, "2 / 2", {208}, picker::BottomBar::Last},
        {"previous", [&] { return pane_.PreviousRect(); }, "1 / 2", first, picker::BottomBar::First},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Click(pane_, s.arrow().center());
        EXPECT_TRUE(pane_.IsOpen());
        EXPECT_EQ(pane_.PageCounterText(), s.counter);
        EXPECT_EQ(Ids(pane_.GetList(1)), s.ids);
        EXPECT_EQ(pane_.Bar(), s.bar);
    }
    // The page a category was left on is where it opens next time.
    Click(pane_, pane_.NextRect().center());
    // Leaving category 2 on its second page and hovering it again shows that page, so the page is
    // kept per category.
    Move(pane_, Category(1));
    Move(pane_, Category(2));
    EXPECT_EQ(pane_.PageCounterText(), "2 / 2");
}

TEST_F(PickerPaneTest, ACategoryClickKeepsThePaneOpenAnItemClickChoosesOnce) {
    QSignalSpy chosen(&pane_, &ProfilePicker::Chosen);
    QSignalSpy closed(&pane_, &ProfilePicker::Closed);
    Open();
    // Category clicks never choose and never close the pane.
    Click(pane_, Category(2));
    EXPECT_TRUE(pane_.IsOpen());
    Click(pane_, Category(3));
    EXPECT_TRUE(pane_.IsOpen());
    EXPECT_EQ(chosen.count(), 0);

    Move(pane_, Category(2));
    // Item 5 on category 2's first page is 205. Choosing it emits Chosen and Closed once each with
    // that id, remembers category and item, and leaves no category marked hot.
    Click(pane_, Item(5));
    EXPECT_FALSE(pane_.IsOpen());
    EXPECT_FALSE(pane_.isVisible());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 205);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 205);
    EXPECT_EQ(pane_.RememberedCategory(), 2);
    EXPECT_EQ(pane_.RememberedItem(), 205);
    ASSERT_NE(pane_.LastChosen(), nullptr);
    EXPECT_EQ(pane_.LastChosen()->text, "Item 205(*.x)/nDescription 205");
    EXPECT_EQ(pane_.LastChosen()->category, 2);
    for (const SPItem& category : pane_.GetList(0))
        EXPECT_FALSE(category.IsHot());
}

TEST_F(PickerPaneTest, ClosesWithoutAChoice) {
    struct Case {
        const char* name;
        std::function<void()> act;
        bool closes;
    };
    const Case cases[] = {
        {"click below the last item", [&] { Click(pane_, pane_.RightColumnRect().bottomLeft() + QPoint(40, -5)); },
         true},
        {"click on the bottom bar", [&] { Click(pane_, pane_.BottomBarRect().bottomRight() - QPoint(5, 5)); }, true},
        {"click outside", [&] { Click(pane_, QPoint(-30, -30)); }, true},
        {"Alt", [&] { QTest::keyClick(&pane_, Qt::Key_Alt); }, true},
        {"Escape", [&] { QTest::keyClick(&pane_, Qt::Key_Escape); }, true},
        {"ordinary key", [&] { QTest::keyClick(&pane_, Qt::Key_A); }, false},
        {"right click on an item", [&] { Click(pane_, Item(0), Qt::RightButton); }, false},
        {"right click outside", [&] { Click(pane_, QPoint(-30, -30), Qt::RightButton); }, false},
    };
    // Each case gets fresh spies, a fresh opening and a hover on category 3, and Dismiss closes
    // the pane before the next case. Left clicks away from any entry, Alt and Escape close it
    // without a choice. Other keys and right clicks leave it open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy chosen(&pane_, &ProfilePicker::Chosen);
        QSignalSpy closed(&pane_, &ProfilePicker::Closed);
        Open();
        Move(pane_, Category(3));
        c.act();
        EXPECT_EQ(pane_.IsOpen(), !c.closes);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        EXPECT_EQ(chosen.count(), 0);
        pane_.Dismiss();
    }
}

TEST_F(PickerPaneTest, HotMarksFollowTheCursor) {
    Open();
    auto hot = [&](int list) {
        std::vector<int> ids;
        for (const SPItem& e : pane_.GetList(list))
            if (e.IsHot())
                ids.push_back(e.id);
        return ids;
    };
    // The hovered category is the only hot category.
    Move(pane_, Category(2));
    EXPECT_EQ(hot(0), std::vector<int>{2});
    // On one of its items the category stays marked.
    Move(pane_, Item(1));
    EXPECT_EQ(hot(0), std::vector<int>{2});
    EXPECT_EQ(hot(1), std::vector<int>{201});
    EXPECT_EQ(pane_.HotId(), 201);
    // Off every entry the item loses its mark, the category keeps it.
    Move(pane_, pane_.BottomBarRect().center());
    EXPECT_EQ(hot(0), std::vector<int>{2});
    EXPECT_TRUE(hot(1).empty());
    // Another category takes the mark.
    Move(pane_, Category(1));
    EXPECT_EQ(hot(0), std::vector<int>{1});
}

// Each case queues one result for the fake's open-URL call. The pane stays open only when the link
// opened, and a failed open shows exactly one message.
TEST_F(PickerPaneTest, LinkOpensTheHomePage) {
    struct Case {
        const char* name;
        bool opens;
    };
    for (const Case& c : {Case{"opened", true}, Case{"no browser", false}}) {
        SCOPED_TRACE(c.name);
        fake_.Clear();
        fake_.openUrlResults.push_back(c.opens);
        Open();
        Move(pane_, pane_.LinkRect().center());
        EXPECT_EQ(pane_.cursor().shape(), Qt::PointingHandCursor);
        Click(pane_, pane_.LinkRect().center());
        EXPECT_EQ(fake_.Texts(ServiceCall::Kind::OpenUrl),
                  std::vector<std::string>{"https://reelconverter.example.org/formats"});
        // The pane stays for another look; when nothing opened it says so.
        EXPECT_EQ(pane_.IsOpen(), c.opens);
        EXPECT_EQ(fake_.Messages().size(), c.opens ? 0u : 1u);
        pane_.Dismiss();
    }
}

TEST_F(PickerPaneTest, OpensWhollyOnScreenNearTheBottomRightCorner) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner = area.bottomRight() - QPoint(10, 10);
    // Near the bottom-right corner the pane flips above and left of the point and stays wholly
    // within the screen's available area.
    Open(corner);
    const QRect frame = pane_.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "pane at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height();
    EXPECT_LE(frame.bottom(), corner.y()) << "opens above the point";
    EXPECT_LE(frame.right(), corner.x()) << "opens left of the point";
    EXPECT_GE(frame.width(), 562);
}

TEST_F(PickerPaneTest, ItemsForAMissingCategoryAreDropped) {
    // Category 99 was never added, so AddItem refuses the item and it cannot be found. Items of
    // real categories get their picture from the skin.
    EXPECT_FALSE(pane_.AddItem("Lost(*.x)/n", "\\Skin\\MP4.bmp", 99, 999));
    EXPECT_EQ(pane_.FindItem(999), nullptr);
    ASSERT_NE(pane_.FindItem(208), nullptr);
    EXPECT_FALSE(pane_.FindItem(208)->picture.isNull()) << "icon loaded from the skin";
}

// The "Profile:" control on a host window, filled with the built-in table.
class PickerControlTest : public ::testing::Test {
protected:
    // The control sits at 100,80 in a 640 × 200 host and is filled from the built-in table. The
    // host must be exposed before any mouse event can reach it.
    void SetUp() override {
        host_.resize(640, 200);
        control_ = new ProfileSelector(&host_);
        control_->setGeometry(100, 80, 319, 24);
        control_->FillBuiltIn();
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }

    ProfilePicker& Pane() { return control_->Pane(); }
    QPoint Category(int number) { return Pane().GetList(0)[std::size_t(number - 1)].rect.center(); }
    // Finds a command id among the items of the page currently shown, or returns null when it is
    // not there.
    const SPItem* Shown(int commandId) {
        for (const SPItem& item : Pane().GetList(1))
            if (item.id == commandId)
                return &item;
        return nullptr;
    }
    void OpenByClick() {
        // control_->geometry() is in host coordinates, and the host is the top-level window, so
        // its centre can go straight to the host's window handle.
        QTest::mouseClick(host_.windowHandle(), Qt::LeftButton, {}, control_->geometry().center());
        ASSERT_TRUE(Pane().IsOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Pane()));
    }

    FakeServices fake_;
    ScopedServices installed_{fake_};
    QWidget host_;
    ProfileSelector* control_ = nullptr;
};

// The categories are the built-in ones in table order, then an empty "My Profiles" under
// kUserCategory. Every page holds at most eight items, each item carries its category's id, and
// the item counts add up to the whole built-in item table.
TEST_F(PickerControlTest, FilledFromTheBuiltInTable) {
    const auto& categories = Pane().GetList(0);
    // The built-in ones, then "My Profiles" (empty here).
    ASSERT_EQ(categories.size(), FormatCategories().size() + 1);
    EXPECT_EQ(categories.back().id, kUserCategory);
    EXPECT_EQ(categories.back().text, "My Profiles");
    EXPECT_EQ(categories.back().itemCount, 0);
    int items = 0;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const SPItem& c = categories[i];
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.id, i < FormatCategories().size() ? FormatCategories()[i].number : kUserCategory);
        EXPECT_TRUE(c.IsCategory());
        EXPECT_FALSE(c.picture.isNull()) << "title bitmap";
        items += c.itemCount;
        for (const auto& page : c.pages) {
            EXPECT_LE(page.size(), 8u);
            for (const SPItem& item : page) {
                EXPECT_FALSE(item.picture.isNull()) << item.text.toStdString();
                EXPECT_EQ(item.category, c.id);
            }
        }
    }
    EXPECT_EQ(items, int(FormatItems().size()));
    // Texts are kept exactly, trailing blank included.
    ASSERT_NE(Pane().FindItem(32802), nullptr);
    // Entry texts are stored as given, so item 32802 keeps the trailing blank after "playback.".
    EXPECT_TRUE(Pane().FindItem(32802)->text.endsWith("playback. "));

    // Open, the 18 categories stand one under the other inside the left
    // column, above the bottom bar; the pane grew to hold them.
    OpenByClick();
    // Eighteen categories need more height than kPaneSize, so the opened pane is taller. Its
    // categories stack without overlap above the bottom bar.
    const QRect column = Pane().LeftColumnRect();
    EXPECT_GT(Pane().height(), picker::kPaneSize.height());
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const QRect r = Pane().GetList(0)[i].rect;
        EXPECT_TRUE(column.contains(r)) << i;
        if (i + 1 < categories.size()) {
            EXPECT_LE(r.bottom(), Pane().GetList(0)[i + 1].rect.top()) << i;
        }
    }
    EXPECT_LT(Pane().GetList(0).back().rect.bottom(), Pane().BottomBarRect().top());
    const QImage shot = Pane().grab().toImage();
    // The grabbed image's size in device pixels is the pane's size times the ratio.
    EXPECT_EQ(shot.size(), Pane().size() * shot.devicePixelRatio());
    Pane().Dismiss();
}

TEST_F(PickerControlTest, TakesFocusOpensFromTheKeyboardAndIsNamed) {
    // The control takes Tab focus and carries an accessible name.
    EXPECT_EQ(control_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(control_->accessibleName(), "Profile");
    QApplication::setActiveWindow(&host_);
    // Space and Return each open the pane from the focused control, and Escape closes it again.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        control_->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control_, key);
        ASSERT_TRUE(Pane().IsOpen()) << key;
        QTest::keyClick(&Pane(), Qt::Key_Escape);
        EXPECT_FALSE(Pane().IsOpen());
    }
    control_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control_, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Pane()));
    // Down, Right and Return choose the first item of the first category. The control then shows
    // it and mirrors the text in its accessible description.
    QTest::keyClick(&Pane(), Qt::Key_Down);
    QTest::keyClick(&Pane(), Qt::Key_Right);
    QTest::keyClick(&Pane(), Qt::Key_Return);
    EXPECT_FALSE(Pane().IsOpen());
    EXPECT_FALSE(control_->DisplayText().isEmpty());
    EXPECT_EQ(control_->accessibleDescription(), control_->DisplayText());
}

TEST_F(PickerControlTest, ChoosingShowsTheItemAndReopeningMarksIt) {
    QSignalSpy commands(control_, &ProfileSelector::ProfileCommand);
    OpenByClick();
    // The pane opens at the control's top-left corner (or flipped above it).
    const QPoint corner = control_->mapToGlobal(QPoint(0, 0));
    // geometry() is exclusive-right in these checks via right() + 1, so each edge either starts at
    // the control's corner or ends just before it when flipped.
    EXPECT_TRUE(Pane().geometry().left() == corner.x() || Pane().geometry().right() + 1 == corner.x());
    EXPECT_TRUE(Pane().geometry().top() == corner.y() || Pane().geometry().bottom() + 1 == corner.y());

    Move(Pane(), Category(2));  // "General Audio"
    ASSERT_NE(Shown(32821), nullptr);
    Click(Pane(), Shown(32821)->rect.center());
    EXPECT_FALSE(Pane().IsOpen());
    ASSERT_EQ(commands.count(), 1);
    // Command 32821 stands for profile 17 and shows its title. The control remembers category 2
    // and that command.
    EXPECT_EQ(commands[0][0].toInt(), 32821);
    EXPECT_EQ(ProfileIdForCommand(commands[0][0].toInt()), 17);
    EXPECT_EQ(control_->DisplayText(), "MP3-MPEG Layer-3 Audio(*.mp3)");
    EXPECT_EQ(control_->LastChoice().categoryId, 2);
    EXPECT_EQ(control_->LastChoice().commandId, 32821);

    // Reopening returns to the last choice's category and marks both the item and its category,
    // but not the neighbouring 32820.
    OpenByClick();
    EXPECT_EQ(Pane().CurrentCategory(), 2);
    ASSERT_NE(Shown(32821), nullptr);
    EXPECT_TRUE(Pane().IsMarked(*Shown(32821)));
    EXPECT_TRUE(Pane().IsMarked(Pane().GetList(0)[1]));
    EXPECT_FALSE(Pane().IsMarked(*Shown(32820)));
    // Drawn so: the marked background behind the chosen item, none behind its
    // neighbour.
    const QImage picture = Pane().grab().toImage();
    // Samples three rows below an item's top, at its horizontal centre, to read the background
    // drawn behind the entry.
    auto probe = [&](int commandId) {
        const QRect r = Shown(commandId)->rect;
        return picture.pixelColor(r.center().x(), r.top() + 3);
    };
    EXPECT_EQ(probe(32821), kPaneMarkedColor);
    EXPECT_EQ(probe(32820), kPaneColor);
    EXPECT_EQ(commands.count(), 1);
}

TEST_F(PickerControlTest, ThePressThatClosesThePaneOnTheControlDoesNotReopenIt) {
    // Near the bottom of the screen the pane opens above the control and
    // leaves it uncovered.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the area, so bottom() + 1 − height puts the host's
    // lower edge on the area's lower edge. That forces the pane to open above the control.
    host_.move(area.left(), area.bottom() + 1 - host_.height());
    QCoreApplication::processEvents();
    QSignalSpy commands(control_, &ProfileSelector::ProfileCommand);
    OpenByClick();
    ASSERT_FALSE(Pane().geometry().intersects(QRect(control_->mapToGlobal(QPoint(0, 0)), control_->size())));
    // This click both closes the open pane and lands on the control, yet it must not reopen the
    // pane or choose anything.
    QTest::mouseClick(host_.windowHandle(), Qt::LeftButton, {}, control_->geometry().center());
    EXPECT_FALSE(Pane().IsOpen());
    EXPECT_EQ(commands.count(), 0);
    EXPECT_EQ(control_->DisplayText(), "");
}

TEST_F(PickerControlTest, ReplayedChoiceOpensOnItsPage) {
    struct Case {
        int category, command;
        QString text;
        int expectedCategory;
        QString counter;
    };
    // SetLastChoice replays a saved choice. The page comes from the item's position, and the
    // item's own category overrides the category number given. 0,0 shows nothing, and the pane
    // then opens with no category current (−1) and no items.
    const Case cases[] = {
        // The ninth Xbox item sits on the second page.
        {16, 32874, "Xbox360 -MPEG4 HD Video(*.mov)", 16, "2 / 2"},
        // The item's own category wins over a stale number.
        {3, 32801, "ASF-Advanced Streaming Format(*.asf)", 1, "1 / 2"},
        // No setting file: nothing chosen, nothing shown.
        {0, 0, "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        control_->SetLastChoice(c.category, c.command);
        EXPECT_EQ(control_->DisplayText(), c.text);
        OpenByClick();
        EXPECT_EQ(Pane().CurrentCategory(), c.expectedCategory);
        EXPECT_EQ(Pane().PageCounterText(), c.counter);
        // A replayed item must be on the opened page and marked. Without one, the item list stays
        // empty.
        if (c.command) {
            ASSERT_NE(Shown(c.command), nullptr);
            EXPECT_TRUE(Pane().IsMarked(*Shown(c.command)));
        } else {
            EXPECT_TRUE(Pane().GetList(1).empty());
        }
        Pane().Dismiss();
    }
}

}  // namespace
}  // namespace reel
