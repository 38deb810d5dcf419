#pragma once

#include "cli/CliOptions.h"
#include "cli/FilePass.h"
#include "analysis/TonalBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** `vantorel-tilt analyze FILE…`: the long-term spectral balance of each
    file, as a table, or as JSON for scripts. With several files, each one
    after the first also shows its difference from the first (a mix against
    its reference). */
namespace CliAnalyze
{
    /** One file's balance, read to its end (or to where its data really ends). */
    struct Analysis
    {
        juce::File file;
        double sampleRate = 0.0;
        int numChannels = 0;
        long long frames = 0;
        TonalBalance::Result balance;
        juce::String problem;           // why reading ended early; empty when intact
    };

    /** Reads and analyses one file. False, with the reason in `error`, when it
        cannot be analysed: unreadable, silent, or so short or at so low a
        rate that fewer than three bands from 50 Hz up are left for a slope. */
    bool Analyse (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error);

    /** Returns the process exit code. Every file is tried; one that fails is
        reported and the others still run. */
    int Run (const CliOptions& options);

    /** The bands from 50 Hz up that the slope leaves out, grouped by why:
        "50 to 80 Hz (too short to resolve), 16k Hz (above the band limit)";
        empty when every one is in. */
    juce::String LeftOut (const TonalBalance::Result& result);

    /** `first`, when given, adds this file's difference from it. */
    juce::String FormatTable (const Analysis& analysis, const Analysis* first = nullptr);
    juce::var ToJson (const Analysis& analysis, const Analysis* first = nullptr);

    /** Each file's band levels and its fitted line, in one picture, with the
        legend in a panel below the plot. */
    juce::Image Draw (const std::vector<Analysis>& analyses);
}
