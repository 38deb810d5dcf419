#pragma once

#include "plugin/TiltLaw.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What a render did, for a program to read (--report, the module's report
    dicts): the settings it rendered with, a match's choice included, its
    loudness where it measured it, and how long it took. */
struct RenderRecord
{
    std::optional<float> amount, center;            // the parameters' normalised values; none when nothing was rendered
    std::optional<TiltAlgorithm> algorithm;

    struct Loudness
    {
        double inputLufs, inputTruePeakDbtp, outputLufs, outputTruePeakDbtp;
    };
    std::optional<Loudness> loudness;               // --keep-loudness, where the input was loud enough to measure

    double seconds = 0.0;                           // the render's wall time

    /** The record's keys as the report gives them: "settings" (amount_percent,
        center_hz, algorithm, or null), "loudness" (or null), "seconds". */
    void AddTo (juce::DynamicObject& object) const;
};
