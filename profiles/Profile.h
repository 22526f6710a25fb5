// Output profiles and the process-wide catalog read from Format.xml.
//
// A Profile says what a conversion produces: the container (by extension),
// the video and audio encoder settings a conversion uses (its OutputSettings
// block) and, for the profile settings dialog, the lists of values the user
// may pick from. Profiles are identified by id: the position of the Profile
// element in Format.xml, counted from 0. The built-in format categories refer
// to profiles by these ids only, so the order of the file's Profile elements
// is part of the contract between the file and the program.
//
// The catalog is filled once at start-up (LoadCatalog) on the user-interface
// thread and read-only afterwards; it is never written back. Every walk and
// look-up nevertheless holds the catalog's lock, which is re-entrant, so a
// ForEach callback may call FindProfile.
//
// Choice lists are texts of items separated by ","; an item is a plain value
// (stored and shown alike) or "value$label" (split at the first "$"). Nothing
// is trimmed and comparisons are exact.
#pragma once

#include "media/OutputSettings.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace reel {

// One catalog entry, copied by value. Text fields are UTF-16 and always
// terminated; a value from the file longer than its field is cut at the
// field's capacity (without splitting a surrogate pair) and kept, so every
// Profile element still yields an entry.
struct Profile {
    uint32_t id;                   // position in Format.xml, from 0
    char16_t FormatExt[8];         // ".mp4": leading dot, 7 characters at most
    char16_t ProfileName[160];     // display name
    char16_t Resolutions[128];     // choice lists offered by the settings dialog
    char16_t FrameRates[128];
    char16_t VideoBitRates[256];
    char16_t AudioBitRates[128];
    char16_t SampleRates[128];
    char16_t Channels[64];
    char16_t VideoCodecs[256];
    char16_t AudioCodecs[130];
    OutputSettings settings;       // trim, zoom, crop and volume are always 0 here
};

static_assert(std::is_trivially_copyable_v<Profile> && std::is_standard_layout_v<Profile>);

// The profile in force before the catalog yields one: id 1, "iPod Video
// MPEG-4(*.mp4)", 320x240 at 25 frames per second, libxvid and aac.
Profile DefaultProfile();

// What a file of Profile elements holds.
struct ProfilesFile {
    // The profiles read whole, in file order; ids are positions from the
    // first id asked for, so a profile left out leaves its id unused.
    std::vector<Profile> profiles;
    // One text per profile left out, naming it (its name and its number in
    // the file, from 1) and the elements at fault.
    std::vector<std::string> faults;
    bool cutShort = false;  // the file ends part way: profiles after the cut are lost
    std::u16string root;    // the root element's name

    bool IsDamaged() const { return cutShort || !faults.empty(); }
    // "it ends part way; profile "X" (number 3 in the file): <Width> has the
    // value "abc" where a whole number belongs", the first `listed` faults.
    std::string Damage(size_t listed = 5) const;
};

// Reads the Profile elements of an XML file; ids count from `firstId`. A
// profile is used only when read whole: its end tag found, its name and
// extension there, each part (video, audio) with all of its elements or
// none, every number a whole number and every text within its field. False
// only when the file cannot be read.
bool ReadProfilesFile(const std::string& path, uint32_t firstId, ProfilesFile& out);

// Choice-list look-ups; "" when nothing matches.
std::u16string LabelForValue(std::u16string_view list, std::u16string_view value);
std::u16string ValueForLabel(std::u16string_view list, std::u16string_view label);

class ProfileCatalog {
public:
    // The process-wide catalog, empty until LoadCatalog.
    static ProfileCatalog& Instance();

    // Reads "Format.xml" as FindDataFile finds it. False when it is missing,
    // unreadable, damaged or holds no profile, with `error` (when given)
    // naming the file or the places searched; the catalog is then empty.
    bool LoadCatalog(std::string* error = nullptr);
    // Reads the given file. On success the catalog holds exactly its
    // profiles, in file order (a file without Profile elements gives an empty
    // catalog and true). False when it cannot be read, or is damaged (cut
    // short, or a profile not read whole), with `error` (when given) naming
    // the file and the fault; the catalog is then unchanged.
    bool LoadCatalog(const std::string& path, std::string* error = nullptr);

    // Copies the first entry with `id` into `out`; false and `out` untouched
    // when there is none.
    bool FindProfile(uint32_t id, Profile& out) const;

    // Calls `visit` for every entry from head to tail, under the lock.
    void ForEach(const std::function<void(const Profile&)>& visit) const;

    size_t Count() const;

    // --- the user's own profiles, after the shipped ones
    // Appends the profiles of the user's file (UserProfilesFile() unless
    // given), with ids after the shipped ones. A missing file gives none. A
    // damaged one is left alone on disk and its reason, naming the file and
    // each profile left out, kept for UserProfilesError(); the profiles in
    // it that were read whole are used.
    void LoadUserProfiles();
    void LoadUserProfiles(const std::string& path);
    std::string UserProfilesError() const;
    uint32_t ShippedCount() const;
    bool IsUserProfile(uint32_t id) const;
    // Saves `values` under `name` (given the extension as "(*.ext)" when it
    // has none): a new user profile, or the user profile of that name
    // replaced. False with a reason when the name is empty or a shipped
    // profile's, or the file cannot be written; the catalog is then unchanged.
    bool SaveUserProfile(const Profile& values, const std::u16string& name, uint32_t& id,
                         std::string& error);
    // Deletes user profile `id` from the catalog and the file.
    bool DeleteUserProfile(uint32_t id, std::string& error);
    // Appends at the tail (used by loading; also handy for tests and tools).
    void Append(const Profile& profile);
    void Clear();

private:
    mutable std::recursive_mutex lock_;
    bool WriteUserFile(const std::vector<Profile>& users, std::string& error) const;

    std::vector<Profile> profiles_;  // protected by lock_; file order, user profiles last
    uint32_t shipped_ = 0;           // protected by lock_: profiles from Format.xml
    std::string userPath_;           // protected by lock_
    std::string userError_;          // protected by lock_
};

}  // namespace reel
