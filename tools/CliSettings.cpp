/*
 * Carries the command line's settings into a processor and gets it ready to run. Apply loads a
 * saved state first and then lays the individual options over it, so an explicit option wins over
 * the file. ApplyStateFile accepts either the framework's binary block or plain XML text and hands
 * both to the processor in the same binary form. Prepare follows once the values are set, fixing
 * the channel layout before the rate and block size.
 */
#include "CliSettings.h"

namespace CliSettings
{

namespace
{
    // A settings document is a few hundred bytes; anything this large is not one.
    constexpr juce::int64 largestStateFile = 1 << 20;

    // The framework's binary block starts with this magic number, little-endian.
    constexpr juce::uint32 binaryStateMagic = 0x21324356;

    // Takes a null pointer too, so the result of a failed parse can be passed straight in.
    bool IsSettingsElement (const juce::XmlElement* element)
    {
        return element != nullptr && element->getTagName().equalsIgnoreCase ("settings");
    }
}

bool ApplyStateFile (VantorelTiltAudioProcessor& processor, const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot find the state file " + file.getFullPathName();
        return false;
    }

    // Checked before loading, which bounds the memory used and keeps the later casts of the size
    // to int in range. A file of exactly 1,048,576 bytes still passes.
    if (file.getSize() > largestStateFile)
    {
        error = file.getFullPathName() + " is too large to be a settings document";
        return false;
    }

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        error = "cannot read the state file " + file.getFullPathName();
        return false;
    }

    // The size test stands first because reading the magic number needs four bytes to be there.
    const bool isBinary = data.getSize() >= 8
                       && juce::ByteOrder::littleEndianInt (data.getData()) == binaryStateMagic;

    if (isBinary)
    {
        // The processor ignores a block it cannot read; the user should hear about it.
        if (! IsSettingsElement (juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()).get()))
        {
            error = file.getFullPathName() + " is a state block, but holds no settings document";
            return false;
        }

        processor.setStateInformation (data.getData(), (int) data.getSize());
        return true;
    }

    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    const auto element = juce::XmlDocument::parse (text);

    if (! IsSettingsElement (element.get()))
    {
        error = file.getFullPathName() + " is not a settings document (neither its XML text nor a saved state block)";
        return false;
    }

    // setStateInformation expects the framework's block, so the parsed XML is wrapped into one
    // instead of being passed as text.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*element, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

bool Apply (VantorelTiltAudioProcessor& processor, const CliOptions& options, juce::String& error)
{
    // A default File means no state file was given. If loading fails, the function stops here with
    // `error` already filled in.
    if (options.stateFile != juce::File() && ! ApplyStateFile (processor, options.stateFile, error))
        return false;

    // These test whether a value is present, not whether it is nonzero: an explicit 0 still
    // overrides the state file.
    if (options.amount)
        processor.amountParameter->setValueNotifyingHost (*options.amount);
    if (options.center)
        processor.centerParameter->setValueNotifyingHost (*options.center);
    if (options.algo)
        processor.algoParameter->setValueNotifyingHost (*options.algo);

    return true;
}

bool Prepare (VantorelTiltAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    // One channel gives mono and two give stereo; input and output use the same set.
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return false;

    // prepareToPlay does not itself record the rate and block size in the base class, so they are
    // stored first for code that asks the processor for them.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return true;
}

juce::String Describe (const VantorelTiltAudioProcessor& processor)
{
    juce::StringArray parts;
    for (const auto* parameter : { processor.amountParameter, processor.centerParameter })
        parts.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText().trim());
    return parts.joinIntoString (", ");
}

} // namespace CliSettings
