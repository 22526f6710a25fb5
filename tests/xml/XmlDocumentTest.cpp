/*
 * Checks how XmlDocument loads text, moves its cursor, reads attributes and logs problems. Encoded
 * bytes go through a real file with the XmlDocumentFile fixture and Load, while text cases call
 * SetDoc directly. Each check reads the results log by record name and attribute through
 * FindResult. The cursor tests rely on a current element and a current child: FindElem and
 * FindChildElem only move forward, and IntoElem and OutOfElem change level. Tolerant parsing is
 * judged by what still loads, what gets logged, and whether the text counts as cut short.
 */
#include "xml/XmlDocument.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

using reel::XmlDocument;
using reel::XmlResult;
using reel::test::TempDir;
using reel::test::WriteFile;

namespace {

// Writes each UTF-16 code unit as two bytes in the chosen order. Characters beyond U+FFFF are
// already two units in the u16string, so they come out as a surrogate pair. No byte-order mark is
// added; callers prepend it.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (const char16_t c : text) {
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::string Narrow(std::u16string_view s) {
    std::string out;
    // For failure messages only: each non-ASCII unit, surrogate halves included, becomes '?'.
    for (const char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

const XmlResult* FindResult(const XmlDocument& doc, std::u16string_view name) {
    // Returns the first record with that name, or nullptr; tests that expect a record check for
    // nullptr before using it.
    for (const XmlResult& r : doc.GetResults())
        if (r.name == name) return &r;
    return nullptr;
}

bool Contains(std::u16string_view hay, std::u16string_view needle) {
    return hay.find(needle) != std::u16string_view::npos;
}

// Loads `bytes` through a real file, as the program does.
class XmlDocumentFile : public ::testing::Test {
protected:
    // Every call writes the same doc.xml, replacing what an earlier call wrote; a failed write is
    // reported, but Load still runs.
    bool LoadFile(const std::string& bytes) {
        const std::string path = dir_.file("doc.xml");
        EXPECT_TRUE(WriteFile(path, bytes));
        return doc_.Load(path);
    }
    TempDir dir_;
    XmlDocument doc_;
};

// ---------------------------------------------------------------------------
// Encodings

struct EncodingCase {
    const char* label;
    std::string bytes;
    std::u16string value;     // the root's "v" attribute after loading
    std::u16string encoding;  // as the read record names it
    // Expected GetDocFlags value: the mark's flag in cases that start with a byte-order mark,
    // otherwise 0.
    unsigned flags;
    std::u16string note;      // phrase expected in the read record's msg, or ""
};

// gtest prints a case by its label instead of dumping its raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.label; }

class XmlEncodingTest : public XmlDocumentFile, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(XmlEncodingTest, DecodesTheDocument) {
    const EncodingCase& c = GetParam();
    ASSERT_TRUE(LoadFile(c.bytes));
    ASSERT_TRUE(doc_.FindElem()) << Narrow(doc_.GetResult());
    EXPECT_EQ(doc_.GetAttrib("v"), c.value);
    EXPECT_EQ(doc_.GetDocFlags(), c.flags);
    const XmlResult* read = FindResult(doc_, u"read");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Attrib(u"encoding"), c.encoding);
    // The length attribute counts input bytes with the mark included, so it equals the size of the
    // string written.
    EXPECT_EQ(Narrow(read->Attrib(u"length")), std::to_string(c.bytes.size()));
    if (!c.note.empty())
        EXPECT_TRUE(Contains(read->Attrib(u"msg"), c.note)) << Narrow(doc_.GetResult());
    else
        EXPECT_EQ(read->Attrib(u"msg"), u"") << Narrow(doc_.GetResult());
    // No case here loses a character in conversion.
    EXPECT_EQ(read->Attrib(u"lost"), u"");
}

// The last character lies beyond U+FFFF and is stored as two char16_t units, so the UTF-16 cases
// also carry a surrogate pair.
const std::u16string kMixed = u"\u00DC\u20AC\u4E2D\U0001F600";  // Ü € 中 😀

// Each instance is named after its label. The cases cover a byte-order mark, UTF-8 detected
// without one, declared encodings, a meta charset in HTML and XHTML, and the Windows-1252
// fallback. Two declarations are ignored and read as UTF-8 with a note: an unknown name, and
// UTF-16 without a mark.
INSTANTIATE_TEST_SUITE_P(
    XmlDocument, XmlEncodingTest,
    ::testing::Values(
        EncodingCase{"Utf8Bom", "\xEF\xBB\xBF<r v=\"\xC3\x9C\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\"/>",
                     kMixed, u"UTF-8", XmlDocument::kUtf8Bom, u""},
        EncodingCase{"Utf8Detected", "<r v=\"\xC3\x9C\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\"/>",
                     kMixed, u"UTF-8", 0, u"used UTF-8 detection"},
        EncodingCase{"Utf16Le", "\xFF\xFE" + Utf16Bytes(u"<r v=\"" + kMixed + u"\"/>", false), kMixed,
                     u"UTF-16LE", XmlDocument::kUtf16Le, u""},
        EncodingCase{"Utf16Be", "\xFE\xFF" + Utf16Bytes(u"<r v=\"" + kMixed + u"\"/>", true), kMixed,
                     u"UTF-16BE", XmlDocument::kUtf16Be, u"endian swap"},
        EncodingCase{"DeclaredLatin1",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r v=\"caf\xE9 \xA3\"/>",
                     u"caf\u00E9 \u00A3", u"ISO-8859-1", 0, u""},
        EncodingCase{"DeclaredGb2312",
                     "<?xml version='1.0' encoding='gb2312' ?><r v='\xD6\xD0\xCE\xC4'/>",
                     u"\u4E2D\u6587", u"gb2312", 0, u""},
        EncodingCase{"DeclaredUtf8Named", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r v=\"\xC3\xA9\"/>",
                     u"\u00E9", u"UTF-8", 0, u""},
        EncodingCase{"HtmlMetaCharset",
                     "<html v=\"\xC4\xE0\"><head><META HTTP-EQUIV=\"Content-Type\" "
                     "content=\"text/html; charset=windows-1251\"></head></html>",
                     u"\u0414\u0430", u"windows-1251", 0, u""},
        EncodingCase{"XhtmlMetaCharset",
                     "<?xml version=\"1.0\"?><html v=\"\xC4\xE0\"><head><meta http-equiv=\"content-type\" "
                     "content=\"text/html;charset=cp1251\"/></head></html>",
                     u"\u0414\u0430", u"cp1251", 0, u""},
        EncodingCase{"DeclaredKoi8r", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r v=\"\xE4\xC1\"/>",
                     u"\u0414\u0430", u"KOI8-R", 0, u""},
        // Not UTF-8 and nothing declared: the Windows-1252 fallback.
        EncodingCase{"FallbackCp1252", "<r v=\"\x80 \xE9\"/>", u"\u20AC \u00E9", u"windows-1252", 0,
                     u""},
        EncodingCase{"UnknownCharsetFallsBack",
                     "<?xml version=\"1.0\" encoding=\"x-no-such\"?><r v=\"\xC3\xA9\"/>", u"\u00E9",
                     u"UTF-8", 0, u"unknown charset 'x-no-such' ignored"},
        EncodingCase{"Utf16DeclaredWithoutMark",
                     "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r v=\"a\"/>", u"a", u"UTF-8", 0,
                     u"ignored without byte-order mark"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.label); });

TEST_F(XmlDocumentFile, Utf16NullsAreRemovedAndCounted) {
    std::string bytes = "\xFF\xFE" + Utf16Bytes(u"<r v=\"ab\"/>", false);
    // 2 + 2 * 7 skips the mark and the seven units of <r v="a, so this null pair falls between a
    // and b; a second pair ends the text, giving 2 nulls.
    bytes.insert(2 + 2 * 7, std::string("\0\0", 2));  // a null between a and b
    bytes += std::string("\0\0", 2);
    ASSERT_TRUE(LoadFile(bytes));
    // The nulls are gone from the text itself, not only counted.
    EXPECT_EQ(doc_.GetDoc(), u"<r v=\"ab\"/>");
    const XmlResult* read = FindResult(doc_, u"read");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Attrib(u"nulls"), u"2");
    EXPECT_TRUE(Contains(read->Attrib(u"msg"), u"2 nulls removed"));
}

TEST_F(XmlDocumentFile, UnconvertibleCharactersAreCounted) {
    struct Case {
        std::string bytes;
        std::u16string text;
        std::u16string lost;
    } cases[] = {
        // declared UTF-8 with a stray continuation byte and a cut-off sequence
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r v=\"a\x80" "b\xE4\xB8\"/>",
         u"a\uFFFDb\uFFFD", u"2"},
        // bytes Windows-1252 leaves undefined
        {"<r v=\"\x81\x8D\"/>", u"\uFFFD\uFFFD", u"2"},
        // half a UTF-16 unit at the end
        {"\xFF\xFE" + Utf16Bytes(u"<r v=\"x\"/>", false) + "\x41", u"x", u"1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadFile(c.bytes));
        ASSERT_TRUE(doc_.FindElem());
        // The first two cases turn each bad byte into U+FFFD. The third ends on a lone byte, half
        // a UTF-16 unit, which counts as lost yet adds nothing to the value.
        EXPECT_EQ(doc_.GetAttrib("v"), c.text) << Narrow(doc_.GetResult());
        const XmlResult* read = FindResult(doc_, u"read");
        ASSERT_NE(read, nullptr);
        // The count comes as text: 2, 2, then 1.
        EXPECT_EQ(read->Attrib(u"lost"), c.lost);
        EXPECT_TRUE(Contains(read->Attrib(u"msg"), u"chars lost in conversion!"));
    }
}

TEST(XmlDocument, CharsetAliasesMapToCodePagesIconvCanConvert) {
    struct {
        const char* name;
        int codePage;
    } aliases[] = {{"utf-8", 65001},      {"UTF-8", 65001},         {"iso-8859-1", 28591},
                   {"Latin1", 28591},     {"gb2312", 936},          {"GBK", 936},
                   {"shift_jis", 932},    {"windows-1252", 1252},   {"koi8-r", 20866},
                   {"euc-kr", 51949},     {"big5", 950},            {" us-ascii ", 20127},
                   {"no-such-set", 0},    {"", 0}};
    // Names match ignoring case and surrounding spaces, as " us-ascii " shows; an unknown or empty
    // name gives 0.
    for (const auto& a : aliases) EXPECT_EQ(XmlDocument::CodePageForCharset(a.name), a.codePage) << a.name;

    const std::vector<int> pages = XmlDocument::KnownCodePages();
    EXPECT_GT(pages.size(), 90u);
    // Every known code page must have an iconv name that this system's iconv can open for
    // conversion to UTF-16LE.
    for (const int page : pages) {
        const char* name = XmlDocument::IconvNameForCodePage(page);
        ASSERT_NE(name, nullptr) << page;
        // iconv_open returns (iconv_t)-1 on failure, hence the cast in the comparison.
        iconv_t cd = iconv_open("UTF-16LE", name);
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page << " " << name;
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
}

TEST_F(XmlDocumentFile, MissingFileFailsWithTheSystemMessage) {
    // A document loaded first shows that a failed Load empties it.
    ASSERT_TRUE(doc_.SetDoc(u"<r><a/></r>"));
    EXPECT_FALSE(doc_.Load(dir_.file("absent.xml")));
    const XmlResult* err = FindResult(doc_, u"file_error");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Attrib(u"msg"), u"No such file or directory");
    EXPECT_TRUE(Contains(err->Attrib(u"file"), u"absent.xml"));
    // The failure replaces the earlier log, leaving one record; afterwards the document, the
    // cursor and the attributes are all empty.
    EXPECT_EQ(doc_.GetResults().size(), 1u);  // the earlier log is gone
    EXPECT_EQ(doc_.GetDoc(), u"");
    EXPECT_FALSE(doc_.FindChildElem("a"));
    EXPECT_FALSE(doc_.FindElem());
    EXPECT_EQ(doc_.GetAttrib("v"), u"");

    EXPECT_FALSE(doc_.Load(dir_.path()));  // a folder opens but cannot be read
    // A read failure is logged under the same record name as an open failure.
    EXPECT_NE(FindResult(doc_, u"file_error"), nullptr);
}

// ---------------------------------------------------------------------------
// Cursor

TEST(XmlDocument, FindChildElemOnAFreshDocumentMakesTheRootCurrent) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(u"<?xml version=\"1.0\"?>\n<Formats><Other/><Profile id=\"p\"/></Formats>"));
    // With nothing current, the search runs through the root's children and makes the root
    // current; <Other/> is passed over.
    ASSERT_TRUE(doc.FindChildElem("Profile"));
    EXPECT_EQ(doc.GetTagName(), u"Formats");
    EXPECT_EQ(doc.GetChildTagName(), u"Profile");
    // IntoElem makes the found child current, so its attributes can be read.
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetAttrib("id"), u"p");
    EXPECT_EQ(doc.GetNodeType(), XmlDocument::kNodeElement);
}

