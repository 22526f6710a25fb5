/*
 * Tests the text helpers as pure functions, each fed from a table of cases. The helpers convert
 * between UTF-8 and UTF-16, replace malformed input, and make bounded copies into fixed buffers
 * that cut only between whole characters. They also parse leading integers. Each failure message
 * streams the input that caused it.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace reel {
namespace {

// Every pair is checked in both directions, so each one must be an exact round trip. A null
// pointer of either width converts to an empty string instead of failing.
TEST(Text, ConvertsBetweenUtf8AndUtf16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"caf\xC3\xA9", u"caf\u00E9"},                    // two-byte sequence
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},    // three-byte sequences
        {"a\xF0\x9F\x8E\xAC" "b", u"a\U0001F3ACb"},       // four bytes <-> surrogate pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    EXPECT_EQ(ToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(ToUtf16(static_cast<const char*>(nullptr)), u"");
}

// Each malformed sequence becomes a single U+FFFD, and a byte after it that can start a character,
// such as the "A" in the last case, is still decoded.
TEST(Text, ReplacesInvalidInputInsteadOfFailing) {
    struct Case {
        const char* why;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"sequence cut short at the end", "ab\xE4\xB8", u"ab\uFFFD"},
        {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"overlong encoding of '/'", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"sequence broken by ASCII", "\xE4" "A", u"\uFFFDA"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.why;

    // Unpaired surrogates on the UTF-16 side are also replaced, and the character next to them is
    // kept.
    EXPECT_EQ(ToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a\xEF\xBF\xBD");  // lone high
    EXPECT_EQ(ToUtf8(std::u16string{char16_t(0xDC00), u'b'}), "\xEF\xBF\xBD" "b");  // lone low
}

// Capacity counts the terminating NUL, so 16 leaves room for 15 bytes of text. The buffer is
// larger than any capacity and prefilled with '#', so a write past capacity shows up as a changed
// byte.
TEST(Text, NarrowCopyCutsWholeSequencesAndNeverOverruns) {
    struct Case {
        std::string text;
        size_t capacity;
        std::string expected;
    } cases[] = {
        {"libx264", 16, "libx264"},
        {"exactly15chars!", 16, "exactly15chars!"},
        {"sixteen-chars-xx", 16, "sixteen-chars-x"},
        {"ab\xC3\xA9", 4, "ab"},                       // cut would split the two-byte é
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},               // é ends right at the cut
        {"a\xF0\x9F\x8E\xAC", 4, "a"},                 // cut inside a four-byte sequence
        {"a\xF0\x9F\x8E\xAC", 6, "a\xF0\x9F\x8E\xAC"},
        {"abc", 1, ""},
        {std::string("ab\0cd", 5), 16, "ab"},          // text ends at its first NUL
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        size_t n = CopyUtf8(buffer, c.capacity, c.text);
        EXPECT_EQ(std::string(buffer, n), c.expected) << c.text << " in " << c.capacity;
        EXPECT_EQ(buffer[n], '\0');
        for (size_t i = c.capacity; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "wrote past capacity " << c.capacity;
    }
    // With capacity 0, nothing is written, not even a terminator, and 0 is returned.
    char untouched = 'x';
    EXPECT_EQ(CopyUtf8(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, 'x');
}

// With capacity 8, seven code units fit. "abcde" plus a two-unit pair fills exactly seven, while
// "abcdef" plus the pair would need eight, so the pair is dropped whole.
TEST(Text, WideCopyKeepsSurrogatePairsWhole) {
    struct Case {
        std::u16string text;
        size_t capacity;
        std::u16string expected;
    } cases[] = {
        {u".mp4", 8, u".mp4"},
        {u".abcdefghij", 8, u".abcdef"},
        {u"abcdef\U0001F3AC", 8, u"abcdef"},          // the pair would straddle the cut
        {u"abcde\U0001F3AC", 8, u"abcde\U0001F3AC"},  // the pair fits exactly
        {u"", 1, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        size_t n = CopyUtf16(buffer, c.capacity, c.text);
        EXPECT_EQ(std::u16string(buffer, n), c.expected) << ToUtf8(c.text);
        EXPECT_EQ(buffer[n], u'\0');
        for (size_t i = c.capacity; i < 16; ++i) ASSERT_EQ(buffer[i], u'#');
    }
}

// CopyText takes its capacity from the array, so the 8-unit ext keeps seven characters. FieldText
// reads up to the first NUL or to the end of the array.
TEST(Text, FixedFieldHelpers) {
    char16_t ext[8];
    CopyText(ext, u".mpeg-long");
    EXPECT_EQ(FieldText(ext), u".mpeg-l");

    char codec[16];
    // The é takes two bytes, so 9 + 2 + 4 = 15 bytes fill the 16-byte field and the rest is cut.
    CopyText(codec, u"libmp3lam\u00E9-and-more");  // wide text lands as UTF-8
    EXPECT_EQ(FieldText(codec), "libmp3lam\xC3\xA9-and");

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FieldText(unterminated), "abcd");  // stops at the end of the field
}

// Leading blanks and one sign are accepted, and parsing stops at the first non-digit. No digits
// gives 0, "0x" is not understood, and out-of-range values clamp to INT_MIN or INT_MAX. The UTF-16
// overload must agree on every case.
TEST(Text, ParsesLeadingIntegersLikeTheCRuntime) {
    struct Case {
        std::string text;
        int expected;
    } cases[] = {
        {"25000", 25000}, {"  42abc", 42}, {"\t-7", -7}, {"+8", 8}, {"abc", 0}, {"", 0},
        {"-", 0}, {"1 2", 1}, {"0x10", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLeadingInt(c.text), c.expected) << c.text;
        EXPECT_EQ(ParseLeadingInt(ToUtf16(c.text)), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace reel
