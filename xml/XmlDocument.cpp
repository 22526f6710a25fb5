// XmlDocument: loading, the element store, the tolerant scanner and the cursor.
#include "xml/XmlDocument.h"
#include "xml/XmlInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace reel {

using xmldetail::IsNameChar;
using xmldetail::IsNameStart;
using xmldetail::IsSpace;
using xmldetail::Number;
using xmldetail::Widen;

namespace {

// Offsets are 32-bit signed: the text stays below 2^31 units.
constexpr size_t kMaxText = size_t(std::numeric_limits<int32_t>::max()) - 1;
// Syntax records kept per load; the rest are only counted.
constexpr size_t kMaxSyntaxResults = 1000;

// Element flags.
constexpr int32_t kElemEmpty = 0x1;    // written as an empty-element tag <a/>
constexpr int32_t kElemUnended = 0x2;  // its end tag is missing

// Packed start- and end-tag lengths; a length too long for its bits is stored
// as the largest value and the start tag is then measured again when needed.
constexpr int32_t kStartTagMax = (1 << 22) - 1;
// The start-tag length takes the low 22 bits and the end-tag length the high 10. Longer values are
// clamped to the field's maximum: a start tag of 5,000,000 units is stored as 4,194,303, the
// sentinel for "measure again", and a 2,000-unit end tag is stored as 1,023.
constexpr int32_t kEndTagMax = (1 << 10) - 1;
int32_t PackTagLengths(int64_t startLen, int64_t endLen) {
    const int32_t s = int32_t(startLen < kStartTagMax ? startLen : kStartTagMax);
    const int32_t e = int32_t(endLen < kEndTagMax ? endLen : kEndTagMax);
    // An end length of 512 or more sets bit 31, so the packed value may be negative.
    // StartTagLength masks the low bits and so is unaffected by the sign.
    return int32_t(uint32_t(s) | (uint32_t(e) << 22));
}
int32_t StartTagLength(int32_t packed) { return int32_t(uint32_t(packed) & kStartTagMax); }

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Builds a log record from ASCII names, keeping the attributes in the order given.
XmlResult Result(const char* name,
                 std::initializer_list<std::pair<const char*, std::u16string>> attribs) {
    XmlResult r;
    r.name = Ascii(name);
    for (const auto& [key, value] : attribs) r.attribs.emplace_back(Ascii(key), value);
    return r;
}

// Position just after the '>' that ends the tag whose inside starts at `from`,
// with `*empty` telling whether it was "/>". A '>' inside quotes does not end
// the tag; a '<' anywhere does, as a syntax error: -1 and `*stop` = its offset
// (or the text length when the text ends first).
int32_t ScanTagEnd(std::u16string_view t, int32_t from, bool* empty, int32_t* stop) {
    const int32_t n = int32_t(t.size());
    char16_t quote = 0;
    for (int32_t i = from; i < n; ++i) {
        const char16_t c = t[i];
        if (c == u'<') {
            *stop = i;
            return -1;
        }
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            *empty = i > from && t[i - 1] == u'/';
            return i + 1;
        }
    }
    *stop = n;
    return -1;
}

}  // namespace

// Linear search; the first matching key wins. A missing key gives an empty string, the same as an
// empty value.
std::u16string XmlResult::Attrib(std::u16string_view key) const {
    for (const auto& [k, v] : attribs)
        if (k == key) return v;
    return {};
}

// ---------------------------------------------------------------------------
// Element store

XmlDocument::XmlDocument() { ClearDocument(); }
XmlDocument::~XmlDocument() = default;

// Element i lives in segment i >> kSegmentBits at slot i & (kSegmentSize − 1). A returned
// reference can be invalidated by the next NewElem, so callers fetch it again after adding
// elements.
XmlDocument::ElemPos& XmlDocument::Elem(int i) {
    return segments_[size_t(i) >> kSegmentBits][size_t(i) & (kSegmentSize - 1)];
}
const XmlDocument::ElemPos& XmlDocument::Elem(int i) const {
    return segments_[size_t(i) >> kSegmentBits][size_t(i) & (kSegmentSize - 1)];
}