TEST(XmlDocument, FindElemWithoutNameStepsThroughSiblings) {
    XmlDocument doc;
    // FindElem moves among siblings at one level, so the text between elements and the x inside b
    // are never visited.
    ASSERT_TRUE(doc.SetDoc(u"<r><a/><b>  <x/></b>text<c/></r>"));
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.IntoElem());
    std::u16string seen;
    while (doc.FindElem()) seen += doc.GetTagName();
    EXPECT_EQ(seen, u"abc");
    EXPECT_EQ(doc.GetTagName(), u"c");  // a failed search changes nothing
}

TEST(XmlDocument, ReadsTheCatalogLoopInDocumentOrder) {
    // The profile catalog's walk: ids follow the Profile elements only, and
    // each field is searched after the one found last.
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(
        u"<List>"
        u"<Profile><ProfileName value=\"A\"/><FormatExt value=\".mp4\"/></Profile>"
        u"<Note/>"
        u"<Profile><Width value=\"320\"/><VideoCodecName value=\"x\"/></Profile>"
        u"<Profile/>"
        u"</List>"));
    std::vector<std::u16string> rows;
    // Each Profile is left with OutOfElem, so the next FindChildElem continues after it and
    // <Note/> is skipped.
    while (doc.FindChildElem("Profile")) {
        ASSERT_TRUE(doc.IntoElem());
        std::u16string row;
        for (const char* field : {"ProfileName", "FormatExt", "VideoCodecName", "Width"}) {
            if (doc.FindChildElem(field)) {
                ASSERT_TRUE(doc.IntoElem());
                row += doc.GetAttrib("value");
                ASSERT_TRUE(doc.OutOfElem());
            }
            // A missing field still adds its bar, so every row has four.
            row += u'|';
        }
        rows.push_back(row);
        ASSERT_TRUE(doc.OutOfElem());
    }
    // Width before VideoCodecName is not found once VideoCodecName was read.
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"A|.mp4|||", u"||x||", u"||||"}));
}

