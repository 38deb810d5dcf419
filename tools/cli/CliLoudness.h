#pragma once

#include "analysis/LoudnessMeter.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "plugin/PluginProcessor.h"

/** `--keep-loudness`: one gain after the tilt that gives the output the
    input's integrated loudness, and the output's loudness as written. */
namespace CliLoudness
{
    struct Plan
    {
        bool measured = false;              // false: too quiet to measure, no gain
        double gain = 1.0;                  // linear, on the tilted samples
        double inputLufs = 0.0, inputTruePeak = 0.0;
        double tiltedLufs = 0.0, tiltedTruePeak = 0.0;
    };

    /** A pass over the input through a processor with the settings of
        `settings`, measuring the input and the tilted signal. The gain is
        found with the gating as it falls after it, so that blocks it moves
        across a gate count as they will in the output. */
    bool Measure (const VantorelTiltAudioProcessor& settings, const CliOptions& options, int numChannels,
                  double sampleRate, const Console& console, Plan& plan, juce::String& error);

    /** Says what was kept, with the output's loudness and true peak measured
        on the samples as written (after any clipping). */
    void Report (const Plan& plan, const LoudnessMeter& written, const Console& console);

    juce::String Decibels (double gain);
}
