// The processor frame's block loop: when PreCalculate runs (first block, after
// preparation, on request, every 65536 samples whatever the block split), what
// ProcessPerSample receives (clamps per channel, mono duplication, non-finite
// input as silence), and which channels it writes, clears or leaves alone.

#include "framework/AudioProcessorOrvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** Records every hook call; the output is the input plus a marker so that
        written channels are recognisable. */
    class ProbeProcessor : public juce::AudioProcessorOrvane
    {
    public:
        ProbeProcessor (int numInputs, int numOutputs)
            : AudioProcessorOrvane (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::discreteChannels (numInputs), true)
                                        .withOutput ("Output", juce::AudioChannelSet::discreteChannels (numOutputs), true))
        {
        }

        const juce::String getName() const override { return "Probe"; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }

        void PreCalculate() override { preCalculatedAt.push_back (samplesSeen); }

        StereoSample ProcessPerSample (StereoSample input) override
        {
            inputs.push_back (input);
            ++samplesSeen;
            if (samplesSeen == raiseFlagAfter)
                RequestRecalculation();
            return { input.left + 100.0f, input.right + 200.0f };
        }

        void ProcessPerBuffer (juce::AudioBuffer<float>&, int numSamples) override { perBufferCounts.push_back (numSamples); }

        std::vector<long> preCalculatedAt; // number of samples processed before each run
        std::vector<StereoSample> inputs;
        std::vector<int> perBufferCounts;
        long samplesSeen = 0;
        long raiseFlagAfter = -1;
    };

    void Process (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void ProcessSilence (juce::AudioProcessor& processor, int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        Process (processor, buffer);
    }
}

TEST (ProcessorFrame, EmptyBlockCallsOnlyProcessPerBuffer)
{
    ProbeProcessor probe (2, 2);
    ProcessSilence (probe, 2, 0);

    EXPECT_EQ (probe.perBufferCounts, std::vector<int> { 0 });
    EXPECT_TRUE (probe.preCalculatedAt.empty());
    EXPECT_EQ (probe.GetRecalculationCounter(), 0u);
}

TEST (ProcessorFrame, RecalculatesBeforeTheFirstSampleAndAfterPreparation)
{
    ProbeProcessor probe (2, 2);
    ProcessSilence (probe, 2, 100);
    EXPECT_EQ (probe.preCalculatedAt, std::vector<long> { 0 });

    ProcessSilence (probe, 2, 100);
    EXPECT_EQ (probe.preCalculatedAt.size(), 1u);

    probe.prepareToPlay (48000.0, 512);
    ProcessSilence (probe, 2, 100);
    EXPECT_EQ (probe.preCalculatedAt, (std::vector<long> { 0, 200 }));
    EXPECT_EQ (probe.perBufferCounts, (std::vector<int> { 100, 100, 100 }));
}

TEST (ProcessorFrame, RequestTakesEffectAtTheNextSample)
{
    ProbeProcessor probe (2, 2);
    probe.raiseFlagAfter = 37;
    ProcessSilence (probe, 2, 100);
    EXPECT_EQ (probe.preCalculatedAt, (std::vector<long> { 0, 37 }));
}

TEST (ProcessorFrame, PeriodicRecalculationKeepsItsPhaseAcrossAnyBlockSplit)
{
    // Odd block sizes, a preparation in the middle: the periodic run still falls
    // before the 65536th and the 131072nd processed sample.
    ProbeProcessor probe (2, 2);
    const int sizes[] = { 1, 4095, 333, 65536, 7, 1000 };
    long total = 0;
    bool prepared = false;

    while (total < 2 * 65536 + 10)
    {
        for (int size : sizes)
        {
            ProcessSilence (probe, 2, size);
            total += size;

            if (! prepared && total > 2000)
            {
                probe.prepareToPlay (44100.0, 512);
                prepared = true;
            }
        }
    }

    // Before the first sample, after the preparation (at 4096), then the period.
    EXPECT_EQ (probe.preCalculatedAt, (std::vector<long> { 0, 4096, 65535, 131071 }));
    EXPECT_EQ (probe.GetRecalculationCounter(), (uint32_t) (total % 65536));
}

