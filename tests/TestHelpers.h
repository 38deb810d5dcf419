#pragma once

#include "HostDriving.h"
#include "plugin/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

namespace TestHelpers
{
    /** One of the processor's shelves as a framework coefficient object, for
        running the framework's own filter beside the processor. */
    inline juce::dsp::IIR::Coefficients<float>::Ptr ShelfCoefficients (const VantorelTiltAudioProcessor& processor,
                                                                         ShelvingArrangement::Shelf shelf)
    {
        const auto& k = processor.GetShelving().GetCoefficients (shelf);
        return new juce::dsp::IIR::Coefficients<float> (k[0], k[1], k[2], 1.0f, k[3], k[4]);
    }
}
