// The preferences dialog driven through its controls with the recording
// services: the values it shows, OK and Cancel, the folder pickers, the pages.
#include "jobs/Preferences.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinButton.h"
#include "dialogs/PreferencesDialog.h"
#include "platform/FakeServices.h"
#include "platform/Paths.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"

#include <QComboBox>

#include <filesystem>

namespace reel {
namespace {

using D = PreferencesDialog;
using Kind = ServiceCall::Kind;
using test::Choose;
using test::Click;
using test::Type;

class PreferencesTest : public ::testing::Test {
protected:
    // The preferences are shared between tests, so they are reset on both sides of each test;
    // otherwise a value stored by one test's OK would show up in the next test's dialog.
    void SetUp() override { ResetPreferences(); }
    void TearDown() override { ResetPreferences(); }

    // Declared before installed_, so it is built before the holder that is given it and destroyed
    // after that holder; swapping the two members would hand the holder an object not yet
    // constructed.
    FakeServices fake_;
    ScopedServices installed_{fake_};
};

TEST_F(PreferencesTest, OpensWithTheStartValuesOnTheGeneralPage) {
    D d;
    test::Show(d);
    // Both folder fields start at the same default media folder, which is also where the snapshot
    // picker starts in the OK test.
    const QString folder = QString::fromStdString(DefaultMediaFolder());
    EXPECT_EQ(d.OutputFolderField()->text(), folder);
    EXPECT_EQ(d.SnapshotFolderField()->text(), folder);
    EXPECT_EQ(d.ImageTypeBox()->currentText(), "BMP");
    EXPECT_EQ(d.ActionBox()->currentText(), "No Action");
    EXPECT_EQ(d.CpuUsageBox()->currentText(), "50%");
    EXPECT_EQ(d.size(), QSize(582, 450));

    // The lists in their order, and their places.
    auto items = [](const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    // Items are compared in index order, so a reordered list fails even when it holds the same
    // entries.
    EXPECT_EQ(items(d.ImageTypeBox()), QStringList({"BMP", "JPEG", "GIF"}));
    EXPECT_EQ(items(d.ActionBox()), QStringList({"No Action", "Shut Down"}));
    EXPECT_EQ(items(d.CpuUsageBox()), QStringList({"50%", "60%", "70%", "80%", "90%", "100%"}));
    // The expected geometry per control id; the id is streamed into each failure so a wrong rect
    // names its control.
    const struct {
        int id;
        QRect at;
    } places[] = {{D::kIdOutputFolder, {162, 114, 200, 20}}, {D::kIdSnapshotFolder, {162, 142, 200, 20}},
                  {D::kIdImageType, {162, 170, 200, 20}},    {D::kIdAction, {162, 245, 200, 20}},
                  {D::kIdCpuUsage, {162, 324, 200, 20}}};
    for (const auto& p : places)
        EXPECT_EQ(d.Control(p.id)->geometry(), p.at) << p.id;
    // The Options lists stand right of their labels, at 160 or a little further.
    const QWidget* languageLabel = d.Control(D::kIdLanguageLabel);
    // The two Options lists are checked by relation rather than by exact x: each must start at 160
    // or further and lie right of the language label's right edge, with a fixed 150x20 size.
    for (int id : {D::kIdLanguage, D::kIdSkin}) {
        const QRect r = d.Control(id)->geometry();
        EXPECT_GE(r.left(), 160) << id;
        EXPECT_GT(r.left(), languageLabel->geometry().right()) << id;
        EXPECT_EQ(r.size(), QSize(150, 20)) << id;
    }
    // Their vertical places are exact, unlike their horizontal ones.
    EXPECT_EQ(d.Control(D::kIdLanguage)->y(), 150);
    EXPECT_EQ(d.Control(D::kIdSkin)->y(), 280);
    const struct {
        int id;
        QPoint at;
    } buttons[] = {{D::kIdOk, {405, 405}},          {D::kIdCancel, {488, 405}},       {D::kIdClose, {559, 6}},
                   {D::kIdGeneral, {30, 50}},       {D::kIdOptions, {116, 50}},       {D::kIdBrowseOutput, {370, 114}},
                   {D::kIdOpenOutput, {452, 114}},  {D::kIdBrowseSnapshot, {370, 140}}, {D::kIdOpenSnapshot, {452, 140}}};
    // Every button must sit at its place and have a non-null Strip(), so a button without its
    // image fails here.
    for (const auto& b : buttons) {
        EXPECT_EQ(d.Button(b.id)->pos(), b.at) << b.id;
        EXPECT_FALSE(d.Button(b.id)->Strip().isNull()) << b.id;
    }
}

TEST_F(PreferencesTest, PagesShowTheirOwnControlsAndKeepUnsavedEdits) {
    const int general[] = {D::kIdOutputHeading, D::kIdOutputLabel, D::kIdOutputFolder, D::kIdBrowseOutput,
                           D::kIdOpenOutput, D::kIdSnapshotLabel, D::kIdSnapshotFolder, D::kIdBrowseSnapshot,
                           D::kIdOpenSnapshot, D::kIdImageTypeLabel, D::kIdImageType, D::kIdDoneHeading,
                           D::kIdActionLabel, D::kIdAction, D::kIdCpuHeading, D::kIdMaxUsageLabel, D::kIdCpuUsage};
    const int options[] = {D::kIdLanguageHeading, D::kIdLanguageLabel, D::kIdLanguage,
                           D::kIdSkinHeading, D::kIdSkinLabel, D::kIdSkin};
    D d;
    test::Show(d);
    // Only one page's controls may be visible at a time, and only that page's button may report
    // itself selected; isVisible only holds for a shown dialog, which is why Show comes first.
    auto expectPage = [&](int page) {
        EXPECT_EQ(d.CurrentPage(), page);
        for (int id : general)
            EXPECT_EQ(d.Control(id)->isVisible(), page == D::kGeneralPage) << id;
        for (int id : options)
            EXPECT_EQ(d.Control(id)->isVisible(), page == D::kOptionsPage) << id;
        EXPECT_EQ(d.Button(D::kIdGeneral)->IsSelected(), page == D::kGeneralPage);
        EXPECT_EQ(d.Button(D::kIdOptions)->IsSelected(), page == D::kOptionsPage);
    };
    expectPage(D::kGeneralPage);

    // These edits are made before switching pages and are read back after returning to General, so
    // a page switch must not reset them.
    Type(d.OutputFolderField(), "/typed/out");
    Choose(d.CpuUsageBox(), "90%");
    Click(d.Button(D::kIdOptions));
    expectPage(D::kOptionsPage);
    auto* language = qobject_cast<QComboBox*>(d.Control(D::kIdLanguage));
    auto* skin = qobject_cast<QComboBox*>(d.Control(D::kIdSkin));
    EXPECT_EQ(language->currentText(), "English");
    EXPECT_EQ(skin->currentText(), "Default");
    // Clicking the button of the page already open must keep the same page and selection.
    Click(d.Button(D::kIdOptions));  // the open page's button changes nothing
    expectPage(D::kOptionsPage);
    Click(d.Button(D::kIdGeneral));
    expectPage(D::kGeneralPage);
    EXPECT_EQ(d.OutputFolderField()->text(), "/typed/out");
    EXPECT_EQ(d.CpuUsageBox()->currentText(), "90%");
}

TEST_F(PreferencesTest, OkStoresEveryFieldAndTheNextOpeningShowsIt) {
    // A real temporary directory, so the output path exists on disk; the snapshot path comes from
    // the fake picker.
    test::TempDir folder;
    {
        D d;
        test::Show(d);
        Type(d.OutputFolderField(), QString::fromStdString(folder.path()));
        // The fake picker hands out queued answers; this one is taken by the Browse click for the
        // snapshot field.
        fake_.folders.push_back("/picked/snaps");
        Click(d.Button(D::kIdBrowseSnapshot));
        Choose(d.ImageTypeBox(), "JPEG");
        Choose(d.ActionBox(), "Shut Down");
        Choose(d.CpuUsageBox(), "70%");
        Click(d.Button(D::kIdOk));
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
    }
    // ASSERT ends the test here if no picker call was logged, since calls[0] below would otherwise
    // be read from an empty list.
    ASSERT_EQ(fake_.Count(Kind::PickFolder), 1) << fake_.Log();
    EXPECT_EQ(fake_.calls[0].text, "Browser");
    EXPECT_EQ(fake_.calls[0].detail, DefaultMediaFolder());  // the picker starts at the field's folder

    // OK wrote into the shared preferences; the CPU choice "70%" is stored as the number 70.
    const Preferences& p = GetPreferences();
    EXPECT_EQ(p.OutputFolder, folder.path());
    EXPECT_EQ(p.SnapshotFolder, "/picked/snaps");
    EXPECT_EQ(p.SnapshotImageType, "JPEG");
    EXPECT_EQ(p.ConvertDoneAction, "Shut Down");
    EXPECT_EQ(p.MaxCpuUsage, 70);

    // A fresh dialog, not even shown, reads its fields from the stored preferences when
    // constructed.
    D again;
    EXPECT_EQ(again.OutputFolderField()->text(), QString::fromStdString(folder.path()));
    EXPECT_EQ(again.SnapshotFolderField()->text(), "/picked/snaps");
    EXPECT_EQ(again.ImageTypeBox()->currentText(), "JPEG");
    EXPECT_EQ(again.ActionBox()->currentText(), "Shut Down");
    EXPECT_EQ(again.CpuUsageBox()->currentText(), "70%");
    // No message was raised anywhere along the path.
    EXPECT_EQ(fake_.Messages().size(), 0u) << fake_.Log();
}

TEST_F(PreferencesTest, CancelCloseAndEscapeLeaveThePreferencesAsTheyWere) {
    // A copy taken before any attempt; each of the three ways is compared against it.
    const Preferences before = GetPreferences();
    // way 0 clicks Cancel, 1 the close button, 2 presses Escape; each builds its own dialog and
    // makes the same edits, including a picker answer, so any stored value would show as a
    // mismatch.
    for (int way = 0; way < 3; ++way) {
        D d;
        test::Show(d);
        Type(d.OutputFolderField(), "/somewhere/else");
        fake_.folders.push_back("/picked");
        Click(d.Button(D::kIdBrowseSnapshot));
        Choose(d.CpuUsageBox(), "100%");
        if (way == 0)
            Click(d.Button(D::kIdCancel));
        else if (way == 1)
            Click(d.Button(D::kIdClose));
        else
            QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.result(), QDialog::Rejected) << way;
        EXPECT_FALSE(d.isVisible()) << way;
        const Preferences& p = GetPreferences();
        EXPECT_EQ(p.OutputFolder, before.OutputFolder) << way;
        EXPECT_EQ(p.SnapshotFolder, before.SnapshotFolder) << way;
        EXPECT_EQ(p.MaxCpuUsage, before.MaxCpuUsage) << way;
    }
}

TEST_F(PreferencesTest, ACancelledPickerKeepsTheFieldAndOpenShowsTheFolder) {
    test::TempDir folder;
    D d;
    test::Show(d);
    Type(d.OutputFolderField(), QString::fromStdString(folder.path()));
    Click(d.Button(D::kIdBrowseOutput));  // the fake answers "": cancelled
    EXPECT_EQ(d.OutputFolderField()->text(), QString::fromStdString(folder.path()));
    ASSERT_EQ(fake_.Count(Kind::PickFolder), 1);
    // The picker started at the folder typed into the field, not at the default.
    EXPECT_EQ(fake_.calls.back().detail, folder.path());

    // Open passes the existing folder to the open-path service.
    Click(d.Button(D::kIdOpenOutput));
    EXPECT_EQ(fake_.Texts(Kind::OpenPath), std::vector<std::string>{folder.path()});

    // A missing folder raises a message instead of an open-path call, so the count stays at the
    // one earlier call.
    Type(d.SnapshotFolderField(), "/no/such/folder");
    Click(d.Button(D::kIdOpenSnapshot));
    EXPECT_EQ(fake_.Count(Kind::OpenPath), 1);
    EXPECT_EQ(fake_.Messages(), std::vector<std::string>{"The snapshot folder does not exist:\n/no/such/folder"});
}

TEST_F(PreferencesTest, AnEmptyFolderIsRefusedAndTheDialogStaysOpen) {
    D d;
    test::Show(d);
    // Starting on the Options page shows that a refused OK switches back to General.
    Click(d.Button(D::kIdOptions));
    // Text of spaces only counts as empty.
    Type(d.OutputFolderField(), "   ");
    Click(d.Button(D::kIdOk));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.CurrentPage(), D::kGeneralPage);  // back where the field is
    EXPECT_EQ(fake_.Messages(), std::vector<std::string>{"Please choose an output folder."});
    // A refused OK stores nothing: the default output folder is still there.
    EXPECT_EQ(GetPreferences().OutputFolder, DefaultMediaFolder());

