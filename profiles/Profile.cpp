#include "profiles/Profile.h"

#include "profiles/FormatCategories.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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

// A whole decimal number, blanks around it allowed, that fits 32 bits.
bool ParseWholeNumber(std::u16string_view text, int32_t& out) {
    size_t i = 0, end = text.size();
    while (i < end && (text[i] == u' ' || text[i] == u'\t')) ++i;
    while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == end) return false;
    int64_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    out = int32_t(value);
    return true;
}

// The elements of the two parts of a profile, in reading order. A profile
// has all of a part's elements or none (that part is then off).
constexpr const char* kVideoElements[] = {"VideoCodecName", "Width",         "Height",
                                          "FrameRate",      "VideoBitRate",  "Resolutions",
                                          "FrameRates",     "VideoCodecs",   "VideoBitRates"};
constexpr const char* kAudioElements[] = {"AudioCodecName", "SampleRate", "AudioBitRate", "Channel",
                                          "SampleRates",    "Channels",   "AudioCodecs",  "AudioBitRates"};

// Reads the fields of the Profile element the cursor has entered, each
// looked for once in a fixed order, and returns what keeps the profile from
// being read whole ("" when nothing does): a part with some of its elements
// missing, a number that is not one, a text too long for its field, no name
// or extension, or neither part.
std::string ReadProfileFields(XmlDocument& doc, Profile& p) {
    OutputSettings& s = p.settings;
    std::vector<std::string> problems;
    std::vector<const char*> missing;
    std::u16string v;
    auto quoted = [](std::u16string_view text) { return "\"" + ToUtf8(text) + "\""; };
    auto tooLong = [&](const char* name, size_t capacity) {
        problems.push_back(std::string("<") + name + "> is longer than " + std::to_string(capacity - 1) +
                           " characters");
    };
    // Each reader returns whether the element was there.
    auto text = [&](const char* name, auto& field) {
        if (!ReadChild(doc, name, v)) return false;
        using Unit = std::remove_extent_t<std::remove_reference_t<decltype(field)>>;
        const size_t want = std::is_same_v<Unit, char> ? ToUtf8(v).size() : v.size();
        if (CopyText(field, v) < want) tooLong(name, std::extent_v<std::remove_reference_t<decltype(field)>>);
        return true;
    };
    auto number = [&](const char* name, int32_t& field) {
        if (!ReadChild(doc, name, v)) return false;
        if (!ParseWholeNumber(v, field))
            problems.push_back(std::string("<") + name + "> has " +
                               (v.empty() ? std::string("no value") : "the value " + quoted(v)) +
                               " where a whole number belongs");
        return true;
    };
    auto required = [&](const char* name, auto& field) {
        if (!text(name, field)) missing.push_back(name);
        else if (FieldText(field).empty()) problems.push_back(std::string("<") + name + "> is empty");
    };

    required("ProfileName", p.ProfileName);
    required("FormatExt", p.FormatExt);

    // Found flags in the order of kVideoElements / kAudioElements.
    const bool video[] = {text("VideoCodecName", s.videoCodecName), number("Width", s.outWidth),
                          number("Height", s.outHeight), number("FrameRate", s.frameRate),
                          number("VideoBitRate", s.videoBitRate)};
    const bool audio[] = {text("AudioCodecName", s.audioCodecName), number("SampleRate", s.sampleRate),
                          number("AudioBitRate", s.audioBitRate), number("Channel", s.channels)};
    const bool videoLists[] = {text("Resolutions", p.Resolutions), text("FrameRates", p.FrameRates),
                               text("VideoCodecs", p.VideoCodecs), text("VideoBitRates", p.VideoBitRates)};
    const bool audioLists[] = {text("SampleRates", p.SampleRates), text("Channels", p.Channels),
                               text("AudioCodecs", p.AudioCodecs), text("AudioBitRates", p.AudioBitRates)};
    // Optional, last: constant quality on the encoder's scale, or two
    // passes at the average bit rate. A profile without them (every older
    // file) makes one pass at its average bit rate.
    if (number("VideoQuality", s.quality)) s.rateMode = RateMode::ConstantQuality;
    if (int32_t twoPass = 0; number("TwoPass", twoPass)) s.twoPass = twoPass != 0;

    auto part = [&](const char* const* names, std::initializer_list<bool> found) {
        size_t present = 0;
        for (bool f : found) present += f;
        if (present == 0) return false;
        size_t k = 0;
        for (bool f : found) {
            if (!f) missing.push_back(names[k]);
            ++k;
        }
        return true;
    };
    s.videoOn = part(kVideoElements, {video[0], video[1], video[2], video[3], video[4], videoLists[0],
                                      videoLists[1], videoLists[2], videoLists[3]});
    s.audioOn = part(kAudioElements, {audio[0], audio[1], audio[2], audio[3], audioLists[0], audioLists[1],
                                      audioLists[2], audioLists[3]});
    if (s.videoOn && !s.videoCodecName[0] && video[0]) problems.push_back("<VideoCodecName> is empty");
    if (s.audioOn && !s.audioCodecName[0] && audio[0]) problems.push_back("<AudioCodecName> is empty");

    if (!missing.empty()) {
        // An element the fixed order passed over stands out of order; say so.
        std::vector<std::u16string> children;
        doc.OutOfElem();
        doc.IntoElem();
        while (doc.FindChildElem()) children.push_back(doc.GetChildTagName());
        std::string absent, misplaced;
        for (const char* name : missing) {
            const bool there = std::find(children.begin(), children.end(), ToUtf16(name)) != children.end();
            std::string& list = there ? misplaced : absent;
            list += std::string(list.empty() ? "" : ", ") + "<" + name + ">";
        }
        if (!absent.empty()) problems.insert(problems.begin(), absent + " missing");
        if (!misplaced.empty()) problems.push_back(misplaced + " out of order");
    }
    if (!s.videoOn && !s.audioOn) problems.push_back("it has no video and no audio elements");

    std::string joined;
    for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
    return joined;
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
    std::string why;
    if (!LoadCatalog(path, &why)) return fail(why);
    if (Count() == 0) return fail("the profile catalog " + path + " holds no profiles");
    LoadUserProfiles();
    return true;
}

