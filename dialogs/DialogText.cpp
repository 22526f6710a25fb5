/*
 * Parses and formats the texts of the secondary dialogs with small readers over string views, so
 * the same templates read UTF-16 field text and 8-bit text. Each parser advances one index through
 * the text with ReadNumber and SkipBlanks and fails as soon as a piece is missing, writing its
 * outputs only once it has succeeded. DescribeStreams builds the media property texts on
 * DisplayAspectText and ChannelsText.
 */
#include "dialogs/DialogText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace reel {
namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\t'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Reads the digits at `i` as a number no larger than `limit`; false when there
// is no digit or the number is larger.
template <typename Char>
bool ReadNumber(std::basic_string_view<Char> s, size_t& i, int limit, int& out) {
    const size_t start = i;
    long long value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        // Stopping as soon as the value passes `limit` also keeps a long run of digits from
        // overflowing; the index is then left inside the digits.
        value = value * 10 + (s[i] - '0');
        if (value > limit) return false;
    }
    if (i == start) return false;
    out = int(value);
    return true;
}

template <typename Char>
void SkipBlanks(std::basic_string_view<Char> s, size_t& i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
}

std::string Printf(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::vector<std::u16string> ChoiceLabels(std::u16string_view list) {
    std::vector<std::u16string> labels;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t comma = list.find(u',', pos);
        if (comma == std::u16string_view::npos) comma = list.size();
        const std::u16string_view item = list.substr(pos, comma - pos);
        const size_t dollar = item.find(u'$');
        // With "a$Alpha,,b" the labels are "Alpha", "" and "b"; a trailing comma moves pos past
        // the end, so no empty last entry is made.
        labels.emplace_back(dollar == std::u16string_view::npos ? item : item.substr(dollar + 1));
        pos = comma + 1;
    }
    return labels;
}

bool ParseResolution(std::u16string_view text, int& width, int& height) {
    size_t i = 0;
    int w = 0, h = 0;
    SkipBlanks(text, i);
    if (!ReadNumber(text, i, kMaxPictureSide, w)) return false;
    SkipBlanks(text, i);
    if (i >= text.size() || text[i] != u'*') return false;
    ++i;
    SkipBlanks(text, i);
    if (!ReadNumber(text, i, kMaxPictureSide, h)) return false;
    SkipBlanks(text, i);
    // Zero sides are refused here because ReadNumber accepts 0; " 640 * 480 " gives 640 and 480.
    if (i != text.size() || w < 1 || h < 1) return false;
    width = w;
    height = h;
    return true;
}

std::u16string FormatResolution(int width, int height) {
    const std::string text = std::to_string(width) + "*" + std::to_string(height);
    return {text.begin(), text.end()};
}

std::string FormatCpuUsage(int percent) { return std::to_string(percent) + "%"; }

bool ParseCpuUsage(std::string_view text, int& percent) {
    size_t i = 0;
    SkipBlanks(text, i);
    bool negative = false;
    // Text after the number, such as the "%" sign, is not examined: "-5%" gives -5.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    if (!ReadNumber(text, i, 1000000, value)) return false;
    percent = negative ? -value : value;
    return true;
}

std::string ChannelsText(int channels) {
    if (channels == 1) return "Channel Mono";
    if (channels == 2) return "Channels Stereo";
    if (channels > 2) return std::to_string(channels) + " Channels";
    return {};
}

std::string DisplayAspectText(int width, int height, int sampleNum, int sampleDen) {
    if (width <= 0 || height <= 0) return {};
    if (sampleNum <= 0 || sampleDen <= 0) sampleNum = sampleDen = 1;
    // The products are taken in 64 bits; 720x576 with 64:45 samples gives 46080:25920, which the
    // common divisor 2880 reduces to 16:9.
    int64_t num = int64_t(width) * sampleNum;
    int64_t den = int64_t(height) * sampleDen;
    const int64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    // 1920x804 with square samples reduces to 160:67, too large for this form, so it is written as
    // 2.39:1.
    if (std::min(num, den) <= 10 && std::max(num, den) <= 21)
        return std::to_string(num) + ":" + std::to_string(den);
    return Printf("%.2f:1", double(num) / double(den));
}

StreamTexts DescribeStreams(const StreamInfo& info) {
    StreamTexts t;
    if (info.hasVideo) {
        t.resolution = std::to_string(info.width) + "x" + std::to_string(info.height);
        // Bit rates are divided by 1000 to show kbps, and a rate of zero or less reads as Unknown;
        // a frameRateX1000 of 25000 shows as 25.000 fps.
        t.videoBitRate = info.videoBitRate > 0 ? Printf("%.2f kbps", info.videoBitRate / 1000.0) : "Unknown";
        t.frameRate = Printf("%.3f fps", info.frameRateX1000 / 1000.0);
        t.aspectRatio = DisplayAspectText(info.width, info.height, info.aspectNum, info.aspectDen);
    }
    if (info.hasAudio) {
        t.audioBitRate = info.audioBitRate > 0 ? Printf("%.3f kbps", info.audioBitRate / 1000.0) : "Unknown";
        t.sampleRate = std::to_string(info.sampleRate) + " Hz";
        t.channels = ChannelsText(info.channels);
    }
    return t;
}

}  // namespace reel
