// Pieces of the XML reader shared between its source files; not for callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reel::xmldetail {

// Whitespace in tag syntax: space, tab, line feed, carriage return.
inline bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Tag names: a letter, '_', ':' or any non-ASCII unit first; then also
// digits, '-' and '.'.
inline bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           c >= 0x80;
}
inline bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// ASCII / UTF-8 text widened for the result log (invalid bytes become U+FFFD).
std::u16string Widen(std::string_view utf8);
// Decimal text of a number.
std::u16string Number(long long value);

// Appends the UTF-8 bytes decoded to UTF-16; ill-formed sequences become
// U+FFFD. Returns how many characters could not be converted.
size_t DecodeUtf8(std::string_view bytes, std::u16string& out);

// The `encoding` of an XML declaration at the start of `head`, or else the
// charset of an HTML meta Content-Type element in it; "" when none.
std::string FindDeclaredCharset(std::string_view head);

// Bytes of a file turned into one UTF-16 text, with what the log reports.
struct DecodedText {
    std::u16string text;
    std::string encoding;   // name used: "UTF-8", "UTF-16LE", a declared name, ...
    int codePage = 0;       // code page used, 0 for the byte-order-mark cases
    unsigned docFlags = 0;  // XmlDocument::kUtf8Bom / kUtf16Le / kUtf16Be
    bool swapped = false;   // UTF-16BE bytes were swapped
    bool detected = false;  // read as UTF-8 because the bytes passed the test
    size_t lost = 0;        // characters that could not be converted
    size_t nulls = 0;       // null characters removed from UTF-16 text
    std::string note;       // a declaration that was not used, and why
};
DecodedText DecodeBytes(std::string_view bytes);

// Converts `bytes` in code page `codePage` to UTF-16 through iconv; returns
// the characters lost, or SIZE_MAX when the code page has no conversion.
size_t ConvertCodePage(std::string_view bytes, int codePage, std::u16string& out);

}  // namespace reel::xmldetail
