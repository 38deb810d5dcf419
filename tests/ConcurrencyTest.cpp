// The processor shared between the audio thread and a host/editor thread:
// processBlock runs on one thread while another writes parameters, raises
// the recalculation request, and saves and loads state. Run under
// ThreadSanitizer in CI; here it also checks the output stays finite.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Concurrency, ProcessingWhileTheHostWritesSavesAndLoads)
{
    VantorelTiltAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> hostRounds { 0 };

    std::thread host ([&]
    {
        juce::Random random (11);
        juce::MemoryBlock state;

        while (running.load())
        {
            processor.GetAmountParameter().setValueNotifyingHost (random.nextFloat());
            processor.GetCenterParameter().setValueNotifyingHost (random.nextFloat());
            processor.GetAlgoParameter().setValueNotifyingHost (random.nextBool() ? 0.0f : 0.25f);
            processor.RequestRecalculation();
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            hostRounds.fetch_add (1);
        }
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (12);
    bool finite = true;

    // Keep going until the host thread has done real work alongside.
    for (int block = 0; block < 400 || hostRounds.load() < 50; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));

        if (block > 200000)
            break;
    }

    running = false;
    host.join();
    EXPECT_TRUE (finite);
    EXPECT_GE (hostRounds.load(), 50);
}
