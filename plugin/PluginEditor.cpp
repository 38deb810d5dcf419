#include "PluginEditor.h"

VantorelTiltAudioProcessorEditor::VantorelTiltAudioProcessorEditor (VantorelTiltAudioProcessor& p)
    : AudioProcessorEditor (p), tiltProcessor (p)
{
    for (auto* slider : { &amountSlider, &centerSlider, &algoSlider })
    {
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
        addAndMakeVisible (*slider);
    }

    amountAttachment = std::make_unique<juce::SliderParameterAttachment> (*p.amountParameter, amountSlider);
    centerAttachment = std::make_unique<juce::SliderParameterAttachment> (*p.centerParameter, centerSlider);
    algoAttachment = std::make_unique<juce::SliderParameterAttachment> (*p.algoParameter, algoSlider);

    setSize (350, 230);
}

VantorelTiltAudioProcessorEditor::~VantorelTiltAudioProcessorEditor() = default;

void VantorelTiltAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2d31));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText (tiltProcessor.getName(), getLocalBounds().removeFromTop (36), juce::Justification::centred);
}

void VantorelTiltAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().withTrimmedTop (40).reduced (10);
    const int width = area.getWidth() / 3;

    amountSlider.setBounds (area.removeFromLeft (width));
    centerSlider.setBounds (area.removeFromLeft (width));
    algoSlider.setBounds (area);
}
