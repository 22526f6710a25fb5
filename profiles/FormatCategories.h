// The built-in table of format categories behind the profile picker.
//
// Seventeen categories, each with a title bitmap, and under them the items a
// user picks: an icon, a text and a command id. Choosing an item sends its
// command id to the main window, which turns it into a profile id with
// ProfileIdForCommand and takes that profile from the catalog; profile id n
// is the (n+1)-th Profile element of Format.xml.
//
// Texts are stored exactly as shown, trailing blanks included. An item text
// is a title, the two characters "/n" (slash, letter n; not a line break) and
// a description. Bitmap paths are written "\Skin\name.bmp" and resolve with
// ResolveDataPath (platform/Paths.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "media/OutputSettings.h"

namespace reel {

struct FormatCategory {
    int number;                 // 1..17, the order shown
    std::u16string_view name;
    std::string_view bitmap;    // title bitmap
};

struct FormatItem {
    int category;               // number of its FormatCategory
    int commandId;              // kFirstProfileCommand..kLastProfileCommand
    int profileId;              // what the command id maps to
    std::string_view icon;
    std::u16string_view text;   // "title/ndescription"
};

inline constexpr int kFirstProfileCommand = 32801;
inline constexpr int kLastProfileCommand = 32933;

// Frame images of the picker and the bitmap of the "Profile:" control.
inline constexpr std::array<std::string_view, 4> kPickerFrameBitmaps = {
    "\\Skin\\Bottom_B.bmp", "\\Skin\\Bottom_R.bmp", "\\Skin\\Bottom_L.bmp", "\\Skin\\Bottom.bmp"};
inline constexpr std::string_view kProfileButtonBitmap = "\\Skin\\button.bmp";

// The user's own profiles: an 18th category after the built-in ones, one
// item per user profile with command id kFirstUserCommand + (profile id -
// the number of shipped profiles).
inline constexpr int kUserCategory = 18;
inline constexpr std::u16string_view kUserCategoryName = u"My Profiles";
inline constexpr std::string_view kUserCategoryBitmap = "\\Skin\\My Title.bmp";
inline constexpr std::string_view kUserItemIcon = "\\Skin\\user.bmp";
inline constexpr int kFirstUserCommand = 33001;
inline constexpr int kLastUserCommand = 33999;

// The command id of a user profile; 0 when `profileId` is not one.
int UserCommandForProfile(uint32_t profileId);
// A user profile's name (UTF-8) for its command id, and back; "" and 0 when
// there is no such user profile.
std::string UserProfileNameForCommand(int commandId);
int UserCommandForName(const std::string& name);
// The picker item (category, command id) that stands for `profileId`; false
// when none does.
bool ItemForProfile(uint32_t profileId, int& category, int& commandId);

// Categories in the order they are added and shown.
std::span<const FormatCategory> FormatCategories();
// Items in the order they are added; within a category, the order shown.
std::span<const FormatItem> FormatItems();

// Profile id for a command id: the item's profile id; 46 for the unused ids
// 32851 and 32853; the user profile of a user command (-1 when it is gone);
// 0 for every other id.
int ProfileIdForCommand(int commandId);

// The item with `commandId`, or nullptr.
const FormatItem* FindFormatItem(int commandId);

// Profile ids from this one on are the modern profiles, made for any player.
inline constexpr uint32_t kFirstModernProfile = 107;

// Whose needs a shipped profile serves: a device's when it sits under a
// device's category (the players, phones, tablets, consoles) or writes for a
// disc player (DVD, VCD, SVCD), unless it is a modern profile; any player's
// otherwise.
EncoderPurpose ShippedProfilePurpose(uint32_t profileId, std::u16string_view name);

}  // namespace reel