// Spreads `count` over segments of at most kSegmentSize each, adding empty segments as needed.
// Capacity only grows. For example, kSegmentSize + 10 reserves one full segment and then 10 slots.
void XmlDocument::ReserveElems(int count) {
    size_t left = size_t(count);
    for (size_t k = 0; left > 0; ++k) {
        const size_t want = std::min<size_t>(left, kSegmentSize);
        if (k == segments_.size()) segments_.emplace_back();
        if (segments_[k].capacity() < want) segments_[k].reserve(want);
        left -= want;
    }
}

// When a segment's reserve is used up, it grows straight to kSegmentSize. A segment therefore
// reallocates at most once, and never past that size, because the next index then starts a new
// segment.
int XmlDocument::NewElem() {
    const size_t k = size_t(elemCount_) >> kSegmentBits;
    if (k == segments_.size()) segments_.emplace_back();
    std::vector<ElemPos>& segment = segments_[k];
    if (segment.size() == segment.capacity()) segment.reserve(kSegmentSize);
    segment.push_back(ElemPos{});
    return elemCount_++;
}

void XmlDocument::ClearStore() {
    segments_.clear();
    elemCount_ = 0;
}

// Rebuilds the store with element 0 as the document node spanning the whole text. The cursor is
// reset to no position. At least one slot is reserved so that node fits.
void XmlDocument::ResetStore(int reserve) {
    iPosParent_ = iPos_ = iPosChild_ = 0;
    nodeType_ = kNodeNone;
    ClearStore();
    ReserveElems(std::max(1, reserve));
    const int doc = NewElem();
    Elem(doc).length = int32_t(text_.size());
}

// Clears the text and the store but leaves `results_` alone; callers clear the log themselves.
void XmlDocument::ClearDocument() {
    text_.clear();
    docFlags_ = 0;
    cutShort_ = false;
    ResetStore(1);
}

void XmlDocument::AddResult(XmlResult result) { results_.push_back(std::move(result)); }

// ---------------------------------------------------------------------------
// Scanner

// One pass over the text. Open elements are kept on a stack; an end tag
// closes the innermost open element of its name, and elements left open
// between are closed as unended, their children moving up beside them (a
// start tag that lacks its slash). Elements still open at the end of the
// text are closed there, children kept (a file cut short).
class XmlDocument::Parser {
public:
    // `t_` views the document's text. The text, and the `openNames_` keys that view into it, must
    // stay unchanged while the parser runs.
    explicit Parser(XmlDocument& doc) : doc_(doc), t_(doc.text_), n_(int32_t(doc.text_.size())) {}

    // The stack's bottom entry is the document node, so top-level elements become its children.
    // Text between tags creates no nodes. Each handler returns a position past `p`, so the loop
    // always advances and ends.
    void Run() {
        stack_.push_back({0, 0});
        int32_t pos = 0;
        while (pos < n_) {
            const size_t lt = t_.find(u'<', size_t(pos));
            if (lt == std::u16string_view::npos) break;
            const int32_t p = int32_t(lt);
            // A '<' as the very last unit means the text stops inside a tag.
            if (p + 1 >= n_) {
                Syntax("unterminated_tag_syntax", p, u" expecting tag name / ! or ?");
                cut_ = true;
                break;
            }
            const char16_t c = t_[p + 1];
            if (c == u'/')
                pos = EndTag(p);
            else if (c == u'!')
                pos = Exclamation(p);
            else if (c == u'?')
                pos = ProcessingInstruction(p);
            else if (IsNameStart(c))
                pos = StartTag(p);
            else {
                Syntax("first_tag_syntax", p, u" expecting tag name / ! or ?");
                pos = p + 1;
            }
        }
        // Close what is still open, outermost first in the log.
        if (stack_.size() > 1) cut_ = true;
        // Unlike Flatten, these elements keep their children and reach to the end of the text.
        for (size_t k = 1; k < stack_.size(); ++k) {
            ElemPos& e = doc_.Elem(stack_[k].elem);
            e.length = n_ - e.start;
            e.flags |= kElemUnended;
            Unended(stack_[k].elem, n_);
        }
        doc_.cutShort_ = cut_;
        if (cut_)
            doc_.AddResult(Result("cut_short", {{"msg", u"the text ends part way at offset " + Number(n_)},
                                                {"offset", Number(n_)}}));
        if (doc_.syntaxDropped_ > 0)
            doc_.AddResult(Result("more_results", {{"count", Number((long long)doc_.syntaxDropped_)},
                                                   {"msg", u"further syntax problems not listed"}}));
    }

private:
    // `lastChild` lets a new child be appended without walking the sibling chain. A value of 0
    // means no child yet, because index 0 is the document node and is never a child.
    struct Open {
        int elem;
        int lastChild;
    };

