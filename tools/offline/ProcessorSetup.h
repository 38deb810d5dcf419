#pragma once

#include "offline/RenderSettings.h"
#include "files/AudioReader.h"
#include "plugin/PluginProcessor.h"

/** Brings a processor to the settings the user asked for: a saved settings
    document first, then the values given on the command line. */
namespace ProcessorSetup
{
    /** The sample rates the processor is made for. */
    constexpr double lowestSampleRate = 1000.0, highestSampleRate = 768000.0;

    /** The rates the processor is made for, as messages say them: "from 1000 to 768000 Hz". */
    juce::String RateRange();

    /** Empty for a rate the processor is made for; otherwise why not. */
    juce::String RateProblem (double sampleRate);

    /** Everything a render settles before its first sample: the input's
        channels and rate checked against what the processor takes, the
        settings applied, and the processor prepared for `input` as a host
        would. False, with the reason in `error`, when any of it fails. */
    bool Settle (VantorelTiltAudioProcessor& processor, const RenderSettings& options, const AudioFile::Reader& input,
                 juce::String& error);

    /** Reads a saved settings document, either the XML text or the binary
        block a host stores, through the plug-in's own guarded reader, and
        applies it. Anything that is not a settings document, or one whose
        parameter values are not numbers from 0 to 1, is refused with a
        message in `error`: the user learns that the settings were not applied. */
    bool ApplyStateFile (VantorelTiltAudioProcessor& processor, const juce::File& file, juce::String& error);

    /** The same for a document already in memory; `name` says in messages
        where it came from. */
    bool ApplyState (VantorelTiltAudioProcessor& processor, const void* data, size_t size, const juce::String& name,
                     juce::String& error);

    bool Apply (VantorelTiltAudioProcessor& processor, const RenderSettings& options, juce::String& error);

    /** The processor's settings document as the plug-in saves it, with each
        value also written exactly where four decimals do not carry it, as XML
        text, which ApplyStateFile reads again into the same values; empty if
        it cannot be made. */
    std::string Document (VantorelTiltAudioProcessor& processor);

    /** Gives `to` the parameter values of `from`: a second processor for
        another pass over the same file, or the chosen settings. */
    void CopyParameters (const VantorelTiltAudioProcessor& from, VantorelTiltAudioProcessor& to);

    /** Sets the layout and rate and prepares the processor, as a host would
        before its first block. */
    bool Prepare (VantorelTiltAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

    /** "Tilt Amount +12 %, Center Frequency 1000 Hz", from the parameters' own
        texts, and the algorithm when asked for. */
    juce::String Describe (const VantorelTiltAudioProcessor& processor, bool withAlgorithm = false);
}
