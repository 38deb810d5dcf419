#pragma once

#include "cli/CliAnalyze.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "plugin/PluginProcessor.h"

/** `--match REF`: both files analysed, the tilt chosen, the choice said. */
namespace CliMatch
{
    /** Leaves `processor` at the tilt that brings the input's balance closest
        to the reference's and says what was chosen on `console.out`. With
        `reference`, that analysis of the reference is used rather than
        reading the file again (a batch reads it once for all). False, with
        the reason in `error`, when either file cannot be analysed. */
    bool Choose (VantorelTiltAudioProcessor& processor, const CliOptions& options, int numChannels, double sampleRate,
                 const CliAnalyze::Analysis* reference, const Console& console, juce::String& error);
}
