// Character references in attribute values: &#decimal;, &#xhex; and the named
// character entities of HTML 4.01 plus apos.
#include "xml/XmlDocument.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reel {
namespace {

// Pairs an entity name, in its exact letter case, with the code point it stands for. Every code in
// the table is below 0x10000, so uint16_t holds it.
struct Entity {
    const char* name;
    uint16_t code;
};

// Order matters: when a name matches several entries only without case, LookUpEntity takes the
// earliest, and Buckets keeps table order within each bucket, so "EACUTE" finds Eacute (201)
// before eacute (233).
constexpr Entity kEntities[] = {
    // markup-significant and special characters
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201},
    {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225},
    {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    // Latin-1, U+00A0 to U+00FF in order
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164},
    {"yen", 165}, {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169},
    {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174},
    {"macr", 175}, {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179},
    {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184},
    {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},
    {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199},
    {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204},
    {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214},
    {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224},
    {"aacute", 225}, {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229},
    {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234},
    {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239},
    {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
    {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253}, {"thorn", 254},
    {"yuml", 255},
    // symbols, mathematical symbols and Greek letters
    {"fnof", 402},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933},
    {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959},
    {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964},
    {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"bull", 8226}, {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254},
    {"frasl", 8260}, {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
    {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658},
    {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707},
    {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744},
    {"cap", 8745}, {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764},
    {"cong", 8773}, {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804},
    {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836}, {"sube", 8838},
    {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
    {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827},
    {"hearts", 9829}, {"diams", 9830},
};
// Fails the build if entries are added or removed without this count changing too.
static_assert(std::size(kEntities) == 253);

constexpr int kBuckets = 130;
// With '#' and 'x' taking two of the nine places, a hex reference has at most seven digits and a
// decimal one eight, which keeps NumericValue's accumulator within uint32_t.
constexpr size_t kMaxRefLength = 9;  // characters between '&' and ';'

// Folds only ASCII A–Z, independent of locale; every other byte passes unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Sums the bytes of an already lower-cased name modulo kBuckets, so every case variant of a name
// lands in one bucket; for "amp", 97+109+112 = 318 and 318 % 130 = 58.
int Hash(std::string_view lowered) {
    unsigned sum = 0;
    for (const char c : lowered) sum += static_cast<unsigned char>(c);
    return int(sum % kBuckets);
}

// Entries by hash of the lower-cased name, in table order.
const std::array<std::vector<uint16_t>, kBuckets>& Buckets() {
    // Built on the first call as a function-local static, so later calls only read it; each bucket
    // holds table indices, which fit uint16_t.
    static const auto buckets = [] {
        std::array<std::vector<uint16_t>, kBuckets> b;
        for (uint16_t i = 0; i < std::size(kEntities); ++i) {
            std::string lowered(kEntities[i].name);
            for (char& c : lowered) c = Lower(c);
            b[Hash(lowered)].push_back(i);
        }
        return b;
    }();
    return buckets;
}

// Code point of entity `name` (as written), 0 when unknown. Names are matched
// with letter case first, so &Eacute; and &eacute; differ; a name known only
// in another case (&AMP;) takes the first entry that matches without case.
uint32_t LookUpEntity(std::string_view name) {
    // The lowered copy serves hashing and the case-blind compare; the exact compare uses the name
    // as written.
    std::string lowered(name);
    for (char& c : lowered) c = Lower(c);
    uint32_t anyCase = 0;
    // The whole bucket is scanned: an exact match returns at once, otherwise the first same-length
    // entry equal without case is remembered. For example, "AMP" hashes to bucket 58, misses "amp"
    // exactly and yields 38.
    for (const uint16_t i : Buckets()[Hash(lowered)]) {
        const std::string_view entry = kEntities[i].name;
        if (entry == name) return kEntities[i].code;
        // anyCase == 0 can mean "nothing found yet" because no table code is zero.
        if (anyCase == 0 && entry.size() == name.size()) {
            bool same = true;
            for (size_t k = 0; k < entry.size() && same; ++k) same = Lower(entry[k]) == lowered[k];
            if (same) anyCase = kEntities[i].code;
        }
    }
    return anyCase;
}

// Value of a numeric reference "#123" or "#x7B" (without '&' and ';'); 0 when
// malformed, zero, a surrogate or beyond U+10FFFF.
uint32_t NumericValue(std::string_view ref) {
    // The caller passes text starting with '#', so index 1 decides the base; "#x7B" gives digits
    // "7B" and 7·16 + 11 = 123.
    const bool hex = ref.size() >= 2 && (ref[1] == 'x' || ref[1] == 'X');
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    // "#" or "#x" with no digits is malformed.
    if (digits.empty()) return 0;
    uint32_t value = 0;  // at most 8 digits fit in 9 characters: no overflow
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        value = value * (hex ? 16 : 10) + uint32_t(d);
    }
    // Zero passes this test but is still returned as 0, which the caller treats like any malformed
    // reference.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return value;
}

}  // namespace

// Copies text through unchanged and replaces each "&name;" or "&#...;" that resolves to a nonzero
// code point. Anything else keeps the '&' and decoding resumes right after it, so "&foo; &amp;"
// becomes "&foo; &".
std::u16string XmlDocument::DecodeReferences(std::u16string_view value) {
    std::u16string out;
    // A reference takes at least four characters and yields at most two units, and a supplementary
    // code point needs at least five digits. So the output never outgrows the input, and this
    // reserve is enough.
    out.reserve(value.size());
    const size_t n = value.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = value[i];
        if (c != u'&') {
            out.push_back(c);
            ++i;
            continue;
        }
        // Up to nine ASCII characters, then ';'.
        char ref[kMaxRefLength];
        size_t len = 0;
        size_t j = i + 1;
        bool closed = false;
        // Stops at the first non-ASCII unit, so each stored char is the unit's own byte. A ';' is
        // still accepted once nine characters are held, but a tenth non-';' character ends the
        // scan unclosed.
        while (j < n && value[j] <= 127) {
            if (value[j] == u';') {
                closed = true;
                break;
            }
            if (len == kMaxRefLength) break;
            ref[len++] = char(value[j]);
            ++j;
        }
        uint32_t code = 0;
        // An empty reference "&;" is never looked up and stays as text.
        if (closed && len > 0) {
            const std::string_view name(ref, len);
            code = name[0] == '#' ? NumericValue(name) : LookUpEntity(name);
        }
        if (code == 0) {  // unrecognised: keep the '&' and go on after it
            out.push_back(u'&');
            ++i;
            continue;
        }
        // Encodes a supplementary code point as a surrogate pair: 0x1F600 becomes 0xF600, giving
        // the high unit 0xD800 + 0x3D = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
        if (code > 0xFFFF) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
        // j sits on the ';', so decoding resumes after the whole reference.
        i = j + 1;
    }
    return out;
}

}  // namespace reel
