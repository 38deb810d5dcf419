// The processor's output, bit for bit, against the design written out
// literally: each Classic section dividing by a0 at every sample, the
// high-pass, the shelves as the framework's filters run them, the clamps and
// the output gain. A long signal with redesigns, algorithm switches, clamped
// peaks and random block sizes; any reordering of the arithmetic shows here.

#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    struct LiteralSection
    {
        double xLeft[3] {}, yLeft[2] {}, xRight[3] {}, yRight[2] {};

        static double Filter (const OrvaneEqualizer<double>& d, double x[3], double y[2], double in)
        {
            x[0] = in;
            const double out = (d.b0 / d.a0) * x[0] + (d.b1 / d.a0) * x[1] + (d.b2 / d.a0) * x[2]
                             - (d.a1 / d.a0) * y[0] - (d.a2 / d.a0) * y[1];
            x[2] = x[1]; x[1] = x[0]; y[1] = y[0]; y[0] = out;
            return out;
        }

        static double Bypass (double x[3], double y[2], double in)
        {
            x[2] = x[1]; x[1] = in; y[1] = y[0]; y[0] = in;
            return in;
        }

        void Process (const OrvaneEqualizer<double>& design, double& left, double& right)
        {
            left = design.enabled ? Filter (design, xLeft, yLeft, left) : Bypass (xLeft, yLeft, left);
            right = design.enabled ? Filter (design, xRight, yRight, right) : Bypass (xRight, yRight, right);
        }
    };

    struct LiteralTilt
    {
        LiteralSection sections[ClassicArrangement::numEqualizers];
        double hpIn[2] {}, hpOut[2] {};
        juce::dsp::IIR::Filter<float> low[2], high[2];

        LiteralTilt()
        {
            for (auto* filter : { &low[0], &low[1], &high[0], &high[1] })
            {
                filter->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
                filter->reset();
            }
        }

        void Process (const VantorelTiltAudioProcessor& p, bool shelving, std::vector<float>& left, std::vector<float>& right, size_t start, size_t end)
        {
            *low[0].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::lowLeft);
            *low[1].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::lowRight);
            *high[0].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::highLeft);
            *high[1].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::highRight);

            for (size_t i = start; i < end; ++i)
            {
                float l = left[i], r = right[i];

                if (shelving)
                {
                    l = high[0].processSample (low[0].processSample (l));
                    r = high[1].processSample (low[1].processSample (r));
                }

                l = l < -30.0f ? -30.0f : (l > 20.0f ? 20.0f : l);
                r = r < -20.0f ? -20.0f : (r > 20.0f ? 20.0f : r);

                if (shelving)
                {
                    left[i] = (float) ((double) l * p.GetOutputGain());
                    right[i] = (float) ((double) r * p.GetOutputGain());
                    continue;
                }

                double x[2] = { l, r };
                for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
                    sections[s].Process (p.GetClassic().GetEqualizer (s), x[0], x[1]);

                for (int c = 0; c < 2; ++c)
                {
                    const auto& hp = p.GetClassic().GetHighPass();
                    const double y = hp.feedback * hpOut[c] + (hp.b0 * x[c] + hp.b1 * hpIn[c]);
                    hpIn[c] = x[c];
                    hpOut[c] = y;
                    x[c] = y;
                }

                left[i] = (float) (x[0] * p.GetOutputGain());
                right[i] = (float) (x[1] * p.GetOutputGain());
            }
        }
    };
}

TEST (BitExactness, OutputEqualsTheLiteralDesign)
{
    VantorelTiltAudioProcessor processor;
    TestHelpers::Prepare (processor, 2, 48000.0, 4096);
    LiteralTilt literal;

    juce::Random random (77);
    const size_t length = 300000;
    std::vector<float> inLeft (length), inRight (length);
    for (size_t i = 0; i < length; ++i)
    {
        // Mostly ordinary audio, now and then far past the clamps.
        const float scale = random.nextInt (100) == 0 ? 40.0f : 0.5f;
        inLeft[i] = scale * (2.0f * random.nextFloat() - 1.0f);
        inRight[i] = scale * (2.0f * random.nextFloat() - 1.0f);
    }

    auto outLeft = inLeft, outRight = inRight;
    auto refLeft = inLeft, refRight = inRight;
    juce::MidiBuffer midi;
    size_t position = 0;
    int block = 0;

    while (position < length)
    {
        if (block % 12 == 0)
        {
            processor.GetAmountParameter().setValueNotifyingHost (random.nextFloat());
            processor.GetCenterParameter().setValueNotifyingHost (random.nextFloat());
        }
        if (block % 9 == 0)
            processor.GetAlgoParameter().setValueNotifyingHost (random.nextBool() ? 0.0f : 0.25f);
        if (block % 17 == 0)
            processor.GetAmountParameter().setValueNotifyingHost (0.5f); // every section off

        const size_t size = std::min (length - position, (size_t) (1 + random.nextInt (4096)));
        float* channels[] = { outLeft.data() + position, outRight.data() + position };
        juce::AudioBuffer<float> buffer (channels, 2, (int) size);
        processor.processBlock (buffer, midi);

        literal.Process (processor, processor.GetAlgorithm() == TiltAlgorithm::Shelving, refLeft, refRight, position, position + size);
        position += size;
        ++block;
    }

    size_t mismatches = 0;
    for (size_t i = 0; i < length; ++i)
        if (std::memcmp (&outLeft[i], &refLeft[i], sizeof (float)) != 0 || std::memcmp (&outRight[i], &refRight[i], sizeof (float)) != 0)
            if (mismatches++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << outLeft[i] << " vs " << refLeft[i] << ", " << outRight[i] << " vs " << refRight[i];

    EXPECT_EQ (mismatches, 0u);
}
