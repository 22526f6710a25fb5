#include "media/SizeModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace reel {
namespace {

struct ContainerRow {
    std::string_view extensions;  // space-separated, lower case
    ContainerOverhead overhead;
};

// Measured with the libraries' muxers on streams of known size at 15 and
// 30 frames per second, 2 and 8 s, 300 kbit/s and 3 Mbit/s, with and
// without sound (sound alone: 2 to 20 s at 96 and 192 kbit/s); each row is
// a least-squares fit of the bytes beside the packets, within 1 % of the
// file on every sample. The MP4 family's numbers include the index moved to
// the front; ADTS puts a 7-byte header on each AAC packet; the Ogg
// numbers are Vorbis's and Opus's own page layouts.
// clang-format off
constexpr std::array kContainers{
    ContainerRow{"mp4 m4v m4a mov 3gp 3g2 psp", {700, 21.0, 13.3, 0, 0}},
    ContainerRow{"mkv mka webm", {680, 6.8, 7.5, 0, 0}},
    ContainerRow{"avi", {7560, 40.3, 39.5, 0, 0}},
    ContainerRow{"ts m2ts mts", {140, 168, 3.9, 0.0208, 2483}},
    ContainerRow{"mpg mpeg m1v m2v", {745, 12.7, 7.3, 0.0043, 0}},
    ContainerRow{"vob", {4300, 1.6, 8.0, 0.0114, 0}},
    ContainerRow{"flv f4v swf", {256, 15.8, 16.4, 0, 0}},
    ContainerRow{"asf wmv wma", {2735, 9.1, 105.6, 0.0094, 0}},
    ContainerRow{"dv", {0, 0, 0, 0, 0}},
    ContainerRow{"mp3", {515, 0, 0, 0, 0}},
    ContainerRow{"aac", {0, 7, 7, 0, 0}},
    ContainerRow{"ac3 mp2 flac", {0, 0, 0, 0, 0}},
    ContainerRow{"ogg oga", {3900, 0.8, 0.8, 0.0042, 0}},
    ContainerRow{"opus", {160, 0.7, 0.7, 0.0053, 0}},
    ContainerRow{"wav", {78, 0, 0, 0, 0}},
    ContainerRow{"aiff aif", {54, 0, 0, 0, 0}},
};
// clang-format on

bool ListHas(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == word) return true;
        if (space == list.npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

ContainerOverhead ContainerOverheadFor(std::string_view extension) {
    std::string ext(extension);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext.size() > 5 && ext.compare(ext.size() - 5, 5, ".part") == 0) ext.resize(ext.size() - 5);
    if (const size_t dot = ext.rfind('.'); dot != ext.npos) ext.erase(0, dot + 1);
    for (const ContainerRow& row : kContainers)
        if (ListHas(row.extensions, ext)) return row.overhead;
    return kContainers[1].overhead;
}

namespace {

// Bytes as a fraction, before rounding.
double Bytes(const SizeRequest& r, double videoBitRate) {
    if (r.seconds <= 0) return 0;
    const ContainerOverhead& c = r.container;
    const double video = videoBitRate > 0 ? videoBitRate : 0;
    const double audio = r.audioBitRate > 0 ? r.audioBitRate : 0;
    const double payload = (video + audio) / 8 * r.seconds;
    const double videoPackets = video > 0 ? r.frameRate * r.seconds : 0;
    const double audioPackets = audio > 0 ? r.audioPacketRate * r.seconds : 0;
    return c.fixedBytes + payload * (1 + c.perPayloadByte) + c.perVideoPacket * videoPackets +
           c.perAudioPacket * audioPackets + c.perSecond * r.seconds;
}

}  // namespace

int64_t ExpectedBytes(const SizeRequest& request) { return std::llround(Bytes(request, request.videoBitRate)); }

int64_t BytesBesideVideo(const SizeRequest& request) {
    // The video's packets count here: they cost what they cost at any rate.
    const double withPackets = Bytes(request, 1e-9);
    return std::llround(withPackets);
}

int64_t VideoBitRateForBytes(const SizeRequest& request, int64_t bytes) {
    if (request.seconds <= 0) return 0;
    const double left = double(bytes) - Bytes(request, 1e-9);
    if (left <= 0) return 0;
    const double perBit = request.seconds / 8 * (1 + request.container.perPayloadByte);
    return int64_t(std::floor(left / perBit));
}

double AudioPacketRate(std::string_view codec, int sampleRate) {
    if (sampleRate <= 0) return 0;
    double samples = 1024;  // AAC, and Vorbis's long blocks
    if (codec == "libmp3lame") samples = sampleRate >= 32000 ? 1152 : 576;
    else if (codec == "mp2" || codec == "libtwolame") samples = 1152;
    else if (codec == "ac3" || codec == "eac3") samples = 1536;
    else if (codec == "libopus" || codec == "opus") samples = sampleRate / 50.0;
    else if (codec == "wmav1" || codec == "wmav2") samples = 2048;
    else if (codec == "flac") samples = 4608;
    else if (StartsWith(codec, "pcm_")) samples = 4096;  // the writer's chunk
    return sampleRate / samples;
}

double AudioStreamBitRate(std::string_view codec, int sampleRate, int channels, double asked) {
    if (StartsWith(codec, "pcm_")) {
        int bits = 16;
        if (codec.find("24") != codec.npos) bits = 24;
        else if (codec.find("32") != codec.npos) bits = 32;
        else if (codec.find("64") != codec.npos) bits = 64;
        else if (codec.find('8') != codec.npos || codec == "pcm_alaw" || codec == "pcm_mulaw") bits = 8;
        return double(sampleRate) * channels * bits;
    }
    if (codec == "flac" || codec == "alac" || codec == "wavpack") return -1;
    return asked;
}

double VideoStreamBitRate(std::string_view codec, int width, int height, double frameRate, double asked) {
    if (codec == "dvvideo") {
        // DV25 frames: 120000 bytes at 525 lines, 144000 at 625; 4:2:2 and
        // HD sizes take twice and four times as much.
        const bool pal = height == 576 || height == 288;
        double frameBytes = pal ? 144000 : 120000;
        if (width >= 1280) frameBytes *= 4;
        (void)frameRate;
        return frameBytes * 8 * (pal ? 25.0 : 30000.0 / 1001);
    }
    return asked;
}

}  // namespace reel
