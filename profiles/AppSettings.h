// The two small settings stores besides the catalog.
//
// Set.xml brands the program: the window title and the home-page address,
// read once at start-up and never written:
//
//   <Settings>
//     <Profile>
//       <Title value="Reel Converter"/>
//       <Url value="https://..."/>
//     </Profile>
//   </Settings>
//
// The root may have any name; only the first Profile counts, and Url must
// follow Title. setting.ini, in the settings folder (ConfigDir()), remembers
// the last choice made in the profile picker: section "SETTING", keys "DEFULTID" (category
// number) and "DEFULTSUBID" (command id), spelled so. It is read at start-up
// and written when the main window goes away; a missing file or key reads
// as 0.
#pragma once

#include <string>

namespace reel {

struct AppSettings {
    std::u16string title;     // main window title
    std::u16string homePage;  // address of the "Home Page" command and the about box
};

// Values of the Set.xml at `path`; those not found stay empty.
AppSettings ReadAppSettings(const std::string& path);

// Reads "Set.xml" as FindDataFile finds it (or the given file) into the
// process-wide values. A missing file is not an error: the values are empty.
void LoadAppSettings();
void LoadAppSettings(const std::string& path);
// The process-wide values; empty until loaded.
AppSettings GetAppSettings();

inline constexpr char kSettingSection[] = "SETTING";
inline constexpr char kLastCategoryKey[] = "DEFULTID";
inline constexpr char kLastCommandKey[] = "DEFULTSUBID";
inline constexpr char kLastUserProfileKey[] = "UserProfile";

// The picker's last choice.
struct LastChoice {
    int categoryId = 0;  // 1..17
    int commandId = 0;   // 32801..32927, or a user profile's command
    // A user profile's name (UTF-8): its command id changes when an earlier
    // one is deleted, its name does not. Empty for shipped profiles.
    std::string userProfile;
};

// setting.ini in the settings folder: $XDG_CONFIG_HOME/reelconv or
// ~/.config/reelconv.
std::string SettingFilePath();

LastChoice ReadLastChoice(const std::string& iniPath);
LastChoice ReadLastChoice();
// Writes the keys (ids as decimal text) in one atomic rewrite, making the file's
// folder when missing; false when the file cannot be written.
bool WriteLastChoice(const LastChoice& choice, const std::string& iniPath);
bool WriteLastChoice(const LastChoice& choice);

}  // namespace reel
