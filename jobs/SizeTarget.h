// Fitting a job's output to a size asked for.
//
// A size to fit is a plan, not an encoder option: the video bit rate is what
// is left of the size, aimed a little under it, once the sound (its bit rate
// over the job's length after trim) and the container's own bytes are taken
// out, spread over that length. The run makes two passes where the encoder
// does; a file that still comes out over the size, or under 95 % of it, is
// encoded once more with the video rate scaled by the miss (CorrectSizePlan),
// at most kMaxSizeCorrections times, and a file over the size is never kept.
//
// Sizes are bytes; on the command line M and MB are 10^6 bytes, MiB 2^20.
#pragma once

#include "media/OutputSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reel {

struct SizePlan {
    int64_t target = 0;       // bytes the file may take
    int64_t goal = 0;         // bytes aimed at: 97.5 % of the target
    int64_t length = 0;       // output length, 100 ns
    int64_t otherBytes = 0;   // sound and container, estimated
    int32_t videoBitRate = 0; // bits per second
    bool twoPass = false;     // the encoder makes two passes
};

inline constexpr int kMaxSizeCorrections = 2;

// The output length of the items (the job's length after trim, the sum of a
// merge's), 100 ns; 0 when unknown.
int64_t PlannedLength(const std::vector<PlayItem>& items);

// The plan for `target` bytes of `items` written as `ext` (".mp4"); false
// with `why` when the target is too small for the length (naming the
// smallest size that can work), the length is unknown, or the output has
// no video.
bool PlanTargetSize(const std::vector<PlayItem>& items, std::string_view ext, int64_t target, SizePlan& plan,
                    std::string& why);

// Puts the plan's rate into `settings`: average bit rate, two passes where
// the encoder makes them.
void ApplySizePlan(const SizePlan& plan, OutputSettings& settings);

enum class SizeCheck {
    Fits,   // 95 % of the target up to the target
    Over,   // more than the target
    Under,  // less than 95 % of it
};
SizeCheck CheckSize(const SizePlan& plan, int64_t size);

// Scales the video rate by how far `size` missed the goal; false when it
// cannot be scaled (the video took no bytes, or the rate is at its floor).
bool CorrectSizePlan(SizePlan& plan, int64_t size);

// A size as a user writes it: bytes, or a number with a unit: k, M, G (or
// kB, MB, GB) are powers of 1000, KiB, MiB, GiB powers of 1024 ("25M",
// "8MiB", "700MB", "1.5G"). 1..2^50 bytes; nullopt for anything else.
std::optional<int64_t> ParseSizeText(std::string_view text);

// "25 MB", "8.39 MB": a size for messages, in powers of 1000.
std::string SizeText(int64_t bytes);

}  // namespace reel
