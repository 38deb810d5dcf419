// Cost of one host block through each arrangement, and of one redesign.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void Prepare (VantorelTiltAudioProcessor& processor, float algo, int blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.amountParameter->setValueNotifyingHost (0.8f);
        processor.algoParameter->setValueNotifyingHost (algo);
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    void ProcessBlock (benchmark::State& state, float algo)
    {
        const int blockSize = (int) state.range (0);
        VantorelTiltAudioProcessor processor;
        Prepare (processor, algo, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (1);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            state.PauseTiming();
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() - 0.5f);
            state.ResumeTiming();

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void BM_ClassicBlock (benchmark::State& state) { ProcessBlock (state, 0.0f); }
    void BM_ShelvingBlock (benchmark::State& state) { ProcessBlock (state, 0.25f); }

    void BM_PreCalculate (benchmark::State& state)
    {
        VantorelTiltAudioProcessor processor;
        Prepare (processor, 0.0f, 512);
        float amount = 0.0f;

        for (auto _ : state)
        {
            // A new amount each time, so that every section is redesigned.
            amount = amount >= 1.0f ? 0.0f : amount + 0.001f;
            processor.amountParameter->setValueNotifyingHost (amount);
            processor.PreCalculate();
        }
    }
}

BENCHMARK (BM_ClassicBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ShelvingBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PreCalculate);

BENCHMARK_MAIN();
