// The filter design against its own numbers: equalizer gains and activity,
// the coefficients of equalizer 2 and of the high-pass at 48 kHz, the output
// gain table, the design rate rules, SetPeaking's cache, the Classic and
// Shelving responses measured through processBlock and, bit for bit, against
// the sections' transfer functions, and the one stability rule that every
// second-order section passes or is left out.

#include "TestHelpers.h"

#include "framework/OrvaneBiquad.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>

namespace
{
    /** A processor prepared at `rate` with the given normalised settings and
        one sample processed, so that PreCalculate has run exactly once. */
    std::unique_ptr<VantorelTiltAudioProcessor> Designed (double rate, float amount, float center = 0.392f, float algo = 0.0f)
    {
        auto processor = std::make_unique<VantorelTiltAudioProcessor>();
        processor->GetAmountParameter().setValueNotifyingHost (amount);
        processor->GetCenterParameter().setValueNotifyingHost (center);
        processor->GetAlgoParameter().setValueNotifyingHost (algo);
        TestHelpers::Prepare (*processor, 2, rate);

        std::vector<std::vector<float>> one (2, std::vector<float> (1, 0.0f));
        TestHelpers::Render (*processor, one);
        return processor;
    }

    double Db (double gain) { return SignalAnalysis::ToDecibels (gain); }
}

TEST (TiltDesign, EqualizerGainsAndActivityFollowTheTilt)
{
    struct Case { float amount; double gains[5]; bool active[5]; };
    const Case cases[] = {
        { 1.0f, { 8.7, 18.0, 7.5, -7.5, -17.7 }, { true, true, true, true, true } },
        { 0.0f, { -8.7, -18.0, -7.5, 7.5, 17.7 }, { true, true, true, true, true } },
        { 0.5f, { 0, 0, 0, 0, 0 }, { false, false, false, false, false } },
        // t ≈ 0.05: only the sections whose gain leaves ±0.02 dB switch on.
        { 0.50083f, { 0.0145, 0.03, 0.0125, -0.0125, -0.0295 }, { false, true, false, false, true } },
    };

    for (const auto& c : cases)
    {
        const auto p = Designed (48000.0, c.amount);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_NEAR (p->GetClassic().GetEqualizer (i).GetGain(), c.gains[i], 1.0e-3) << "amount " << c.amount << " section " << i;
            EXPECT_EQ (p->GetClassic().GetEqualizer (i).IsEnabled(), c.active[i]) << "amount " << c.amount << " section " << i;
        }
    }
}

TEST (TiltDesign, CoefficientsAt48kHzAndFullTilt)
{
    const auto p = Designed (48000.0, 1.0f);
    const auto& eq2 = p->GetClassic().GetEqualizer (2);

    EXPECT_NEAR (eq2.GetB0(), 2.115493, 1.0e-6);
    EXPECT_NEAR (eq2.GetB1(), -1.931852, 1.0e-6);
    EXPECT_EQ (eq2.GetB1(), eq2.GetA1());
    EXPECT_NEAR (eq2.GetB2(), -0.115493, 1.0e-6);
    EXPECT_NEAR (eq2.GetA0(), 1.470399, 1.0e-6);
    EXPECT_NEAR (eq2.GetA2(), 0.529601, 1.0e-6);

    EXPECT_NEAR (p->GetClassic().GetHighPass().GetB0(), 0.9977267, 1.0e-7);
    EXPECT_EQ (p->GetClassic().GetHighPass().GetB1(), -p->GetClassic().GetHighPass().GetB0());
    EXPECT_NEAR (p->GetClassic().GetHighPass().GetFeedback(), 0.9954533, 1.0e-7);

    // Frequencies and bandwidths exactly as designed: the single-precision
    // constants widened, the two top sections following the rate.
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).GetFrequency(), 48000.0 * (double) 0.499f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).GetBandwidth(), (double) 0.0368f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (1).GetBandwidth(), (double) 0.0416f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (4).GetBandwidth(), (double) 4.4f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (2).GetFrequency(), 2000.0);
    EXPECT_EQ (p->GetClassic().GetEqualizer (4).GetFrequency(), 14.0);
}

