#pragma once

#include "AudioParameterFloatOrvane.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob for one AudioParameterFloatOrvane, working directly in the
    parameter's normalised value space and showing the parameter's own text.

    The slider neither writes nor watches the parameter's value: its owner
    listens to it and forwards every change with setValueNotifyingHost (and
    asks for a recalculation), and copies the parameter back on a timer with
    dontSendNotification, so host changes show without being echoed back.

    It does tell the host when a person holds the knob: a change gesture opens
    when the mouse goes down on it and closes when the mouse is released, and
    a reset (double-click or Control-click) is one gesture around its one
    change. Hosts that record automation in Touch or Latch mode record only
    inside a gesture; without them a user's knob moves were lost.
*/
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();

    /** Binds the slider to `parameterToControl` (not null; the processor owns
        it and outlives the slider) and sets range, text, drag and reset. Call
        once, before showing the slider and before listening to it. */
    void Assign (juce::AudioParameterFloatOrvane* parameterToControl, juce::Slider::SliderStyle style);

    /** The parameter bound by Assign, or null before it. */
    juce::AudioParameterFloatOrvane* GetParameter() const noexcept { return parameter; }

    /** Pixels of vertical drag that cover the whole range: a plain drag, and
        a fine one begun with Alt held. */
    static constexpr int dragPixels = 250;
    static constexpr int fineDragPixels = 2500;

    ~ParameterSlider() override;

    /** The framework's drag notifications, one pair per mouse press and one
        around a reset (which a double-click nests inside its press). */
    void startedDragging() override;
    void stoppedDragging() override;

private:
    juce::AudioParameterFloatOrvane* parameter = nullptr;

    // Nested drag notifications make one gesture: the outermost opens and
    // closes it.
    int gestureDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
