// Programs: names and settings texts of a concrete effect's own programs,
// and the indexes a host passes, through every program operation. The
// input is split at zero bytes: name, settings text, name, settings text, …,
// and its last byte picks the index sequence.

#include "FuzzCommon.h"

#include <string>
#include <vector>

namespace
{
    struct ProgramsProcessor : VantorelTiltAudioProcessor
    {
        explicit ProgramsProcessor (const std::vector<std::string>& pieces)
        {
            for (size_t i = 0; i + 1 < pieces.size(); i += 2)
                AddPreset (pieces[i].c_str(), pieces[i + 1].c_str());
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto pieces = Fuzz::SplitAtZeros (data, size);

    ProgramsProcessor processor (pieces);
    const int count = processor.getNumPrograms();
    Fuzz::Require (count >= 1);

    const int seed = size > 0 ? data[size - 1] : 0;
    for (int step = 0; step < 6; ++step)
    {
        // Indexes in the list, one past it and absurd ones, as a host might pass.
        const int index = step == 5 ? -1 - seed : (seed + step * 7) % (count + 2);
        processor.getProgramName (index);
        processor.changeProgramName (index, "renamed");
        processor.setCurrentProgram (index);
        Fuzz::Require (processor.getCurrentProgram() == index);
        // As if a block had run: the pending recalculation is done, so the next choice loads.
        processor.needsRecalculation.store (false);
    }

    Fuzz::Require (processor.getNumPrograms() == count);
    Fuzz::Prepare (processor);
    Fuzz::RequireFiniteOutput (processor);
    Fuzz::RequireSaneState (processor);
    return 0;
}
