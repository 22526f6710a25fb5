// XmlDocument: the program's small, read-only XML reader (Format.xml, Set.xml).
//
// How it works. Load() reads a file as bytes and turns it into one UTF-16 text:
// a byte-order mark wins, then a declared encoding (the XML declaration's
// `encoding`, or an HTML meta Content-Type `charset`), then a UTF-8 test, then
// Windows-1252 in place of the platform's "active code page". The text is
// scanned once into a flat store of element records (segments of 65,536
// records); the text is never rewritten, records hold offsets into it. The
// scanner is tolerant: every syntax problem becomes a record in the result log
// and scanning goes on, so loading only fails when the file cannot be read.
// A text that stops while an element is open or inside markup is told apart
// (IsCutShort), as is each element whose end tag is missing (IsUnended), so a
// reader can refuse what a file cut part way holds only in part.
//
// Walking. A cursor of three element indexes (parent, current, current child)
// moves over the tree:
//
//     XmlDocument doc;
//     if (!doc.Load("Format.xml")) return false;
//     while (doc.FindChildElem("Profile")) {   // first call makes the root current
//         doc.IntoElem();                        // the Profile becomes current
//         if (doc.FindChildElem("ProfileName")) {
//             doc.IntoElem();
//             std::u16string name = doc.GetAttrib("value");
//             doc.OutOfElem();
//         }
//         doc.OutOfElem();
//     }
//
// Searches at one level go forward from the element found last, so children
// must be asked for in document order. Navigation on an empty or failed
// document returns false and attribute reads return "".
//
// Threads: none of its own. A document is used by one thread at a time; it
// owns its text and element store and frees them on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reel {

// One record of the result log: a name ("read", "file_error", "lone_end_tag",
// ...) and attributes such as msg, offset, file, encoding, length.
struct XmlResult {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attribs;

    // Value of attribute `key`, "" when absent.
    std::u16string Attrib(std::u16string_view key) const;
};

class XmlDocument {
public:
    // Source encoding flags (GetDocFlags), set by Load from a byte-order mark.
    static constexpr unsigned kUtf8Bom = 0x1;
    static constexpr unsigned kUtf16Le = 0x2;
    static constexpr unsigned kUtf16Be = 0x4;

    // Node types of the cursor's current position.
    static constexpr int kNodeNone = 0;
    static constexpr int kNodeElement = 1;

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads the file at `pathUtf8`, converts it to UTF-16 and parses it.
    // False when the file cannot be opened or read (a `file_error` record holds
    // the system's message); the document is then empty.
    bool Load(const std::string& pathUtf8);

    // Same as Load for bytes already in memory; `nameForLog` is the file name
    // written in the `read` record. False only when the bytes are too many
    // for 32-bit offsets.
    bool LoadBytes(std::string_view bytes, std::string_view nameForLog = {});

    // Replaces the document with `text` and parses it; a null text empties it.
    bool SetDoc(const char16_t* text);
    bool SetDoc(const std::u16string& text);

    // Cursor moves; false and no change on failure. An empty name matches any
    // element. The `const char*` forms take ASCII names.
    bool FindElem(std::u16string_view name = {});
    bool FindElem(const char* name);
    bool FindChildElem(std::u16string_view name = {});
    bool FindChildElem(const char* name);
    bool IntoElem();
    bool OutOfElem();

    // Value of attribute `name` of the current element with character
    // references decoded; "" when there is no current element or attribute.
    std::u16string GetAttrib(std::u16string_view name) const;
    std::u16string GetAttrib(const char* name) const;

    // True when the current element's end tag is missing: the text ends
    // inside it, or it was closed by an end tag of an element around it.
    bool IsUnended() const;
    // True when the text stops part way: an element is still open at its end,
    // or it ends inside a tag, comment, CDATA section, processing instruction
    // or DOCTYPE (a file cut short). The log then also holds a `cut_short`
    // record with the offset where the text ends.
    bool IsCutShort() const { return cutShort_; }

    // Tag names of the current element and current child ("" when none).
    std::u16string GetTagName() const;
    std::u16string GetChildTagName() const;

    // The result log as text: one `<name attr="value" .../>` line per record.
    std::u16string GetResult() const;
    // The result log as records.
    const std::vector<XmlResult>& GetResults() const { return results_; }

    // The whole document text after conversion.
    const std::u16string& GetDoc() const { return text_; }
    // kUtf8Bom / kUtf16Le / kUtf16Be as found by the last Load.
    unsigned GetDocFlags() const { return docFlags_; }
    // Cursor node type: kNodeElement when there is a current element.
    int GetNodeType() const { return nodeType_; }
    // Number of element records, the virtual document element included.
    int GetElemCount() const { return elemCount_; }

    // Decodes character references in `value` as attribute reads do: named
    // entities (HTML 4.01 and apos), &#decimal; and &#xhex;. An unrecognised
    // reference is left as written.
    static std::u16string DecodeReferences(std::u16string_view value);

    // Windows code page number for a charset name (case-insensitive), 0 when
    // the name is unknown.
    static int CodePageForCharset(std::string_view name);
    // iconv name for a code page of the alias table, nullptr when none.
    static const char* IconvNameForCodePage(int codePage);
    // Every code page the alias table names (for checks of the table).
    static std::vector<int> KnownCodePages();

private:
    // One element: eight 32-bit signed integers. Index 0 is the virtual
    // document element; 0 in a link field means "none".
    struct ElemPos {
        int32_t start;       // offset of '<' of the start tag
        int32_t length;      // up to the end of the end tag
        int32_t tagLengths;  // start-tag length (low 22 bits) | end-tag length (high 10 bits)
        int32_t flags;       // kElemEmpty, kElemUnended
        int32_t parent;
        int32_t child;       // first child
        int32_t next;        // next sibling
        int32_t prev;        // previous sibling
    };
    static constexpr int kSegmentBits = 16;
    static constexpr int kSegmentSize = 1 << kSegmentBits;  // records per segment

    class Parser;
    friend class Parser;

    ElemPos& Elem(int i);
    const ElemPos& Elem(int i) const;
    int NewElem();
    void ReserveElems(int count);
    void ClearStore();
    void ResetStore(int reserve);

    void ClearDocument();
    void Parse();
    void AddResult(XmlResult result);

    std::u16string_view TagName(int i) const;
    bool MatchName(int i, std::u16string_view name) const;
    int FindSibling(int first, std::u16string_view name) const;

    // Text and element store.
    std::u16string text_;
    // Segments of up to kSegmentSize records; only the last may be partly
    // reserved, and it is widened to a whole segment when it fills.
    std::vector<std::vector<ElemPos>> segments_;
    int elemCount_ = 0;

    // Cursor.
    int iPosParent_ = 0;
    int iPos_ = 0;
    int iPosChild_ = 0;
    int nodeType_ = kNodeNone;

    unsigned docFlags_ = 0;
    bool cutShort_ = false;
    std::vector<XmlResult> results_;
    size_t syntaxDropped_ = 0;  // syntax records not kept in results_
};

}  // namespace reel