    // "<name ...>" or "<name .../>" at p.
    int32_t StartTag(int32_t p) {
        int32_t nameEnd = p + 1;
        while (nameEnd < n_ && IsNameChar(t_[nameEnd])) ++nameEnd;
        bool empty = false;
        int32_t stop = 0;
        const int32_t end = ScanTagEnd(t_, nameEnd, &empty, &stop);
        if (end < 0) {
            Syntax("unterminated_tag_syntax", p, u" expecting '>'");
            if (stop >= n_) cut_ = true;
            // Resumes at the '<' that interrupted the tag so it is scanned as a tag of its own.
            // When the text ended first, `stop` is `n_` and the main loop stops.
            return stop > p ? stop : p + 1;
        }
        Open& top = stack_.back();
        const int i = doc_.NewElem();
        ElemPos& e = doc_.Elem(i);
        e.start = p;
        e.length = end - p;
        e.tagLengths = PackTagLengths(end - p, 0);
        e.parent = top.elem;
        if (top.lastChild) {
            doc_.Elem(top.lastChild).next = i;
            e.prev = top.lastChild;
        } else {
            doc_.Elem(top.elem).child = i;
        }
        top.lastChild = i;
        if (empty) {
            e.flags |= kElemEmpty;
        } else {
            stack_.push_back({i, 0});
            ++openNames_[t_.substr(size_t(p) + 1, size_t(nameEnd - p - 1))];
        }
        return end;
    }

    // "</name>" at p.
    int32_t EndTag(int32_t p) {
        const int32_t nameStart = p + 2;
        if (nameStart >= n_ || !IsNameStart(t_[nameStart])) {
            if (nameStart >= n_) {
                Syntax("unterminated_tag_syntax", p, u" expecting tag name / ! or ?");
                cut_ = true;
            } else
                Syntax("first_tag_syntax", p, u" expecting tag name / ! or ?");
            return p + 1;
        }
        int32_t nameEnd = nameStart;
        while (nameEnd < n_ && IsNameChar(t_[nameEnd])) ++nameEnd;
        bool empty = false;
        int32_t stop = 0;
        const int32_t end = ScanTagEnd(t_, nameEnd, &empty, &stop);
        if (end < 0) {
            Syntax("unterminated_tag_syntax", p, u" expecting '>'");
            if (stop >= n_) cut_ = true;
            return stop > p ? stop : p + 1;
        }
        const std::u16string_view name = t_.substr(size_t(nameStart), size_t(nameEnd - nameStart));
        const auto open = openNames_.find(name);
        if (open == openNames_.end() || open->second == 0) {
            if (Room())
                AddSyntax(Result("lone_end_tag", {{"msg", u"lone end tag '" + std::u16string(name) +
                                                              u"' at offset " + Number(p)},
                                                  {"offset", Number(p)}}));
            return end;
        }
        // The innermost open element of that name; those above it are unended.
        size_t k = stack_.size() - 1;
        while (k > 0 && doc_.TagName(stack_[k].elem) != name) --k;
        if (k == 0) return end;  // cannot happen: the count says it is open
        // In "<a><b></a>", the stack at "</a>" is document, a, b, and k is 1. Flatten closes b as
        // unended with only its start tag, and a then ends after "</a>".
        if (k + 1 < stack_.size()) Flatten(k, p);
        ElemPos& e = doc_.Elem(stack_[k].elem);
        e.length = end - e.start;
        e.tagLengths = PackTagLengths(StartTagLength(e.tagLengths), end - p);
        --open->second;
        stack_.pop_back();
        return end;
    }