TEST(XmlDocument, CursorMovesFailWithoutChange) {
    XmlDocument doc;
    // On an empty document every move fails and GetAttrib gives "".
    EXPECT_FALSE(doc.FindElem());  // empty document
    EXPECT_FALSE(doc.FindChildElem());
    EXPECT_FALSE(doc.IntoElem());
    EXPECT_FALSE(doc.OutOfElem());
    EXPECT_EQ(doc.GetAttrib("v"), u"");

    ASSERT_TRUE(doc.SetDoc(u"<r><a v=\"1\"/><b v=\"2\"/></r>"));
    // After SetDoc nothing is current, so IntoElem has no element to enter.
    EXPECT_FALSE(doc.IntoElem());   // no current element yet
    EXPECT_FALSE(doc.OutOfElem());  // no parent
    ASSERT_TRUE(doc.FindChildElem("b"));
    EXPECT_FALSE(doc.FindChildElem("a"));  // behind the current child
    EXPECT_FALSE(doc.FindChildElem("zz"));
    EXPECT_EQ(doc.GetChildTagName(), u"b");
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetAttrib("v"), u"2");
    EXPECT_FALSE(doc.FindChildElem());  // b has no children
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), u"r");
    // Leaving b makes r current again, with b kept as its current child.
    EXPECT_EQ(doc.GetChildTagName(), u"b");
    EXPECT_FALSE(doc.OutOfElem());  // r is at the top
    EXPECT_EQ(doc.GetAttrib("v"), u"");

    // IntoElem without a current child leaves no current element; FindElem
    // then starts at the first child.
    ASSERT_TRUE(doc.SetDoc(u"<r><a/><b/></r>"));
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetTagName(), u"");
    // With nothing current at this level, a second IntoElem fails.
    EXPECT_FALSE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem("b"));
    // SetDoc(nullptr) succeeds and leaves an empty document.
    ASSERT_TRUE(doc.SetDoc(nullptr));
    EXPECT_EQ(doc.GetDoc(), u"");
    EXPECT_FALSE(doc.FindElem());
}