TEST (ProcessorFrame, ClampsEachChannelToItsOwnRange)
{
    struct Case { int inputs; float left, right; float expectedLeft, expectedRight; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { 2, -25.0f, -25.0f, -25.0f, -20.0f },
        { 2, 25.0f, 25.0f, 20.0f, 20.0f },
        { 2, 0.5f, -0.25f, 0.5f, -0.25f },
        { 1, -25.0f, 0.0f, -25.0f, -25.0f },
        { 1, 0.75f, 0.0f, 0.75f, 0.75f },
        // Non-finite input enters as silence rather than poisoning filter history.
        { 2, nan, inf, 0.0f, 0.0f },
        { 2, -inf, 1.0f, 0.0f, 1.0f },
        { 1, nan, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ProbeProcessor probe (c.inputs, c.inputs);
        juce::AudioBuffer<float> buffer (c.inputs, 1);
        buffer.setSample (0, 0, c.left);
        if (c.inputs > 1)
            buffer.setSample (1, 0, c.right);

        Process (probe, buffer);

        ASSERT_EQ (probe.inputs.size(), 1u);
        EXPECT_EQ (probe.inputs[0].left, c.expectedLeft) << c.left << ", " << c.right;
        EXPECT_EQ (probe.inputs[0].right, c.expectedRight) << c.left << ", " << c.right;
    }
}

TEST (ProcessorFrame, WritesClearsAndLeavesChannelsByLayout)
{
    // Mono in, stereo out: channel 1 is cleared, then receives the result's right.
    {
        ProbeProcessor probe (1, 2);
        juce::AudioBuffer<float> buffer (2, 4);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 55.0f);
        Process (probe, buffer);
        EXPECT_EQ (buffer.getSample (0, 0), 101.0f);
        EXPECT_EQ (buffer.getSample (1, 0), 201.0f);
        EXPECT_EQ (buffer.getSample (1, 1), 200.0f);
    }

    // Stereo in, mono out: the result's right is dropped.
    {
        ProbeProcessor probe (2, 1);
        juce::AudioBuffer<float> buffer (2, 2);
        buffer.clear();
        buffer.setSample (1, 0, 3.0f);
        Process (probe, buffer);
        EXPECT_EQ (buffer.getSample (0, 0), 100.0f);
        EXPECT_EQ (buffer.getSample (1, 0), 3.0f);
    }

    // Three in, four out: channel 2 is an input and comes back unchanged, channel 3 silent.
    {
        ProbeProcessor probe (3, 4);
        juce::AudioBuffer<float> buffer (4, 8);
        for (int channel = 0; channel < 4; ++channel)
            for (int i = 0; i < 8; ++i)
                buffer.setSample (channel, i, 0.5f + (float) channel);

        Process (probe, buffer);

        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), 100.5f);
            EXPECT_EQ (buffer.getSample (1, i), 201.5f);
            EXPECT_EQ (buffer.getSample (2, i), 2.5f);
            EXPECT_EQ (buffer.getSample (3, i), 0.0f);
        }
    }
}

TEST (ProcessorFrame, ProcessesEverySampleOfAVeryLongBlock)
{
    // Longer than the frame's per-piece limit: nothing may be left unprocessed,
    // and the periodic phase runs on through the pieces.
    ProbeProcessor probe (2, 2);
    const int length = juce::AudioProcessorOrvane::maximumBlockLength * 2 + 1234;
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    Process (probe, buffer);

    EXPECT_EQ (probe.samplesSeen, length);
    EXPECT_EQ (buffer.getSample (0, length - 1), 100.0f);
    EXPECT_EQ (buffer.getSample (1, length - 1), 200.0f);
    EXPECT_EQ (probe.perBufferCounts.size(), 3u);
    EXPECT_EQ (probe.preCalculatedAt.size(), 1u + (size_t) (length / 65536));
}

TEST (ProcessorFrame, BypassedProcessingLeavesTheCounterAlone)
{
    ProbeProcessor probe (2, 2);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    probe.processBlockBypassed (buffer, midi);

    EXPECT_EQ (probe.GetRecalculationCounter(), 0u);
    EXPECT_TRUE (probe.preCalculatedAt.empty());
}
