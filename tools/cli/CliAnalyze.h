#pragma once

#include "cli/CliOptions.h"
#include "cli/FilePass.h"
#include "analysis/TonalBalance.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** `vantorel-tilt analyze FILE…`: the long-term spectral balance of each
    file, as a table, or as JSON for scripts. With several files, each one
    after the first also shows its difference from the first (a mix against
    its reference), the slopes compared over the bands both hold. A file
    whose bands carry no slope is shown without one, and why. */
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
        cannot be analysed: unreadable, or holding no signal. A file whose
        bands carry no slope is analysed (see TonalBalance::Result::HasSlope). */
    bool Analyse (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error);

    /** The same from a reader already open on `file`, read from where it stands. */
    bool Analyse (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress, Analysis& analysis,
                  juce::String& error);

    /** Ends an analysis whose audio was all added to `balance`: false, with
        the reason, when it held no audio or no signal. */
    bool Conclude (TonalBalance& balance, Analysis& analysis, juce::String& error);

    /** A file to be matched or matched to needs a slope of its own: false,
        with why it has none, otherwise. */
    bool CarriesSlope (const Analysis& analysis, juce::String& error);

    /** Analyse, for a file to be matched or matched to: false too, with the
        reason, when its bands carry no slope. */
    bool AnalyseWithSlope (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error);
    bool AnalyseWithSlope (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress,
                           Analysis& analysis, juce::String& error);

    /** "315 Hz to 1.6 kHz": the centres of a span's outer bands. */
    juce::String RangeOf (const TonalBalance::Span& span);

    /** Why a span carries no slope, with its numbers: "too few bands (4 from
        50 Hz up are measured, 315 Hz to 630 Hz; a slope needs …)"; `held`
        says what the bands are ("measured", "held by both"). Empty when it
        carries one. */
    juce::String WhyNoSlope (const TonalBalance::Span& span, const juce::String& held);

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
    juce::var ToJson (const Analysis& analysis, const Analysis* first = nullptr);

    /** Each file's band levels and its fitted line (when it has a slope), in
        one picture, with the legend in a panel below the plot. */
    juce::Image Draw (const std::vector<Analysis>& analyses);
}
