#pragma once

#include "cli/CliOptions.h"
#include "offline/BalanceAnalysis.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** `vantorel-tilt analyze FILE…`: the long-term spectral balance of each
    file, as a table, or as JSON for scripts. With several files, each one
    after the first also shows its difference from the first (a mix against
    its reference), the slopes compared over the bands both hold. A file
    whose bands carry no slope is shown without one, and why. */
namespace CliAnalyze
{
    using BalanceAnalysis::Analysis;

    /** Returns the process exit code. Every file is tried; one that fails is
        reported and the others still run. */
    int Run (const CliOptions& options);

    /** The bands from 50 Hz up that the slope leaves out, grouped by why:
        "50 to 80 Hz (too short to resolve), 16k Hz (above the band limit)";
        empty when every one is in. */
    juce::String LeftOut (const TonalBalance::Result& result);

    /** `first`, when given, adds this file's difference from it. */
    juce::String FormatTable (const Analysis& analysis, const Analysis* first = nullptr);

    /** A file's length as the table shows it: "4.2 s", or "10.0 ms" below a second. */
    juce::String Duration (double seconds);

    /** Each file's band levels and its fitted line (when it has a slope), in
        one picture, with the legend in a panel below the plot. */
    juce::Image Draw (const std::vector<Analysis>& analyses);
}
