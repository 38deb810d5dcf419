#pragma once

#include "offline/BalanceAnalysis.h"
#include "analysis/TiltMatch.h"
#include "offline/Console.h"
#include "offline/RenderSettings.h"
#include "plugin/PluginProcessor.h"

/** `--match REF`: both files analysed, the tilt chosen, the choice said. */
namespace ReferenceMatch
{
    /** What the match analyses: the input, through a reader of its own (the
        render reads it again), and the reference, either through a reader or
        as the analysis a batch made once for all its files. */
    struct Sources
    {
        AudioFile::Reader* input = nullptr;
        AudioFile::Reader* reference = nullptr;
        const BalanceAnalysis::Analysis* analysedReference = nullptr;
    };

    /** The tilt that brings `input`'s balance closest to `reference`'s, found
        by a processor of its own prepared as a render of the input is
        (channels, rate, block). A given algorithm or centre is kept, not
        chosen. With `chosen`, that processor is left at the choice. None
        when the processor refuses the input's layout. */
    std::optional<TiltMatch::Choice> Search (const BalanceAnalysis::Analysis& input, const TonalBalance::Result& reference,
                                             int blockSize, std::optional<TiltAlgorithm> algorithm, std::optional<float> center,
                                             VantorelTiltAudioProcessor* chosen = nullptr);

    /** Leaves `processor`, prepared for the input, at the tilt that brings
        the input's balance closest to the reference's and says what was
        chosen on `console.out`. False, with the reason in `error`, when
        either file cannot be analysed or they have no slope in common. */
    bool ChooseTilt (VantorelTiltAudioProcessor& processor, const RenderSettings& options, const Sources& sources,
                      const Console& console, juce::String& error);
}
