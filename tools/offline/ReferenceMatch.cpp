/*
 * Finds the tilt that brings an input's tonal balance closest to a reference's, sets it on the
 * render's processor and reports it. ChooseTilt analyses the input, and the reference unless an
 * analysis is supplied, then hands both to Search, which works on a processor of its own and
 * copies the parameters across at the end. The caller's processor must already be prepared,
 * because its block size is passed on to the search.
 */
#include "ReferenceMatch.h"

#include "analysis/TiltMatch.h"
#include "offline/ProcessorSetup.h"

#include <cmath>

namespace ReferenceMatch
{

std::optional<TiltMatch::Choice> Search (const BalanceAnalysis::Analysis& input, const TonalBalance::Result& reference,
                                         int blockSize, std::optional<TiltAlgorithm> algorithm, std::optional<float> center,
                                         VantorelTiltAudioProcessor* chosen)
{
    VantorelTiltAudioProcessor search;
    if (! ProcessorSetup::Prepare (search, input.numChannels, input.sampleRate, blockSize))
        return std::nullopt;
    const auto choice = TiltMatch::Choose (search, input.balance, reference, algorithm, center);
    // The search leaves its processor at the choice.
    if (chosen != nullptr)
        ProcessorSetup::CopyParameters (search, *chosen);
    return choice;
}

bool ChooseTilt (VantorelTiltAudioProcessor& processor, const RenderSettings& options, const Sources& sources,
                  const Console& console, juce::String& error)
{
    // A file without a slope of its own leaves nothing to match, and naming
    // it says more than the few bands the two would then share. (A batch
    // hands over a reference it has refused already if it had none.)
    BalanceAnalysis::Analysis input, ownReference;
    // Shared by both files. The analysis leaves its bare reason in `error`, which is then wrapped
    // with the name of the file it concerns.
    const auto analyse = [&] (AudioFile::Reader& reader, const juce::File& file, BalanceAnalysis::Analysis& analysis)
    {
        if (BalanceAnalysis::AnalyseWithSlope (reader, file, console.Pass ("analysing " + file.getFileName()), analysis, error))
            return true;
        error = "cannot match: " + file.getFullPathName() + ": " + error;
        return false;
    };

    if (! analyse (*sources.input, options.input, input))
        return false;
    // With a supplied analysis, sources.reference is not touched and may be null. ownReference is
    // declared at function level so that the pointer stays valid through the report.
    const auto* reference = sources.analysedReference;
    if (reference == nullptr)
    {
        if (! analyse (*sources.reference, options.matchFile, ownReference))
            return false;
        reference = &ownReference;
    }

    std::optional<TiltAlgorithm> algorithm;
    // The option is compared with the exact parameter value for Shelving; whatever else it holds
    // counts as Classic.
    if (options.algo)
        algorithm = *options.algo == TiltLaw::AlgorithmValue (TiltAlgorithm::Shelving) ? TiltAlgorithm::Shelving
                                                                                        : TiltAlgorithm::Classic;

    // The amount in the options is not passed on: the parameters copied from the search replace
    // it.
    const auto found = Search (input, reference->balance, processor.getBlockSize(), algorithm, options.center, &processor);
    if (! found)
    {
        error = "the processor refused the channel layout";
        return false;
    }
    const auto& choice = *found;
    const auto& compared = choice.compared;
    // By this point Search has already changed the processor, so a refusal here does not restore
    // its earlier settings.
    if (! compared.span.CarriesSlope())
    {
        error = "cannot match: " + options.input.getFileName() + " and " + options.matchFile.getFileName()
                + " have no slope in common: " + BalanceAnalysis::WhyNoSlope (compared.span, "held by both");
        return false;
    }


    // The listing starts at the first slope band, so a lower band missing from the comparison is
    // not mentioned.
    juce::StringArray left;
    for (int b = TonalBalance::firstSlopeBand; b < TonalBalance::numBands; ++b)
        if (! compared.bands[(size_t) b])
            left.add (TonalBalance::BandName (b));

    auto& out = console.out;
    out << "Matched " << options.input.getFileName() << " to " << options.matchFile.getFileName() << ": "
        << ProcessorSetup::Describe (processor, true) << " (--amount " << juce::String (choice.amount, 5)
        << " --center " << juce::String (choice.center, 5) << ")\n"
        << "  slope over the " << compared.span.bands << " bands both hold, " << BalanceAnalysis::RangeOf (compared.span) << ": input "
        << SignedText (compared.inputSlope, 2) << ", reference " << SignedText (compared.referenceSlope, 2) << ", output "
        << SignedText (choice.outputSlope, 2) << " dB/octave\n"
        << "  balance error " << juce::String (choice.errorBeforeDb, 2) << " dB before, "
        << juce::String (choice.errorAfterDb, 2) << " dB after (RMS over those bands, each alike,"
        << " level difference removed)\n";
    if (! left.isEmpty())
        out << "  left out (not held by both, or below a noise floor): " << left.joinIntoString (" ") << " Hz\n";
    // With an output slope of -3.0 and a reference of -4.5, the distance reported is 1.5
    // dB/octave.
    if (choice.atLimit)
        out << "  Tilt Amount is at its limit: the reference's slope needs more than it reaches; the output's stays "
            << juce::String (std::abs (choice.outputSlope - compared.referenceSlope), 2) << " dB/octave from it\n";
    // The improvement is before minus after: 3.2 dB falling to 2.9 dB is 0.3 dB, and that is what
    // the threshold is held against.
    if (choice.errorBeforeDb - choice.errorAfterDb < TiltMatch::negligibleDb)
        out << "  the improvement is negligible" << (choice.keptFlat ? ": left flat" : "")
            << "; no tilt brings the balances much closer\n";

    if (choice.centerClipped)
        out << "  Center Frequency is at the end of its range: keeping the input's level needs one beyond it;"
            << " the tilt changes the level by " << juce::String (choice.levelChangeDb, 1) << " dB\n";

    return true;
}

} // namespace ReferenceMatch
