#include "profiles/Profile.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "xml/XmlDocument.h"

#include <cstring>

namespace reel {
namespace {

// Reads the `value` attribute of the next child element `name` of the
// current element. The search goes on after the child read last, so a child
// standing before it is not found.
bool ReadChild(XmlDocument& doc, const char* name, std::u16string& value) {
    if (!doc.FindChildElem(name)) return false;
    doc.IntoElem();
    value = doc.GetAttrib("value");
    doc.OutOfElem();
    return true;
}

// Reads the fields of the Profile element the cursor has entered. Each field
// is looked for once, in this fixed order; a missing video or audio field
// switches that part of the output off.
void ReadProfileFields(XmlDocument& doc, Profile& p) {
    OutputSettings& s = p.settings;
    std::u16string v;
    if (ReadChild(doc, "ProfileName", v)) CopyText(p.ProfileName, v);
    if (ReadChild(doc, "FormatExt", v)) CopyText(p.FormatExt, v);
    s.videoOn = 1;
    s.audioOn = 1;

    enum Part { kVideo, kAudio };
    auto missing = [&](Part part) { (part == kVideo ? s.videoOn : s.audioOn) = 0; };
    auto number = [&](const char* name, int32_t& field, Part part) {
        if (ReadChild(doc, name, v)) field = ParseLeadingInt(v);
        else missing(part);
    };
    auto list = [&](const char* name, auto& field, Part part) {
        if (ReadChild(doc, name, v)) CopyText(field, v);
        else missing(part);
    };

    list("VideoCodecName", s.videoCodecName, kVideo);
    number("Width", s.outWidth, kVideo);
    number("Height", s.outHeight, kVideo);
    number("FrameRate", s.frameRate, kVideo);
    number("VideoBitRate", s.videoBitRate, kVideo);
    list("AudioCodecName", s.audioCodecName, kAudio);
    number("SampleRate", s.sampleRate, kAudio);
    number("AudioBitRate", s.audioBitRate, kAudio);
    number("Channel", s.channels, kAudio);
    list("Resolutions", p.Resolutions, kVideo);
    list("FrameRates", p.FrameRates, kVideo);
    list("VideoCodecs", p.VideoCodecs, kVideo);
    list("VideoBitRates", p.VideoBitRates, kVideo);
    list("SampleRates", p.SampleRates, kAudio);
    list("Channels", p.Channels, kAudio);
    list("AudioCodecs", p.AudioCodecs, kAudio);
    list("AudioBitRates", p.AudioBitRates, kAudio);
}

// Walks the items of a choice list; `match` gets (value, label) of each item
// (both the item itself when it has no "$") and returns true to stop.
template <typename Match>
void WalkChoices(std::u16string_view list, Match match) {
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(u',', pos);
        if (comma == std::u16string_view::npos) comma = list.size();
        std::u16string_view item = list.substr(pos, comma - pos);
        size_t dollar = item.find(u'$');
        bool stop = dollar == std::u16string_view::npos
                        ? match(item, item)
                        : match(item.substr(0, dollar), item.substr(dollar + 1));
        if (stop) return;
        pos = comma + 1;
    }
}

}  // namespace

Profile DefaultProfile() {
    Profile p;
    std::memset(&p, 0, sizeof p);
    p.id = 1;
    CopyText(p.ProfileName, u"iPod Video MPEG-4(*.mp4)");
    CopyText(p.FormatExt, u".mp4");
    OutputSettings& s = p.settings;
    s.videoOn = 1;
    s.outWidth = 320;
    s.outHeight = 240;
    s.videoBitRate = 921600;
    s.frameRate = 25000;  // 25 frames per second; the unit is frames per second x 1000
    CopyText(s.videoCodecName, "libxvid");
    s.audioOn = 1;
    s.sampleRate = 44100;
    s.channels = 2;
    s.audioBitRate = 98304;
    s.sampleBits = 16;
    CopyText(s.audioCodecName, "aac");
    return p;
}

std::u16string LabelForValue(std::u16string_view list, std::u16string_view value) {
    std::u16string found;
    WalkChoices(list, [&](std::u16string_view v, std::u16string_view label) {
        if (v != value) return false;
        found = label;
        return true;
    });
    return found;
}

std::u16string ValueForLabel(std::u16string_view list, std::u16string_view label) {
    std::u16string found;
    WalkChoices(list, [&](std::u16string_view value, std::u16string_view l) {
        if (l != label) return false;
        found = value;
        return true;
    });
    return found;
}

ProfileCatalog& ProfileCatalog::Instance() {
    static ProfileCatalog catalog;
    return catalog;
}

bool ProfileCatalog::LoadCatalog(std::string* error) {
    auto fail = [&](const std::string& why) {
        Clear();
        if (error) *error = why;
        return false;
    };
    const std::string path = FindDataFile("Format.xml");
    if (path.empty()) return fail("the profile catalog Format.xml is missing (looked in " + DataDirsText() + ")");
    if (!LoadCatalog(path)) return fail("cannot read the profile catalog " + path);
    if (Count() == 0) return fail("the profile catalog " + path + " holds no profiles");
    LoadUserProfiles();
    return true;
}

bool ReadProfilesFile(const std::string& path, uint32_t firstId, std::vector<Profile>& out) {
    XmlDocument doc;
    if (!doc.Load(path)) return false;
    out.clear();
    uint32_t counter = firstId;
    // The first FindChildElem makes the root current, whatever its name.
    while (doc.FindChildElem("Profile")) {
        doc.IntoElem();
        Profile p;
        std::memset(&p, 0, sizeof p);
        p.id = counter++;
        ReadProfileFields(doc, p);
        out.push_back(p);
        doc.OutOfElem();
    }
    return true;
}

bool ProfileCatalog::LoadCatalog(const std::string& path) {
    std::vector<Profile> loaded;
    if (!ReadProfilesFile(path, 0, loaded)) return false;
    std::lock_guard guard(lock_);
    profiles_ = std::move(loaded);
    shipped_ = uint32_t(profiles_.size());
    userPath_.clear();
    userError_.clear();
    return true;
}

bool ProfileCatalog::FindProfile(uint32_t id, Profile& out) const {
    std::lock_guard guard(lock_);
    for (const Profile& p : profiles_) {
        if (p.id == id) {
            out = p;
            return true;
        }
    }
    return false;
}

void ProfileCatalog::ForEach(const std::function<void(const Profile&)>& visit) const {
    std::lock_guard guard(lock_);
    // By index and on a copy, so a visitor that changes the catalog does not
    // pull the entry from under itself.
    for (size_t i = 0; i < profiles_.size(); ++i) {
        const Profile entry = profiles_[i];
        visit(entry);
    }
}

size_t ProfileCatalog::Count() const {
    std::lock_guard guard(lock_);
    return profiles_.size();
}

void ProfileCatalog::Append(const Profile& profile) {
    std::lock_guard guard(lock_);
    if (profiles_.size() == shipped_) ++shipped_;
    profiles_.push_back(profile);
}

void ProfileCatalog::Clear() {
    std::lock_guard guard(lock_);
    profiles_.clear();
    shipped_ = 0;
    userPath_.clear();
    userError_.clear();
}

}  // namespace reel
