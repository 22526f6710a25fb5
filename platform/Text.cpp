/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time into char32_t and
 * encoding it again, with anything malformed becoming U+FFFD. Copies text into fixed fields,
 * cutting only where a whole sequence or pair ends. ParseLeadingInt uses one template for both
 * widths, and StableHashHex hashes bytes with 64-bit FNV-1a.
 */
#include "platform/Text.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace reel {

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // Only the second byte has limits beyond the lead. 0xe0 and 0xf0 raise the low bound to
    // exclude overlong forms, 0xed lowers the high bound to exclude surrogates, and 0xf4 lowers it
    // to stay at or below U+10FFFF. Leads 0xc0, 0xc1 and those above 0xf4 are rejected.
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else return 0;
    // A truncated sequence returns 0, and nothing past the view is read.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return length;
}

std::string StableHashHex(std::string_view text) {
    // These are the 64-bit FNV offset basis and prime; doing the XOR before the multiply makes
    // this FNV-1a.
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    // Zero-padded to 16 digits so every result has the same length; the buffer holds those digits
    // plus the terminator.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at `i` and advances it; invalid input yields U+FFFD
// and consumes the longest invalid prefix (at least one byte).
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    // The caller must ensure i < s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t len;
    char32_t cp;
    char32_t min;
    // Classifies by the lead byte. A stray continuation byte, or a lead of 0xF8 and above, becomes
    // U+FFFD after consuming one byte.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t k = 1;
    for (; k < len; ++k) {
        // Stops at the first missing or non-continuation byte: "\xE2\x82A" consumes two bytes and
        // yields U+FFFD, and 'A' is decoded next.
        if (i + k >= s.size() || !IsContinuation(static_cast<unsigned char>(s[i + k]))) break;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (k < len) {
        i += k;
        return kReplacement;
    }
    i += len;
    // A complete but invalid sequence is consumed whole: "\xC0\x80" decodes to 0, which is below
    // min 0x80, so both bytes give one U+FFFD.
    if (cp < min || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp)) return kReplacement;
    return cp;
}

// Expects cp to be at most 0x10FFFF, as it is for every call here.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <typename Char>
int ParseLeadingIntImpl(std::basic_string_view<Char> s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // With 32-bit int, capping at INT_MAX + 1 keeps long digit strings from overflowing value.
        // It still lets "-2147483648" reach INT_MIN exactly, while "2147483648" clamps to INT_MAX.
        if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;  // keeps the sum bounded
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Each UTF-8 byte produces at most one UTF-16 unit, so the byte count is an upper bound.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = DecodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // A code point above U+FFFF becomes a pair: U+1F600 minus 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        // Only a high surrogate directly followed by a low one combines; a lone half of either
        // kind becomes U+FFFD.
        if (IsHighSurrogate(u) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            u = kReplacement;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::u16string ToUtf16(const char* utf8) {
    return utf8 ? ToUtf16(std::string_view(utf8)) : std::u16string();
}

std::string Quoted(std::string_view text, char mark) {
    std::string quoted(1, mark);
    quoted += text;
    quoted += mark;
    return quoted;
}

std::string ToUtf8(const char16_t* utf16) {
    return utf16 ? ToUtf8(std::u16string_view(utf16)) : std::string();
}

size_t CopyUtf8(char* dst, size_t capacity, std::string_view text) {
    if (capacity == 0) return 0;
    // An embedded NUL ends the text, the same way FieldText reads a field back.
    size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    if (n > capacity - 1) {
        n = capacity - 1;
        // When the byte after the cut continues a sequence, the sequence
        // started before the cut: drop it from its lead byte on.
        if (IsContinuation(static_cast<unsigned char>(text[n]))) {
            size_t k = n;
            while (k > 0 && n - k < 4 && IsContinuation(static_cast<unsigned char>(text[k]))) --k;
            if (static_cast<unsigned char>(text[k]) >= 0xC0) n = k;
        }
    }
    text.copy(dst, n);
    dst[n] = '\0';
    return n;
}

size_t CopyUtf16(char16_t* dst, size_t capacity, std::u16string_view text) {
    if (capacity == 0) return 0;
    size_t n = text.find(u'\0');
    if (n == std::u16string_view::npos) n = text.size();
    if (n > capacity - 1) {
        n = capacity - 1;
        // A high surrogate whose low half falls past the cut is dropped, so capacity 2 with a
        // single pair writes only the terminator.
        if (n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
    }
    text.copy(dst, n);
    dst[n] = u'\0';
    return n;
}

int ParseLeadingInt(std::string_view text) { return ParseLeadingIntImpl(text); }
int ParseLeadingInt(std::u16string_view text) { return ParseLeadingIntImpl(text); }

}  // namespace reel