TEST(XmlDocument, WalksStoresLargerThanOneSegment) {
    const int count = 70000;  // more than 65,536 records
    std::u16string text = u"<r>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += u"<e n=\"" + std::u16string(n.begin(), n.end()) + u"\"/>";
    }
    text += u"</r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(text));
    EXPECT_EQ(doc.GetElemCount(), count + 2);
    int seen = 0;
    std::u16string last;
    // The walk must reach the last of the 70000 children, "69999", across the whole store.
    while (doc.FindChildElem("e")) {
        ++seen;
        ASSERT_TRUE(doc.IntoElem());
        last = doc.GetAttrib("n");
        ASSERT_TRUE(doc.OutOfElem());
    }
    EXPECT_EQ(seen, count);
    EXPECT_EQ(last, u"69999");
}

TEST(XmlDocument, DeepNestingIsWalkedWithoutRecursion) {
    const int depth = 200000;
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += u"<a>";
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(text));  // all unended at the end of the text
    int level = 0;
    while (doc.FindChildElem("a") && doc.IntoElem()) ++level;
    EXPECT_EQ(level, depth - 1);
}

// ---------------------------------------------------------------------------
// Attributes and character references

TEST(XmlDocument, DecodesCharacterReferences) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"Tom &amp; Jerry", u"Tom & Jerry"},
        {u"&lt;&gt;&quot;&apos;", u"<>\"'"},
        {u"&eacute;&Eacute;&euro;&thetasym;&there4;", u"\u00E9\u00C9\u20AC\u03D1\u2234"},
        {u"&AMP;&Quot;", u"&\""},  // known only in another case: the first match
        {u"&#65;&#x41;&#X42;&#0065;", u"AAB\u0041"},
        {u"&#x1F600;&#128512;", u"\U0001F600\U0001F600"},
        // unrecognised references stay as written
        {u"&bogus; &amp &; &#; &#0; &#x; &#12a;", u"&bogus; &amp &; &#; &#0; &#x; &#12a;"},
        {u"&#x110000; &#xD800; &thetasymXX;", u"&#x110000; &#xD800; &thetasymXX;"},
        {u"&\u00E9; & &", u"&\u00E9; & &"},
        {u"&a&amp;", u"&a&"},
        {u"&#x10FFFF;", u"\U0010FFFF"},
    };
    // A reference stays as written when it lacks its ';', names nothing known, has no digits or a
    // non-digit, or gives 0, a surrogate or a value above 0x10FFFF. 0x10FFFF itself is decoded.
    for (const auto& c : cases)
        EXPECT_EQ(XmlDocument::DecodeReferences(c.in), c.out) << Narrow(c.in);

    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(u"<r v=\"fish &amp; chips\"/>"));
    ASSERT_TRUE(doc.FindElem());
    // GetAttrib returns values with their references already decoded.
    EXPECT_EQ(doc.GetAttrib("v"), u"fish & chips");
}