    // Closes the open elements above stack_[k] as unended at offset `at`: each
    // keeps only its start tag, and everything inside them becomes children of
    // stack_[k], in document order.
    void Flatten(size_t k, int32_t at) {
        const int parent = stack_[k].elem;
        for (size_t m = k + 1; m < stack_.size(); ++m) {
            const int x = stack_[m].elem;
            ElemPos& e = doc_.Elem(x);
            Unended(x, at);
            --openNames_[doc_.TagName(x)];
            e.flags |= kElemUnended;
            e.length = StartTagLength(e.tagLengths);
            // A start tag too long for its bits is measured again from the text.
            if (e.length == kStartTagMax) e.length = MeasureStartTag(x);
            const int first = e.child;
            e.child = 0;
            if (first) {
                e.next = first;  // x was its parent's last child
                doc_.Elem(first).prev = x;
                // Walks the whole moved sibling chain, rewriting each parent; the chain is
                // otherwise kept.
                for (int c = first; c; c = doc_.Elem(c).next) doc_.Elem(c).parent = parent;
            }
        }
        stack_.resize(k + 1);
    }

    // Falls back to the rest of the text when the tag has no '>'.
    int32_t MeasureStartTag(int i) {
        const ElemPos& e = doc_.Elem(i);
        int32_t nameEnd = e.start + 1;
        while (nameEnd < n_ && IsNameChar(t_[nameEnd])) ++nameEnd;
        bool empty = false;
        int32_t stop = 0;
        const int32_t end = ScanTagEnd(t_, nameEnd, &empty, &stop);
        return end < 0 ? n_ - e.start : end - e.start;
    }

    // "<!--", "<![CDATA[", "<!DOCTYPE" or an error at p.
    int32_t Exclamation(int32_t p) {
        if (StartsWith(p, u"<!--")) {
            const int32_t end = FindCached(p + 4, u"-->", kCommentEnd);
            if (end < 0) {
                Syntax("unterminated_tag_syntax", p, u" expecting end of comment -->");
                cut_ = true;
                return p + 4;
            }
            return end + 3;
        }
        if (StartsWith(p, u"<!-")) {
            Syntax("comment_tag_syntax", p, u" expecting - to begin comment");
            return p + 2;
        }
        if (StartsWith(p, u"<![")) {
            if (!StartsWith(p, u"<![CDATA[")) {
                Syntax("cdata_section_syntax", p, u" expecting 'CDATA'");
                return p + 2;
            }
            const int32_t end = FindCached(p + 9, u"]]>", kCdataEnd);
            if (end < 0) {
                Syntax("unterminated_tag_syntax", p, u" expecting end of CDATA section ]]>");
                cut_ = true;
                return p + 9;
            }
            return end + 3;
        }
        if (StartsWithNoCase(p + 2, u"DOCTYPE")) return Doctype(p);
        Syntax("exclamation_tag_syntax", p, u" expecting 'DOCTYPE' [ or -");
        return p + 2;
    }

    // "<?...?>" at p.
    int32_t ProcessingInstruction(int32_t p) {
        const int32_t end = FindCached(p + 2, u"?>", kPiEnd);
        if (end < 0) {
            Syntax("unterminated_tag_syntax", p, u" expecting end of processing instruction ?>");
            cut_ = true;
            return p + 2;
        }
        return end + 2;
    }

    // "<!DOCTYPE name ... [ internal subset ] >" at p. Scanning goes on after
    // the DOCTYPE, or at the first thing in its subset that is not a markup
    // declaration.
    int32_t Doctype(int32_t p) {
        int32_t i = p + 9;
        while (i < n_) {  // name and external identifier
            const char16_t c = t_[i];
            if (c == u'>') return i + 1;
            if (c == u'<') break;
            if (c == u'[') return Subset(p, i + 1);
            if (c == u'"' || c == u'\'') {
                int32_t q = i + 1;
                while (q < n_ && t_[q] != c && t_[q] != u'<') ++q;
                if (q >= n_ || t_[q] == u'<') {
                    i = q;
                    break;
                }
                i = q + 1;
                continue;
            }
            ++i;
        }
        Syntax("unterminated_tag_syntax", p, u" expecting '>' to end DOCTYPE");
        if (i >= n_) cut_ = true;
        return i > p ? i : p + 1;
    }

