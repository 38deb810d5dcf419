#pragma once

#include "cli/CliOptions.h"
#include "cli/FilePass.h"
#include "analysis/TonalBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** `vantorel-tilt analyze FILE…`: the long-term spectral balance of each
    file, as a table, or as JSON for scripts. */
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
        cannot be analysed: unreadable, a rate too low for the bands, shorter
        than one analysis window, or no signal where the slope is measured. */
    bool Analyse (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error);

    /** Returns the process exit code. Every file is tried; one that fails is
        reported and the others still run. */
    int Run (const CliOptions& options);

    juce::String FormatTable (const Analysis& analysis);

    /** Each file's band levels and its fitted line, in one picture. */
    juce::Image Draw (const std::vector<Analysis>& analyses);
    juce::var ToJson (const Analysis& analysis);
}
