/*
 * Writes a render's settings, loudness and length in seconds into a JSON object. The keys are set
 * on each call, with null for settings or loudness that are absent, so a reader can count on
 * finding them.
 */
#include "RenderRecord.h"

#include <cmath>

namespace
{
    /** JSON has no infinity: a level of silence (-inf dB) is null. */
    juce::var Finite (double value) { return std::isfinite (value) ? juce::var (value) : juce::var(); }
}

void RenderRecord::AddTo (juce::DynamicObject& object) const
{
    juce::var settings;
    // All three values are needed: one missing makes the whole entry null instead of a partial
    // object.
    if (amount && center && algorithm)
    {
        // The object is reference-counted and the var takes hold of it, so it needs no delete.
        auto* given = new juce::DynamicObject();
        given->setProperty ("amount_percent", TiltLaw::ShortestPercent (*amount));
        given->setProperty ("center_hz", TiltLaw::ShortestHz (*center));
        given->setProperty ("algorithm", TiltLaw::AlgorithmName (*algorithm));
        settings = juce::var (given);
    }
    object.setProperty ("settings", settings);

    juce::var measured;
    if (loudness)
    {
        auto* levels = new juce::DynamicObject();
        levels->setProperty ("input_lufs", Finite (loudness->inputLufs));
        levels->setProperty ("input_true_peak_dbtp", Finite (loudness->inputTruePeakDbtp));
        levels->setProperty ("output_lufs", Finite (loudness->outputLufs));
        levels->setProperty ("output_true_peak_dbtp", Finite (loudness->outputTruePeakDbtp));
        measured = juce::var (levels);
    }
    object.setProperty ("loudness", measured);
    object.setProperty ("seconds", seconds);
}
