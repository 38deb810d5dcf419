#pragma once

#include "plugin/PluginProcessor.h"

/** Interleaved frames through the processor, in place, one host-sized block
    at a time, as a host hands them over. */
class BlockRunner
{
public:
    BlockRunner (int channels, int blockSize) : numChannels (channels), buffer (channels, blockSize) {}

    void Process (VantorelTiltAudioProcessor& processor, float* interleaved, int length)
    {
        buffer.setSize (numChannels, length, false, false, true);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                buffer.setSample (channel, i, interleaved[(size_t) (i * numChannels + channel)]);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                interleaved[(size_t) (i * numChannels + channel)] = buffer.getSample (channel, i);
    }

private:
    int numChannels;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
