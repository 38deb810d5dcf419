/*
 * Builds and draws a fixed window with three knobs, and carries values both ways between them and
 * the processor's parameters. The constructor ties knobs to parameters before the timer starts.
 * From then on a knob change goes through sliderValueChanged to its parameter and then raises a
 * recalculation request, while timerCallback polls the parameters and moves the knobs. Both run on
 * the message thread.
 */
#include "PluginEditor.h"

#include <cstdio>

// The caller owns the editor returned. The processor must outlive it, because the editor keeps a
// reference.
juce::AudioProcessorEditor* VantorelTiltAudioProcessorEditor::Make (VantorelTiltAudioProcessor& processor)
{
    return new VantorelTiltAudioProcessorEditor (processor);
}

VantorelTiltAudioProcessorEditor::VantorelTiltAudioProcessorEditor (VantorelTiltAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    const std::pair<ParameterSlider*, juce::AudioParameterFloatOrvane*> bindings[] = {
        { &amountSlider, &p.GetAmountParameter() },
        { &centerSlider, &p.GetCenterParameter() },
        { &algorithmSlider, &p.GetAlgoParameter() },
    };

    // Added in this order, the algorithm knob ends up the topmost child.
    for (const auto& [slider, parameter] : bindings)
    {
        slider->Assign (parameter, juce::Slider::RotaryVerticalDrag);
        slider->addListener (this);
        addAndMakeVisible (*slider);
    }

    // Knobs without a look of their own inherit this one from their parent, so setting it here is
    // enough.
    setLookAndFeel (&lookAndFeel);
    // Fixed size: setResizable is never called, so hosts cannot resize it.
    setSize (windowWidth, windowHeight);
    // setSize has already called resized, so the knobs have their places before the first tick.
    startTimer (refreshMilliseconds);
}

VantorelTiltAudioProcessorEditor::~VantorelTiltAudioProcessorEditor()
{
    // No tick may run while the members go, and no child may still point at
    // the look and feel when it is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

void VantorelTiltAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();

    g.fillAll (juce::Colour (0xff303030));

    g.setColour (juce::Colour (0xffe0e0e0));
    g.setFont ((float) textHeight);
    const std::pair<const ParameterSlider*, const char*> captions[] = {
        { &amountSlider, "Amount" },
        { &centerSlider, "Center" },
        { &algorithmSlider, "Algorithm" },
    };
    // The Amount caption spans y = 55 to 72 while its knob starts at 70; children paint after
    // their parent, so the knob covers any overlap.
    for (const auto& [slider, caption] : captions)
        g.drawFittedText (caption, slider->getX(), slider->getY() - captionRaise, slider->getWidth(), textHeight,
                          juce::Justification::centred, 1, 0.0f);

    // The bar ends at 17 + 11 = 28, one pixel below versionTop.
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 0, w, textHeight + titleBarExtra);

    char version[64];
    std::snprintf (version, sizeof (version), "v%d - ", versionNumber);
    g.setColour (juce::Colour (0xff000000));
    g.setFont (versionFontHeight);
    g.drawFittedText (juce::String (version) + webAddress, textInset, versionTop, w - textInset, textHeight,
                      juce::Justification::centred, 1, 0.0f);

    g.setColour (juce::Colour (0xffa0a0a0));
    g.setFont ((float) textHeight);
    g.drawFittedText ("Orvane's Vantorel Tilt EQ", textInset, titleTop, w - textInset, textHeight,
                      juce::Justification::centred, 1, 0.0f);
}

void VantorelTiltAudioProcessorEditor::resized()
{
    const int w = getWidth();

    amountSlider.setBounds (margin + amountInset, amountTop, amountSize, amountSize);
    // At width 350 this gives 175 + 25 − 35 = 165. Amount spans 40 to 170, so the two bounds
    // overlap by five pixels, where Center, added later, lies on top.
    centerSlider.setBounds ((int) ((float) w * 0.5f + (float) (margin - centreShift) - (float) smallKnobSize * 0.5f),
                            smallKnobTop, smallKnobSize, smallKnobSize);
    algorithmSlider.setBounds (w - margin - algorithmInset, smallKnobTop, smallKnobSize, smallKnobSize);
}

void VantorelTiltAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider == nullptr)
        return;

    // The cast holds because this listener is added only to the three ParameterSliders;
    // registering it with a plain Slider would break it.
    auto* parameter = static_cast<ParameterSlider*> (slider)->GetParameter();
    if (parameter == nullptr)
        return;

    parameter->setValueNotifyingHost ((float) slider->getValue());
    // After the value is stored, so the audio thread sees the new value when
    // it sees the request.
    audioProcessor.RequestRecalculation();
}

// Polling keeps knob updates off whatever thread the host changes a parameter from, at the cost of
// about one tick's delay.
void VantorelTiltAudioProcessorEditor::timerCallback()
{
    amountSlider.setValue ((double) audioProcessor.GetAmountParameter().get(), juce::dontSendNotification);
    centerSlider.setValue ((double) audioProcessor.GetCenterParameter().get(), juce::dontSendNotification);
    algorithmSlider.setValue ((double) audioProcessor.GetAlgoParameter().get(), juce::dontSendNotification);
}
