// Still pictures of the preview written to files.
//
// The extension of the path, in any case, picks the format: ".bmp" and
// ".jpg"/".jpeg" (and any other format Qt can write) go through QImageWriter;
// ".gif", which Qt cannot write, goes through FFmpeg's GIF encoder and muxer
// after Qt has reduced the picture to a 256-colour palette. A file this
// starts and cannot finish is removed; an existing file is replaced.
#pragma once

#include <QImage>

#include <string>

namespace reel {

// True when the file was written completely; otherwise `why`, when given,
// says what stood in the way, in words for the user ("the folder ... does
// not exist", "... is not an image type that can be written", the system's
// reason).
bool SaveSnapshotImage(const QImage& image, const std::string& path, std::string* why = nullptr);

// The GIF path alone (a single picture, no looping).
bool WriteGifImage(const QImage& image, const std::string& path, std::string* why = nullptr);

}  // namespace reel