    Type(d.OutputFolderField(), "/out");
    // With the output folder valid, the empty snapshot field is the one refused.
    Type(d.SnapshotFolderField(), "");
    Click(d.Button(D::kIdOk));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(fake_.Messages().back(), "Please choose a snapshot folder.");
    // Even the valid output folder is not stored while another field is refused.
    EXPECT_EQ(GetPreferences().OutputFolder, DefaultMediaFolder());
}

TEST_F(PreferencesTest, AValueNoEntryShowsLeavesItsBoxEmptyAndIsKeptOnOk) {
    // A reference into the shared preferences; the fixture's reset after the test restores them.
    Preferences& p = GetPreferences();
    p.SnapshotImageType = "PNG";
    p.MaxCpuUsage = 75;
    D d;
    // No list entry matches these values, so the boxes select nothing (-1) rather than their first
    // item.
    EXPECT_EQ(d.ImageTypeBox()->currentIndex(), -1);
    EXPECT_EQ(d.CpuUsageBox()->currentIndex(), -1);
    // accept() is called directly without showing the dialog; the unmatched values must come
    // through unchanged rather than be replaced by an empty or first entry.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(p.SnapshotImageType, "PNG");
    EXPECT_EQ(p.MaxCpuUsage, 75);
}

}  // namespace
}  // namespace reel
