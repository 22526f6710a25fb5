// The text rules of the secondary dialogs, kept apart from the windows so
// they are tested alone: the entries of a choice list, the resolution text of
// the profile settings, the CPU usage text of the preferences, and the values
// the media properties show.
#pragma once

#include "media/OutputSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace reel {

// The entries a drop-down list shows for a choice list: one per item in list
// order, the label of a "value$label" item (the text after the first "$") or
// a plain item whole. A last item that is empty (the list ends with "," or is
// empty) gives no entry.
std::vector<std::u16string> ChoiceLabels(std::u16string_view list);

// The largest picture side the resolution field accepts.
inline constexpr int kMaxPictureSide = 16384;

// Reads "W*H" (blanks around the text and around the "*" allowed). False,
// and both outputs untouched, unless the whole text is two decimal numbers
// joined by "*" with 1 <= W, H <= kMaxPictureSide.
bool ParseResolution(std::u16string_view text, int& width, int& height);
// "W*H".
std::u16string FormatResolution(int width, int height);

// The CPU usage entry for `percent`: "70%".
std::string FormatCpuUsage(int percent);
// Reads the number at the start of a usage entry ("70%" gives 70); leading
// blanks and a sign are allowed. False, and `percent` untouched, when no
// digit follows.
bool ParseCpuUsage(std::string_view text, int& percent);

// What the media properties show for a probe result; the values of a stream
// the file does not have are empty.
struct StreamTexts {
    std::string resolution;    // "640x480"
    std::string videoBitRate;  // "1500.00 kbps"
    std::string frameRate;     // "25.000 fps"
    std::string audioBitRate;  // "128.000 kbps"
    std::string sampleRate;    // "44100 Hz"
    std::string channels;      // "Channel Mono", "Channels Stereo", "6 Channels"
    std::string aspectRatio;   // the picture's display shape: "16:9", "2.40:1"
};
StreamTexts DescribeStreams(const StreamInfo& info);

// The display aspect ratio of a `width` x `height` picture whose samples are
// `sampleNum`:`sampleDen` (square when either is not positive), in lowest
// terms ("16:9" for 720x576 at 64:45, "9:16" upright), or as "x.xx:1" when
// the lowest terms are no common shape (the smaller above 10 or the larger
// above 21: "2.40:1"). Empty without a size.
std::string DisplayAspectText(int width, int height, int sampleNum, int sampleDen);

// "Channel Mono" for 1, "Channels Stereo" for 2, "<n> Channels" above;
// empty for a count below 1.
std::string ChannelsText(int channels);

}  // namespace reel
