// libFuzzer entry: probes arbitrary bytes as a media file.
#include "media/DecodeContext.h"
#include "media/FuzzInput.h"

#include <cstdint>

// Logging is silenced once, before any input, so probing garbage does not flood the fuzzer's
// output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const reel::FuzzInputFile input(data, size);
    if (input.Path().empty()) return 0;
    reel::StreamInfo info{};
    // The probe's result is ignored: only how probing these bytes runs matters here.
    reel::ProbeForPlayback(input.Path().c_str(), info);
    return 0;
}
