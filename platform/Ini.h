// Small settings files in the classic INI form:
//
//   ; comment
//   [Section]
//   Key=value
//
// Section and key names are matched without regard to ASCII case; blanks
// around names and values are ignored and a value in matching quotes loses
// them. The first matching section and, within it, the first matching key
// count. Lines the reader does not understand are kept as they are.
//
// Writing rewrites the whole file through a temporary file in the same folder
// that is renamed over the original, so a crash leaves either the old or the
// new file, never half of one. Everything else in the file (other sections,
// keys, comments, blank lines, line endings) is kept.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reel {

// Integer value of `key` in `section`: leading blanks, an optional sign and
// digits, as ParseLeadingInt reads them (a value that is not a number reads
// as 0). `defaultValue` when the file, section or key is missing or the value
// is empty.
int IniReadInt(const std::string& file, std::string_view section, std::string_view key,
               int defaultValue);

// Value of `key` in `section` with blanks and quotes removed, or `defaultValue`.
std::string IniReadString(const std::string& file, std::string_view section,
                          std::string_view key, std::string_view defaultValue = {});

// Sets `key` in `section` to `value`, creating the file and the section when
// missing. False when a name or value cannot be stored (a line break in any,
// "=" in a key, "]" in a section name, an empty name) or the file cannot be
// written; the old file is then untouched.
bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value);

// Sets several keys of one section in a single atomic rewrite.
bool IniWriteStrings(const std::string& file, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& keyValues);

}  // namespace reel
