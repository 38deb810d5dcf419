#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's own window: three knobs bound to the parameters. */
class VantorelTiltAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VantorelTiltAudioProcessorEditor (VantorelTiltAudioProcessor& p);
    ~VantorelTiltAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VantorelTiltAudioProcessor& tiltProcessor;
    juce::Slider amountSlider, centerSlider, algoSlider;
    std::unique_ptr<juce::SliderParameterAttachment> amountAttachment, centerAttachment, algoAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelTiltAudioProcessorEditor)
};
