#pragma once

#include "../framework/OrvaneLookAndFeel.h"
#include "../framework/ParameterSlider.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's own fixed 350 × 230 window: a title bar, a version line and
    three captioned knobs. It reaches the parameters only through its knobs and
    touches no filter; the one processor state it sets is the recalculation
    request that follows a knob change.
*/
class VantorelTiltAudioProcessorEditor : public juce::AudioProcessorEditor,
                                         public juce::Slider::Listener,
                                         public juce::Timer
{
public:
    explicit VantorelTiltAudioProcessorEditor (VantorelTiltAudioProcessor& p);
    ~VantorelTiltAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** User changes go to the host and to the audio thread. */
    void sliderValueChanged (juce::Slider* slider) override;

    /** Host changes (automation, programs, restored state) come back to the
        knobs here, without a notification, so nothing is echoed. */
    void timerCallback() override;

    /** The number in the version line, and the address that follows it. */
    static constexpr int versionNumber = 54;
    static constexpr const char* webAddress = "orvane.audio";

    ParameterSlider& GetAmountSlider() noexcept       { return amountSlider; }
    ParameterSlider& GetCenterSlider() noexcept       { return centerSlider; }
    ParameterSlider& GetAlgorithmSlider() noexcept    { return algorithmSlider; }
    const OrvaneLookAndFeel& GetLookAndFeel() const noexcept { return lookAndFeel; }

private:
    static constexpr int textHeight = 17;
    static constexpr int margin = 30;

    // Declaration order is destruction order: the look and feel goes before
    // the knobs, but only after the destructor has detached it.
    ParameterSlider amountSlider;
    ParameterSlider centerSlider;
    ParameterSlider algorithmSlider;
    OrvaneLookAndFeel lookAndFeel;
    VantorelTiltAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelTiltAudioProcessorEditor)
};
