// The rules that turn a source file and a profile into one conversion job's
// PlayItem, shared by the run window and the command line.
//
// A job's settings are the profile's block with the job's own values: the
// whole duration from 0, the whole picture, no zoom, volume 256. Its output
// file is the output folder + "/" + the output name, which for a new job is
// the source's title + "_trans" + the profile's extension ("conv_" in front
// should that equal the source's own name). An existing output file is
// overwritten only when the user says so; a source file of the job is never
// an output.
//
// Paths are UTF-8. Plain functions, no state.
#pragma once

#include <string>
#include <string_view>

#include "media/Records.h"

namespace reel {

// The part after the last "/" (all of it when there is none).
std::string_view FileNameOf(std::string_view path);
// A file name without its extension: cut before the last "." unless that dot
// starts the name.
std::string_view FileTitleOf(std::string_view name);

// Title of `sourcePath` + "_trans" + `ext`; "conv_" in front when that
// equals the source's file name.
std::string ConversionOutputName(std::string_view sourcePath, std::string_view ext);
// `folder` + "/" + `name`, without doubling a "/" that ends the folder; the
// name alone for an empty folder.
std::string ConversionOutputPath(std::string_view folder, std::string_view name);

// The profile's block with a new job's own values for a source probed as
// `info`: trimStart 0, trimLength = duration, zoom 0, crop (0, 0, width,
// height), volume 256.
OutputSettings JobSettings(const OutputSettings& profile, const StreamInfo& info);

// Fills `item` (cleared first). False, with a reason naming the path, when a
// path is empty or does not fit the record.
bool MakeConversionItem(std::string_view sourcePath, std::string_view outputPath,
                        const StreamInfo& info, const OutputSettings& settings, PlayItem& item,
                        std::string* reason = nullptr);

enum class OutputCheck {
    Free,      // nothing is there
    Exists,    // a file is there: overwrite only when the user agrees
    IsSource,  // it is one of the job's own source files: never written
};
// The first item's output path against the file system and against the
// sources of all `count` items (one job, or all of a merge).
OutputCheck CheckOutput(const PlayItem* items, int count);

}  // namespace reel
