// The user's own profiles: profiles.xml in the user's settings folder, in the
// element format of Format.xml, appended to the catalog after the shipped
// profiles.
#include "profiles/Profile.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "profiles/UserProfiles.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace reel {
namespace {

namespace fs = std::filesystem;

// Escapes the characters that would break a double-quoted attribute; UTF-8 multibyte sequences
// pass through, as none of their bytes equals these ASCII characters.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes a self-closing child with the text in its value attribute, the form ReadChild reads back.
void Element(std::string& xml, const char* name, std::string_view value) {
    xml += "    <";
    xml += name;
    xml += " value=\"" + Escaped(value) + "\"/>\n";
}

template <size_t N>
void Element(std::string& xml, const char* name, const char16_t (&field)[N]) {
    Element(xml, name, ToUtf8(FieldText(field)));
}

void Element(std::string& xml, const char* name, int32_t value) { Element(xml, name, std::to_string(value)); }

// One Profile element with the children in the order the reader looks for
// them; a part the profile does not have is left out.
void WriteProfile(std::string& xml, const Profile& p) {
    // The order must match ReadProfileFields, which looks for each child once and goes on after
    // the last one found: a child written out of order is reported as such and the profile is left
    // out. A part that is off writes none of its elements, which the reader takes as that part
    // being off.
    const OutputSettings& s = p.settings;
    xml += "  <Profile>\n";
    Element(xml, "ProfileName", p.ProfileName);
    Element(xml, "FormatExt", p.FormatExt);
    if (s.videoOn) {
        Element(xml, "VideoCodecName", FieldText(s.videoCodecName));
        Element(xml, "Width", s.outWidth);
        Element(xml, "Height", s.outHeight);
        Element(xml, "FrameRate", s.frameRate);
        Element(xml, "VideoBitRate", s.videoBitRate);
    }
    if (s.audioOn) {
        Element(xml, "AudioCodecName", FieldText(s.audioCodecName));
        Element(xml, "SampleRate", s.sampleRate);
        Element(xml, "AudioBitRate", s.audioBitRate);
        Element(xml, "Channel", s.channels);
    }
    if (s.videoOn) {
        Element(xml, "Resolutions", p.Resolutions);
        Element(xml, "FrameRates", p.FrameRates);
        Element(xml, "VideoCodecs", p.VideoCodecs);
        Element(xml, "VideoBitRates", p.VideoBitRates);
    }
    if (s.audioOn) {
        Element(xml, "SampleRates", p.SampleRates);
        Element(xml, "Channels", p.Channels);
        Element(xml, "AudioCodecs", p.AudioCodecs);
        Element(xml, "AudioBitRates", p.AudioBitRates);
    }
    // The reader switches to constant quality when VideoQuality is there; TwoPass is written only
    // in average bit rate mode, so a one-pass profile writes neither.
    if (s.videoOn && s.rateMode == RateMode::ConstantQuality) Element(xml, "VideoQuality", s.quality);
    if (s.videoOn && s.rateMode == RateMode::AverageBitRate && s.twoPass) Element(xml, "TwoPass", 1);
    xml += "  </Profile>\n";
}

}  // namespace

std::string UserProfilesFile() { return ConfigDir() + "/profiles.xml"; }

void ProfileCatalog::LoadUserProfiles() { LoadUserProfiles(UserProfilesFile()); }

void ProfileCatalog::LoadUserProfiles(const std::string& path) {
    std::lock_guard guard(lock_);
    // Dropping everything after the shipped profiles makes a reload replace the user profiles
    // instead of adding them twice; the path is kept even when the file is missing.
    profiles_.resize(shipped_);
    userPath_ = path;
    userError_.clear();
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives no profiles and no error.
    if (!fs::exists(path, ec)) return;
    // The program writes a Formats root with whole profiles; anything else
    // means the file was damaged. The whole profiles in it are still used,
    // and the file is kept as it is (saving is refused while it is damaged).
    ProfilesFile file;
    // Ids start at shipped_, so user profiles follow the shipped ones; a root other than Formats
    // leaves the whole file out.
    if (!ReadProfilesFile(path, shipped_, file) || file.root != u"Formats") {
        userError_ = "Your profiles in " + path + " cannot be read (the file is damaged); they are left out.";
        return;
    }
    // A set userError_ makes WriteUserFile refuse every save and delete until a clean reload.
    if (file.IsDamaged()) {
        userError_ = "Your profiles in " + path + " are damaged: " + file.Damage() + ". " +
                     (file.faults.empty() ? "The profiles read whole are used"
                                          : "Those profiles are left out, the others are used") +
                     "; the file is kept as it is, and nothing is saved to it until it is mended or removed.";
    }
    profiles_.insert(profiles_.end(), file.profiles.begin(), file.profiles.end());
}

