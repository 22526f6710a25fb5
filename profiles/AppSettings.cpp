/*
 * Keeps the Set.xml values in one process-wide copy behind g_settingsLock, and reads and writes
 * the picker's last choice in setting.ini. Parsing happens outside the lock. LoadAppSettings takes
 * the lock only to move the finished result in. GetAppSettings returns a copy, so no caller holds
 * a reference into the shared value.
 */
#include "profiles/AppSettings.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "xml/XmlDocument.h"

#include <filesystem>
#include <mutex>

namespace reel {
namespace {

std::mutex g_settingsLock;
AppSettings g_settings;  // protected by g_settingsLock

}  // namespace

AppSettings ReadAppSettings(const std::string& path) {
    AppSettings settings;
    XmlDocument doc;
    if (path.empty() || !doc.Load(path)) return settings;
    // Makes the root current, whatever its name, and finds its first Profile.
    if (!doc.FindChildElem("Profile")) return settings;
    doc.IntoElem();
    // Each IntoElem is paired with an OutOfElem, so the cursor is back on Profile before the next
    // FindChildElem and before the final step out.
    if (doc.FindChildElem("Title")) {
        doc.IntoElem();
        settings.title = doc.GetAttrib("value");
        doc.OutOfElem();
    }
    if (doc.FindChildElem("Url")) {
        doc.IntoElem();
        settings.homePage = doc.GetAttrib("value");
        doc.OutOfElem();
    }
    doc.OutOfElem();
    return settings;
}

void LoadAppSettings() { LoadAppSettings(FindDataFile("Set.xml")); }

void LoadAppSettings(const std::string& path) {
    AppSettings settings = ReadAppSettings(path);
    // Taken after the read, so a slow or failing load never blocks readers; they see either the
    // old values or the new ones whole.
    std::lock_guard guard(g_settingsLock);
    g_settings = std::move(settings);
}

AppSettings GetAppSettings() {
    std::lock_guard guard(g_settingsLock);
    return g_settings;
}

std::string SettingFilePath() { return ConfigDir() + "/setting.ini"; }

LastChoice ReadLastChoice(const std::string& iniPath) {
    LastChoice choice;
    choice.categoryId = IniReadInt(iniPath, kSettingSection, kLastCategoryKey, 0);
    choice.commandId = IniReadInt(iniPath, kSettingSection, kLastCommandKey, 0);
    choice.userProfile = IniReadString(iniPath, kSettingSection, kLastUserProfileKey, "");
    return choice;
}

LastChoice ReadLastChoice() { return ReadLastChoice(SettingFilePath()); }

bool WriteLastChoice(const LastChoice& choice, const std::string& iniPath) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(iniPath).parent_path();
    // Errors go into ec instead of throwing. Whether the file was written is decided only by
    // IniWriteStrings' result.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::vector<std::pair<std::string, std::string>> keys = {
        {kLastCategoryKey, std::to_string(choice.categoryId)},
        {kLastCommandKey, std::to_string(choice.commandId)}};
    // Read only with a user profile's command id, so a shipped choice leaves it be.
    if (!choice.userProfile.empty()) keys.emplace_back(kLastUserProfileKey, choice.userProfile);
    return IniWriteStrings(iniPath, kSettingSection, keys);
}

bool WriteLastChoice(const LastChoice& choice) { return WriteLastChoice(choice, SettingFilePath()); }

}  // namespace reel
