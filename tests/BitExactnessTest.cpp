// The processor's output, bit for bit, against the design written out
// literally: each Classic section dividing by a0 at every sample, the
// high-pass, the shelves as the framework's filters run them, the clamps and
// the output gain; after a redesign, Classic's coefficients and gain gliding
// to the new design through three one-pole stages, sample by sample, until
// they arrive. A long signal with redesigns, algorithm switches, clamped
// peaks and random block sizes; any reordering of the arithmetic shows here.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    // One second-order section in direct form, with separate histories for the two channels. The
    // histories outlive a block, so a block boundary leaves no trace in the output.
    struct LiteralSection
    {
        // Index 0 of x is the sample being filtered, 1 and 2 the two inputs before it; y holds the
        // last two outputs, newest first.
        double xLeft[3] {}, yLeft[2] {}, xRight[3] {}, yRight[2] {};

        // The quotients are formed anew for each sample and the five products summed strictly left
        // to right. Floating-point addition is not associative, so regrouping them can change the
        // last bit.
        static double Filter (const OrvaneEqualizer<double>& d, double x[3], double y[2], double in)
        {
            x[0] = in;
            const double out = (d.GetB0() / d.GetA0()) * x[0] + (d.GetB1() / d.GetA0()) * x[1] + (d.GetB2() / d.GetA0()) * x[2]
                             - (d.GetA1() / d.GetA0()) * y[0] - (d.GetA2() / d.GetA0()) * y[1];
            // Oldest entries move first; copying x[0] into x[1] before x[1] into x[2] would lose a
            // sample.
            x[2] = x[1]; x[1] = x[0]; y[1] = y[0]; y[0] = out;
            return out;
        }

        // Passes the input through but still records it as both input and output, so a section
        // that is switched on later continues from the recent signal instead of stale history.
        static double Bypass (double x[3], double y[2], double in)
        {
            x[2] = x[1]; x[1] = in; y[1] = y[0]; y[0] = in;
            return in;
        }

        void Process (const OrvaneEqualizer<double>& design, double& left, double& right)
        {
            left = design.IsEnabled() ? Filter (design, xLeft, yLeft, left) : Bypass (xLeft, yLeft, left);
            right = design.IsEnabled() ? Filter (design, xRight, yRight, right) : Bypass (xRight, yRight, right);
        }
    };

    /** Classic's coefficients as the glide moves them: each section's five
        quotients (the identity's when it is left out), the high-pass and the
        output gain, in one row. */
    struct LiteralDesign
    {
        // Five sections of five values plus four more make 29; the fixed indices 25 to 28 in Of()
        // and in LiteralTilt::Process() depend on there being exactly five sections.
        static constexpr int size = ClassicArrangement::numEqualizers * 5 + 4;
        double values[size] {};
        bool active[ClassicArrangement::numEqualizers] {};

        static LiteralDesign Of (const VantorelTiltAudioProcessor& p)
        {
            LiteralDesign d;
            for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
            {
                const auto& e = p.GetClassic().GetEqualizer (s);
                d.active[s] = e.IsEnabled();
                const double q[5] = { e.GetB0() / e.GetA0(), e.GetB1() / e.GetA0(), e.GetB2() / e.GetA0(),
                                      e.GetA1() / e.GetA0(), e.GetA2() / e.GetA0() };
                // A section that is left out becomes 1, 0, 0, 0, 0, which gives output equal to
                // input, so a glide can move to or from it like any other design.
                for (int k = 0; k < 5; ++k)
                    d.values[s * 5 + k] = e.IsEnabled() ? q[k] : (k == 0 ? 1.0 : 0.0);
            }
            const auto& hp = p.GetClassic().GetHighPass();
            d.values[25] = hp.GetB0();
            d.values[26] = hp.GetB1();
            d.values[27] = hp.GetFeedback();
            d.values[28] = p.GetOutputGain();
            return d;
        }

        // Compares bits, so even a last-bit change counts as a redesign. The arrays are compared
        // separately to keep any padding of the struct out of it.
        bool operator== (const LiteralDesign& o) const
        {
            return std::memcmp (values, o.values, sizeof (values)) == 0 && std::memcmp (active, o.active, sizeof (active)) == 0;
        }
    };

    // The moving design. Commit() sets the target before a block's samples, then each gliding
    // sample calls Step(), is filtered with the last stage, and calls Count().
    struct LiteralGlide
    {
        LiteralDesign committed, stages[3];
        // Sections that must be filtered during the glide, which can be more than those the target
        // enables.
        bool on[ClassicArrangement::numEqualizers] {};
        bool gliding = false, running = false;
        double k = 0.0;
        long long count = 0;

        void Commit (const VantorelTiltAudioProcessor& p, double fs)
        {
            const auto designed = LiteralDesign::Of (p);
            // Until the first Classic sample has been processed there is nothing to glide from, so
            // the design is taken over at once.
            if (! running)
            {
                committed = designed;
                gliding = false;
                return;
            }
            if (designed == committed)
                return;
            // A new glide starts with all three stages resting on the old design. A redesign in
            // the middle of a glide keeps the stages where they are and only moves the target, so
            // the coefficients do not jump.
            if (! gliding)
            {
                stages[0] = stages[1] = stages[2] = committed;
                for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
                    on[s] = committed.active[s];
                count = 0;
                gliding = true;
            }
            committed = designed;
            // A section stays on if either the old or the new design uses it: one being switched
            // off still has to be filtered while its coefficients travel to the identity. Further
            // redesigns in the same glide only add sections.
            for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
                on[s] = on[s] || committed.active[s];
            // One-pole step for a time constant of 3 ms: at 48000 Hz that is 144 samples, so k = 1
            // - exp(-1/144), about 0.00692.
            k = 1.0 - std::exp (-1.0 / (0.003 * fs));
        }

        // Each stage follows the one before it as already updated in this sample. For a target 1
        // away from rest, the first step moves the stages by k, k*k and k*k*k.
        void Step()
        {
            for (int v = 0; v < LiteralDesign::size; ++v)
            {
                stages[0].values[v] += k * (committed.values[v] - stages[0].values[v]);
                stages[1].values[v] += k * (stages[0].values[v] - stages[1].values[v]);
                stages[2].values[v] += k * (stages[1].values[v] - stages[2].values[v]);
            }
        }

        void Count()
        {
            // Arrival is tested only at every 32nd gliding sample, so a glide lasts a multiple of
            // 32 samples. The count restarts with a new glide, not with a redesign during one.
            if (++count % 32 != 0)
                return;
            // All three stages must be close, not just the last. The tolerance grows with the
            // target: 1e-13 for a target of 0, 2e-13 for a target of 1.
            for (const auto& stage : stages)
                for (int v = 0; v < LiteralDesign::size; ++v)
                    if (std::abs (stage.values[v] - committed.values[v]) > 1.0e-13 * (1.0 + std::abs (committed.values[v])))
                        return;
            // From the next sample on the exact design is used, which drops the small remainder
            // the stages still had.
            gliding = false;
        }
    };

    // The whole reference processor for two channels; its filter histories and glide carry over
    // from one call of Process() to the next.
    struct LiteralTilt
    {
        LiteralSection sections[ClassicArrangement::numEqualizers];
        LiteralGlide glide;
        double hpIn[2] {}, hpOut[2] {};
        juce::dsp::IIR::Filter<float> low[2], high[2];

        LiteralTilt()
        {
            for (auto* filter : { &low[0], &low[1], &high[0], &high[1] })
            {
                // Each filter needs a coefficients object of its own, because Process() writes the
                // shelf values through the pointer; a shared one would give all four filters the
                // last shelf written.
                filter->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
                filter->reset();
            }
        }

        // Works in place on the samples from start up to but not including end. It reads the
        // design from the processor, so call it after processBlock() for the same block and before
        // any parameter changes.
        void Process (const VantorelTiltAudioProcessor& p, bool shelving, std::vector<float>& left, std::vector<float>& right, size_t start, size_t end)
        {
            *low[0].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::lowLeft);
            *low[1].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::lowRight);
            *high[0].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::highLeft);
            *high[1].coefficients = *TestHelpers::ShelfCoefficients (p, ShelvingArrangement::highRight);
            glide.Commit (p, p.getSampleRate());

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

                // Shelving ends here: the Classic histories stay as they were and a pending glide
                // waits, unstepped, for the next Classic sample.
                if (shelving)
                {
                    left[i] = (float) ((double) l * p.GetOutputGain());
                    right[i] = (float) ((double) r * p.GetOutputGain());
                    continue;
                }

                glide.running = true;
                if (glide.gliding)
                {
                    // The stages move before the sample is filtered, so the first sample after a
                    // redesign already uses slightly moved coefficients.
                    glide.Step();
                    const double* g = glide.stages[2].values;
                    double x[2] = { l, r };
                    for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
                    {
                        const double* q = g + s * 5;
                        auto& section = sections[s];
                        for (int c = 0; c < 2; ++c)
                        {
                            double* xs = c == 0 ? section.xLeft : section.xRight;
                            double* ys = c == 0 ? section.yLeft : section.yRight;
                            if (! glide.on[s])
                            {
                                x[c] = LiteralSection::Bypass (xs, ys, x[c]);
                                continue;
                            }
                            xs[0] = x[c];
                            // The values are already divided by a0; the order of the terms matches
                            // LiteralSection::Filter().
                            const double out = q[0] * xs[0] + q[1] * xs[1] + q[2] * xs[2] - q[3] * ys[0] - q[4] * ys[1];
                            xs[2] = xs[1]; xs[1] = xs[0]; ys[1] = ys[0]; ys[0] = out;
                            x[c] = out;
                        }
                    }
                    for (int c = 0; c < 2; ++c)
                    {
                        // The feedforward pair is summed first and then added to the feedback
                        // term; the brackets are part of the exact result.
                        const double y = g[27] * hpOut[c] + (g[25] * x[c] + g[26] * hpIn[c]);
                        hpIn[c] = x[c];
                        hpOut[c] = y;
                        x[c] = y;
                    }
                    left[i] = (float) (x[0] * g[28]);
                    right[i] = (float) (x[1] * g[28]);
                    glide.Count();
                    continue;
                }

                // With no glide under way the coefficients come straight from the processor's
                // design, in double precision until the final conversion to float.
                double x[2] = { l, r };
                for (int s = 0; s < ClassicArrangement::numEqualizers; ++s)
                    sections[s].Process (p.GetClassic().GetEqualizer (s), x[0], x[1]);

                for (int c = 0; c < 2; ++c)
                {
                    const auto& hp = p.GetClassic().GetHighPass();
                    const double y = hp.GetFeedback() * hpOut[c] + (hp.GetB0() * x[c] + hp.GetB1() * hpIn[c]);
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

// Runs the processor and the reference block by block over the same input and compares the results
// afterwards. The seed is fixed, so a failure repeats; an extra random draw would change
// everything drawn after it.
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
        // Block 0 meets all three conditions, so the parameters are set before any audio is
        // processed.
        if (block % 12 == 0)
        {
            processor.GetAmountParameter().setValueNotifyingHost (random.nextFloat());
            processor.GetCenterParameter().setValueNotifyingHost (random.nextFloat());
        }
        if (block % 9 == 0)
            processor.GetAlgoParameter().setValueNotifyingHost (random.nextBool() ? 0.0f : 0.25f);
        // Must come after the random amount above, which would otherwise overwrite it in blocks
        // where both apply, such as block 204.
        if (block % 17 == 0)
            processor.GetAmountParameter().setValueNotifyingHost (0.5f); // every section off

        // Between 1 and 4096 samples, the size given to Prepare(), and shorter at the end of the
        // signal.
        const size_t size = std::min (length - position, (size_t) (1 + random.nextInt (4096)));
        // The buffer refers to the output vectors directly, so processBlock() overwrites them in
        // place.
        float* channels[] = { outLeft.data() + position, outRight.data() + position };
        juce::AudioBuffer<float> buffer (channels, 2, (int) size);
        processor.processBlock (buffer, midi);

        // The algorithm is read back from the processor rather than derived from the parameter
        // value set above.
        literal.Process (processor, processor.GetAlgorithm() == TiltAlgorithm::Shelving, refLeft, refRight, position, position + size);
        position += size;
        ++block;
    }

    // Every differing sample is counted, but only the first five are printed. The comparison is by
    // bits, so 0.0 against -0.0 is a mismatch too.
    size_t mismatches = 0;
    for (size_t i = 0; i < length; ++i)
        if (std::memcmp (&outLeft[i], &refLeft[i], sizeof (float)) != 0 || std::memcmp (&outRight[i], &refRight[i], sizeof (float)) != 0)
            if (mismatches++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << outLeft[i] << " vs " << refLeft[i] << ", " << outRight[i] << " vs " << refRight[i];

    EXPECT_EQ (mismatches, 0u);
}