TEST(XmlDocument, ReadsAttributeSyntaxVariants) {
    XmlDocument doc;
    // One tag mixes both quote styles, spaces around '=', an unquoted value, '>' inside quotes, a
    // name without a value and a repeated name.
    ASSERT_TRUE(doc.SetDoc(
        u"<r a='single' b = \"spaced\" c=bare d=\"x>y\" valueX=\"no\" value=\"yes\" e "
        u"f=\"first\" f=\"second\" g=\"\" h='it\"s'/>"));
    ASSERT_TRUE(doc.FindElem());
    const struct {
        const char* name;
        std::u16string value;
    } cases[] = {{"a", u"single"}, {"b", u"spaced"}, {"c", u"bare"},  {"d", u"x>y"},
                 {"value", u"yes"}, {"e", u""},      {"f", u"first"}, {"g", u""},
                 {"h", u"it\"s"},   {"missing", u""}, {"R", u""}};
    // Names match exactly: valueX does not answer for value, the first of the two f's wins, and a
    // name without '=' gives "".
    for (const auto& c : cases) EXPECT_EQ(doc.GetAttrib(c.name), c.value) << c.name;
    // None of these forms counts as a syntax error.
    EXPECT_TRUE(FindResult(doc, u"first_tag_syntax") == nullptr);

    // An unquoted value ends before "/>", so the slash closes the tag instead of joining the
    // value.
    ASSERT_TRUE(doc.SetDoc(u"<r v=bare/>"));
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetAttrib("v"), u"bare");
}

