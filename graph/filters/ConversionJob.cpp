/*
 * Derives a conversion job's output file name and path from its source path and the profile's
 * extension, and resets the profile's per-job fields so that a job covers the whole source. It
 * also copies the paths into a fixed-size PlayItem record and checks the chosen output against
 * existing files and against the job's own sources. ConversionOutputName builds on FileNameOf and
 * FileTitleOf, and ConversionOutputPath joins that name to a folder. The result then goes to
 * MakeConversionItem, and CheckOutput judges it.
 */
#include "graph/filters/ConversionJob.h"

#include <cstring>
#include <filesystem>

namespace reel {
namespace fs = std::filesystem;

std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FileTitleOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A dot at index 0 keeps a name such as ".hidden" whole, and "clip.tar.gz" gives "clip.tar".
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ConversionOutputName(std::string_view sourcePath, std::string_view ext) {
    const std::string_view sourceName = FileNameOf(sourcePath);
    std::string name(FileTitleOf(sourceName));
    name += "_trans";
    name += ext;
    // Example: "/in/a.mp4" with ".mkv" gives "a_trans.mkv". The prefix is there so that the output
    // never carries the source's own name.
    if (name == sourceName) name.insert(0, "conv_");
    return name;
}

std::string ConversionOutputPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // With an empty folder the name is returned alone, as a relative path.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

OutputSettings JobSettings(const OutputSettings& profile, const StreamInfo& info) {
    OutputSettings s = profile;
    s.trimStart = 0;
    s.trimLength = info.duration;
    s.zoomMode = 0;
    s.cropLeft = 0;
    s.cropTop = 0;
    s.cropRight = info.width;
    s.cropBottom = info.height;
    s.volume = 256;
    return s;
}

bool MakeConversionItem(std::string_view sourcePath, std::string_view outputPath,
                        const StreamInfo& info, const OutputSettings& settings, PlayItem& item,
                        std::string* reason) {
    // The record is cleared first so that every byte after a copied path is zero. Because the size
    // checks leave at least one spare byte, each path ends with a terminating zero.
    std::memset(&item, 0, sizeof item);
    auto refuse = [&](std::string_view path, const char* why) {
        if (reason) *reason = "'" + std::string(path) + "': " + why;
        return false;
    };
    if (sourcePath.empty()) return refuse(sourcePath, "no source file");
    if (outputPath.empty()) return refuse(outputPath, "no output file");
    // An embedded NUL would cut the C string short. A path must be at most sizeof-1 bytes so that
    // the terminator still fits.
    if (sourcePath.find('\0') != std::string_view::npos ||
        sourcePath.size() >= sizeof item.sourcePath)
        return refuse(sourcePath, "the path is too long");
    if (outputPath.find('\0') != std::string_view::npos ||
        outputPath.size() >= sizeof item.outputPath)
        return refuse(outputPath, "the path is too long");
    std::memcpy(item.sourcePath, sourcePath.data(), sourcePath.size());
    std::memcpy(item.outputPath, outputPath.data(), outputPath.size());
    item.info = info;
    item.settings = settings;
    return true;
}

OutputCheck CheckOutput(const PlayItem* items, int count) {
    if (!items || count <= 0) return OutputCheck::Free;
    std::error_code ec;
    const fs::path output(items[0].outputPath);
    // The error_code overloads do not throw, and an error here counts as no file.
    if (!fs::exists(output, ec)) return OutputCheck::Free;
    for (int i = 0; i < count; ++i)
        if (fs::equivalent(output, fs::path(items[i].sourcePath), ec)) return OutputCheck::IsSource;
    return OutputCheck::Exists;
}

}  // namespace reel
