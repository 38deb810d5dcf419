#pragma once

#include "analysis/TonalBalance.h"
#include "offline/FilePass.h"

#include <optional>
#include <string>

/** The long-term spectral balance of an audio file, as analyze shows it and
    as a match compares two files by. */
namespace BalanceAnalysis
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

    /** The keys of `analyze --json` for one file; `first`, when given,
        adds this file's difference from it. */
    juce::var ToJson (const Analysis& analysis, const Analysis* first = nullptr);

    /** Why a span carries no slope, in a few words: "too few bands". */
    const char* ShortfallName (TonalBalance::SlopeShortfall shortfall);

    /** An analysis as bytes for another process on a machine of the same
        byte order (a cluster's tasks matching their files to one reference):
        every number to the bit, so that a match there chooses what it
        chooses here. FromBytes refuses (none) anything else. */
    std::string ToBytes (const Analysis& analysis);
    std::optional<Analysis> FromBytes (const std::string& bytes);

    /** Whether a band has a level to show, and that level in dB. */
    bool HasLevel (const TonalBalance::Result& result, int band);
    double BandLevel (const TonalBalance::Result& result, int band);
}
