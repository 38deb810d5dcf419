#include "ParameterSlider.h"

ParameterSlider::ParameterSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

ParameterSlider::~ParameterSlider()
{
    // An editor closed under the user's hand must not leave the host's
    // gesture open.
    if (gestureDepth > 0 && parameter != nullptr)
        parameter->endChangeGesture();
}

void ParameterSlider::startedDragging()
{
    if (gestureDepth++ == 0 && parameter != nullptr)
        parameter->beginChangeGesture();
}

void ParameterSlider::stoppedDragging()
{
    if (gestureDepth > 0 && --gestureDepth == 0 && parameter != nullptr)
        parameter->endChangeGesture();
}

void ParameterSlider::Assign (juce::AudioParameterFloatOrvane* parameterToControl, juce::Slider::SliderStyle style)
{
    parameter = parameterToControl;
    setSliderStyle (style);

    textFromValueFunction = [this] (double value)
    {
        return juce::String::fromUTF8 (parameter->GetValueAsText ((float) value).c_str());
    };

    const double steps = parameter->GetStepCount();
    double maximum = 1.0;
    double interval = steps >= 2 ? 1.0 / (steps - 1.0) : 0.0;

    // A choice parameter's positions are i / (steps - 1); the knob stops at the
    // last choice, so it can never reach a value that names no choice.
    const auto numChoices = (double) parameter->GetChoices().size();
    if (parameter->GetValueTranslation() == juce::AudioParameterFloatOrvane::Choice && steps >= 2 && numChoices >= 2)
    {
        maximum = (numChoices - 1.0) / (steps - 1.0);
        interval = maximum / (numChoices - 1.0);
    }

    setRange (0.0, maximum, interval);

    setTextBoxStyle (juce::Slider::TextBoxBelow, true, 100, 20);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff909090));

    setVelocityBasedMode (false);
    setVelocityModeParameters (1.0, 1, 0.0, false);

    // Fine control is chosen once per drag, from the keys held as it begins.
    onDragStart = [this]
    {
        setMouseDragSensitivity (juce::ModifierKeys::currentModifiers.isAltDown() ? fineDragPixels : dragPixels);
    };

    setDoubleClickReturnValue (true, (double) parameter->GetDefaultValue(),
                               juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
}
