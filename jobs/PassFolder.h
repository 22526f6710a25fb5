// A private folder for a two-pass job's statistics.
//
// The first pass writes the video encoder's statistics into a file in a
// folder only this user may enter (mkdtemp, mode 0700) under $TMPDIR (or
// /tmp); the second pass reads them back. The encoders add files of their
// own beside it (x264 and x265 a tree file, x264 a temporary one while
// writing). The folder and all it holds are removed when the PassFolder
// goes, however the job ended.
#pragma once

#include <string>

namespace reel {

class PassFolder {
public:
    PassFolder() = default;
    ~PassFolder() { Remove(); }
    PassFolder(const PassFolder&) = delete;
    PassFolder& operator=(const PassFolder&) = delete;

    // Makes the folder; false with `error` when it cannot be made.
    bool Make(std::string& error);
    // The statistics file in it; "" before Make.
    std::string LogPath() const { return folder_.empty() ? std::string() : folder_ + "/video.log"; }
    const std::string& Folder() const { return folder_; }
    // Removes the folder and what is in it.
    void Remove();

private:
    std::string folder_;
};

}  // namespace reel
