#pragma once

// Shared by every fuzzing target: the entry point libFuzzer calls, and the
// checks that hold whatever the input was.

#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace Fuzz
{
    /** Stops the run as a finding: libFuzzer and the replay both report an abort. */
    inline void Require (bool condition)
    {
        if (! condition)
            std::abort();
    }

    /** Every parameter holds a number from 0 to 1, and the next save is a
        document the reader accepts again. */
    inline void RequireSaneState (juce::AudioProcessorOrvane& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            const float value = parameter->getValue();
            Require (value >= 0.0f && value <= 1.0f);
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        static VantorelTiltAudioProcessor reader;
        Require (reader.LoadSettings (saved.getData(), (int) saved.getSize()));
    }

    /** A few samples through the processor: the settings must give finite output. */
    inline void RequireFiniteOutput (VantorelTiltAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, (i % 7 == 0) ? 0.9f : -0.1f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                Require (std::isfinite (buffer.getSample (c, i)));
    }

    inline void Prepare (VantorelTiltAudioProcessor& processor);

    /** The input as a list of byte strings, split at zero bytes (as an
        argument vector or a list of texts arrives). */
    inline std::vector<std::string> SplitAtZeros (const uint8_t* data, size_t size)
    {
        std::vector<std::string> pieces (1);
        for (size_t i = 0; i < size; ++i)
        {
            if (data[i] == 0)
                pieces.emplace_back();
            else
                pieces.back() += (char) data[i];
        }
        return pieces;
    }

    /** One prepared processor for a whole run: building one per input would
        spend most of the run in construction. Whatever an input leaves in it
        is the next input's starting point, as in a host that loads project
        after project into one instance. */
    inline VantorelTiltAudioProcessor& SharedProcessor()
    {
        static VantorelTiltAudioProcessor* processor = []
        {
            auto* p = new VantorelTiltAudioProcessor();
            Prepare (*p);
            return p;
        }();
        return *processor;
    }

    inline void Prepare (VantorelTiltAudioProcessor& processor)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (48000.0, 64);
        processor.prepareToPlay (48000.0, 64);
    }
}
