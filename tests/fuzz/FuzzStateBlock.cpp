// The host's project data: any bytes handed to setStateInformation.

#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = Fuzz::SharedProcessor();
    const bool applied = processor.LoadSettings (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));

    // A refused block changes nothing that the last accepted one did not
    // already leave checked, so only an accepted one is saved and read back.
    if (applied)
        Fuzz::RequireSaneState (processor);
    Fuzz::RequireFiniteOutput (processor);
    return 0;
}
