/*
 * Reads and edits INI files by loading the whole file into a list of lines, scanning that list for
 * the first matching section and key and, for writes, editing the list and saving it through
 * WriteFileAtomically. Each call reads the file again; nothing is cached between calls. Lines are
 * classified as they are scanned by SectionOf, IsComment and KeyOf, so lines that fit none of them
 * pass through untouched. The line ending found on the first line is reused for every line
 * written.
 */
#include "platform/Ini.h"

#include "platform/AtomicFile.h"
#include "platform/Text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace reel {
namespace {

namespace fs = std::filesystem;

// The file as lines without their terminators, and the terminator to write.
struct IniLines {
    std::vector<std::string> lines;
    // Becomes "\r\n" when the file's first line ends that way. A missing file, or one with no line
    // break, keeps "\n".
    std::string eol = "\n";
};

// Gives an empty view for an all-blank string; otherwise the slice from the first to the last
// non-blank character.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Case is folded for ASCII letters only; every other byte, including those of UTF-8 sequences,
// must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    t.remove_prefix(1);
    size_t close = t.find(']');
    // An unclosed header such as "[Main" still names the section "Main"; text after "]" is
    // ignored.
    return Trim(close == std::string_view::npos ? t : t.substr(0, close));
}

bool IsComment(std::string_view line) {
    std::string_view t = Trim(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// Key of a "key=value" line, or nullopt.
std::optional<std::string_view> KeyOf(std::string_view line) {
    // Comments and headers are excluded first, so neither "; a=b" nor "[x=y]" is ever taken as a
    // key.
    if (IsComment(line) || SectionOf(line)) return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
    // Only called on lines KeyOf accepted, so find('=') never returns npos here. For example, "
    // name = 'a b' " gives a b, while a mismatched pair such as 'x" keeps both quote characters.
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Reads the file into lines. Nullopt when it exists but cannot be read; an
// empty result when it does not exist.
std::optional<IniLines> ReadLines(const std::string& file) {
    IniLines ini;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file gives an empty list, so a write creates the file. An error from the
        // existence check is treated like an unreadable file.
        if (!fs::exists(file, ec) && !ec) return ini;
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string text = buf.str();
    size_t firstLf = text.find('\n');
    if (firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r') ini.eol = "\r\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf;
        // Both "\r\n" and "\n" terminators are stripped. A final line without a terminator is
        // kept, and a trailing newline does not produce an empty last line: "a\n" gives just "a".
        size_t stop = (end > pos && text[end - 1] == '\r') ? end - 1 : end;
        ini.lines.emplace_back(text, pos, stop - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return ini;
}

// Finds `key` in `section`; the index of its line, or nullopt.
std::optional<size_t> FindKey(const IniLines& ini, std::string_view section, std::string_view key) {
    bool inSection = false;
    bool seenSection = false;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (auto name = SectionOf(ini.lines[i])) {
            // Once inside the matching section, the next header of any name ends the search.
            if (inSection) return std::nullopt;  // only the first matching section counts
            inSection = !seenSection && SameName(*name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection) continue;
        if (auto k = KeyOf(ini.lines[i]); k && SameName(*k, key)) return i;
    }
    return std::nullopt;
}

bool ValidName(std::string_view name, std::string_view forbidden) {
    std::string_view t = Trim(name);
    // An empty name is refused, and so is a name with blanks at either end, because readers trim
    // names and would never match it.
    return !t.empty() && t == name && name.find_first_of(forbidden) == std::string_view::npos;
}

}  // namespace

std::string IniReadString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    std::optional<IniLines> ini = ReadLines(file);
    if (!ini) return std::string(defaultValue);
    std::optional<size_t> line = FindKey(*ini, section, key);
    if (!line) return std::string(defaultValue);
    return std::string(ValueOf(ini->lines[*line]));
}

int IniReadInt(const std::string& file, std::string_view section, std::string_view key,
               int defaultValue) {
    std::optional<IniLines> ini = ReadLines(file);
    if (!ini) return defaultValue;
    std::optional<size_t> line = FindKey(*ini, section, key);
    if (!line) return defaultValue;
    std::string_view value = ValueOf(ini->lines[*line]);
    // An empty value gives the default rather than whatever ParseLeadingInt would return for it.
    return value.empty() ? defaultValue : ParseLeadingInt(value);
}

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    return IniWriteStrings(file, section, {{std::string(key), std::string(value)}});
}

bool IniWriteStrings(const std::string& file, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& keyValues) {
    // Every name and value is checked before the file is read, so one bad pair leaves the file
    // unwritten even when the pairs before it were valid.
    if (!ValidName(section, "]\r\n")) return false;
    for (const auto& [key, value] : keyValues) {
        // A key starting with "[", ";" or "#" would be read back as a header or a comment, so it
        // is refused.
        if (!ValidName(key, "=\r\n") || key.front() == '[' || key.front() == ';' ||
            key.front() == '#' || value.find_first_of("\r\n") != std::string::npos)
            return false;
    }
    std::optional<IniLines> ini = ReadLines(file);
    if (!ini) return false;
    std::vector<std::string>& lines = ini->lines;

    for (const auto& [key, value] : keyValues) {
        std::string text = key + "=" + value;
        // Each pair is looked up in the list as already edited, so a key repeated in keyValues
        // overwrites the line that the earlier pair added.
        if (std::optional<size_t> at = FindKey(*ini, section, key)) {
            lines[*at] = text;
            continue;
        }
        // Find the section; a new key goes after its last non-blank line.
        size_t header = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto name = SectionOf(lines[i]); name && SameName(*name, section)) {
                header = i;
                break;
            }
        }
        // A missing section is appended at the end together with the key. Later pairs then find
        // this new header and insert their keys after it.
        if (header == lines.size()) {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(text);
            continue;
        }
        size_t insertAt = header + 1;
        // For example, with the lines "[A]", "x=1", "" and "[B]", a new key goes to index 2: after
        // x=1 and before the blank line.
        for (size_t i = header + 1; i < lines.size() && !SectionOf(lines[i]); ++i)
            if (!Trim(lines[i]).empty()) insertAt = i + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), text);
    }

    std::string bytes;
    // Every line, the last one included, gets the terminator, so the rewritten file always ends
    // with a line break.
    for (const std::string& line : lines) bytes += line + ini->eol;
    std::string error;
    // The error text is discarded; callers see only false.
    return WriteFileAtomically(file, bytes, error);
}

}  // namespace reel
