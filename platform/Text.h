// Text conversion between the program's two encodings and the helpers that
// fill fixed-capacity text fields of the plain records.
//
// Narrow text is UTF-8 (`char`, std::string); wide text is UTF-16 (`char16_t`,
// std::u16string). Conversions never fail: an invalid UTF-8 sequence or a lone
// surrogate becomes U+FFFD. The copy helpers never write past the field,
// always terminate it and, when the text is longer than the field, cut it at
// the capacity without leaving half a UTF-8 sequence or half a surrogate pair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reel {

// 16 hex digits of a 64-bit FNV-1a of `text`: the same in every process and
// every run, for names made from paths.
std::string StableHashHex(std::string_view text);

// Bytes of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing past U+10FFFF); 0 when there is none.
size_t Utf8SequenceLength(std::string_view text);

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Null-terminated input; nullptr converts to an empty string.
std::u16string ToUtf16(const char* utf8);
std::string ToUtf8(const char16_t* utf16);

// `text` between two `mark`s, as messages name files and values: 'a.mp4'.
std::string Quoted(std::string_view text, char mark = '\'');

// Copies `text` into `dst` of `capacity` units (terminator included) and
// returns the number of units written before the terminator. The text ends at
// its first NUL. With capacity 0 nothing is written.
size_t CopyUtf8(char* dst, size_t capacity, std::string_view text);
size_t CopyUtf16(char16_t* dst, size_t capacity, std::u16string_view text);

template <size_t N>
size_t CopyText(char (&dst)[N], std::string_view text) {
    return CopyUtf8(dst, N, text);
}
template <size_t N>
size_t CopyText(char16_t (&dst)[N], std::u16string_view text) {
    return CopyUtf16(dst, N, text);
}
// Wide text into a narrow field, converted to UTF-8 first.
template <size_t N>
size_t CopyText(char (&dst)[N], std::u16string_view text) {
    return CopyUtf8(dst, N, ToUtf8(text));
}

// The text of a fixed field up to its terminator, never reading past the
// field even when the terminator is missing.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return {field, n};
}
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return {field, n};
}

// Reads a decimal integer the way the old C runtime does: leading blanks are
// skipped, then an optional sign and the digits that follow; anything after
// them is ignored. No digits gives 0; values beyond the int range are clamped.
int ParseLeadingInt(std::string_view text);
int ParseLeadingInt(std::u16string_view text);

}  // namespace reel
