// Whole-file writes that a crash cannot leave half done.
//
// WriteFileAtomically writes the bytes to a new temporary file in the same
// folder, flushes it to the disk, renames it over the target and flushes the
// folder, so the target is at every moment either the old file or the new
// one. A target that is a symbolic link has the file it points to replaced
// (the link stays). The new file keeps the old one's permissions; a new name
// gets rw-r--r--. On failure the old file is untouched and no temporary file
// is left behind.
#pragma once

#include <string>
#include <string_view>

namespace reel {

// False with `error` ("cannot write PATH: reason") on failure.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace reel