    // Accepts whitespace, "%name;" references, comments, processing instructions and declarations,
    // which may hold '<' and '>' inside quotes. After ']', anything up to '>' is ignored. A '%'
    // without a name and ';' falls through to the markup-declaration error, and scanning resumes
    // at that offset.
    int32_t Subset(int32_t p, int32_t i) {
        for (;;) {
            while (i < n_ && IsSpace(t_[i])) ++i;
            if (i >= n_) break;
            const char16_t c = t_[i];
            if (c == u']') {
                int32_t j = i + 1;
                while (j < n_ && t_[j] != u'>' && t_[j] != u'<') ++j;
                if (j < n_ && t_[j] == u'>') return j + 1;
                Syntax("unterminated_tag_syntax", p, u" expecting '>' to end DOCTYPE");
                if (j >= n_) cut_ = true;
                return j;
            }
            if (c == u'%') {  // parameter entity reference
                int32_t j = i + 1;
                while (j < n_ && IsNameChar(t_[j])) ++j;
                if (j > i + 1 && j < n_ && t_[j] == u';') {
                    i = j + 1;
                    continue;
                }
            } else if (StartsWith(i, u"<!--")) {
                const int32_t end = FindCached(i + 4, u"-->", kCommentEnd);
                if (end < 0) break;
                i = end + 3;
                continue;
            } else if (StartsWith(i, u"<?")) {
                const int32_t end = FindCached(i + 2, u"?>", kPiEnd);
                if (end < 0) break;
                i = end + 2;
                continue;
            } else if (StartsWith(i, u"<!") && i + 2 < n_ && IsNameStart(t_[i + 2])) {
                // <!ELEMENT ...>, <!ATTLIST ...>, <!ENTITY ...>, <!NOTATION ...>;
                // quoted values may hold '<' and '>'.
                int32_t j = i + 2;
                char16_t quote = 0;
                while (j < n_ && (quote || t_[j] != u'>')) {
                    if (quote) {
                        if (t_[j] == quote) quote = 0;
                    } else if (t_[j] == u'"' || t_[j] == u'\'') {
                        quote = t_[j];
                    }
                    ++j;
                }
                if (j >= n_) break;
                i = j + 1;
                continue;
            }
            Syntax("doctype_tag_syntax", i, u" expecting markup declaration");
            return i;
        }
        Syntax("unterminated_tag_syntax", p, u" expecting ']' to end DOCTYPE");
        cut_ = true;
        return n_;
    }

    bool StartsWith(int32_t p, std::u16string_view s) const {
        return size_t(n_ - p) >= s.size() && t_.substr(size_t(p), s.size()) == s;
    }
    // Only the text's ASCII letters are uppercased, so `s` must be given in upper case.
    bool StartsWithNoCase(int32_t p, std::u16string_view s) const {
        if (size_t(n_ - p) < s.size()) return false;
        for (size_t k = 0; k < s.size(); ++k) {
            char16_t c = t_[size_t(p) + k];
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
            if (c != s[k]) return false;
        }
        return true;
    }

    // Offset of `what` at or after `from`, -1 when none. A failed search is
    // remembered so the scan stays linear on text full of unclosed openers.
    enum { kCommentEnd, kCdataEnd, kPiEnd, kTerminators };
    // `noneFrom_` keeps the smallest start that found nothing. A later search from there or beyond
    // covers a suffix of that region and must fail too. With 10,000 unclosed "<!--" openers, only
    // the first search scans to the end; the others return at once.
    int32_t FindCached(int32_t from, std::u16string_view what, int kind) {
        if (from >= noneFrom_[kind]) return -1;
        const size_t at = from <= n_ ? t_.find(what, size_t(from)) : std::u16string_view::npos;
        if (at == std::u16string_view::npos) {
            noneFrom_[kind] = from;
            return -1;
        }
        return int32_t(at);
    }

    // False, counting the record as dropped, once the log holds its share.
    bool Room() {
        if (syntaxCount_ < kMaxSyntaxResults) return true;
        ++doc_.syntaxDropped_;
        return false;
    }