bool ReadProfilesFile(const std::string& path, uint32_t firstId, ProfilesFile& out) {
    XmlDocument doc;
    out = ProfilesFile{};
    if (!doc.Load(path)) return false;
    out.cutShort = doc.IsCutShort();
    if (doc.FindElem()) out.root = doc.GetTagName();
    uint32_t counter = firstId;
    // Profile elements directly under the root, whatever its name.
    while (doc.FindChildElem("Profile")) {
        doc.IntoElem();
        Profile p;
        std::memset(&p, 0, sizeof p);
        p.id = counter++;
        const bool unended = doc.IsUnended();
        std::string fault = ReadProfileFields(doc, p);
        // A profile without its end tag may have lost elements: never used.
        if (unended)
            fault = out.cutShort ? "it is cut short where the file ends"
                                 : "its end tag </Profile> is missing" + (fault.empty() ? "" : "; " + fault);
        if (fault.empty()) {
            out.profiles.push_back(p);
        } else {
            std::string who = "profile";
            if (const std::u16string_view name = FieldText(p.ProfileName); !name.empty())
                who += " \"" + ToUtf8(name) + "\"";
            who += " (number " + std::to_string(p.id - firstId + 1) + " in the file)";
            out.faults.push_back(who + ": " + fault);
        }
        doc.OutOfElem();
    }
    return true;
}

std::string ProfilesFile::Damage(size_t listed) const {
    std::string text;
    if (cutShort) text = "it ends part way";
    for (size_t i = 0; i < faults.size() && i < listed; ++i) text += (text.empty() ? "" : "; ") + faults[i];
    if (faults.size() > listed) text += "; and " + std::to_string(faults.size() - listed) + " more profiles";
    return text;
}

bool ProfileCatalog::LoadCatalog(const std::string& path, std::string* error) {
    ProfilesFile file;
    if (!ReadProfilesFile(path, 0, file)) {
        if (error) *error = "cannot read the profile catalog " + path;
        return false;
    }
    // Ids are positions in the file: with one profile unread the others
    // would still load, but the format picker would point at wrong ones.
    if (file.IsDamaged()) {
        if (error)
            *error = "the profile catalog " + path + " is damaged (" + file.Damage() +
                     "); install the program again";
        return false;
    }
    for (Profile& p : file.profiles) p.settings.purpose = ShippedProfilePurpose(p.id, FieldText(p.ProfileName));
    std::lock_guard guard(lock_);
    profiles_ = std::move(file.profiles);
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
