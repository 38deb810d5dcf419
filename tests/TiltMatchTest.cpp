// The choice behind `--match`, on band spectra made to order: the output's
// slope lands on the reference's when the reference differs only in the top
// octaves (where little of the power lies), a slope beyond the amount's
// range is reported at the limit, bands one file lacks are left out, a
// file matched to itself stays flat, two files' slopes are compared over the
// bands both hold, and those must carry a slope for anything to be matched.

#include "BalanceSpectrum.h"
#include "tools/analysis/TiltMatch.h"
#include "tools/offline/ProcessorSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;

    /** A long file's result whose spectrum is `density` (power per Hz). */
    TonalBalance::Result Spectrum (const std::function<double (double)>& density, double sampleRate = rate)
    {
        auto result = BalanceSpectrum (density, sampleRate);
        EXPECT_TRUE (result.Measure());
        return result;
    }

    double Pink (double f) { return 1.0e-3 / f; }

    /** A mix's long-term spectrum: a bass that swells below 100 Hz, pink
        through the middle, highs that fall away fast above 4 kHz. */
    double Music (double f)
    {
        const double bass = 1.0 + 2.0 / (1.0 + std::pow (f / 100.0, 2.0)), highs = 1.0 / (1.0 + std::pow (f / 4000.0, 4.0));
        return Pink (f) * bass * highs;
    }

    /** `density` between two bands' outer edges, and far below it elsewhere. */
    std::function<double (double)> Between (int lowest, int highest, std::function<double (double)> density)
    {
        return [=] (double f)
        {
            const bool inside = f >= TonalBalance::BandLowerEdge (lowest) && f < TonalBalance::BandUpperEdge (highest);
            return density (f) * (inside ? 1.0 : 1.0e-9);
        };
    }

    /** A first-order high shelf of `gainDb` turning at `corner`, in power. */
    double Shelf (double f, double corner, double gainDb)
    {
        const double g = std::pow (10.0, gainDb / 20.0), r = (f / corner) * (f / corner);
        return (1.0 + r * g * g) / (1.0 + r);
    }

    /** What `analyze` would read from the input through the processor's
        current design. */
    TonalBalance::Result Output (const TonalBalance::Result& input, const VantorelTiltAudioProcessor& processor)
    {
        auto output = input;
        for (size_t k = 1; k < output.spectrum.size(); ++k)
        {
            const double h = processor.GetMagnitude (processor.GetAlgorithm(), (double) k * input.binWidth);
            output.spectrum[k] *= h * h;
        }
        EXPECT_TRUE (output.Measure());
        return output;
    }

    struct Processor
    {
        Processor() { EXPECT_TRUE (ProcessorSetup::Prepare (processor, 2, rate, 512)); }
        VantorelTiltAudioProcessor processor;
    };
}

// Every band counts alike: changes above 8 kHz, where pink noise holds a few
// percent of its power, move the tilt as far as the same change lower down.
TEST (TiltMatch, OutputSlopeLandsOnTheReferences)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> input, reference;
    };
    const Case cases[] = {
        { "-6 dB shelf above 8 kHz", Pink, [] (double f) { return Pink (f) * Shelf (f, 8000.0, -6.0); } },
        { "+4 dB shelf above 10 kHz", Pink, [] (double f) { return Pink (f) * Shelf (f, 10000.0, 4.0); } },
        { "-3 dB shelf above 12 kHz into white noise", [] (double) { return 1.0e-8; },
          [] (double f) { return 1.0e-8 * Shelf (f, 12000.0, -3.0); } },
        { "1.05 dB/octave apart", Pink, [] (double f) { return Pink (f) * std::pow (f / 1000.0, 1.05 / 3.0103); } },
        { "-2 dB/octave apart, and a 10 dB lower level", Pink,
          [] (double f) { return 0.1 * Pink (f) * std::pow (f / 1000.0, -2.0 / 3.0103); } },
    };

    for (const auto& c : cases)
    {
        Processor p;
        const auto input = Spectrum (c.input), reference = Spectrum (c.reference);
        const auto choice = TiltMatch::Choose (p.processor, input, reference, std::nullopt, std::nullopt);

        EXPECT_EQ (choice.compared.span.bands, TonalBalance::numBands - TonalBalance::firstSlopeBand) << c.name;
        EXPECT_FALSE (choice.atLimit) << c.name;
        EXPECT_FALSE (choice.keptFlat) << c.name;
        EXPECT_LT (choice.errorAfterDb, choice.errorBeforeDb) << c.name;

        const auto output = Output (input, p.processor);
        EXPECT_NEAR (output.slopeDbPerOctave, reference.slopeDbPerOctave, 0.15)
            << c.name << ": the input's slope " << input.slopeDbPerOctave << ", chose " << choice.amount;
        EXPECT_NEAR (choice.outputSlope, output.slopeDbPerOctave, 0.01) << c.name;

        // The level rule: the centre keeps the input's whole power.
        if (! choice.centerClipped)
        {
            EXPECT_NEAR (choice.levelChangeDb, 0.0, 0.05) << c.name;
        }
    }
}

// A slope past what ±20 % reaches: the amount stays at that end, which brings
// the output as close as it can, and the choice says so.
TEST (TiltMatch, SlopeBeyondTheRangeIsAtTheLimit)
{
    for (const double apart : { 12.0, -12.0 })
    {
        Processor p;
        const auto input = Spectrum (Pink);
        const auto reference = Spectrum ([apart] (double f) { return Pink (f) * std::pow (f / 1000.0, apart / 3.0103); });
        const auto choice = TiltMatch::Choose (p.processor, input, reference, std::nullopt, std::nullopt);

        EXPECT_TRUE (choice.atLimit) << apart;
        EXPECT_EQ (choice.amount, apart > 0.0 ? 1.0f : 0.0f) << apart;
        const auto output = Output (input, p.processor);
        EXPECT_LT (std::abs (output.slopeDbPerOctave - reference.slopeDbPerOctave),
                   std::abs (input.slopeDbPerOctave - reference.slopeDbPerOctave) - 1.0) << apart;
    }
}