    void Syntax(const char* name, int32_t offset, std::u16string_view expecting) {
        if (!Room()) return;
        AddSyntax(Result(name, {{"msg", u"tag syntax error at offset " + Number(offset) +
                                            std::u16string(expecting)},
                                {"offset", Number(offset)}}));
    }

    void Unended(int elem, int32_t at) {
        if (!Room()) return;
        const ElemPos& e = doc_.Elem(elem);
        AddSyntax(Result("unended_start_tag",
                         {{"msg", u"start tag '" + std::u16string(doc_.TagName(elem)) +
                                      u"' at offset " + Number(e.start) +
                                      u" expecting end tag at offset " + Number(at)},
                          {"offset", Number(e.start)},
                          {"end", Number(at)}}));
    }

    void AddSyntax(XmlResult r) {
        if (!Room()) return;
        ++syntaxCount_;
        doc_.AddResult(std::move(r));
    }

    XmlDocument& doc_;
    const std::u16string_view t_;
    const int32_t n_;
    std::vector<Open> stack_;
    // Open elements per tag name, with keys viewing the text.
    std::unordered_map<std::u16string_view, int> openNames_;
    // The maximum means no failed search has been recorded for that terminator yet.
    int32_t noneFrom_[kTerminators] = {std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::max()};
    size_t syntaxCount_ = 0;
    bool cut_ = false;  // the text stops part way
};

// Reserves about one element per 64 text units plus 8; 6,400 units reserve 108. The root checks
// run after the scan: no top-level element, or a second one, reported at its offset.
void XmlDocument::Parse() {
    syntaxDropped_ = 0;
    cutShort_ = false;
    ResetStore(int(text_.size() / 64) + 8);
    Parser(*this).Run();
    iPosParent_ = iPos_ = iPosChild_ = 0;
    nodeType_ = kNodeNone;

    if (Elem(0).child == 0)
        AddResult(Result("no_root_element", {{"msg", u"no root element"}}));
    else if (Elem(Elem(0).child).next != 0)
        AddResult(Result("root_has_sibling",
                         {{"msg", u"root element has sibling"},
                          {"offset", Number(Elem(Elem(Elem(0).child).next).start)}}));
}

// ---------------------------------------------------------------------------
// Loading

bool XmlDocument::Load(const std::string& pathUtf8) {
    results_.clear();
    ClearDocument();
    const auto fail = [&](int err, const char* what = nullptr) {
        AddResult(Result("file_error", {{"msg", what ? Ascii(what) : Widen(std::strerror(err))},
                                        {"file", Widen(pathUtf8)}}));
        return false;
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pathUtf8.c_str(), "rb"), &std::fclose);
    if (!file) return fail(errno);
    std::string bytes;
    char buf[65536];
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, file.get());
        if (got > 0) {
            if (bytes.size() + got > kMaxText) return fail(0, "file is too large");
            bytes.append(buf, got);
        }
        if (got < sizeof buf) {
            if (std::ferror(file.get())) return fail(errno ? errno : EIO);
            break;
        }
    }
    return LoadBytes(bytes, pathUtf8);
}

