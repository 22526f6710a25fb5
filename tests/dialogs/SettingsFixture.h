// Profiles with choice lists for the settings tests, as records and as the
// Format.xml that yields the same records.
#pragma once

#include "profiles/Profile.h"

#include <string>

namespace reel::test {

// Profile `id`: "Preset <id>(*.mp4)", 640x480 at 25 fps, mpeg4, 500000 bit/s
// (1000000 for id 2), 44100 Hz, stereo (mono for id 2), aac at 128000 bit/s,
// with these lists:
//   Resolutions    320*240,640*480
//   FrameRates     25000$25 fps,29970$29.97 fps
//   VideoCodecs    mpeg4$MPEG-4,libx264$H.264
//   VideoBitRates  5000000,500000,1000000        (plain items)
//   SampleRates    44100$44.1 kHz,48000$48 kHz
//   Channels       1$Mono,2$Stereo
//   AudioCodecs    aac$AAC,libmp3lame$MP3
//   AudioBitRates  128000$128 kbps,192000$192 kbps
Profile ListedProfile(uint32_t id);

// A Format.xml whose profiles 0 .. count-1 read as ListedProfile(id).
std::string ListedFormatXml(int count);

}  // namespace reel::test
