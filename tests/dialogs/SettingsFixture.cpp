/*
 * Builds the test profiles that the settings dialog tests put in the catalog, either as in-memory
 * records or as the Format.xml text that should load into the same records. ListedProfile fills
 * one record from its id: a fixed name pattern, the shared choice lists below, and settings that
 * differ only for id 2. ListedFormatXml calls ListedProfile for each index and writes its fields
 * as elements. The XML therefore cannot drift from the records.
 */
#include "tests/dialogs/SettingsFixture.h"

#include "platform/Text.h"

#include <cstring>

namespace reel::test {
namespace {

// Most list items are written as "value$label". The dialog tests show the label and expect the
// value to be stored: "29970$29.97 fps" shows 29.97 fps and stores 29970. VideoBitRates items have
// no label and are shown exactly as written.
const char16_t kResolutions[] = u"320*240,640*480";
const char16_t kFrameRates[] = u"25000$25 fps,29970$29.97 fps";
const char16_t kVideoCodecs[] = u"mpeg4$MPEG-4,libx264$H.264";
const char16_t kVideoBitRates[] = u"5000000,500000,1000000";
const char16_t kSampleRates[] = u"44100$44.1 kHz,48000$48 kHz";
const char16_t kChannels[] = u"1$Mono,2$Stereo";
const char16_t kAudioCodecs[] = u"aac$AAC,libmp3lame$MP3";
const char16_t kAudioBitRates[] = u"128000$128 kbps,192000$192 kbps";

}  // namespace

Profile ListedProfile(uint32_t id) {
    Profile p;
    // Zeroing the whole record first means every field not set below starts as zero bytes,
    // including the choice and rate fields.
    std::memset(&p, 0, sizeof p);
    p.id = id;
    // For example, id 1 yields "Preset 1(*.mp4)". The tests find presets by these exact names.
    CopyText(p.ProfileName, ToUtf16("Preset " + std::to_string(id) + "(*.mp4)"));
    CopyText(p.FormatExt, u".mp4");
    CopyText(p.Resolutions, kResolutions);
    CopyText(p.FrameRates, kFrameRates);
    CopyText(p.VideoCodecs, kVideoCodecs);
    CopyText(p.VideoBitRates, kVideoBitRates);
    CopyText(p.SampleRates, kSampleRates);
    CopyText(p.Channels, kChannels);
    CopyText(p.AudioCodecs, kAudioCodecs);
    CopyText(p.AudioBitRates, kAudioBitRates);
    OutputSettings& s = p.settings;
    s.videoOn = 1;
    s.outWidth = 640;
    s.outHeight = 480;
    s.frameRate = 25000;
    // Only profile 2 differs here (1000000 bit/s and, below, mono). This lets a test see that
    // choosing preset 2 replaced the working copy.
    s.videoBitRate = id == 2 ? 1000000 : 500000;
    CopyText(s.videoCodecName, "mpeg4");
    s.audioOn = 1;
    s.sampleRate = 44100;
    s.channels = id == 2 ? 1 : 2;
    s.audioBitRate = 128000;
    CopyText(s.audioCodecName, "aac");
    return p;
}

std::string ListedFormatXml(int count) {
    // Writes one self-closing element whose only attribute is value, e.g. <Width value="640"/>.
    auto element = [](const char* name, const std::string& value) {
        return std::string("<") + name + " value=\"" + value + "\"/>";
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Formats>\n";
    for (int i = 0; i < count; ++i) {
        // Profile i in the file mirrors ListedProfile(i), so names run "Preset 0(*.mp4)" upward.
        const Profile p = ListedProfile(uint32_t(i));
        const OutputSettings& s = p.settings;
        // Name and extension are UTF-16 fields and go through ToUtf8; the codec names are narrow
        // text and are taken as they are. No rate mode, two-pass or quality element is written, so
        // a load sees the same fields as a file from before those settings.
        xml += "  <Profile>" + element("ProfileName", ToUtf8(FieldText(p.ProfileName))) +
               element("FormatExt", ToUtf8(FieldText(p.FormatExt))) +
               element("VideoCodecName", std::string(FieldText(s.videoCodecName))) +
               element("Width", std::to_string(s.outWidth)) + element("Height", std::to_string(s.outHeight)) +
               element("FrameRate", std::to_string(s.frameRate)) +
               element("VideoBitRate", std::to_string(s.videoBitRate)) +
               element("AudioCodecName", std::string(FieldText(s.audioCodecName))) +
               element("SampleRate", std::to_string(s.sampleRate)) +
               element("AudioBitRate", std::to_string(s.audioBitRate)) +
               element("Channel", std::to_string(s.channels)) + element("Resolutions", ToUtf8(kResolutions)) +
               element("FrameRates", ToUtf8(kFrameRates)) + element("VideoCodecs", ToUtf8(kVideoCodecs)) +
               element("VideoBitRates", ToUtf8(kVideoBitRates)) + element("SampleRates", ToUtf8(kSampleRates)) +
               element("Channels", ToUtf8(kChannels)) + element("AudioCodecs", ToUtf8(kAudioCodecs)) +
               element("AudioBitRates", ToUtf8(kAudioBitRates)) + "</Profile>\n";
    }
    // The root element is closed only after the loop, so a count of zero or less yields an empty
    // Formats element.
    return xml + "</Formats>\n";
}

}  // namespace reel::test