// Size is checked both for the raw bytes and for the decoded units, since decoding can change the
// length. The "read" record is the first entry in the log. It returns true even when the scan
// finds syntax problems, which only go to the log.
bool XmlDocument::LoadBytes(std::string_view bytes, std::string_view nameForLog) {
    results_.clear();
    if (bytes.size() > kMaxText) {
        ClearDocument();
        AddResult(Result("file_error", {{"msg", u"file is too large"}, {"file", Widen(nameForLog)}}));
        return false;
    }
    xmldetail::DecodedText d = xmldetail::DecodeBytes(bytes);
    if (d.text.size() > kMaxText) {
        ClearDocument();
        AddResult(Result("file_error", {{"msg", u"file is too large"}, {"file", Widen(nameForLog)}}));
        return false;
    }

    std::u16string msg;
    // Joins the decoding notes with "; " into one message.
    const auto note = [&msg](const std::u16string& s) {
        if (!msg.empty()) msg += u"; ";
        msg += s;
    };
    if (!d.note.empty()) note(Widen(d.note));
    if (d.swapped) note(u"endian swap");
    if (d.detected) note(u"used UTF-8 detection");
    if (d.nulls) note(Number((long long)d.nulls) + u" nulls removed");
    if (d.lost) note(Number((long long)d.lost) + u" chars lost in conversion!");
    XmlResult read = Result("read", {{"file", Widen(nameForLog)},
                                     {"encoding", Widen(d.encoding)},
                                     {"length", Number((long long)bytes.size())}});
    if (d.codePage) read.attribs.emplace_back(u"codepage", Number(d.codePage));
    if (d.nulls) read.attribs.emplace_back(u"nulls", Number((long long)d.nulls));
    if (d.lost) read.attribs.emplace_back(u"lost", Number((long long)d.lost));
    if (!msg.empty()) read.attribs.emplace_back(u"msg", msg);
    AddResult(std::move(read));

    text_ = std::move(d.text);
    docFlags_ = d.docFlags;
    Parse();
    return true;
}

// A null pointer loads an empty text.
bool XmlDocument::SetDoc(const char16_t* text) {
    return SetDoc(text ? std::u16string(text) : std::u16string());
}

// Copies the text and clears the decoder flags, since no bytes were decoded.
bool XmlDocument::SetDoc(const std::u16string& text) {
    results_.clear();
    if (text.size() > kMaxText) {
        ClearDocument();
        AddResult(Result("text_error", {{"msg", u"text is too large"}}));
        return false;
    }
    text_ = text;
    docFlags_ = 0;
    Parse();
    return true;
}

// ---------------------------------------------------------------------------
// Cursor

std::u16string_view XmlDocument::TagName(int i) const {
    if (i <= 0 || i >= elemCount_) return {};
    const std::u16string_view t(text_);
    const size_t start = size_t(Elem(i).start) + 1;
    size_t end = start;
    while (end < t.size() && IsNameChar(t[end])) ++end;
    return t.substr(start, end - start);
}

// An empty name matches every element.
bool XmlDocument::MatchName(int i, std::u16string_view name) const {
    return name.empty() || TagName(i) == name;
}

int XmlDocument::FindSibling(int first, std::u16string_view name) const {
    for (int i = first; i; i = Elem(i).next)
        if (MatchName(i, name)) return i;
    return 0;
}

// The cursor is a parent, a current element and a current child. This moves to the next matching
// sibling after the current element, or to the first matching child of the parent when there is
// none. It clears the child, and on failure leaves the cursor unchanged.
bool XmlDocument::FindElem(std::u16string_view name) {
    const int first = iPos_ ? Elem(iPos_).next : Elem(iPosParent_).child;
    const int found = FindSibling(first, name);
    if (!found) return false;
    iPos_ = found;
    iPosChild_ = 0;
    nodeType_ = kNodeElement;
    return true;
}

// With no current element, first takes the next element of any name at this level. Then it
// searches that element's children after the current child.
bool XmlDocument::FindChildElem(std::u16string_view name) {
    if (!iPos_ && !FindElem()) return false;
    const int first = iPosChild_ ? Elem(iPosChild_).next : Elem(iPos_).child;
    const int found = FindSibling(first, name);
    if (!found) return false;
    iPosChild_ = found;
    iPos_ = Elem(found).parent;
    iPosParent_ = Elem(iPos_).parent;
    return true;
}

// Steps down: the current element becomes the parent and the current child becomes current. When
// that child is 0, the next FindElem starts from the first child.
bool XmlDocument::IntoElem() {
    if (!iPos_ || nodeType_ != kNodeElement) return false;
    iPosParent_ = iPos_;
    iPos_ = iPosChild_;
    iPosChild_ = 0;
    nodeType_ = iPos_ ? kNodeElement : kNodeNone;
    return true;
}

// The element left becomes the current child, so a following FindChildElem continues after it.
bool XmlDocument::OutOfElem() {
    if (!iPosParent_) return false;
    iPosChild_ = iPos_;
    iPos_ = iPosParent_;
    iPosParent_ = Elem(iPos_).parent;
    nodeType_ = kNodeElement;
    return true;
}

