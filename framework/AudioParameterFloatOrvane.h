#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace juce
{

/** A plain normalised 0…1 parameter that carries its own display range, unit
    and choice texts. The processor maps the normalised value to physical
    quantities itself; only the value text uses the display range.
*/
class AudioParameterFloatOrvane : public AudioParameterFloat
{
public:
    /** How a normalised value is turned into text. The numbers are part of the
        constructors' contract and must never be renumbered. */
    enum ValueTranslation : int
    {
        Linear = 0,
        LinearWhole = 1,
        Percent = 2,
        CubicRange = 3,
        CubicGain10 = 4,
        CubicGain18 = 5,
        Frequency = 6,
        Logarithmic = 7,
        Plus15 = 8,
        Octaves = 9,
        Choice = 10,
        Bipolar = 11,
        Reciprocal = 12,
        Duration = 13
    };

    /** Continuous parameter. `normalisedDefault` is 0…1, not a display value.
        With `numSteps` of 2 or more, a knob bound to it stops at that many
        evenly spaced positions. */
    AudioParameterFloatOrvane (String parameterID, String parameterName,
                               float displayMin, float displayMax, float normalisedDefault,
                               ValueTranslation translation, std::string unitText, int numSteps = 0);

    /** List parameter with `numSteps` positions; the default is a choice index. */
    AudioParameterFloatOrvane (String parameterID, String parameterName,
                               float displayMin, float displayMax, int numSteps,
                               std::vector<std::string> choiceTexts, int defaultChoiceIndex);

    ~AudioParameterFloatOrvane() override;

    std::string GetValueAsText (float normalisedValue) const;
    static std::string ShowDuration (double seconds, unsigned int unused = 0);
    int GetChoiceIndex (float normalisedValue) const;

    /** How a value is shown; Choice for a list parameter. */
    ValueTranslation GetValueTranslation() const noexcept { return valueTranslation; }

    /** The normalised default, where a reset returns to. */
    float GetDefaultValue() const noexcept { return defaultValue; }

    /** The number of positions; 0 for a parameter that moves freely. */
    int GetStepCount() const noexcept { return stepCount; }

    /** The shown range that the normalised 0 … 1 maps to. */
    float GetDisplayMinimum() const noexcept { return displayMinimum; }
    float GetDisplayMaximum() const noexcept { return displayMaximum; }

    /** A list parameter's texts, by choice index. */
    const std::vector<std::string>& GetChoices() const noexcept { return choices; }

    /** The unit shown after a value. */
    const String& GetUnitLabel() const noexcept { return unitLabel; }

private:
    // Fixed by the constructor: they describe what the parameter is, which
    // the host, the editor and saved documents have all been told.
    ValueTranslation valueTranslation = Linear;
    float defaultValue = 0.0f;
    int stepCount = 0;
    float displayMinimum = 0.0f;
    float displayMaximum = 1.0f;
    std::vector<std::string> choices;
    String unitLabel;

    // Static: it runs before the base is constructed and only keeps the pointer.
    static NormalisableRange<float> GuardedRange (AudioParameterFloatOrvane* self);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloatOrvane)
};

} // namespace juce
