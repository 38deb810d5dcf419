// A change of Tilt Amount must not leave Classic ringing. Its two sections
// just below the Nyquist frequency have a pole close to z = -1; a change of
// coefficients under a running history excited it, and it rang near the
// Nyquist frequency for seconds (up to +6 dBFS after a full step, on a
// -20 dBFS program). From 100 ms after a step, or after the end of a ramp of
// automation, the energy there must be that of a constant render at the new
// setting (within 10 dB), or below -100 dBFS. A recalculation that gives the
// same design changes no bit.

#include "NyquistEnergy.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    std::unique_ptr<VantorelTiltAudioProcessor> Prepared (double rate, float amount, int blockSize)
    {
        auto processor = std::make_unique<VantorelTiltAudioProcessor>();
        TestHelpers::Prepare (*processor, 2, rate, blockSize);
        processor->GetAlgoParameter().setValueNotifyingHost (0.0f);
        processor->GetCenterParameter().setValueNotifyingHost (0.392f);
        processor->GetAmountParameter().setValueNotifyingHost (amount);
        return processor;
    }

    std::vector<std::vector<float>> Render (const std::vector<std::vector<float>>& input, double rate, float from, float to,
                                            int changeAt, int blockSize = 256)
    {
        auto processor = Prepared (rate, from, blockSize);
        return NyquistEnergy::RenderWithStep (*processor, processor->GetAmountParameter(), input, to, changeAt, blockSize);
    }
}

TEST (ClassicTransition, AStepOfAmountLeavesNoRingingNearNyquist)
{
    struct Step { float from, to; };

    for (double rate : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        const auto input = NyquistEnergy::Program (rate, 2.0);
        const int changeAt = (int) (0.5 * rate) / 256 * 256;

        // Up by the whole range, up by a fifth of it, and the full swing down.
        for (const Step step : { Step { 0.5f, 1.0f }, Step { 0.5f, 0.6f }, Step { 1.0f, 0.0f } })
        {
            const auto changed = Render (input, rate, step.from, step.to, changeAt);
            const auto constant = Render (input, rate, step.to, step.to, changeAt);
            const double worst = NyquistEnergy::ExpectSettled (changed, constant, changeAt + (int) (0.1 * rate), rate,
                                                               std::to_string ((int) rate) + " Hz, amount " + std::to_string (step.from)
                                                                   + " to " + std::to_string (step.to));
            std::cout << rate << " Hz, amount " << step.from << " -> " << step.to << ": worst near Nyquist from 100 ms on "
                      << worst << " dBFS" << std::endl;
        }
    }
}

TEST (ClassicTransition, AutomationAtEveryBlockLeavesNoRingingAfterIt)
{
    // A ramp over two seconds written at every block, as a host plays
    // automation or an editor's knob is dragged, in small and large blocks.
    const double rate = 48000.0;
    const auto input = NyquistEnergy::Program (rate, 4.0);
    const int rampStart = (int) (0.5 * rate), rampEnd = (int) (2.5 * rate);

    for (int blockSize : { 32, 256, 1024 })
    {
        auto processor = Prepared (rate, 0.5f, blockSize);
        auto output = input;
        juce::MidiBuffer midi;
        const int length = (int) input[0].size();
        int lastChange = 0;
        for (int start = 0; start < length; start += blockSize)
        {
            if (start >= rampStart && start < rampEnd + blockSize)
            {
                processor->GetAmountParameter().setValueNotifyingHost (
                    std::min (1.0f, 0.5f + 0.5f * (float) (start - rampStart) / (float) (rampEnd - rampStart)));
                lastChange = start;
            }
            float* channels[] = { output[0].data() + start, output[1].data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, std::min (blockSize, length - start));
            processor->processBlock (buffer, midi);
        }

        const auto constant = Render (input, rate, 1.0f, 1.0f, 0);
        NyquistEnergy::ExpectSettled (output, constant, lastChange + (int) (0.1 * rate), rate,
                                      "a ramp in blocks of " + std::to_string (blockSize));
    }
}

TEST (ClassicTransition, ARecalculationOfTheSameDesignChangesNothing)
{
    // The same values written again, recalculations asked for at every block:
    // the output is that of a processor left alone, bit for bit.
    const double rate = 44100.0;
    const auto input = NyquistEnergy::Program (rate, 1.0);
    const auto alone = Render (input, rate, 0.8f, 0.8f, 0);

    auto processor = Prepared (rate, 0.8f, 256);
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < (int) input[0].size(); start += 256)
    {
        processor->GetAmountParameter().setValueNotifyingHost (0.8f);
        processor->RequestRecalculation();
        float* channels[] = { output[0].data() + start, output[1].data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, std::min (256, (int) input[0].size() - start));
        processor->processBlock (buffer, midi);
        EXPECT_FALSE (processor->GetClassic().IsGliding());
    }

    EXPECT_EQ (output, alone);
}
