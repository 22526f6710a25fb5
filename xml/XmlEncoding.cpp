// Turning file bytes into UTF-16: byte-order marks, declared encodings, the
// charset alias table, the UTF-8 test and conversion through iconv.
#include "xml/XmlDocument.h"
#include "xml/XmlInternal.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace reel {
namespace {

// Entry of the alias table: a charset name as documents write it, and the Windows code page it
// stands for. Several names can share one code page.
struct Alias {
    const char* name;  // lower case
    int codePage;
};

// Charset names as documents declare them, mapped to Windows code page numbers.
constexpr Alias kAliases[] = {
    // EBCDIC and DOS code pages
    {"ibm037", 37}, {"cp037", 37}, {"csibm037", 37}, {"ebcdic-cp-us", 37},
    {"ebcdic-cp-ca", 37}, {"ebcdic-cp-wt", 37}, {"ebcdic-cp-nl", 37},
    {"ibm437", 437}, {"cp437", 437}, {"437", 437}, {"cspc8codepage437", 437},
    {"ibm500", 500}, {"cp500", 500}, {"csibm500", 500}, {"ebcdic-cp-be", 500},
    {"ebcdic-cp-ch", 500},
    {"asmo-708", 708},
    {"ibm737", 737}, {"cp737", 737},
    {"ibm775", 775}, {"cp775", 775}, {"cspc775baltic", 775},
    {"ibm850", 850}, {"cp850", 850}, {"850", 850}, {"cspc850multilingual", 850},
    {"ibm852", 852}, {"cp852", 852}, {"852", 852}, {"cspcp852", 852},
    {"ibm855", 855}, {"cp855", 855}, {"855", 855}, {"csibm855", 855},
    {"ibm857", 857}, {"cp857", 857}, {"857", 857}, {"csibm857", 857},
    {"ibm00858", 858}, {"ccsid00858", 858}, {"cp00858", 858}, {"cp858", 858},
    {"ibm858", 858}, {"pc-multilingual-850+euro", 858},
    {"ibm860", 860}, {"cp860", 860}, {"860", 860}, {"csibm860", 860},
    {"ibm861", 861}, {"cp861", 861}, {"861", 861}, {"cp-is", 861}, {"csibm861", 861},
    {"ibm862", 862}, {"cp862", 862}, {"862", 862}, {"dos-862", 862},
    {"cspc862latinhebrew", 862},
    {"ibm863", 863}, {"cp863", 863}, {"863", 863}, {"csibm863", 863},
    {"ibm864", 864}, {"cp864", 864}, {"csibm864", 864},
    {"ibm865", 865}, {"cp865", 865}, {"865", 865}, {"csibm865", 865},
    {"ibm866", 866}, {"cp866", 866}, {"866", 866}, {"csibm866", 866},
    {"ibm869", 869}, {"cp869", 869}, {"869", 869}, {"cp-gr", 869}, {"csibm869", 869},
    {"ibm870", 870}, {"cp870", 870}, {"csibm870", 870}, {"ebcdic-cp-roece", 870},
    {"ebcdic-cp-yu", 870},
    {"windows-874", 874}, {"dos-874", 874}, {"tis-620", 874}, {"iso-8859-11", 874},
    {"cp874", 874}, {"x-cp874", 874},
    {"ibm875", 875}, {"cp875", 875},
    // East Asian double-byte code pages
    {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932}, {"ms_kanji", 932},
    {"csshiftjis", 932}, {"cswindows31j", 932}, {"windows-31j", 932}, {"x-sjis", 932},
    {"x-ms-cp932", 932}, {"cp932", 932}, {"ms932", 932},
    {"gb2312", 936}, {"gbk", 936}, {"cp936", 936}, {"ms936", 936}, {"windows-936", 936},
    {"csgb2312", 936}, {"csgb231280", 936}, {"gb2312-80", 936}, {"gb_2312-80", 936},
    {"gb231280", 936}, {"chinese", 936}, {"csiso58gb231280", 936}, {"iso-ir-58", 936},
    {"x-gbk", 936}, {"x-cp936", 936},
    {"ks_c_5601-1987", 949}, {"ks_c_5601-1989", 949}, {"ks_c_5601", 949},
    {"ksc_5601", 949}, {"ksc5601", 949}, {"ks-c-5601", 949}, {"ks-c5601", 949},
    {"korean", 949}, {"iso-ir-149", 949}, {"csksc56011987", 949}, {"cp949", 949},
    {"uhc", 949}, {"windows-949", 949}, {"x-windows-949", 949},
    {"big5", 950}, {"cn-big5", 950}, {"csbig5", 950}, {"x-x-big5", 950},
    {"big5-hkscs", 950}, {"cp950", 950}, {"ms950", 950}, {"windows-950", 950},
    {"x-windows-950", 950},
    // EBCDIC with the euro sign
    {"ibm1026", 1026}, {"cp1026", 1026}, {"csibm1026", 1026},
    {"ibm01047", 1047}, {"ibm1047", 1047}, {"cp1047", 1047},
    {"ibm01140", 1140}, {"ccsid01140", 1140}, {"cp01140", 1140},
    {"ebcdic-us-37+euro", 1140},
    {"ibm01141", 1141}, {"ccsid01141", 1141}, {"cp01141", 1141},
    {"ebcdic-de-273+euro", 1141},
    {"ibm01142", 1142}, {"ccsid01142", 1142}, {"cp01142", 1142},
    {"ebcdic-dk-277+euro", 1142}, {"ebcdic-no-277+euro", 1142},
    {"ibm01143", 1143}, {"ccsid01143", 1143}, {"cp01143", 1143},
    {"ebcdic-fi-278+euro", 1143}, {"ebcdic-se-278+euro", 1143},
    {"ibm01144", 1144}, {"ccsid01144", 1144}, {"cp01144", 1144},
    {"ebcdic-it-280+euro", 1144},
    {"ibm01145", 1145}, {"ccsid01145", 1145}, {"cp01145", 1145},
    {"ebcdic-es-284+euro", 1145},
    {"ibm01146", 1146}, {"ccsid01146", 1146}, {"cp01146", 1146},
    {"ebcdic-gb-285+euro", 1146},
    {"ibm01147", 1147}, {"ccsid01147", 1147}, {"cp01147", 1147},
    {"ebcdic-fr-297+euro", 1147},
    {"ibm01148", 1148}, {"ccsid01148", 1148}, {"cp01148", 1148},
    {"ebcdic-international-500+euro", 1148},
    {"ibm01149", 1149}, {"ccsid01149", 1149}, {"cp01149", 1149},
    {"ebcdic-is-871+euro", 1149},
    // Unicode
    {"utf-16", 1200}, {"utf-16le", 1200}, {"unicode", 1200}, {"ucs-2", 1200},
    {"iso-10646-ucs-2", 1200}, {"csunicode", 1200},
    {"utf-16be", 1201}, {"unicodefffe", 1201},
    {"utf-32", 12000}, {"utf-32le", 12000},
    {"utf-32be", 12001},
    {"utf-7", 65000}, {"csunicode11utf7", 65000}, {"unicode-1-1-utf-7", 65000},
    {"unicode-2-0-utf-7", 65000}, {"x-unicode-1-1-utf-7", 65000},
    {"x-unicode-2-0-utf-7", 65000},
    {"utf-8", 65001}, {"utf8", 65001}, {"unicode-1-1-utf-8", 65001},
    {"unicode-2-0-utf-8", 65001}, {"x-unicode-1-1-utf-8", 65001},
    {"x-unicode-2-0-utf-8", 65001},
    // Windows code pages
    {"windows-1250", 1250}, {"x-cp1250", 1250}, {"cp1250", 1250}, {"ms-ee", 1250},
    {"windows-1251", 1251}, {"x-cp1251", 1251}, {"cp1251", 1251}, {"ms-cyrl", 1251},
    {"windows-1252", 1252}, {"x-ansi", 1252}, {"cp1252", 1252}, {"ms-ansi", 1252},
    {"windows-1253", 1253}, {"cp1253", 1253}, {"ms-greek", 1253},
    {"windows-1254", 1254}, {"cp1254", 1254}, {"ms-turk", 1254},
    {"windows-1255", 1255}, {"cp1255", 1255}, {"ms-hebr", 1255},
    {"windows-1256", 1256}, {"cp1256", 1256}, {"ms-arab", 1256},
    {"windows-1257", 1257}, {"cp1257", 1257}, {"winbaltrim", 1257},
    {"windows-1258", 1258}, {"cp1258", 1258},
    {"johab", 1361}, {"cp1361", 1361},
    // Macintosh
    {"macintosh", 10000}, {"mac", 10000}, {"csmacintosh", 10000}, {"x-mac-roman", 10000},
    {"macroman", 10000},
    {"x-mac-cyrillic", 10007}, {"maccyrillic", 10007},
    {"x-mac-ukrainian", 10017}, {"macukrainian", 10017},
    {"x-mac-ce", 10029}, {"x-mac-centraleurope", 10029}, {"maccentraleurope", 10029},
    {"x-mac-icelandic", 10079}, {"macicelandic", 10079},
    // ASCII, national EBCDIC, KOI8
    {"us-ascii", 20127}, {"ascii", 20127}, {"us", 20127}, {"ansi_x3.4-1968", 20127},
    {"ansi_x3.4-1986", 20127}, {"cp367", 20127}, {"csascii", 20127}, {"ibm367", 20127},
    {"iso-ir-6", 20127}, {"iso646-us", 20127}, {"iso_646.irv:1991", 20127},
    {"ibm273", 20273}, {"cp273", 20273}, {"csibm273", 20273},
    {"ibm277", 20277}, {"cp277", 20277}, {"csibm277", 20277}, {"ebcdic-cp-dk", 20277},
    {"ebcdic-cp-no", 20277},
    {"ibm278", 20278}, {"cp278", 20278}, {"csibm278", 20278}, {"ebcdic-cp-fi", 20278},
    {"ebcdic-cp-se", 20278},
    {"ibm280", 20280}, {"cp280", 20280}, {"csibm280", 20280}, {"ebcdic-cp-it", 20280},
    {"ibm284", 20284}, {"cp284", 20284}, {"csibm284", 20284}, {"ebcdic-cp-es", 20284},
    {"ibm285", 20285}, {"cp285", 20285}, {"csibm285", 20285}, {"ebcdic-cp-gb", 20285},
    {"ibm290", 20290}, {"cp290", 20290}, {"csibm290", 20290}, {"ebcdic-jp-kana", 20290},
    {"ibm297", 20297}, {"cp297", 20297}, {"csibm297", 20297}, {"ebcdic-cp-fr", 20297},
    {"ibm420", 20420}, {"cp420", 20420}, {"csibm420", 20420}, {"ebcdic-cp-ar1", 20420},
    {"ibm423", 20423}, {"cp423", 20423}, {"csibm423", 20423}, {"ebcdic-cp-gr", 20423},
    {"ibm424", 20424}, {"cp424", 20424}, {"csibm424", 20424}, {"ebcdic-cp-he", 20424},
    {"koi8-r", 20866}, {"koi8r", 20866}, {"koi", 20866}, {"koi8", 20866},
    {"cskoi8r", 20866},
    {"ibm871", 20871}, {"cp871", 20871}, {"csibm871", 20871}, {"ebcdic-cp-is", 20871},
    {"ibm880", 20880}, {"cp880", 20880}, {"csibm880", 20880}, {"ebcdic-cyrillic", 20880},
    {"ibm905", 20905}, {"cp905", 20905}, {"csibm905", 20905}, {"ebcdic-cp-tr", 20905},
    {"x-cp20936", 20936},
    {"ibm1025", 21025}, {"cp1025", 21025},
    {"koi8-u", 21866}, {"koi8-ru", 21866},
    // ISO 8859
    {"iso-8859-1", 28591}, {"iso8859-1", 28591}, {"iso_8859-1", 28591},
    {"iso_8859-1:1987", 28591}, {"iso-ir-100", 28591}, {"latin1", 28591}, {"l1", 28591},
    {"cp819", 28591}, {"ibm819", 28591}, {"csisolatin1", 28591},
    {"iso-8859-2", 28592}, {"iso8859-2", 28592}, {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592}, {"iso-ir-101", 28592}, {"latin2", 28592}, {"l2", 28592},
    {"csisolatin2", 28592},
    {"iso-8859-3", 28593}, {"iso8859-3", 28593}, {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593}, {"iso-ir-109", 28593}, {"latin3", 28593}, {"l3", 28593},
    {"csisolatin3", 28593},
    {"iso-8859-4", 28594}, {"iso8859-4", 28594}, {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594}, {"iso-ir-110", 28594}, {"latin4", 28594}, {"l4", 28594},
    {"csisolatin4", 28594},
    {"iso-8859-5", 28595}, {"iso8859-5", 28595}, {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595}, {"iso-ir-144", 28595}, {"cyrillic", 28595},
    {"csisolatincyrillic", 28595},
    {"iso-8859-6", 28596}, {"iso8859-6", 28596}, {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596}, {"iso-ir-127", 28596}, {"arabic", 28596},
    {"ecma-114", 28596}, {"csisolatinarabic", 28596},
    {"iso-8859-7", 28597}, {"iso8859-7", 28597}, {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597}, {"iso-ir-126", 28597}, {"greek", 28597},
    {"greek8", 28597}, {"ecma-118", 28597}, {"elot_928", 28597},
    {"csisolatingreek", 28597},
    {"iso-8859-8", 28598}, {"iso8859-8", 28598}, {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598}, {"iso-ir-138", 28598}, {"hebrew", 28598},
    {"csisolatinhebrew", 28598}, {"iso-8859-8 visual", 28598}, {"visual", 28598},
    {"iso-8859-9", 28599}, {"iso8859-9", 28599}, {"iso_8859-9", 28599},
    {"iso_8859-9:1989", 28599}, {"iso-ir-148", 28599}, {"latin5", 28599}, {"l5", 28599},
    {"csisolatin5", 28599},
    {"iso-8859-13", 28603}, {"iso8859-13", 28603}, {"iso_8859-13", 28603},
    {"latin7", 28603}, {"l7", 28603},
    {"iso-8859-15", 28605}, {"iso8859-15", 28605}, {"iso_8859-15", 28605},
    {"latin9", 28605}, {"latin-9", 28605}, {"l9", 28605}, {"csisolatin9", 28605},
    {"latin0", 28605},
    {"iso-8859-8-i", 38598}, {"logical", 38598}, {"csiso88598i", 38598},
    // ISO 2022 and EUC
    {"iso-2022-jp", 50220}, {"csiso2022jp", 50221},
    {"iso-2022-kr", 50225}, {"csiso2022kr", 50225},
    {"iso-2022-cn", 50227}, {"x-cp50227", 50227},
    {"euc-jp", 51932}, {"eucjp", 51932}, {"cseucpkdfmtjapanese", 51932},
    {"extended_unix_code_packed_format_for_japanese", 51932}, {"x-euc", 51932},
    {"x-euc-jp", 51932},
    {"euc-cn", 51936}, {"euccn", 51936}, {"x-euc-cn", 51936},
    {"euc-kr", 51949}, {"euckr", 51949}, {"cseuckr", 51949},
    {"gb18030", 54936},
};

// Entry of kCodePages: a code page and the name iconv_open is given for it. ConvertCodePage
// refuses any code page not listed here. Two pages can share one name: 28598 and 38598 both
// convert as ISO-8859-8.
struct CodePageName {
    int codePage;
    const char* iconvName;
};

// The iconv conversion for every code page of the alias table.
constexpr CodePageName kCodePages[] = {
    {37, "IBM037"},       {437, "IBM437"},      {500, "IBM500"},      {708, "ASMO-708"},
    {737, "CP737"},       {775, "IBM775"},      {850, "IBM850"},      {852, "IBM852"},
    {855, "IBM855"},      {857, "IBM857"},      {858, "IBM858"},      {860, "IBM860"},
    {861, "IBM861"},      {862, "IBM862"},      {863, "IBM863"},      {864, "IBM864"},
    {865, "IBM865"},      {866, "IBM866"},      {869, "IBM869"},      {870, "IBM870"},
    {874, "CP874"},       {875, "IBM875"},      {932, "CP932"},       {936, "CP936"},
    {949, "CP949"},       {950, "CP950"},       {1026, "IBM1026"},    {1047, "IBM1047"},
    {1140, "IBM1140"},    {1141, "IBM1141"},    {1142, "IBM1142"},    {1143, "IBM1143"},
    {1144, "IBM1144"},    {1145, "IBM1145"},    {1146, "IBM1146"},    {1147, "IBM1147"},
    {1148, "IBM1148"},    {1149, "IBM1149"},    {1200, "UTF-16LE"},   {1201, "UTF-16BE"},
    {1250, "CP1250"},     {1251, "CP1251"},     {1252, "CP1252"},     {1253, "CP1253"},
    {1254, "CP1254"},     {1255, "CP1255"},     {1256, "CP1256"},     {1257, "CP1257"},
    {1258, "CP1258"},     {1361, "JOHAB"},      {10000, "MACINTOSH"}, {10007, "MAC-CYRILLIC"},
    {10017, "MACUKRAINIAN"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},
    {12000, "UTF-32LE"},  {12001, "UTF-32BE"},  {20127, "ASCII"},     {20273, "IBM273"},
    {20277, "IBM277"},    {20278, "IBM278"},    {20280, "IBM280"},    {20284, "IBM284"},
    {20285, "IBM285"},    {20290, "IBM290"},    {20297, "IBM297"},    {20420, "IBM420"},
    {20423, "IBM423"},    {20424, "IBM424"},    {20866, "KOI8-R"},    {20871, "IBM871"},
    {20880, "IBM880"},    {20905, "IBM905"},    {20936, "GB2312"},    {21025, "IBM1025"},
    {21866, "KOI8-U"},    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"},
    {51932, "EUC-JP"},    {51936, "EUC-CN"},    {51949, "EUC-KR"},    {54936, "GB18030"},
    {65000, "UTF-7"},     {65001, "UTF-8"},
};

// The platform's "active code page" for text that declares nothing and is not
// UTF-8: Windows-1252, the Western European default.
constexpr int kActiveCodePage = 1252;
// ConvertCodePage sends this code page to DecodeUtf8 instead of iconv. DecodeBytes records it for
// text that passes the UTF-8 test.
constexpr int kUtf8CodePage = 65001;

// Changes only 'A' to 'Z'. Bytes of 0x80 and above stay as they are, so every comparison built on
// it folds ASCII case only.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Both sides are lowered, so the case of the table entries does not matter. Strings of different
// length never match, so "utf8" does not equal "utf-8".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Counts only space, tab, line feed and carriage return as whitespace, the set XML uses.
bool IsByteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips that whitespace from both ends. An all-space input becomes empty, and CodePageForCharset
// then finds no alias and returns 0.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsByteSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsByteSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Walks the attributes name="value" of a tag's inside (the part after its
// name, without the closing '>'), calling `fn(name, value)` for each.
template <typename Fn>
void ForEachByteAttrib(std::string_view s, Fn fn) {
    // i only moves forward, and each pass either consumes at least one byte or ends. The walk
    // therefore ends on any input, even a broken one.
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        while (i < n && (IsByteSpace(s[i]) || s[i] == '/' || s[i] == '?')) ++i;
        if (i >= n) break;
        if (s[i] == '"' || s[i] == '\'') {  // stray quoted text: skip it
            // A quote with no partner takes the rest of the input with it, and the walk ends.
            const size_t close = s.find(s[i], i + 1);
            i = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        // A name runs up to whitespace, '=', '/', '?' or a quote. A quote right after a name is
        // left for the next pass, which skips it as stray text.
        const size_t nameStart = i;
        while (i < n && !IsByteSpace(s[i]) && s[i] != '=' && s[i] != '/' && s[i] != '?' &&
               s[i] != '"' && s[i] != '\'')
            ++i;
        const std::string_view name = s.substr(nameStart, i - nameStart);
        if (name.empty()) {  // a stray '='
            ++i;
            continue;
        }
        // j looks ahead past whitespace for '=', so `encoding = "x"` works. A name with no '='
        // keeps i just after itself and is still reported, with an empty value.
        size_t j = i;
        while (j < n && IsByteSpace(s[j])) ++j;
        std::string_view value;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && IsByteSpace(s[j])) ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                // A quoted value runs to the next quote of the same kind, so "it's" inside double
                // quotes stays whole. With no closing quote the value is the rest of the input.
                const size_t close = s.find(s[j], j + 1);
                const size_t end = close == std::string_view::npos ? n : close;
                value = s.substr(j + 1, end - j - 1);
                i = end == n ? n : end + 1;
            } else {
                // An unquoted value ends at the next whitespace only, so `a=b/c` yields "b/c".
                const size_t start = j;
                while (j < n && !IsByteSpace(s[j])) ++j;
                value = s.substr(start, j - start);
                i = j;
            }
        }
        // fn is called for every name in order, repeats included. Each caller decides whether the
        // first or the last one wins.
        fn(name, value);
    }
}

