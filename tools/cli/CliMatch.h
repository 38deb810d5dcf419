#pragma once

#include "cli/CliAnalyze.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "plugin/PluginProcessor.h"

/** `--match REF`: both files analysed, the tilt chosen, the choice said. */
namespace CliMatch
{
    /** What the match analyses: the input, through a reader of its own (the
        render reads it again), and the reference, either through a reader or
        as the analysis a batch made once for all its files. */
    struct Sources
    {
        AudioFile::Reader* input = nullptr;
        AudioFile::Reader* reference = nullptr;
        const CliAnalyze::Analysis* analysedReference = nullptr;
    };

    /** Leaves `processor`, prepared for the input, at the tilt that brings
        the input's balance closest to the reference's and says what was
        chosen on `console.out`. False, with the reason in `error`, when
        either file cannot be analysed or they have no slope in common. */
    bool ChooseTilt (VantorelTiltAudioProcessor& processor, const CliOptions& options, const Sources& sources,
                      const Console& console, juce::String& error);
}
