// The still the main window shows for a file that is not playing: its first
// picture, decoded on the spot without a graph.
#pragma once

#include <QImage>

#include <string>

namespace reel {

// The first picture of `path`'s video (attached cover pictures are not
// video), in its display shape (sample aspect applied) and turned as its
// rotation says, fitting inside `bound`. A null image when the file has no
// video or none of it decodes within the first packets.
QImage FirstPicture(const std::string& path, QSize bound);

}  // namespace reel