// Case-insensitive search of ASCII `needle` in `hay` from `from`.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    // When `from` is at or past the last possible start, the loop test fails at once and npos
    // comes back. Searching on from a match plus 5 therefore always ends.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// Owns an iconv descriptor.
struct IconvCloser {
    // unique_ptr calls this only for a non-null pointer. ConvertCodePage releases the (iconv_t)-1
    // failure value before it could reach here.
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

}  // namespace

// Trims the name, then compares it with each alias, ASCII case folded; the first match wins.
// Example: " UTF-8 " trims to "UTF-8", matches "utf-8" and gives 65001. "utf-9" matches nothing
// and gives 0.
int XmlDocument::CodePageForCharset(std::string_view name) {
    name = Trim(name);
    for (const Alias& a : kAliases)
        if (EqualsNoCase(name, a.name)) return a.codePage;
    return 0;
}

// Linear search of kCodePages. nullptr tells ConvertCodePage and DecodeBytes that the page cannot
// be converted.
const char* XmlDocument::IconvNameForCodePage(int codePage) {
    for (const CodePageName& c : kCodePages)
        if (c.codePage == codePage) return c.iconvName;
    return nullptr;
}

// Collects each code page once, in the order it first appears in kAliases. The find keeps repeats
// out, so 37 is listed once although seven names map to it.
std::vector<int> XmlDocument::KnownCodePages() {
    std::vector<int> pages;
    for (const Alias& a : kAliases)
        if (std::find(pages.begin(), pages.end(), a.codePage) == pages.end())
            pages.push_back(a.codePage);
    return pages;
}

