/*
 * Holds the picker's fixed table of categories and items, and maps between command ids, profile
 * ids and user profiles. Shipped items are found by linear scans of kItems. User profiles have no
 * rows: their command ids are computed from the catalog's shipped count, so UserCommandForProfile
 * and ProfileIdForCommand invert each other over 33001..33999. Because those ids follow the
 * catalog, UserProfileNameForCommand and UserCommandForName turn a user command into the profile's
 * name and back.
 */
#include "profiles/FormatCategories.h"

#include <algorithm>
#include <iterator>

#include "platform/Text.h"
#include "profiles/Profile.h"

namespace reel {
namespace {

// Texts are copied exactly; several end in a blank on purpose.
constexpr FormatCategory kCategories[] = {
    {1, u"General Video", "\\Skin\\General Video Title.bmp"},
    {2, u"General Audio", "\\Skin\\General Audio Title.bmp"},
    {3, u"Apple TV", "\\Skin\\TV Title.bmp"},
    {4, u"HD Video", "\\Skin\\HD Title.bmp"},
    {5, u"Apple iPod", "\\Skin\\iPod Title.bmp"},
    {6, u"Apple iPad", "\\Skin\\iPad Title.bmp"},
    {7, u"Apple iPhone", "\\Skin\\iPhone Title.bmp"},
    {8, u"Lossless Audio", "\\Skin\\LS Title.bmp"},
    {9, u"Mobile Phone", "\\Skin\\Mobile Phone Title.bmp"},
    {10, u"Android", "\\Skin\\Android Title.bmp"},
    {11, u"Animation", "\\Skin\\Picture Title.bmp"},
    {12, u"PMP", "\\Skin\\PMP Title.bmp"},
    {13, u"PS3", "\\Skin\\PS3 Title.bmp"},
    {14, u"PSP", "\\Skin\\PSP Title.bmp"},
    {15, u"Wii", "\\Skin\\WD Title.bmp"},
    {16, u"Xbox", "\\Skin\\XBOX Title.bmp"},
    {17, u"Zune", "\\Skin\\Zune Title.bmp"},
};

// Each row is {category, command id, profile id, icon, text}. Rows are grouped by category in the
// order the picker shows them, not by command id. For example, category 4 lists 32883 before
// 32881. The later ids 32928..32933 sit inside categories 1, 4 and 2, and their profile ids
// 107..112 follow on from 0..106. Some texts repeat across categories, such as the WAV rows of
// categories 2 and 8, yet each has its own command id and profile id.
constexpr FormatItem kItems[] = {
    {1, 32801, 0, "\\Skin\\ASF.bmp",
     u"ASF-Advanced Streaming Format(*.asf)/nMicrosoft advanced streaming media,widely used for network."},
    {1, 32802, 1, "\\Skin\\AVI.bmp",
     u"AVI-Audio-Video Interleaved(*.avi)/nFormat which allows synchronous audio-with-video playback. "},
    {1, 32803, 2, "\\Skin\\DV.bmp",
     u"DV-Digital Video(*.dv)/nA home digital format,co-developed by multicompanies and widely used on digital cameras."},
    {1, 32804, 3, "\\Skin\\DVD.bmp",
     u"DVD-DVD Video(*.vob)/nDVD Video format"},
    {1, 32805, 4, "\\Skin\\DIVX.bmp",
     u"DivX Video(*.avi)/nBased on MPEG4, whith DVD-like picture quality and excellent sound quality."},
    {1, 32806, 5, "\\Skin\\AVC.bmp",
     u"H.264/MPEG-4 AVC Video(*.mp4)/nExtensiton of MPEG-4 video format,with high compression rate."},
    {1, 32807, 6, "\\Skin\\MOV.bmp",
     u"MOV-QuickTime Video(*.mov)/nApple QuickTime Video,widely used for network transmission,and compatible with multiple platforms."},
    {1, 32808, 7, "\\Skin\\MP4.bmp",
     u"MP4-MPEG-4 Video(*.mp4)/nCompression standard for network broadcast and video communication,with small size and high picture quality."},
    {1, 32809, 8, "\\Skin\\MPEG.bmp",
     u"MPEG1 Video(*.mpg)/nIndustry-level video format,with VHS picture quality and CD-like sound quality."},
    {1, 32810, 9, "\\Skin\\MPEG2.bmp",
     u"MPEG2 Video(*.mpg)/nIndustry-level video format,with broadcast-level picture quality and CD-level sound quality."},
    {1, 32813, 10, "\\Skin\\WMV.bmp",
     u"WMV-Windows Media Video(*.wmv)/nExtension of ASF format,widely used for network transmission."},
    {1, 32814, 11, "\\Skin\\MKV.bmp",
     u"MKV-Audio-Video Format(*.mkv)/nFormat which allows synchronous audio-with-video playback."},
    {1, 32928, 107, "\\Skin\\HEVC.bmp",
     u"HEVC/H.265 Video(*.mp4)/nHigh Efficiency Video Coding,about half the size of H.264 at the same quality."},
    {1, 32929, 108, "\\Skin\\WEBM.bmp",
     u"WebM VP9 Video(*.webm)/nOpen web video format with VP9 picture and Opus sound,played by every browser."},
    {1, 32930, 109, "\\Skin\\AV1.bmp",
     u"AV1 Video(*.mkv)/nRoyalty-free next-generation video coding with Opus sound,with very high compression rate."},
    {1, 32931, 110, "\\Skin\\SAME.bmp",
     u"H.264 Same as Source(*.mkv)/nH.264 video that keeps the frame rate and picture size of each source file."},
    {2, 32815, 12, "\\Skin\\aac.bmp",
     u"AAC-Advanced Audio Coding(*.aac)/nAudio fomat based on MPEG-2,with fine sound quality and small size."},
    {2, 32816, 13, "\\Skin\\ac3.bmp",
     u"AC3-Dolby Digital AC-3(*.ac3)/nDigital audio format,support multi-channels and stereo sound."},
    {2, 32817, 14, "\\Skin\\aiff.bmp",
     u"AIFF-Audio interchange file format(*.aiff)/nAn Apple Mactintosh native file format for audio interchange,widely used in professional audio applications."},
    {2, 32819, 15, "\\Skin\\m4a.bmp",
     u"M4A-MPEG-4 Audio(*.m4a)/nMPEG-4 audio format."},
    {2, 32820, 16, "\\Skin\\mp2.bmp",
     u"MP2-MPEG Layer-2 Audio(*.mp2)/nMPEG Layer-2 audio format,with CD-like sound quality."},
    {2, 32821, 17, "\\Skin\\mp3.bmp",
     u"MP3-MPEG Layer-3 Audio(*.mp3)/nPopular audio format,with excellent sound quality and small size."},
    {2, 32822, 18, "\\Skin\\ogg.bmp",
     u"OGG-OGG Vorbis Audio(*.ogg)/nMulti-channels supported audio format,with fine sound quality."},
    {2, 32824, 19, "\\Skin\\wav.bmp",
     u"WAV-Waveform Audio(*.wav)/nMicrosoft audio format,with lossless sound quality and large file size."},
    {2, 32825, 20, "\\Skin\\wma.bmp",
     u"WMA-Windows Media Audio(*.wma)/nPopular audio format,with low bitrate and fine sound quality. "},
    {2, 32933, 112, "\\Skin\\opus.bmp",
     u"Opus Audio(*.opus)/nModern open audio format,with excellent sound quality at low bitrate."},
    {3, 32828, 21, "\\Skin\\TV.bmp",
     u"Apple TV-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for Apple TV."},
    {3, 32829, 22, "\\Skin\\TV.bmp",
     u"Apple TV-H.264 HD Video(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for Apple TV."},
    {3, 32830, 23, "\\Skin\\TV.bmp",
     u"Apple TV-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Apple TV."},
    {4, 32831, 24, "\\Skin\\HD ASF.bmp",
     u"HD-ASF Video(*.asf)/nASF(Anvanced Streaming Format) with HD standards."},
    {4, 32832, 25, "\\Skin\\HD AVI.bmp",
     u"HD-AVI Video(*.avi)/nAVI(Audio Video Interleave) with HD standards."},
    {4, 32833, 26, "\\Skin\\HD DIVX.bmp",
     u"HD-DivX Video(*.avi)/nDivX HD Video format."},
    {4, 32876, 27, "\\Skin\\HD AVC.bmp",
     u"HD-H.264 Video(*.mp4)/nH.264/MPEG4 AVC with HD standards."},
    {4, 32877, 28, "\\Skin\\HD MOV.bmp",
     u"HD-MOV Video(*.mov)/nApple's QuickTime video with HD standards."},
    {4, 32878, 29, "\\Skin\\HD MPEG2.bmp",
     u"HD-MPEG2 TS Video(*.ts)/nMPEG-2 Transport Stream(suited for transmission in which there may be potent packet loss or corrupiton by noise) HD Video format."},
    {4, 32879, 30, "\\Skin\\HD MPEG2.bmp",
     u"HD-MPEG2-PS Video(*.mpg)/nMPEG2 Program Stream(suited for transmission in a relatively error-free environment) with HD Video format."},
    {4, 32883, 31, "\\Skin\\HD MPEG4.bmp",
     u"HD-MPEG4 Video(*.mp4)/nHD MP4 Video file."},
    {4, 32881, 32, "\\Skin\\HD WMV.bmp",
     u"HD-WMV Video(*.wmv)/nWindows Media Video with HD standards."},
    {4, 32932, 111, "\\Skin\\HD HEVC.bmp",
     u"HEVC/H.265 HD Video(*.mp4)/nHigh Efficiency Video Coding with HD standards."},
    {5, 32836, 33, "\\Skin\\ipod.bmp",
     u"iPod-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for iPod."},
    {5, 32837, 34, "\\Skin\\iPod tv.bmp",
     u"iPod-H.264 Video for TV(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for iPod TV-out."},
    {5, 32838, 35, "\\Skin\\ipod.bmp",
     u"iPod-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPod."},
    {5, 32839, 36, "\\Skin\\iPod tv.bmp",
     u"iPod-MPEG4 Video for TV(*.mp4)/nH.264/MPEG4 AVC profile optimized for iPod."},
    {5, 32840, 37, "\\Skin\\ipod.bmp",
     u"iPod nano5-H.264 Video(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for iPod nano5 TV-out."},
    {5, 32841, 38, "\\Skin\\ipod.bmp",
     u"iPod nano5-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPod nano5."},
    {5, 32842, 39, "\\Skin\\ipod touch.bmp",
     u"iPod touch-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for iPod touch."},
    {5, 32843, 40, "\\Skin\\ipod touch.bmp",
     u"iPod touch-H.264 Video for TV(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for iPod touch TV-out."},
    {5, 32844, 41, "\\Skin\\ipod touch.bmp",
     u"iPod touch-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPod touch."},
    {5, 32845, 42, "\\Skin\\ipod touch.bmp",
     u"iPod touch-MPEG4 Video for TV(*.mp4)/nMPEG4 profile optimized for iPod touch TV-out."},
    {6, 32846, 43, "\\Skin\\IPAD35.bmp",
     u"iPad-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for iPad."},
    {6, 32847, 44, "\\Skin\\IPAD35.bmp",
     u"iPad-H.264 HD Video(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for iPad."},
    {6, 32848, 45, "\\Skin\\IPAD35.bmp",
     u"iPad-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPad."},
    {7, 32850, 46, "\\Skin\\iPhone.bmp",
     u"iPhone-3GS MPEG4 Video(*.mp4)/nH.264/MPEG4 profile optimized for iPhone 3GS."},
    {7, 32852, 47, "\\Skin\\iPhone.bmp",
     u"iPhone-3G MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPhone 3G."},
    {7, 32884, 48, "\\Skin\\iPhone.bmp",
     u"iPhone-4 Video(*.mp4)/nMPEG4 AVC profile optimized for iPhone 4."},
    {7, 32854, 49, "\\Skin\\iPhone.bmp",
     u"iPhone-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iPhone."},
    {7, 32855, 50, "\\Skin\\iPhone.bmp",
     u"iPhone-H.264 Video(*.mp4)/nMPEG4 AVC profile optimized for iPhone."},
    {8, 32856, 51, "\\Skin\\OGG.bmp",
     u"OGG-OGG Vorbis Audio(*.ogg)/nMulti-channels supported audio format,with fine sound quality."},
    {8, 32885, 52, "\\Skin\\flac.bmp",
     u"FLAC-Free Lossless Audio(*.flac)/nFLAC Audio loessless format,with half size of WAV file."},
    {8, 32886, 53, "\\Skin\\wav.bmp",
     u"WAV-Waveform Audio(*.wav)/nMicrosoft audio format,with lossless sound quality and large file size."},
    {8, 32887, 54, "\\Skin\\wma.bmp",
     u"WMA-Windows Media Audio(*.wma)/nPopular audio format,with low bitrate and fine sound quality. "},
    {9, 32888, 55, "\\Skin\\3GPP.bmp",
     u"3GP-Mobile Phone 3GP Video-Mono(*.3gp)/n3GPP(3rd Generation Partnership Project) Multi-media format-Mono"},
    {9, 32889, 56, "\\Skin\\3GPP2.bmp",
     u"3GP-Mobile Phone 3GP Video-Stereo(*.3gp)/n3GPP(3rd Generation Partnership Project) Multi-media format-Stereo"},
    {9, 32890, 57, "\\Skin\\blackberry.bmp",
     u"BlackBerry-3GP Video(*.3gp)/n3GPP video profile optimized for BlackBerry."},
    {9, 32891, 58, "\\Skin\\blackberry.bmp",
     u"BlackBerry-AVI Video(*.avi)/nAVI video profile optimized for BlackBerry."},
    {9, 32892, 59, "\\Skin\\blackberry.bmp",
     u"BlackBerry-MPEG4 Video(*.mp4)/nMP4 video profile optimized for BlackBerry."},
    {9, 32893, 60, "\\Skin\\wma.bmp",
     u"WMA-Windows Media Audio(*.wma)/nPopular audio format,with low bitrate and fine sound quality. "},
    {10, 32858, 61, "\\Skin\\Android.bmp",
     u"Android-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Android "},
    {10, 32862, 62, "\\Skin\\motoroal cliq.bmp",
     u"Motorola CLIQ-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Motorola CLIQ "},
    {10, 32863, 63, "\\Skin\\motorola droid.bmp",
     u"Motorola Droid-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Motorola Droid "},
    {10, 32864, 64, "\\Skin\\nexus one.bmp",
     u"Nexus One-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Nexus One "},
    {10, 32865, 65, "\\Skin\\samsung.bmp",
     u"SamSung i7500-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for SamSung i7500 "},
    {11, 32866, 66, "\\Skin\\flv.bmp",
     u"FLV-Flash Video Format(*.flv)/nWidely used network video streaming media."},
    {11, 32867, 67, "\\Skin\\swf.bmp",
     u"SWF-SWF Format(*.swf)/nMultimedia format,used for webpage."},
    {11, 32868, 68, "\\Skin\\f4v.bmp",
     u"F4V-Flash Video Format(*.flv)/nWidely used network video streaming media(H.264 codec)."},
    {12, 32894, 69, "\\Skin\\archos.bmp",
     u"Archos-H.264 Video(*.mp4)/nH.264 profile optimized for Archos"},
    {12, 32895, 70, "\\Skin\\archos.bmp",
     u"Archos-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Archos"},
    {12, 32896, 71, "\\Skin\\archos.bmp",
     u"Archos-WMV Video(*.wmv)/nWMV profile optimized for Archos"},
    {12, 32897, 72, "\\Skin\\zen.bmp",
     u"Creative ZEN-H.264 Video(*.mp4)/nH.264 profile optimized for Creative ZEN"},
    {12, 32898, 73, "\\Skin\\zen.bmp",
     u"Creative ZEN-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Creative ZEN"},
    {12, 32899, 74, "\\Skin\\zen.bmp",
     u"Creative ZEN-WMV Video(*.wmv)/nWMV profile optimized for Creative ZEN"},
    {12, 32900, 75, "\\Skin\\IRIVER.bmp",
     u"iRiver-H.264 Video(*.mp4)/nH.264 profile optimized for iRiver"},
    {12, 32901, 76, "\\Skin\\IRIVER.bmp",
     u"iRiver-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for iRiver"},
    {12, 32902, 77, "\\Skin\\IRIVER.bmp",
     u"iRiver-WMV Video(*.wmv)/nWMV profile optimized for iRiver"},
    {13, 32903, 78, "\\Skin\\PS3.bmp",
     u"PS3-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for PS3."},
    {13, 32904, 79, "\\Skin\\PS3.bmp",
     u"PS3-DivX HD Video(*.avi)/nDivX HD profile optimized for PS3."},
    {13, 32905, 80, "\\Skin\\PS3.bmp",
     u"PS3-DivX Video(*.avi)/nDivX profile optimized for PS3."},
    {13, 32906, 81, "\\Skin\\PS3.bmp",
     u"PS3-H.264 HD Video(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for PS3."},
    {13, 32907, 82, "\\Skin\\PS3.bmp",
     u"PS3-MPEG2 Video(*.mpg)/nMPEG2 profile optimized for PS3."},
    {13, 32908, 83, "\\Skin\\PS3.bmp",
     u"PS3-MPEG2-PS HD Video(*.mpg)/nMPEG2-PS profile optimized for PS3."},
    {13, 32909, 84, "\\Skin\\PS3.bmp",
     u"PS3-MPEG2 TS HD Video(*.ts)/nMPEG2-TS profile optimized for PS3."},
    {13, 32910, 85, "\\Skin\\PS3.bmp",
     u"PS3-WMV HD Video(*.wmv)/nWMV HD profile optimized for PS3."},
    {13, 32911, 86, "\\Skin\\PS3.bmp",
     u"PS3-WMV Video(*.wmv)/nWMV profile optimized for PS3."},
    {14, 32869, 87, "\\Skin\\PSP.bmp",
     u"PSP-H.264 Video(*.mp4)/nH.264/MPEG4 AVC profile optimized for PSP."},
    {14, 32870, 88, "\\Skin\\PSP.bmp",
     u"PSP-H.264 Video for TV(*.mp4)/nH.264/MPEG4 AVC HD profile optimized for PSP TV-out."},
    {14, 32871, 89, "\\Skin\\PSP.bmp",
     u"PSP-H.264 Video for firmware 2.00 or above(*.mp4)/nMPEG4 profile optimized for for PSP firmware 2.00 or above."},
    {14, 32872, 90, "\\Skin\\PSP.bmp",
     u"PSP-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for PSP."},
    {15, 32912, 91, "\\Skin\\wii.bmp",
     u"Wii -AVI Video(*.avi)/nAVI video(mjpeg codec) profile optimized for Wii."},
    {15, 32913, 92, "\\Skin\\wii.bmp",
     u"Wii -MOV Video(*.mov)/nMOV video(mjpeg codec) profile optimized for Wii."},
    {16, 32914, 93, "\\Skin\\XBOX.bmp",
     u"Xbox360 -WMV Video(*.wmv)/nWMV profile optimized for Xbox360."},
    {16, 32915, 94, "\\Skin\\XBOX.bmp",
     u"Xbox360 -DivX HD Video(*.avi)/nDivX HD profile optimized for Xbox360."},
    {16, 32916, 95, "\\Skin\\XBOX.bmp",
     u"Xbox360 -DivX Video(*.avi)/nDivX profile optimized for Xbox360."},
    {16, 32917, 96, "\\Skin\\XBOX.bmp",
     u"Xbox360 -H.264 HD Video(*.mov)/nH.264/MPEG4 AVC HD profile optimized for Xbox360."},
    {16, 32918, 97, "\\Skin\\XBOX.bmp",
     u"Xbox360 -H.264 Video(*.mov)/nH.264/MPEG4 AVC profile optimized for Xbox360."},
    {16, 32919, 98, "\\Skin\\XBOX.bmp",
     u"Xbox360 -MPEG2 Video(*.mpg)/nMPEG2 profile optimized for Xbox360."},
    {16, 32920, 99, "\\Skin\\XBOX.bmp",
     u"Xbox360 -MPEG2-PS HD Video(*.mpg)/nMPEG2-PS HD profile optimized for Xbox360."},
    {16, 32921, 100, "\\Skin\\XBOX.bmp",
     u"Xbox360 -MPEG2 TS HD Video(*.ts)/nMPEG2-TS HD profile optimized for Xbox360."},
    {16, 32874, 101, "\\Skin\\XBOX.bmp",
     u"Xbox360 -MPEG4 HD Video(*.mov)/nH.264/MPEG4 AVC HD profile optimized for Xbox360."},
    {16, 32922, 102, "\\Skin\\XBOX.bmp",
     u"Xbox360 -MPEG4 Video(*.mov)/nH.264/MPEG4 AVC profile optimized for Xbox360."},
    {16, 32923, 103, "\\Skin\\XBOX.bmp",
     u"Xbox360 -WMV HD Video(*.wmv)/nWMV HD profile optimized for Xbox360."},
    {17, 32925, 104, "\\Skin\\ZUNE.bmp",
     u"Zune - WMV Video(*.wmv)/nWMV profile optimized for Zune"},
    {17, 32926, 105, "\\Skin\\ZUNE.bmp",
     u"Zune - H.264 Video(*.mp4)/nH.264 profile optimized for Zune"},
    {17, 32927, 106, "\\Skin\\ZUNE.bmp",
     u"Zune - MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Zune"},
};

}  // namespace

// The spans view static constexpr arrays, so they stay valid for the whole run and need no copy or
// lock.
std::span<const FormatCategory> FormatCategories() { return kCategories; }

// Rows come back in table order, grouped by category as described above.
std::span<const FormatItem> FormatItems() { return kItems; }

// Linear scan in table order that returns a pointer into kItems. Ids with no row, such as 32811,
// 32812, 32851, 32853 or any user command, give nullptr.
const FormatItem* FindFormatItem(int commandId) {
    for (const FormatItem& item : kItems)
        if (item.commandId == commandId) return &item;
    return nullptr;
}

// Offsets from the catalog's shipped count. If ShippedCount() were 113, profile 113 would get
// 33001 and profile 120 would get 33008. IsUserProfile rejects shipped and unknown ids first, so
// those give 0.
int UserCommandForProfile(uint32_t profileId) {
    const ProfileCatalog& catalog = ProfileCatalog::Instance();
    if (!catalog.IsUserProfile(profileId)) return 0;
    // Kept in an int64_t so the comparison below happens before narrowing to int.
    const int64_t command = int64_t(kFirstUserCommand) + profileId - catalog.ShippedCount();
    // Only 999 slots exist (33001..33999). A user profile whose offset lands past kLastUserCommand
    // gets 0 and so has no picker item.
    return command <= kLastUserCommand ? int(command) : 0;
}

std::string UserProfileNameForCommand(int commandId) {
    // Only the user range is accepted, so a shipped command never yields a shipped profile's name.
    if (commandId < kFirstUserCommand || commandId > kLastUserCommand) return {};
    // In this range the table has no rows, so the result is either a user profile id or -1 for a
    // slot whose profile is gone.
    const int id = ProfileIdForCommand(commandId);
    Profile profile;
    // FindProfile fills the local copy. A false result, like a -1 id, gives an empty name.
    if (id < 0 || !ProfileCatalog::Instance().FindProfile(uint32_t(id), profile)) return {};
    // Converted to UTF-8, the form LastChoice::userProfile holds and UserCommandForName compares
    // against.
    return ToUtf8(FieldText(profile.ProfileName));
}

// Keeps the first profile, in catalog order, whose UTF-8 name matches and which maps to a user
// command.
int UserCommandForName(const std::string& name) {
    // An empty name is what a shipped choice stores, so it never matches.
    if (name.empty()) return 0;
    int command = 0;
    // ForEach has no early exit, so the command == 0 test keeps the first hit. A shipped profile
    // with the same name yields 0 from UserCommandForProfile, which leaves the search open for a
    // later user profile of that name.
    ProfileCatalog::Instance().ForEach([&](const Profile& p) {
        if (command == 0 && ToUtf8(FieldText(p.ProfileName)) == name) command = UserCommandForProfile(p.id);
    });
    // 0 when no user profile has this name, or when the matching one has no command slot.
    return command;
}

// Decides in three steps. A modern id is General outright. Otherwise a disc-player name makes it
// Device. Otherwise the category of the profile's kItems row decides.
EncoderPurpose ShippedProfilePurpose(uint32_t profileId, std::u16string_view name) {
    // Covers every id from 107 up, including the rows 107..112 of categories 1, 2 and 4, whatever
    // their names.
    if (profileId >= kFirstModernProfile) return EncoderPurpose::General;
    // The shipped MPEG-1 profile is the Video CD's (352x240, 1150 kbit/s, MP2).
    if (name.find(u"DVD") != name.npos || name.find(u"VCD") != name.npos || name == u"MPEG1 Video(*.mpg)")
        return EncoderPurpose::Device;
    // General Video, General Audio, HD Video, Lossless Audio and Animation
    // are made for any player; every other category for a device.
    constexpr int kAnyPlayer[] = {1, 2, 4, 8, 11};
    // The row is found by profile id, not command id. Profile 55 sits in category 9 and comes out
    // Device. Profile 24 sits in category 4 and comes out General, unless its name holds DVD or
    // VCD.
    const auto item = std::find_if(std::begin(kItems), std::end(kItems),
                                   [&](const FormatItem& i) { return i.profileId == int(profileId); });
    // A profile id with no row falls back to General, as does one whose category is listed in
    // kAnyPlayer.
    if (item == std::end(kItems) || std::find(std::begin(kAnyPlayer), std::end(kAnyPlayer), item->category) !=
                                    std::end(kAnyPlayer))
        return EncoderPurpose::General;
    return EncoderPurpose::Device;
}

// Maps a profile id back to a picker item so a selection can be restored. User profiles are tried
// first, and their command comes from the catalog, not the table.
bool ItemForProfile(uint32_t profileId, int& category, int& commandId) {
    if (const int command = UserCommandForProfile(profileId)) {
        category = kUserCategory;
        commandId = command;
        return true;
    }
    // Shipped ids take the first row with that profile id. Profile 46 therefore maps back to
    // 32850, never to 32851 or 32853, even though those also lead to it.
    for (const FormatItem& item : kItems) {
        if (item.profileId == int(profileId)) {
            category = item.category;
            commandId = item.commandId;
            return true;
        }
    }
    // The out parameters are left untouched on false, so callers keep whatever values they set
    // beforehand.
    return false;
}

// Resolves in a fixed order: table rows, then the user range, then the two unused ids, then 0.
int ProfileIdForCommand(int commandId) {
    // 32801 maps to profile 0, the same value an unknown id gets below. A 0 result alone therefore
    // does not say whether the command was found; FindFormatItem does.
    if (const FormatItem* item = FindFormatItem(commandId)) return item->profileId;
    if (commandId >= kFirstUserCommand && commandId <= kLastUserCommand) {
        const ProfileCatalog& catalog = ProfileCatalog::Instance();
        // Inverse of UserCommandForProfile: if ShippedCount() were 113, command 33008 would give
        // id 120. The offset is never negative in this branch, so the unsigned cast keeps its
        // value.
        const uint32_t id = catalog.ShippedCount() + uint32_t(commandId - kFirstUserCommand);
        // Returns -1 rather than 0 for a user slot whose profile no longer exists, so callers can
        // tell a deleted user profile from an unknown command.
        return catalog.IsUserProfile(id) ? int(id) : -1;
    }
    // These ids have no row in kItems. They resolve to profile 46, the profile behind command
    // 32850.
    if (commandId == 32851 || commandId == 32853) return 46;
    // Any other id gives 0, including 32811, 32812 and ids outside both ranges.
    return 0;
}

}  // namespace reel