// ---------------------------------------------------------------------------
// Tolerant parsing

TEST(XmlDocument, LogsSyntaxProblemsAndStillLoads) {
    const struct {
        std::u16string text;
        const char16_t* record;
        const char16_t* phrase;
    } cases[] = {
        {u"<r>< a/></r>", u"first_tag_syntax", u"tag syntax error at offset 3 expecting tag name / ! or ?"},
        {u"<r></r><", u"unterminated_tag_syntax", u"tag syntax error at offset 7"},
        {u"<r><a b='1'", u"unterminated_tag_syntax", u"tag syntax error at offset 3"},
        {u"<r><!x></r>", u"exclamation_tag_syntax", u" expecting 'DOCTYPE' [ or -"},
        {u"<!DOCTYPE r [ junk ]><r/>", u"doctype_tag_syntax", u" expecting markup declaration"},
        {u"<r><!-x--></r>", u"comment_tag_syntax", u" expecting - to begin comment"},
        {u"<r><![CDAT[x]]></r>", u"cdata_section_syntax", u" expecting 'CDATA'"},
        {u"<r></x></r>", u"lone_end_tag", u"lone end tag 'x' at offset 3"},
        {u"<r><a></r>", u"unended_start_tag", u"start tag 'a' at offset 3 expecting end tag at offset 6"},
        {u"<r>", u"unended_start_tag", u" expecting end tag at offset 3"},
        {u"", u"no_root_element", u"no root element"},
        {u"<!-- only --><?pi?>", u"no_root_element", u"no root element"},
        {u"<a/><b/>", u"root_has_sibling", u"root element has sibling"},
    };
    // Each text still loads, and each case gives a record name and a phrase its msg must hold.
    // Offsets count UTF-16 units from the start: in "<r>< a/></r>", the bad '<' is unit 3.
    for (const auto& c : cases) {
        XmlDocument doc;
        EXPECT_TRUE(doc.SetDoc(c.text));
        const XmlResult* r = FindResult(doc, c.record);
        ASSERT_NE(r, nullptr) << Narrow(c.text) << " -> " << Narrow(doc.GetResult());
        EXPECT_TRUE(Contains(r->Attrib(u"msg"), c.phrase)) << Narrow(doc.GetResult());
        // The full result text holds each record as an element whose first attribute is msg.
        EXPECT_TRUE(Contains(doc.GetResult(), u"<" + std::u16string(c.record) + u" msg=\""));
    }
}

TEST(XmlDocument, TellsATextCutShortFromBrokenMarkup) {
    const struct {
        std::u16string text;
        bool cut;
    } cases[] = {
        {u"<r><p v=\"1\"/></r>", false},
        {u"<r><p v=\"1\"/></r>\n<!-- after -->", false},
        {u"<r><a></r>", false},           // a missing slash is damage, not a cut
        {u"<r></x></r>", false},
        {u"<r><p v=\"1\"/>", true},       // the root stays open
        {u"<r><p v=\"1", true},           // inside a start tag
        {u"<r></r", true},                 // inside an end tag
        {u"<r></r><", true},
        {u"<r></r><!-- no end", true},
        {u"<?xml version=\"1.0\"", true},
        {u"<!DOCTYPE r [ <!ENTITY e 'x'>", true},
        {u"", false},
    };
    // A text is cut short only when it ends inside markup or before the root's end tag; mismatched
    // tags in a complete text are not, and neither is an empty text.
    for (const auto& c : cases) {
        XmlDocument doc;
        ASSERT_TRUE(doc.SetDoc(c.text));
        // The log gets a cut_short record exactly when IsCutShort is true.
        EXPECT_EQ(doc.IsCutShort(), c.cut) << Narrow(c.text) << " -> " << Narrow(doc.GetResult());
        EXPECT_EQ(FindResult(doc, u"cut_short") != nullptr, c.cut) << Narrow(c.text);
    }

    // Each element knows whether its end tag was found.
    XmlDocument doc;
    // The second p has no end tag, and its b is cut inside the tag.
    ASSERT_TRUE(doc.SetDoc(u"<r><p><a v=\"1\"/></p><p><a v=\"2\"/><b"));
    ASSERT_TRUE(doc.IsCutShort());
    ASSERT_TRUE(doc.FindChildElem("p"));
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_FALSE(doc.IsUnended());
    ASSERT_TRUE(doc.FindElem("p"));
    // IsUnended reports on the current element; of the two p's, only the second reached the end of
    // the text unclosed.
    EXPECT_TRUE(doc.IsUnended());
    // The offset is where the text stops: the string is 35 units long and ends after "<b".
    EXPECT_EQ(FindResult(doc, u"cut_short")->Attrib(u"offset"), u"35");

    // Loading again starts afresh.
    ASSERT_TRUE(doc.SetDoc(u"<r/>"));
    // SetDoc clears both flags.
    EXPECT_FALSE(doc.IsCutShort());
    EXPECT_FALSE(doc.IsUnended());
}

