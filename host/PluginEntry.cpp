// The framework's format wrappers (VST3, LV2, Standalone, and the Audio Unit on
// macOS) create the processor through this one function: the plug-ins are
// where the processing meets its editor.

#include "../plugin/PluginEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    VantorelTiltAudioProcessor::SetEditorMaker (&VantorelTiltAudioProcessorEditor::Make);
    return new VantorelTiltAudioProcessor();
}
