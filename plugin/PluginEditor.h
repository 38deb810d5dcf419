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

    /** What VantorelTiltAudioProcessor::SetEditorMaker takes. */
    static juce::AudioProcessorEditor* Make (VantorelTiltAudioProcessor& processor);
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
    // The layout, in pixels; the editor test compares the drawn window with a
    // reference image, so each of these is held by it.
    static constexpr int windowWidth = 350, windowHeight = 230;
    static constexpr int textHeight = 17;
    static constexpr int margin = 30;

    /** The black title bar reaches this far below the text height; the title
        is drawn from titleTop, the version line (black on the grey) from
        versionTop, both inset by textInset from the left. */
    static constexpr int titleBarExtra = 11;
    static constexpr int titleTop = 6, versionTop = 27, textInset = 7;
    static constexpr float versionFontHeight = 12.5f;

    /** A caption's top edge sits this far above its knob's. */
    static constexpr int captionRaise = 15;

    /** The large Amount knob on the left; Center and Algorithm, small, side
        by side lower down. Center's middle sits margin − centreShift right of
        the window's middle; Algorithm's left edge algorithmInset left of the
        right margin. */
    static constexpr int amountInset = 10, amountTop = 70, amountSize = 130;
    static constexpr int smallKnobTop = 130, smallKnobSize = 70;
    static constexpr int centreShift = 5, algorithmInset = 80;

    /** How often, in ms, the knobs take up a host's changes: about 30 a second. */
    static constexpr int refreshMilliseconds = 33;

    // Declaration order is destruction order: the look and feel goes before
    // the knobs, but only after the destructor has detached it.
    ParameterSlider amountSlider;
    ParameterSlider centerSlider;
    ParameterSlider algorithmSlider;
    OrvaneLookAndFeel lookAndFeel;
    VantorelTiltAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelTiltAudioProcessorEditor)
};
