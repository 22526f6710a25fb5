// Placeholder bodies; the reader follows.
#include "xml/XmlDocument.h"

namespace reel {

std::u16string XmlResult::Attrib(std::u16string_view) const { return {}; }
CXmlDocument::CXmlDocument() = default;
CXmlDocument::~CXmlDocument() = default;
bool CXmlDocument::Load(const std::string&) { return false; }
bool CXmlDocument::LoadBytes(std::string_view, std::string_view) { return false; }
bool CXmlDocument::SetDoc(const char16_t*) { return false; }
bool CXmlDocument::SetDoc(const std::u16string&) { return false; }
bool CXmlDocument::FindElem(std::u16string_view) { return false; }
bool CXmlDocument::FindElem(const char*) { return false; }
bool CXmlDocument::FindChildElem(std::u16string_view) { return false; }
bool CXmlDocument::FindChildElem(const char*) { return false; }
bool CXmlDocument::IntoElem() { return false; }
bool CXmlDocument::OutOfElem() { return false; }
std::u16string CXmlDocument::GetAttrib(std::u16string_view) const { return {}; }
std::u16string CXmlDocument::GetAttrib(const char*) const { return {}; }
std::u16string CXmlDocument::GetTagName() const { return {}; }
std::u16string CXmlDocument::GetChildTagName() const { return {}; }
std::u16string CXmlDocument::GetResult() const { return {}; }
std::u16string CXmlDocument::DecodeReferences(std::u16string_view) { return {}; }
int CXmlDocument::CodePageForCharset(std::string_view) { return 0; }
const char* CXmlDocument::IconvNameForCodePage(int) { return nullptr; }
std::vector<int> CXmlDocument::KnownCodePages() { return {}; }

}  // namespace reel
