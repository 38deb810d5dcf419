// The filter design against its own numbers: equalizer gains and activity,
// the coefficients of equalizer 2 and of the high-pass at 48 kHz, the output
// gain table, the design rate rules, SetPeaking's cache, and the Classic and
// Shelving responses measured through processBlock.

#include "TestHelpers.h"

#include <gtest/gtest.h>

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
            EXPECT_NEAR (p->GetClassic().GetEqualizer (i).gain, c.gains[i], 1.0e-3) << "amount " << c.amount << " section " << i;
            EXPECT_EQ (p->GetClassic().GetEqualizer (i).enabled, c.active[i]) << "amount " << c.amount << " section " << i;
        }
    }
}

TEST (TiltDesign, CoefficientsAt48kHzAndFullTilt)
{
    const auto p = Designed (48000.0, 1.0f);
    const auto& eq2 = p->GetClassic().GetEqualizer (2);

    EXPECT_NEAR (eq2.b0, 2.115493, 1.0e-6);
    EXPECT_NEAR (eq2.b1, -1.931852, 1.0e-6);
    EXPECT_EQ (eq2.b1, eq2.a1);
    EXPECT_NEAR (eq2.b2, -0.115493, 1.0e-6);
    EXPECT_NEAR (eq2.a0, 1.470399, 1.0e-6);
    EXPECT_NEAR (eq2.a2, 0.529601, 1.0e-6);

    EXPECT_NEAR (p->GetClassic().GetHighPass().b0, 0.9977267, 1.0e-7);
    EXPECT_EQ (p->GetClassic().GetHighPass().b1, -p->GetClassic().GetHighPass().b0);
    EXPECT_NEAR (p->GetClassic().GetHighPass().feedback, 0.9954533, 1.0e-7);

    // Frequencies and bandwidths exactly as designed: the single-precision
    // constants widened, the two top sections following the rate.
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).frequency, 48000.0 * (double) 0.499f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).bandwidth, (double) 0.0368f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (1).bandwidth, (double) 0.0416f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (4).bandwidth, (double) 4.4f);
    EXPECT_EQ (p->GetClassic().GetEqualizer (2).frequency, 2000.0);
    EXPECT_EQ (p->GetClassic().GetEqualizer (4).frequency, 14.0);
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
}

TEST (TiltDesign, HighPassCornerFollowsTheTilt)
{
    // Recover the corner from the bilinear coefficients: ωc = k (1 − feedback) / (1 + feedback).
    const std::pair<float, double> cases[] = { { 0.5f, 0.8187 }, { 1.0f, 34.813 }, { 0.0f, 0.019255 } };

    for (auto [amount, corner] : cases)
    {
        const auto p = Designed (48000.0, amount);
        const double k = 2.0 * 48000.0;
        const double omega = k * (1.0 - p->GetClassic().GetHighPass().feedback) / (1.0 + p->GetClassic().GetHighPass().feedback);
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
    EXPECT_EQ (p->GetClassic().GetEqualizer (0).sampleRate, 44100.0);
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
        EXPECT_EQ (p->GetClassic().GetEqualizer (i).sampleRate, 48000.0);
    EXPECT_NE (p->GetClassic().GetEqualizer (3).b0, before.b0);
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
                if (! e->enabled)
                    continue;
                const double a1 = e->a1 / e->a0, a2 = e->a2 / e->a0;
                ASSERT_TRUE (std::isfinite (a1) && std::isfinite (a2) && std::isfinite (e->b0 / e->a0)) << rate;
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
