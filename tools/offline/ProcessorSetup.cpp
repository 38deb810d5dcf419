/*
 * Turns render options into a processor that is configured and ready for audio. Settle runs the
 * whole sequence of channel and rate checks, settings, then layout and preparation, and stops at
 * the first failure with its reason in `error`. A state document, whether from disk or memory,
 * goes through ApplyState, which checks the parameter values before LoadSettings touches the
 * processor. Document works the other way and returns text that ApplyState can read, and
 * CopyParameters carries live values from one processor to another.
 */
#include "ProcessorSetup.h"

#include "framework/OrvaneStateDocument.h"

#include <iostream>

namespace ProcessorSetup
{

namespace
{
    // The binary block adds 9 bytes to the longest text the reader accepts.
    constexpr juce::int64 largestStateFile = OrvaneStateDocument::maximumTextBytes + 9;
}

// Settings go in before the processor is prepared, so prepareToPlay runs with the final parameter
// values. The order also means that a refusal by Prepare leaves the new settings on the processor.
bool Settle (VantorelTiltAudioProcessor& processor, const RenderSettings& options, const AudioFile::Reader& input,
             juce::String& error)
{
    const int numChannels = input.GetNumChannels();
    const double sampleRate = input.GetSampleRate();

    if (numChannels != 1 && numChannels != 2)
    {
        error = "only mono and stereo files are supported (this one has " + juce::String (numChannels) + " channels)";
        return false;
    }

    if (error = RateProblem (sampleRate); error.isNotEmpty())
        return false;

    if (! Apply (processor, options, error))
        return false;

    if (! Prepare (processor, numChannels, sampleRate, options.blockSize))
    {
        error = "the processor refused the channel layout";
        return false;
    }

    return true;
}

juce::String RateRange()
{
    return "from " + juce::String ((int) lowestSampleRate) + " to " + juce::String ((int) highestSampleRate) + " Hz";
}

juce::String RateProblem (double sampleRate)
{
    // Both ends are included, and a NaN rate fails both comparisons, so it is refused like one out
    // of range.
    if (sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate)
        return {};
    return "the input's sample rate (" + juce::String (sampleRate) + " Hz) is outside " + juce::String ((int) (lowestSampleRate / 1000.0))
         + " kHz to " + juce::String ((int) (highestSampleRate / 1000.0)) + " kHz";
}

bool ApplyStateFile (VantorelTiltAudioProcessor& processor, const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();

    if (! file.existsAsFile())
    {
        error = "cannot find the state file " + name;
        return false;
    }

    if (file.getSize() > largestStateFile)
    {
        error = name + " is too large to be a settings document";
        return false;
    }

    juce::MemoryBlock data;
    // The size is tested again on the bytes actually read, since the file may have grown after the
    // first test.
    if (! file.loadFileAsData (data) || (juce::int64) data.getSize() > largestStateFile)
    {
        error = "cannot read the state file " + name;
        return false;
    }

    return ApplyState (processor, data.getData(), data.getSize(), name, error);
}

bool ApplyState (VantorelTiltAudioProcessor& processor, const void* data, size_t size, const juce::String& name,
                 juce::String& error)
{
    if (size > (size_t) largestStateFile)
    {
        error = name + " is too large to be a settings document";
        return false;
    }

    // The length is tested first, so the four-byte read of the magic number stays inside a short
    // or empty buffer; anything under 8 bytes is taken as text.
    const bool isBinary = size >= 8 && juce::ByteOrder::littleEndianInt (data) == OrvaneStateDocument::blockMagic;

    // The XML text goes through the very same reader, wrapped as a host would store it.
    const auto block = isBinary ? juce::MemoryBlock (data, size)
                                : OrvaneStateDocument::ToBlock (static_cast<const char*> (data), size);

    const auto reading = OrvaneStateDocument::FromBlock (block.getData(), (int) block.getSize());

    if (reading.element == nullptr)
    {
        error = name + " " + OrvaneStateDocument::Describe (reading);
        return false;
    }

    // The plug-in reads a value that is not a number as 0, the most extreme
    // setting; here a person can be told instead.
    for (auto* parameter : processor.getParameters())
    {
        const auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withID == nullptr || ! reading.element->hasAttribute (withID->paramID))
            continue;

        const auto text = reading.element->getStringAttribute (withID->paramID);
        const auto number = OrvaneStateDocument::ReadWholeNumber (text);

        // The empty result is tested before it is dereferenced. Exactly 0 and exactly 1 pass; 1.5
        // or -0.1 is refused.
        if (! number || *number < 0.0 || *number > 1.0)
        {
            error = name + ": " + withID->paramID + "=\"" + text + "\" is not a normalised value from 0 to 1";
            return false;
        }
    }

    // The first step that changes the processor: each refusal above leaves it as it was.
    if (! processor.LoadSettings (block.getData(), (int) block.getSize()))
    {
        error = "the plug-in did not accept the settings in " + name;
        return false;
    }

    return true;
}

// Loads the state file first, then lays the given values over it, so an amount of 0.7 in the
// options wins over 0.5 in the document. An option without a value leaves its parameter alone, and
// a refused file stops the call before any option is set.
bool Apply (VantorelTiltAudioProcessor& processor, const RenderSettings& options, juce::String& error)
{
    if (options.stateFile != juce::File() && ! ApplyStateFile (processor, options.stateFile, error))
        return false;

    if (options.amount)
        processor.GetAmountParameter().setValueNotifyingHost (*options.amount);
    if (options.center)
        processor.GetCenterParameter().setValueNotifyingHost (*options.center);
    if (options.algo)
        processor.GetAlgoParameter().setValueNotifyingHost (*options.algo);

    // Described after the options are applied, so the line shows the values now in force, which
    // may differ from the file's.
    if (options.stateFile != juce::File() && ! options.quiet)
        std::cerr << "vantorel-tilt: applied the settings in " << options.stateFile.getFullPathName() << ": "
                  << Describe (processor, true) << "\n";

    return true;
}

std::string Document (VantorelTiltAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.SaveExactSettings (block);
    const auto reading = OrvaneStateDocument::FromBlock (block.getData(), (int) block.getSize());
    return reading.element != nullptr ? reading.element->toString().toStdString() : std::string();
}

// The values from get() go unconverted into setValueNotifyingHost, which takes normalised values,
// so this holds only while the parameters' own range is 0 to 1.
void CopyParameters (const VantorelTiltAudioProcessor& from, VantorelTiltAudioProcessor& to)
{
    to.GetAlgoParameter().setValueNotifyingHost (from.GetAlgoParameter().get());
    to.GetAmountParameter().setValueNotifyingHost (from.GetAmountParameter().get());
    to.GetCenterParameter().setValueNotifyingHost (from.GetCenterParameter().get());
}

bool Prepare (VantorelTiltAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return false;

    // prepareToPlay does not record the rate and block size by itself; this call does, and
    // ChooseTilt relies on it when it asks the processor for getBlockSize().
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return true;
}

juce::String Describe (const VantorelTiltAudioProcessor& processor, bool withAlgorithm)
{
    juce::StringArray parts;
    auto shown = std::vector<const juce::AudioParameterFloatOrvane*> { &processor.GetAmountParameter(), &processor.GetCenterParameter() };
    if (withAlgorithm)
        shown.push_back (&processor.GetAlgoParameter());

    for (const auto* parameter : shown)
        parts.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText().trim());
    return parts.joinIntoString (", ");
}

} // namespace ProcessorSetup