namespace xmldetail {

// Converts UTF-8 to UTF-16 through DecodeUtf8. Bad sequences come back as U+FFFD, and their count
// is thrown away.
std::u16string Widen(std::string_view utf8) {
    std::u16string out;
    DecodeUtf8(utf8, out);
    return out;
}

// std::to_string gives only ASCII digits and '-', so widening each byte to one UTF-16 unit is
// exact.
std::u16string Number(long long value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// Appends to `out` instead of replacing it. Returns the number of U+FFFD replacements written. 0
// means the bytes were well-formed UTF-8, and DecodeBytes uses that as its UTF-8 test.
size_t DecodeUtf8(std::string_view bytes, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // One unit per byte is enough. Sequences of one to three bytes give one unit, four bytes give
    // a surrogate pair, and each bad run gives one unit.
    out.reserve(out.size() + n);
    // Counts replacement characters, not bytes: a cut three-byte sequence counts once.
    size_t lost = 0;
    size_t i = 0;
    while (i < n) {
        const unsigned b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(char16_t(b0));
            ++i;
            continue;
        }
        // need is the number of continuation bytes. It stays 0 for bytes that cannot start a
        // sequence (0x80 to 0xC1 and 0xF5 to 0xFF), and each such byte becomes one replacement
        // below.
        int need = 0;
        uint32_t cp = 0;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            // With F0, a second byte below 0x90 would spell a code point under U+10000 the long
            // way, so it is refused.
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        }
        size_t j = i + 1;
        int got = 0;
        // Only the first continuation byte has the narrowed range; later ones need 0x80 to 0xBF.
        // Each accepted byte adds six bits. E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
        while (got < need) {
            const unsigned lower = got == 0 ? lo : 0x80;
            const unsigned upper = got == 0 ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper) break;
            cp = (cp << 6) | (s[j] & 0x3F);
            ++j;
            ++got;
        }
        if (need == 0 || got < need) {
            // The lead byte and the continuation bytes that fitted it become
            // one replacement character.
            out.push_back(u'\uFFFD');
            ++lost;
            // j has moved only past the bytes that fitted, so the byte that broke the sequence is
            // read again as a new start. E2 82 41 gives U+FFFD and then 'A'.
            i = j;
            continue;
        }
        // Code points from U+10000 up become a surrogate pair. Take U+1F600: less 0x10000 it is
        // 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i = j;
    }
    return lost;
}