TEST (TiltDesign, OutputGainMovesThePivot)
{
    struct Case { float amount, center; double gain; double tolerance; };
    const Case cases[] = {
        { 1.0f, 0.392f, 1.7160, 1.0e-4 },
        { 1.0f, 0.0f, 12.182, 1.0e-3 },
        { 1.0f, 1.0f, 0.082085, 1.0e-6 },
        { 0.5f, 0.0f, 1.0, 0.0 },
        { 0.3f, 0.5f, 1.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (Designed (48000.0, c.amount, c.center)->GetOutputGain(), c.gain, c.tolerance)
            << "amount " << c.amount << " centre " << c.center;

    // Negative tilt is the reciprocal, up to rounding.
    EXPECT_NEAR (Designed (48000.0, 0.0f)->GetOutputGain() * Designed (48000.0, 1.0f)->GetOutputGain(), 1.0, 1.0e-6);

    // The match finds a centre from the gain it wants through the law's own
    // inverse: the designed gain leads back to the centre it was made from.
    for (const auto& c : cases)
    {
        if (c.amount == TiltLaw::flatAmount)
            continue;
        const double nepers = std::log (Designed (48000.0, c.amount, c.center)->GetOutputGain());
        EXPECT_NEAR (TiltLaw::CenterForGain (TiltLaw::Tilt (c.amount), nepers), c.center, 1.0e-6)
            << "amount " << c.amount << " centre " << c.center;
    }
}

TEST (TiltDesign, HighPassCornerFollowsTheTilt)
{
    // Recover the corner from the bilinear coefficients: ωc = k (1 − feedback) / (1 + feedback).
    const std::pair<float, double> cases[] = { { 0.5f, 0.8187 }, { 1.0f, 34.813 }, { 0.0f, 0.019255 } };

    for (auto [amount, corner] : cases)
    {
        const auto p = Designed (48000.0, amount);
        const double k = 2.0 * 48000.0;
        const double omega = k * (1.0 - p->GetClassic().GetHighPass().GetFeedback()) / (1.0 + p->GetClassic().GetHighPass().GetFeedback());
        EXPECT_NEAR (omega / 6.283185958862305, corner, corner * 1.0e-3) << amount;
    }
}

TEST (TiltDesign, UnusableHostRatesDesignAtTheLastUsableRate)
{
    struct Case { double hostRate; double designRate; };
    const Case cases[] = { { 0.0, 96000.0 }, { 500.0, 96000.0 }, { 999.0, 96000.0 }, { 1000.0, 1000.0 },
                           { 44100.0, 44100.0 }, { 1.0e11, 96000.0 } };

    for (const auto& c : cases)
        EXPECT_EQ (Designed (c.hostRate, 1.0f)->GetDesignRate(), c.designRate) << c.hostRate;

    // A usable rate, once seen, outlives a later unusable one.
    auto p = Designed (44100.0, 1.0f);
    p->setRateAndBufferSizeDetails (std::numeric_limits<double>::quiet_NaN(), 512);
    p->PreCalculate();
    EXPECT_EQ (p->GetDesignRate(), 44100.0);
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).GetSampleRate(), 44100.0);
}

TEST (TiltDesign, UnchangedSettingsKeepActiveSectionsBitForBit)
{
    auto p = Designed (44100.0, 0.8f);
    const auto before = p->GetClassic().GetEqualizer (3);

    p->PreCalculate();
    EXPECT_EQ (std::memcmp (&before, &p->GetClassic().GetEqualizer (3), sizeof (before)), 0);

    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->PreCalculate();
    for (int i = 0; i < ClassicArrangement::numEqualizers; ++i)
        EXPECT_EQ (p->GetClassic().GetEqualizer (i).GetSampleRate(), 48000.0);
    EXPECT_NE (p->GetClassic().GetEqualizer (3).GetB0(), before.GetB0());
}

TEST (TiltDesign, ClassicResponseAt48kHz)
{
    const std::pair<double, double> cases[] = { { 100.0, -7.9 }, { 300.0, -0.4 }, { 1000.0, 9.4 },
                                                { 2000.0, 16.0 }, { 10000.0, 29.6 } };

    for (auto [frequency, expectedDb] : cases)
    {
        auto p = Designed (48000.0, 1.0f);
        EXPECT_NEAR (Db (p->GetMagnitude (TiltAlgorithm::Classic, frequency)), expectedDb, 0.06) << frequency;
        EXPECT_NEAR (TestHelpers::MeasureGainDb (*p, 2, 48000.0, frequency), expectedDb, 0.06) << frequency;
    }
}

