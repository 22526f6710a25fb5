// The window in the user's language: German texts through the translation
// built into the program, English source texts without one, and numbers in
// one convention across the dialogs.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "controls/SkinButton.h"
#include "controls/SkinCheckBox.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "dialogs/ProfileSettingsDialog.h"
#include "profiles/Profile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/SettingsFixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace reel {
namespace {

// The texts one pass over the windows shows, kept so the German and English passes can be compared
// field by field.
struct Shown {
    QStringList headers;
    QString merge;
    QString addFileTip;
    QString startTip;
    QString propertiesFrameRate;
    QString settingsFrameRate;
    int settingsFrameRateValue = 0;  // what the chosen entry stores
};

Shown ShowWindows(const test::ScratchFolder& scratch) {
    Shown shown;
    {
        // The main window lives only inside this block. Its settings file sits in the scratch
        // folder, and the window is destroyed before the dialogs below are built.
        MainWindow window(nullptr, scratch.file("setting.ini"));
        for (int c = 0; c < window.JobList()->columnCount(); ++c)
            shown.headers << window.JobList()->horizontalHeaderItem(c)->text();
        shown.merge = window.findChild<SkinCheckBox*>()->text();
        shown.addFileTip = window.Button(MainWindow::kIdAddFile)->toolTip();
        shown.startTip = window.Button(MainWindow::kIdStart)->toolTip();
    }
    StreamInfo info{};
    info.hasVideo = true;
    info.width = 640;
    info.height = 480;
    info.frameRateX1000 = 29970;
    MediaPropertiesDialog properties(info);
    shown.propertiesFrameRate = properties.Text(MediaPropertiesDialog::kIdFrameRate);

    // The catalog is one shared instance. It is cleared before and after so this pass's three
    // profiles neither pile up across passes nor reach other tests.
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    catalog.Clear();
    for (uint32_t id = 0; id < 3; ++id) catalog.Append(test::ListedProfile(id));
    ProfileSettingsDialog settings(test::ListedProfile(1));
    test::Show(settings);
    QComboBox* rates = settings.Box(ProfileSettingsDialog::kIdFrameRate);
    // The last rate entry is chosen, and after OK its stored value is read back to show that the
    // shown text and the stored number agree in both languages.
    rates->setCurrentIndex(rates->count() - 1);
    shown.settingsFrameRate = rates->currentText();
    test::Click(settings.Button(ProfileSettingsDialog::kIdOk));
    shown.settingsFrameRateValue = settings.GetProfile().settings.frameRate;
    catalog.Clear();
    return shown;
}

TEST(Language, GermanShowsTheTranslationAndTheLocalesNumbersEnglishStaysTheSource) {
    test::ScratchFolder scratch;
    // A translation exists for German, so installing it succeeds. For English none exists and the
    // source texts stay. Removing between passes keeps German out of the English run.
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)));
    const Shown german = ShowWindows(scratch);
    RemoveTranslations();
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    const Shown english = ShowWindows(scratch);
    RemoveTranslations();

    EXPECT_EQ(german.headers,
              QStringList({"Quelle", "Ursprüngliche Länge", "Geschnittene Länge", "Zielformat", "Erwartete Größe"}));
    EXPECT_EQ(german.merge, "Zu einer Datei zusammenfügen");
    // Only the leading words of each tooltip are compared.
    EXPECT_EQ(german.addFileTip.left(16), "Datei hinzufügen");
    EXPECT_EQ(german.startTip.left(21), "Konvertierung starten");
    // One convention in every dialog: the locale's decimal comma.
    EXPECT_EQ(german.propertiesFrameRate, "29,970 fps");
    // Both dialogs must use the locale's decimal comma, whether they show three decimals or two.
    EXPECT_EQ(german.settingsFrameRate, "29,97 fps");
    EXPECT_EQ(german.settingsFrameRateValue, 29970);

    EXPECT_EQ(english.headers,
              QStringList({"Source", "Original Length", "Trimmed Length", "Output Format", "Expected Size"}));
    EXPECT_EQ(english.merge, "Merge into one file");
    EXPECT_EQ(english.addFileTip.left(8), "Add file");
    EXPECT_EQ(english.startTip.left(16), "Start converting");
    EXPECT_EQ(english.propertiesFrameRate, "29.970 fps");
    EXPECT_EQ(english.settingsFrameRate, "29.97 fps");
    EXPECT_EQ(english.settingsFrameRateValue, 29970);
}

}  // namespace
}  // namespace reel
