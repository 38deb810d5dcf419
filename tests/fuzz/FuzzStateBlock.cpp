// The host's project data: any bytes handed to setStateInformation.

#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = Fuzz::SharedProcessor();
    processor.setStateInformation (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
    Fuzz::RequireSaneState (processor);
    Fuzz::RequireFiniteOutput (processor);
    return 0;
}