TEST (TiltDesign, ProcessedGainMatchesTheDesignAtCommonRates)
{
    // Both arrangements, both tilt directions, the usual host rates: what
    // processBlock does to a sine is what the coefficients say.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float algo : { 0.0f, 0.25f })
            for (float amount : { 0.0f, 1.0f })
                for (double frequency : { 100.0, 1000.0, 10000.0 })
                {
                    auto p = Designed (rate, amount, 0.392f, algo);
                    const double designed = Db (p->GetMagnitude (p->GetAlgorithm(), frequency));
                    EXPECT_NEAR (TestHelpers::MeasureGainDb (*p, 2, rate, frequency), designed, 0.02)
                        << "rate " << rate << " algo " << algo << " amount " << amount << " at " << frequency;
                }
}

TEST (TiltDesign, ShelvesTiltBy20dBEachWay)
{
    auto p = Designed (48000.0, 1.0f, 0.392f, 0.25f);
    const double g = p->GetOutputGain();

    EXPECT_NEAR (Db (p->GetMagnitude (TiltAlgorithm::Shelving, 0.0) / g), -20.001, 0.01);
    EXPECT_NEAR (Db (p->GetMagnitude (TiltAlgorithm::Shelving, 23990.0) / g), 20.001, 0.01);

    // At the centre position both shelves are identity filters up to rounding.
    auto flat = Designed (48000.0, 0.5f, 0.392f, 0.25f);
    for (double frequency : { 20.0, 1000.0, 20000.0 })
        EXPECT_NEAR (Db (flat->GetMagnitude (TiltAlgorithm::Shelving, frequency)), 0.0, 1.0e-4);
}

TEST (TiltDesign, EveryAcceptedRateGivesFiniteStableFilters)
{
    // At low rates some sections would sit at or above Nyquist; those are left
    // out, and what remains must be finite and stable.
    VantorelTiltAudioProcessor p;
    p.GetAmountParameter().setValueNotifyingHost (1.0f);

    for (double rate = 1000.0; rate <= 12000.0; rate += 7.0)
    {
        for (float amount : { 0.0f, 1.0f })
        {
            p.GetAmountParameter().setValueNotifyingHost (amount);
            p.setRateAndBufferSizeDetails (rate, 512);
            p.PreCalculate();

            for (int i = 0; i < ClassicArrangement::numEqualizers; ++i)
            {
                const auto* e = &p.GetClassic().GetEqualizer (i);
                if (! e->IsEnabled())
                    continue;
                const double a1 = e->GetA1() / e->GetA0(), a2 = e->GetA2() / e->GetA0();
                ASSERT_TRUE (std::isfinite (a1) && std::isfinite (a2) && std::isfinite (e->GetB0() / e->GetA0())) << rate;
                ASSERT_LT (std::abs (a2), 1.0) << rate;
                ASSERT_LT (std::abs (a1), 1.0 + a2) << rate;
            }

            for (auto shelf : { ShelvingArrangement::lowLeft, ShelvingArrangement::highLeft })
            {
                const auto& c = p.GetShelving().GetCoefficients (shelf);
                // Normalised: b0 b1 b2 a1 a2.
                for (int i = 0; i < 5; ++i)
                    ASSERT_TRUE (std::isfinite (c[i])) << rate;
                ASSERT_LT (std::abs (c[4]), 1.0f) << rate;
                ASSERT_LT (std::abs (c[3]), 1.0f + c[4]) << rate;
            }
        }
    }
}

