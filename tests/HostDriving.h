#pragma once

// Driving any processor the way a host does, with nothing of our product in
// it: the host-level tests use it on hosted plug-ins, through a framework
// build of their own.

#include "tools/analysis/SignalAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Drives a processor the way a host does: layout, rate, preparation, then
    blocks through processBlock. */
namespace TestHelpers
{
    inline void Prepare (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize = 512)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** One short silent block, as a host processes it: a pending
        recalculation is done afterwards. */
    inline void ProcessOneBlock (juce::AudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** Processes `channels` in place in blocks of `blockSize`. */
    inline void Render (juce::AudioProcessor& processor, std::vector<std::vector<float>>& channels, int blockSize = 512)
    {
        const int numSamples = (int) channels[0].size();
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = juce::jmin (blockSize, numSamples - start);
            std::vector<float*> pointers;
            for (auto& channel : channels)
                pointers.push_back (channel.data() + start);

            juce::AudioBuffer<float> buffer (pointers.data(), (int) pointers.size(), length);
            processor.processBlock (buffer, midi);
        }
    }

    /** Gain in dB the processor applies to a sine at `frequency`, measured on
        the left channel after the filters have settled. The window starts just
        after a periodic recalculation, which restarts the shelves' history, and
        ends before the next; it holds whole periods of any multiple of 10 Hz. */
    inline double MeasureGainDb (juce::AudioProcessor& processor, int numChannels, double sampleRate,
                                 double frequency, int blockSize = 512, double amplitude = 0.01)
    {
        constexpr int period = 65536;
        const int settle = (int) (sampleRate * 2.0);
        const int start = ((settle + period - 1) / period) * period + 4096;
        const int window = (int) std::lround (sampleRate / 10.0);
        const auto sine = SignalAnalysis::Sine (frequency, sampleRate, start + window, amplitude);

        std::vector<std::vector<float>> channels ((size_t) numChannels, sine);
        Render (processor, channels, blockSize);

        const double measured = SignalAnalysis::ToneAmplitude (channels[0].data(), start, window, frequency, sampleRate);
        return SignalAnalysis::ToDecibels (measured / amplitude);
    }
}