TEST(XmlDocument, TwoRootsKeepTheFirstAsRoot) {
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(u"<a><x/></a><b><y/></b>"));
    // The second root is logged but kept out of the tree: the first root becomes current, and y
    // under b cannot be found.
    ASSERT_NE(FindResult(doc, u"root_has_sibling"), nullptr);
    ASSERT_TRUE(doc.FindChildElem());
    EXPECT_EQ(doc.GetTagName(), u"a");
    EXPECT_EQ(doc.GetChildTagName(), u"x");
    EXPECT_FALSE(doc.FindChildElem("y"));
}

TEST(XmlDocument, RecoversStructureAroundBrokenMarkup) {
    XmlDocument doc;
    // A start tag without its slash: what follows it stays a sibling.
    ASSERT_TRUE(doc.SetDoc(u"<r><a v=\"1\"><b v=\"2\"/></r>"));
    ASSERT_TRUE(doc.FindChildElem("a"));
    // b is found among r's children after a, so the unclosed <a> did not take b in.
    ASSERT_TRUE(doc.FindChildElem("b"));
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetAttrib("v"), u"2");

    // A file cut short keeps what it has.
    ASSERT_TRUE(doc.SetDoc(u"<r><p v=\"1\"/><p v=\"2\"/><p v="));
    int found = 0;
    while (doc.FindChildElem("p")) ++found;
    EXPECT_EQ(found, 2);

    // Comments, CDATA, processing instructions and the DOCTYPE make no elements.
    ASSERT_TRUE(doc.SetDoc(
        u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e '<x>'> <!-- <y/> --> %pe; ]>"
        u"<r><!-- <c/> --><![CDATA[<d/>]]><?pi <f/>?><e/></r>"));
    // <x>, <y/>, <c/>, <d/> and <f/> all sit inside markup that is not an element, so none of them
    // adds to the count.
    EXPECT_EQ(doc.GetElemCount(), 3);
    ASSERT_TRUE(doc.FindChildElem());
    EXPECT_EQ(doc.GetChildTagName(), u"e");
    // The text is well formed, so nothing is logged, not even for the %pe; reference in the
    // subset.
    EXPECT_EQ(doc.GetResults().size(), 0u) << Narrow(doc.GetResult());

    // An unclosed quote does not swallow the elements after the next '<'.
    ASSERT_TRUE(doc.SetDoc(u"<r><a v=\"oops/><b/></r>"));
    // Parsing picks up again at the next '<' after the unclosed quote, so <b/> is still found as a
    // child of r.
    ASSERT_TRUE(doc.FindChildElem("b"));
}

TEST(XmlDocument, CapsTheSyntaxLog) {
    std::u16string text = u"<r>";
    // 5000 lone end tags: the log keeps 1000 records, and one more_results record counts the other
    // 4000, giving 1001 records in all.
    for (int i = 0; i < 5000; ++i) text += u"</x>";
    text += u"</r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(text));
    const XmlResult* more = FindResult(doc, u"more_results");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->Attrib(u"count"), u"4000");
    EXPECT_EQ(doc.GetResults().size(), 1001u);
}

}  // namespace
