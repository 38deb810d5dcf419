// The processor's editor in programs built without the GUI (the command-line
// tools, the processing tests, the benchmarks): there is no window to show
// one in, and nothing in them asks for it.

#include "PluginProcessor.h"

juce::AudioProcessorEditor* VantorelTiltAudioProcessor::createEditor()
{
    return nullptr;
}
