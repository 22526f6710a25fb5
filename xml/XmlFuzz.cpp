// libFuzzer entry: feeds the bytes to the file loader and, as UTF-16 text, to
// SetDoc, then walks every element with the cursor and reads attributes.
#include "xml/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

volatile size_t g_sink;  // keeps results observable

void Visit(const reel::XmlDocument& doc) {
    size_t n = doc.GetTagName().size() + doc.GetChildTagName().size();
    for (const char* name : {"value", "v", "a", "id", "encoding"}) n += doc.GetAttrib(name).size();
    // The element's own name as an attribute name, so odd names are read too.
    n += doc.GetAttrib(std::u16string_view(doc.GetTagName())).size();
    n += doc.IsUnended() + doc.IsCutShort();
    g_sink = g_sink + n;
}

// Depth-first over every element: each root-level element and its subtree.
void Walk(reel::XmlDocument& doc) {
    while (doc.FindElem()) {
        Visit(doc);
        int depth = 0;
        for (;;) {
            if (doc.FindChildElem()) {
                doc.IntoElem();
                ++depth;
                Visit(doc);
                continue;
            }
            if (depth == 0) break;
            doc.OutOfElem();
            --depth;
        }
    }
    // Moves that must fail or succeed harmlessly wherever the cursor is.
    doc.IntoElem();
    doc.OutOfElem();
    doc.FindChildElem("x");
    g_sink = g_sink + doc.GetResult().size() + doc.GetElemCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        reel::XmlDocument doc;
        doc.LoadBytes(bytes, "fuzz.xml");
        Walk(doc);
        // Load again into the same object: the store and log are replaced.
        doc.LoadBytes(bytes.substr(0, size / 2));
        Walk(doc);
    }
    {
        std::u16string text(size / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        reel::XmlDocument doc;
        doc.SetDoc(text);
        Walk(doc);
        // Each byte as one character: markup written in plain ASCII.
        std::u16string wide(bytes.begin(), bytes.end());
        for (char16_t& c : wide) c = char16_t(c & 0xFF);
        doc.SetDoc(wide);
        Walk(doc);
        g_sink = g_sink + reel::XmlDocument::DecodeReferences(wide).size();
    }
    return 0;
}
