// The framework's format wrappers (VST3, LV2, Standalone, and the Audio Unit on
// macOS) create the processor through this one function.

#include "../plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorelTiltAudioProcessor();
}