// Reads the head of a file as ASCII and returns its declared charset, or "" when there is none. An
// encoding in the XML declaration wins. An HTML meta Content-Type is searched only when the
// declaration gives none.
std::string FindDeclaredCharset(std::string_view head) {
    size_t i = 0;
    while (i < head.size() && IsByteSpace(head[i])) ++i;
    // The declaration counts only as the first thing after leading whitespace, and only when
    // "<?xml" is followed by whitespace, so "<?xml-stylesheet" is not taken for it. This compare
    // is case-sensitive.
    if (head.substr(i, 5) == "<?xml" && i + 5 < head.size() && IsByteSpace(head[i + 5])) {
        std::string_view decl = head.substr(i + 5);
        // Without "?>" in the head, the attributes run to the end of the head.
        const size_t end = decl.find("?>");
        if (end != std::string_view::npos) decl = decl.substr(0, end);
        std::string encoding;
        ForEachByteAttrib(decl, [&](std::string_view name, std::string_view value) {
            // The first encoding attribute with a non-empty trimmed value is kept. The attribute
            // name must be in lower case.
            if (name == "encoding" && encoding.empty()) encoding = std::string(Trim(value));
        });
        if (!encoding.empty()) return encoding;
    }
    // An HTML page: <meta http-equiv="Content-Type" content="text/html; charset=...">
    for (size_t at = FindNoCase(head, "<meta"); at != std::string_view::npos;
         at = FindNoCase(head, "<meta", at + 5)) {
        // FindNoCase also finds "<META". It counts only when followed by whitespace, so
        // "<metadata" is passed over. `continue` resumes the search five bytes on.
        const size_t inside = at + 5;
        if (inside >= head.size() || !IsByteSpace(head[inside])) continue;
        // A tag cut off by the end of the head takes its attributes up to that end.
        size_t close = head.find('>', inside);
        if (close == std::string_view::npos) close = head.size();
        // Both attributes are gathered before they are checked, so their order in the tag does not
        // matter. When a name repeats, the last one wins.
        bool contentType = false;
        std::string_view content;
        ForEachByteAttrib(head.substr(inside, close - inside),
                          [&](std::string_view name, std::string_view value) {
                              if (EqualsNoCase(name, "http-equiv"))
                                  contentType = EqualsNoCase(Trim(value), "content-type");
                              else if (EqualsNoCase(name, "content"))
                                  content = value;
                          });
        if (!contentType) continue;
        // content="text/html; charset=ISO-8859-1" gives "ISO-8859-1". The value ends at ';',
        // whitespace or a quote.
        const size_t cs = FindNoCase(content, "charset=");
        if (cs == std::string_view::npos) continue;
        std::string_view value = content.substr(cs + 8);
        size_t end = 0;
        while (end < value.size() && value[end] != ';' && !IsByteSpace(value[end]) &&
               value[end] != '"' && value[end] != '\'')
            ++end;
        // A meta with an empty charset is passed over, and the search goes on to the next "<meta".
        if (end > 0) return std::string(value.substr(0, end));
    }
    return {};
}