// A reference made at a low rate and brought up holds nothing in the top
// octaves but its noise floor, far below its music: those bands are left out,
// and the tilt follows the slope over the bands both hold.
TEST (TiltMatch, BandsOnlyOneFileHoldsAreLeftOut)
{
    Processor p;
    const auto input = Spectrum (Pink);
    const auto reference = Spectrum ([] (double f)
    {
        return f < 7000.0 ? Pink (f) * std::pow (f / 1000.0, 1.5 / 3.0103) : 1.0e-14;
    });

    const auto choice = TiltMatch::Choose (p.processor, input, reference, std::nullopt, std::nullopt);
    for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands; ++band)
        EXPECT_EQ (choice.compared.bands[(size_t) band], TonalBalance::BandLowerEdge (band) < 7000.0) << TonalBalance::BandName (band);

    EXPECT_FALSE (choice.atLimit);
    EXPECT_NEAR (choice.compared.referenceSlope, 1.5, 0.05);
    EXPECT_NEAR (choice.outputSlope, choice.compared.referenceSlope, 0.02);
}

// Matched to itself, the input stays exactly flat, with Classic; so does one
// whose only difference is its level.
TEST (TiltMatch, SameBalanceStaysFlat)
{
    for (const double gain : { 1.0, 0.01 })
    {
        Processor p;
        const auto input = Spectrum (Pink);
        const auto reference = Spectrum ([gain] (double f) { return gain * Pink (f); });
        const auto choice = TiltMatch::Choose (p.processor, input, reference, std::nullopt, std::nullopt);

        EXPECT_EQ (choice.amount, 0.5f) << gain;
        EXPECT_EQ (choice.algorithm, TiltAlgorithm::Classic) << gain;
        EXPECT_TRUE (choice.keptFlat) << gain;
        EXPECT_FALSE (choice.atLimit) << gain;
    }
}

// Slopes compared over the bands both hold: the same mix at 48 kHz and
// resampled to 8 kHz (nothing above 3.8 kHz, where the resampler's filter
// ends) differ in their own slopes, fitted over different bands, but not
// over the bands they share.
TEST (TiltMatch, SlopesAreComparedOverTheBandsBothHold)
{
    const auto full = Spectrum (Music);
    const auto resampled = Spectrum ([] (double f) { return f < 3800.0 ? Music (f) : 0.0; }, 8000.0);
    ASSERT_TRUE (full.HasSlope());
    ASSERT_TRUE (resampled.HasSlope());
    EXPECT_GT (std::abs (full.slopeDbPerOctave - resampled.slopeDbPerOctave), 1.0)
        << "a mix whose highs fall away reads much the same over its own bands either way";

    for (const bool swapped : { false, true })
    {
        const auto comparison = swapped ? TiltMatch::Compare (resampled, full) : TiltMatch::Compare (full, resampled);
        EXPECT_TRUE (comparison.span.CarriesSlope()) << swapped;
        EXPECT_EQ (comparison.span.lowest, TonalBalance::firstSlopeBand) << swapped;
        EXPECT_EQ (comparison.span.highest, 20) << "3.15 kHz, the highest below 4 kHz; " << swapped;
        EXPECT_NEAR (comparison.inputSlope - comparison.referenceSlope, 0.0, 0.05) << swapped;
        EXPECT_NEAR (swapped ? comparison.inputSlope : comparison.referenceSlope, resampled.slopeDbPerOctave, 1.0e-9)
            << "the resampled mix's own bands are the common ones; " << swapped;
    }
}

// The bands both hold must carry a slope by the rule a file's own slope
// follows; when they do not, nothing is matched and the input stays flat,
// however differently the two are balanced.
TEST (TiltMatch, BandsInCommonMustCarryASlope)
{
    using Shortfall = TonalBalance::SlopeShortfall;
    const auto bright = [] (double f) { return Pink (f) * std::pow (f / 1000.0, 1.5 / 3.0103); };
    struct Case
    {
        const char* name;
        std::function<double (double)> input, reference;
        Shortfall shortfall;
        int bands;
    };
    const Case cases[] = {
        { "lows against highs, sharing 630 Hz to 1 kHz", Between (2, 15, Pink), Between (13, 27, bright), Shortfall::tooFewBands, 3 },
        { "a full mix against a band-passed voice, 400 Hz to 1.25 kHz", Music, Between (11, 16, bright), Shortfall::tooNarrow, 6 },
        { "a full mix against a band-passed voice, 400 Hz to 1.6 kHz", Music, Between (11, 17, bright), Shortfall::none, 7 },
    };

    for (const auto& c : cases)
    {
        Processor p;
        const auto input = Spectrum (c.input), reference = Spectrum (c.reference);
        const auto choice = TiltMatch::Choose (p.processor, input, reference, std::nullopt, std::nullopt);

        EXPECT_EQ (choice.compared.span.bands, c.bands) << c.name;
        EXPECT_EQ (choice.compared.span.Shortfall(), c.shortfall) << c.name;
        EXPECT_EQ (choice.keptFlat, c.shortfall != Shortfall::none) << c.name;
        if (c.shortfall == Shortfall::none)
        {
            EXPECT_NEAR (choice.outputSlope, choice.compared.referenceSlope, 0.05) << c.name;
        }
    }
}
