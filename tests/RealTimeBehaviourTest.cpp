// How the processor behaves while it runs: host automation reaches the
// filters by the next block, the Shelving path does not click at
// recalculations, every block is shelved with the design in force for it, and
// an equalizer section switched back on starts from the signal, not from
// stale history. Each test prints the measured figure it checks.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    std::unique_ptr<VantorelTiltAudioProcessor> Prepared (float amount, float algo)
    {
        auto p = std::make_unique<VantorelTiltAudioProcessor>();
        p->GetAmountParameter().setValueNotifyingHost (amount);
        p->GetAlgoParameter().setValueNotifyingHost (algo);
        TestHelpers::Prepare (*p, 2, rate, blockSize);
        return p;
    }

    std::vector<std::vector<float>> SteadySine (double frequency, int numSamples, double amplitude = 0.5)
    {
        return std::vector<std::vector<float>> (2, SignalAnalysis::Sine (frequency, rate, numSamples, amplitude));
    }

    /** What a continuously running pair of shelves with the processor's current
        design makes of the input: no resets, the design from the first sample. */
    std::vector<float> IdealShelving (const VantorelTiltAudioProcessor& p, const std::vector<float>& input)
    {
        juce::dsp::IIR::Filter<float> low (TestHelpers::ShelfCoefficients (p, ShelvingArrangement::lowLeft));
        juce::dsp::IIR::Filter<float> high (TestHelpers::ShelfCoefficients (p, ShelvingArrangement::highLeft));
        std::vector<float> output (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float shelved = juce::jlimit (-30.0f, 20.0f, high.processSample (low.processSample (input[i])));
            output[i] = (float) ((double) shelved * p.GetOutputGain());
        }
        return output;
    }

    double MaxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
    {
        double worst = 0.0;
        for (size_t i = from; i < to; ++i)
            worst = std::max (worst, (double) std::abs (a[i] - b[i]));
        return worst;
    }
}

TEST (RealTimeBehaviour, ShelvingRunsContinuouslyFromTheFirstBlock)
{
    // Three periodic recalculations and the very first block: the output must
    // be what continuously running shelves make of a steady sine.
    for (double frequency : { 60.0, 1000.0 })
    {
        auto p = Prepared (1.0f, 0.25f);
        auto input = SteadySine (frequency, 3 * 65536 + 1000);
        auto output = input;
        TestHelpers::Render (*p, output, blockSize);

        const auto ideal = IdealShelving (*p, input[0]);
        const double firstBlock = MaxDifference (output[0], ideal, 0, blockSize);
        const double afterwards = MaxDifference (output[0], ideal, blockSize, ideal.size());
        std::cout << "shelving " << frequency << " Hz: first block deviates by " << firstBlock
                  << ", later blocks by " << afterwards << std::endl;

        EXPECT_LT (firstBlock, 1.0e-6) << frequency;
        EXPECT_LT (afterwards, 1.0e-6) << frequency;
    }
}

TEST (RealTimeBehaviour, HostAutomationReachesTheFiltersByTheNextBlock)
{
    for (float algo : { 0.0f, 0.25f })
    {
        auto p = Prepared (0.5f, algo);
        auto warmUp = SteadySine (1000.0, 4 * blockSize);
        TestHelpers::Render (*p, warmUp, blockSize);

        // A host writes the parameter between blocks, without any request.
        p->GetAmountParameter().setValueNotifyingHost (1.0f);
        auto next = SteadySine (1000.0, blockSize);
        TestHelpers::Render (*p, next, blockSize);

        const float designedTilt = (p->GetAmountParameter().get() - 0.5f) * 60.0f;
        std::cout << "algo " << algo << ": output gain after one block " << p->GetOutputGain() << std::endl;
        EXPECT_NE (p->GetOutputGain(), 1.0) << "the design still ignores the host's value, algo " << algo;
        EXPECT_EQ (designedTilt, 30.0f);
    }
}

namespace
{
    /** Largest sample-to-sample change in the 64 samples after the amount jumps
        from `from` to 1.0, following half a second at `from` (and before that
        half a second at full tilt). Changes are made as the editor makes them. */
    double StepAfterJump (double frequency, float from, double& steadyStep)
    {
        auto p = Prepared (1.0f, 0.0f);
        const int segment = 24011; // not a whole number of periods: stale history is out of phase
        const auto input = SteadySine (frequency, 3 * segment, 1.0);
        const float amounts[] = { 1.0f, from, 1.0f };
        double stepAtSwitch = 0.0;
        float previous = 0.0f;
        steadyStep = 0.0;

        for (int s = 0; s < 3; ++s)
        {
            p->GetAmountParameter().setValueNotifyingHost (amounts[s]);
            p->RequestRecalculation();
            std::vector<std::vector<float>> part { { input[0].begin() + s * segment, input[0].begin() + (s + 1) * segment },
                                                   { input[1].begin() + s * segment, input[1].begin() + (s + 1) * segment } };
            TestHelpers::Render (*p, part, blockSize);

            for (int i = 0; i < segment; ++i)
            {
                const float sample = part[0][(size_t) i];
                const double step = std::abs (sample - previous);
                previous = sample;
                if (s == 0 && i > segment / 2)
                    steadyStep = std::max (steadyStep, step);
                if (s == 2 && i < 64)
                    stepAtSwitch = std::max (stepAtSwitch, step);
            }
        }
        return stepAtSwitch;
    }
}

TEST (RealTimeBehaviour, EqualizerSwitchedBackOnStartsFromTheSignal)
{
    // From the centre (every section off) back to full tilt, compared with the
    // jump from a small tilt (every section on) back to full tilt: switching a
    // section back on must cost no more than the jump itself does, whatever
    // the section went through while it was off.
    for (double frequency : { 60.0, 1000.0 })
    {
        double steadyStep = 0.0;
        const double fromCentre = StepAfterJump (frequency, 0.5f, steadyStep);
        const double fromSmallTilt = StepAfterJump (frequency, 0.45f, steadyStep);

        std::cout << frequency << " Hz: largest steady step " << steadyStep << "; step switching back on from the centre "
                  << fromCentre << ", from a small tilt " << fromSmallTilt << std::endl;
        EXPECT_LT (fromCentre, 1.25 * fromSmallTilt) << frequency;
    }
}