// Appends the conversion of `bytes` to `out` and returns the number of U+FFFD replacements.
// Returns SIZE_MAX, with `out` untouched, when the page has no iconv name or iconv cannot open it.
// UTF-8 goes through DecodeUtf8 instead of iconv.
size_t ConvertCodePage(std::string_view bytes, int codePage, std::u16string& out) {
    const char* from = XmlDocument::IconvNameForCodePage(codePage);
    if (!from) return SIZE_MAX;
    if (codePage == kUtf8CodePage) return DecodeUtf8(bytes, out);
    // Converting to native-endian UTF-16 lets iconv write char16_t units straight into the buffer
    // of `out`.
    const char* to = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    IconvHandle cd(iconv_open(to, from));
    // iconv_open reports failure as (iconv_t)-1, not null. Releasing it keeps that value away from
    // iconv_close.
    if (cd.get() == reinterpret_cast<void*>(-1)) {
        cd.release();
        return SIZE_MAX;
    }
    const auto conv = static_cast<iconv_t>(cd.get());

    // Earlier content of `out` is kept; the converted units follow it.
    const size_t base = out.size();
    size_t used = base;  // units of `out` written so far
    // Starts with one unit per input byte plus slack; the buffer grows below whenever iconv needs
    // more.
    out.resize(base + bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());  // iconv never writes its input
    size_t inLeft = bytes.size();
    size_t lost = 0;
    bool flushing = false;
    for (;;) {
        // Keeps at least eight free units before each call, so a character that needs several
        // units can fit.
        if (out.size() - used < 8) out.resize(out.size() * 2 + 16);
        char* dst = reinterpret_cast<char*>(out.data() + used);
        // iconv counts in bytes, while `used` counts units. Half the drop in dstLeft is the number
        // of units written, even when the call fails part way.
        size_t dstLeft = (out.size() - used) * sizeof(char16_t);
        const size_t dstStart = dstLeft;
        // After the input, one more call flushes a stateful encoding's shift state.
        const size_t r = flushing ? iconv(conv, nullptr, nullptr, &dst, &dstLeft)
                                  : iconv(conv, &in, &inLeft, &dst, &dstLeft);
        // errno is read straight after the call, before a resize can change it. It is looked at
        // only when iconv returned -1.
        const int err = errno;
        used += (dstStart - dstLeft) / sizeof(char16_t);
        // The first success means all input is used. One more call with null input then flushes
        // any shift state, and the second success ends the loop.
        if (r != size_t(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        // E2BIG: out of room. iconv has kept its place in the input, so the same step runs again
        // after the buffer doubles. This also holds while flushing.
        if (err == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // Any other failure while flushing ends the conversion with what has been written.
        if (flushing) break;
        // EILSEQ: the undecodable byte is replaced and skipped, and conversion resumes at the next
        // byte. Three bad bytes in a row give three U+FFFD.
        if (err == EILSEQ && inLeft > 0) {  // a byte with no character: replace it
            if (used == out.size()) out.resize(out.size() * 2 + 16);
            out[used++] = u'\uFFFD';
            ++lost;
            ++in;
            --inLeft;
            continue;
        }
        // EINVAL: the input ends inside a character.
        if (inLeft > 0) ++lost;
        // EINVAL, and any other error, lands here. A partial character at the end counts as one
        // lost character whatever its length. Dropping the remaining input and switching to
        // flushing makes the loop end.
        inLeft = 0;
        flushing = true;
    }
    // Drops the spare room, so `out` holds exactly its old content plus the converted units.
    out.resize(used);
    return lost;
}

// Picks an encoding in a fixed order: UTF-8 byte-order mark, UTF-16 byte-order mark, a charset
// declared in the first 1024 bytes, the UTF-8 test, then Windows-1252 and, failing that, Latin-1.
// A declared charset that cannot be used leaves a note and hands over to the UTF-8 test.
DecodedText DecodeBytes(std::string_view bytes) {
    DecodedText d;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();

    // The three-byte UTF-8 byte-order mark is dropped and the rest is decoded; bad sequences are
    // counted in lost.
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        d.encoding = "UTF-8";
        d.docFlags = XmlDocument::kUtf8Bom;
        d.lost = DecodeUtf8(bytes.substr(3), d.text);
        return d;
    }
    const bool le = n >= 2 && u[0] == 0xFF && u[1] == 0xFE;
    // be is tested only when the bytes do not begin with the little-endian mark.
    const bool be = !le && n >= 2 && u[0] == 0xFE && u[1] == 0xFF;
    if (le || be) {
        d.encoding = le ? "UTF-16LE" : "UTF-16BE";
        d.docFlags = le ? XmlDocument::kUtf16Le : XmlDocument::kUtf16Be;
        d.swapped = be;
        // Units are built from byte pairs in the order the mark names: big-endian FE FF 00 41
        // gives 0x0041. Zero units are left out of the text and only counted in nulls. Surrogates
        // pass through unit by unit.
        const size_t units = (n - 2) / 2;
        d.text.reserve(units);
        for (size_t k = 0; k < units; ++k) {
            const unsigned a = u[2 + 2 * k], b = u[3 + 2 * k];
            const char16_t c = le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
            if (c == 0)
                ++d.nulls;
            else
                d.text.push_back(c);
        }
        if ((n - 2) % 2) ++d.lost;  // half a character at the end
        return d;
    }

    // Only the first 1024 bytes are searched, so a declaration or meta tag further in is not seen.
    const std::string declared = FindDeclaredCharset(bytes.substr(0, std::min<size_t>(n, 1024)));
    int codePage = 0;
    if (!declared.empty()) {
        codePage = XmlDocument::CodePageForCharset(declared);
        // An unknown name is noted, and decoding goes on to the UTF-8 test as if nothing were
        // declared.
        if (codePage == 0) {
            d.note = "unknown charset '" + declared + "' ignored";
        } else if (codePage == 1200 || codePage == 1201 || codePage == 12000 ||
                   codePage == 12001) {
            // The declaration was read as single bytes, so the text is not in
            // the 16- or 32-bit form it names.
            d.note = "charset '" + declared + "' ignored without byte-order mark";
            codePage = 0;
        } else if (!XmlDocument::IconvNameForCodePage(codePage)) {
            d.note = "charset '" + declared + "' has no conversion";
            codePage = 0;
        }
    }
    // A usable declaration wins over the UTF-8 test. A file declaring "utf-8" with a lone 0xE9
    // byte between ASCII letters stays UTF-8, with one U+FFFD and lost 1; it does not fall back to
    // Windows-1252.
    if (codePage != 0) {
        d.encoding = declared;
        d.codePage = codePage;
        const size_t lost = ConvertCodePage(bytes, codePage, d.text);
        if (lost != SIZE_MAX) {
            d.lost = lost;
            return d;
        }
        // iconv could not open the conversion. d.text is left empty for the fallbacks below, since
        // ConvertCodePage appends to it.
        d.note = "charset '" + declared + "' has no conversion";
        d.text.clear();
    }
    std::u16string utf8;
    // The whole input is decoded, and the result is accepted only with no replacement at all. Pure
    // ASCII passes and is recorded as detected UTF-8.
    if (DecodeUtf8(bytes, utf8) == 0) {
        d.text = std::move(utf8);
        d.encoding = "UTF-8";
        d.codePage = kUtf8CodePage;
        d.detected = true;
        return d;
    }
    // Last resort for bytes that are not valid UTF-8 and declare nothing usable. lost counts the
    // bytes iconv could not map.
    d.encoding = "windows-1252";
    d.codePage = kActiveCodePage;
    d.lost = ConvertCodePage(bytes, kActiveCodePage, d.text);
    if (d.lost == SIZE_MAX) {  // no iconv table at all: take the bytes as Latin-1
        d.lost = 0;
        d.text.clear();
        // Each byte becomes the code unit of the same value, so nothing is counted as lost.
        for (const unsigned char c : bytes) d.text.push_back(char16_t(c));
    }
    return d;
}

}  // namespace xmldetail
}  // namespace reel