TEST (TiltDesign, ResponsesAreTheSectionsTransferFunctionsBitForBit)
{
    // The figures the plots, the response table and the match read: Classic's
    // as every active section's H(e^jω) and the high-pass's, written out here
    // from the designed coefficients; the shelves' as the framework's own
    // coefficient objects report them. Compared exactly: a changed order of
    // arithmetic in the one evaluation shows here.
    for (double rate : { 8000.0, 44100.0, 96000.0 })
        for (float amount : { 0.0f, 0.7f, 1.0f })
        {
            auto classic = Designed (rate, amount, 0.2f, 0.0f);
            auto shelving = Designed (rate, amount, 0.2f, 0.25f);
            const auto low = TestHelpers::ShelfCoefficients (*shelving, ShelvingArrangement::lowLeft);
            const auto high = TestHelpers::ShelfCoefficients (*shelving, ShelvingArrangement::highLeft);

            for (double frequency : { 0.0, 31.0, 1000.0, 0.3 * rate, 0.4999 * rate })
            {
                const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / rate);
                const auto z2 = z1 * z1;
                std::complex<double> h (classic->GetOutputGain(), 0.0);
                for (int i = 0; i < ClassicArrangement::numEqualizers; ++i)
                {
                    const auto& e = classic->GetClassic().GetEqualizer (i);
                    if (e.IsEnabled())
                        h *= (e.GetB0() + e.GetB1() * z1 + e.GetB2() * z2) / (e.GetA0() + e.GetA1() * z1 + e.GetA2() * z2);
                }
                const auto& hp = classic->GetClassic().GetHighPass();
                h *= (hp.GetB0() + hp.GetB1() * z1) / (1.0 - hp.GetFeedback() * z1);

                EXPECT_EQ (classic->GetMagnitude (TiltAlgorithm::Classic, frequency), std::abs (h))
                    << "rate " << rate << " amount " << amount << " at " << frequency;
                EXPECT_EQ (shelving->GetMagnitude (TiltAlgorithm::Shelving, frequency),
                           shelving->GetOutputGain() * low->getMagnitudeForFrequency (frequency, rate)
                               * high->getMagnitudeForFrequency (frequency, rate))
                    << "rate " << rate << " amount " << amount << " at " << frequency;
            }
        }
}

TEST (TiltDesign, OneStabilityRuleForEverySecondOrderSection)
{
    // Normalised b0, b1, b2, a1, a2: finite, and the poles strictly inside the
    // unit circle (|a2| < 1, |a1| < 1 + a2), both edges of the triangle out.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float k[5]; bool stable; };
    const Case cases[] = {
        { { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, true },
        { { 1.0f, -1.9f, 0.9f, -1.8f, 0.81f }, true },
        { { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f }, false },    // a2 on the circle
        { { 1.0f, 0.0f, 0.0f, 0.0f, -1.0f }, false },
        { { 1.0f, 0.0f, 0.0f, 1.5f, 0.5f }, false },    // |a1| = 1 + a2: a pole at z = −1
        { { 1.0f, 0.0f, 0.0f, -1.5f, 0.5f }, false },   // a pole at z = +1
        { { 1.0f, 0.0f, 0.0f, 1.49f, 0.5f }, true },
        { { nan, 0.0f, 0.0f, 0.0f, 0.0f }, false },     // a numerator not finite
        { { 1.0f, 0.0f, inf, 0.0f, 0.0f }, false },
        { { 1.0f, 0.0f, 0.0f, nan, 0.0f }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (OrvaneBiquad::IsStable<double> (c.k[0], c.k[1], c.k[2], c.k[3], c.k[4]), c.stable) << c.k[3] << " " << c.k[4];
        EXPECT_EQ (OrvaneBiquad::IsStable<float> (c.k[0], c.k[1], c.k[2], c.k[3], c.k[4]), c.stable) << c.k[3] << " " << c.k[4];

        // The shelves keep a design that passes and replace one that fails
        // by the identity.
        ShelvingArrangement shelves;
        const ShelvingArrangement::ShelfDesign design { c.k[0], c.k[1], c.k[2], 1.0f, c.k[3], c.k[4] };
        shelves.SetDesign (48000.0, design, ShelvingArrangement::identity);
        const auto& kept = shelves.GetCoefficients (ShelvingArrangement::lowLeft);
        const std::array<float, 5> identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        EXPECT_EQ (std::memcmp (kept.data(), (c.stable ? c.k : identity.data()), sizeof (c.k)), 0)
            << c.k[3] << " " << c.k[4];
    }

    // The shelves compare 1 + a2 in double: a float sum would round 1 + 1e-8
    // to 1 and refuse a stable design whose pole lies just inside z = −1.
    ShelvingArrangement shelves;
    shelves.SetDesign (48000.0, { 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0e-8f }, ShelvingArrangement::identity);
    EXPECT_EQ (shelves.GetCoefficients (ShelvingArrangement::lowLeft)[3], 1.0f);
    EXPECT_FALSE (OrvaneBiquad::IsStable<float> (1.0f, 0.0f, 0.0f, 1.0f, 1.0e-8f));
}