namespace {
std::u16string FromAscii(const char* name) { return name ? Ascii(name) : std::u16string(); }
}  // namespace

// A null name becomes an empty name and so matches any element.
bool XmlDocument::FindElem(const char* name) { return FindElem(std::u16string_view(FromAscii(name))); }
bool XmlDocument::FindChildElem(const char* name) {
    return FindChildElem(std::u16string_view(FromAscii(name)));
}
std::u16string XmlDocument::GetAttrib(const char* name) const {
    return GetAttrib(std::u16string_view(FromAscii(name)));
}

bool XmlDocument::IsUnended() const {
    return iPos_ > 0 && iPos_ < elemCount_ && (Elem(iPos_).flags & kElemUnended) != 0;
}

std::u16string XmlDocument::GetTagName() const { return std::u16string(TagName(iPos_)); }
std::u16string XmlDocument::GetChildTagName() const { return std::u16string(TagName(iPosChild_)); }

// Parses the start tag on every call. `end` is set to the tag's '>' and used as an exclusive
// bound, with a closing '/' dropped. For "<a x='1' y=2 z/>", x gives "1", y gives "2", and z,
// having no '=', gives an empty value. The first attribute with the name wins, and the value is
// passed through DecodeReferences.
std::u16string XmlDocument::GetAttrib(std::u16string_view name) const {
    if (!iPos_ || name.empty()) return {};
    const std::u16string_view t(text_);
    const ElemPos& e = Elem(iPos_);
    int32_t i = e.start + 1;
    while (i < int32_t(t.size()) && IsNameChar(t[i])) ++i;
    // The inside of the start tag: up to its '>', without a closing '/'.
    int32_t end;
    bool empty = false;
    if (StartTagLength(e.tagLengths) < kStartTagMax) {
        end = e.start + StartTagLength(e.tagLengths) - 1;
        empty = end > i && t[end - 1] == u'/';
    } else {
        int32_t stop = 0;
        end = ScanTagEnd(t, i, &empty, &stop);
        if (end < 0) return {};
        --end;
    }
    if (empty) --end;
    while (i < end) {
        while (i < end && IsSpace(t[i])) ++i;
        if (i >= end) break;
        if (t[i] == u'"' || t[i] == u'\'') {  // stray quoted text
            const char16_t q = t[i++];
            while (i < end && t[i] != q) ++i;
            ++i;
            continue;
        }
        const int32_t nameStart = i;
        while (i < end && !IsSpace(t[i]) && t[i] != u'=' && t[i] != u'"' && t[i] != u'\'') ++i;
        const std::u16string_view attrName = t.substr(size_t(nameStart), size_t(i - nameStart));
        if (attrName.empty()) {  // a stray '='
            ++i;
            continue;
        }
        int32_t j = i;
        while (j < end && IsSpace(t[j])) ++j;
        std::u16string_view value;
        if (j < end && t[j] == u'=') {
            ++j;
            while (j < end && IsSpace(t[j])) ++j;
            if (j < end && (t[j] == u'"' || t[j] == u'\'')) {
                const char16_t q = t[j];
                int32_t close = j + 1;
                while (close < end && t[close] != q) ++close;
                value = t.substr(size_t(j) + 1, size_t(close - j - 1));
                i = close + 1;
            } else {
                const int32_t start = j;
                while (j < end && !IsSpace(t[j])) ++j;
                value = t.substr(size_t(start), size_t(j - start));
                i = j;
            }
        }
        if (attrName == name) return DecodeReferences(value);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Result log

std::u16string XmlDocument::GetResult() const {
    std::u16string out;
    for (const XmlResult& r : results_) {
        out += u'<';
        out += r.name;
        for (const auto& [key, value] : r.attribs) {
            out += u' ';
            out += key;
            out += u"=\"";
            for (const char16_t c : value) {
                switch (c) {
                case u'&': out += u"&amp;"; break;
                case u'<': out += u"&lt;"; break;
                case u'>': out += u"&gt;"; break;
                case u'"': out += u"&quot;"; break;
                default: out += c;
                }
            }
            out += u'"';
        }
        out += u"/>\n";
    }
    return out;
}

}  // namespace reel