std::string ProfileCatalog::UserProfilesError() const {
    std::lock_guard guard(lock_);
    return userError_;
}

uint32_t ProfileCatalog::ShippedCount() const {
    std::lock_guard guard(lock_);
    return shipped_;
}

bool ProfileCatalog::IsUserProfile(uint32_t id) const {
    std::lock_guard guard(lock_);
    for (size_t i = shipped_; i < profiles_.size(); ++i)
        if (profiles_[i].id == id) return true;
    return false;
}

bool ProfileCatalog::WriteUserFile(const std::vector<Profile>& users, std::string& error) const {
    // Callers hold lock_, so userError_ and userPath_ are read here without taking it.
    if (!userError_.empty()) {
        error = "Your profiles file " + userPath_ + " is damaged; it is kept as it is and nothing is saved.";
        return false;
    }
    const std::string path = userPath_.empty() ? UserProfilesFile() : userPath_;
    // The file is rewritten whole from `users`, which must hold every user profile that is to be
    // kept.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Formats>\n";
    for (const Profile& p : users) WriteProfile(xml, p);
    xml += "</Formats>\n";

    std::error_code ec;
    // A failure here is ignored; the write below reports any failure to write.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // A failure keeps the old file.
    if (WriteFileAtomically(path, xml, error)) return true;
    error[0] = 'C';  // a sentence of its own
    return false;
}

bool ProfileCatalog::SaveUserProfile(const Profile& values, const std::u16string& typed, uint32_t& id,
                                     std::string& error) {
    std::u16string name = typed;
    while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
    while (!name.empty() && (name.front() == u' ' || name.front() == u'\t')) name.erase(0, 1);
    if (name.empty()) {
        error = "Please type a name for the profile";
        return false;
    }
    // A name without "(*." gets the extension appended: "Phone" with ".mp4" becomes
    // "Phone(*.mp4)".
    if (name.find(u"(*.") == std::u16string::npos)
        name += u"(*" + std::u16string(FieldText(values.FormatExt)) + u")";
    Profile saved = values;
    // CopyText returning fewer units than the name has means the name was cut short.
    if (CopyText(saved.ProfileName, name) < name.size()) {
        error = "The name is too long";
        return false;
    }

    std::lock_guard guard(lock_);
    // Changes go to a copy of the user profiles; profiles_ is touched only after the file is
    // written, so a failed write leaves the catalog as it was.
    std::vector<Profile> users(profiles_.begin() + shipped_, profiles_.end());
    uint32_t next = shipped_;
    Profile* replaced = nullptr;
    for (size_t i = 0; i < profiles_.size(); ++i) {
        if (FieldText(profiles_[i].ProfileName) != FieldText(saved.ProfileName)) continue;
        if (i < shipped_) {
            error = "A built-in profile has this name: " + ToUtf8(name);
            return false;
        }
        // The pointer goes into the copy, not into profiles_; with several user profiles of the
        // same name, the last one is replaced.
        replaced = &users[i - shipped_];
    }
    // New ids follow the highest user id and are at least shipped_: with 40 shipped profiles and
    // user ids 40 and 42, the next is 43.
    for (const Profile& p : users) next = std::max(next, p.id + 1);
    // A replaced profile keeps its id, so anything holding that id still finds it.
    saved.id = replaced ? replaced->id : next;
    if (replaced) *replaced = saved;
    else users.push_back(saved);
    if (!WriteUserFile(users, error)) return false;
    profiles_.resize(shipped_);
    profiles_.insert(profiles_.end(), users.begin(), users.end());
    id = saved.id;
    return true;
}

bool ProfileCatalog::DeleteUserProfile(uint32_t id, std::string& error) {
    std::lock_guard guard(lock_);
    std::vector<Profile> users;
    bool found = false;
    // Only the user profiles are searched, so the id of a shipped profile is refused as not found.
    for (size_t i = shipped_; i < profiles_.size(); ++i) {
        if (profiles_[i].id == id) found = true;
        else users.push_back(profiles_[i]);
    }
    if (!found) {
        error = "Only your own profiles can be deleted";
        return false;
    }
    if (!WriteUserFile(users, error)) return false;
    profiles_.resize(shipped_);
    profiles_.insert(profiles_.end(), users.begin(), users.end());
    return true;
}

}  // namespace reel
