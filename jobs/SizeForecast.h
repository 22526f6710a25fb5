// The size a job's output is expected to take, before it is converted.
//
// A job in an average-bit-rate mode is forecast from its bit rates, its
// length after trim and its container (media/SizeModel). A job whose size
// does not follow from a rate (constant quality, lossless sound, a rate left
// to the encoder, an unknown length) has no forecast until something can
// measure it: ForecastBytes() gives nullopt for it, never a guess.
#pragma once

#include "jobs/Job.h"
#include "media/SizeModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reel {

// Seconds the job's output lasts: its trim length, bounded by the source's
// end and a length asked for; 0 when unknown.
double ForecastSeconds(const Job& job);

// The forecast's inputs for `job`, with "same as source" rates taken from
// its probe; nullopt when the size does not follow from its rates, with the
// cause in `why` ("constant quality", "lossless sound", ...) when given.
std::optional<SizeRequest> SizeRequestFor(const Job& job, std::string* why = nullptr);

// Bytes the job's output is expected to take; nullopt when it has no
// forecast (see above).
std::optional<int64_t> ForecastBytes(const Job& job, std::string* why = nullptr);

// The jobs' forecast summed, checked jobs only: `bytes` of those with a
// forecast and how many checked ones have none.
struct ForecastTotal {
    int64_t bytes = 0;
    int unknown = 0;
};
ForecastTotal ForecastCheckedTotal(const std::vector<Job>& jobs);

// A size for people: "850 KB", "12.4 MB", "1.32 GB" (powers of 1000, three
// significant digits); "" for none.
std::string FormatForecastSize(std::optional<int64_t> bytes);

}  // namespace reel
