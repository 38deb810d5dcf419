// The editor tests need JUCE's message thread and font system; neither needs a
// display, so they run headless. Their processors get the editor as the
// plug-ins' do.
#include "plugin/PluginEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    VantorelTiltAudioProcessor::SetEditorMaker (&VantorelTiltAudioProcessorEditor::Make);
    return RUN_ALL_TESTS();
}
