#include "TiltMatch.h"

#include <cmath>
#include <limits>
#include <vector>

namespace TiltMatch
{

namespace
{
    using Bands = std::array<double, TonalBalance::numBands>;

    // The amount is found to a ten-millionth of its range, far below what
    // its five printed digits show.
    constexpr double tolerance = 1.0e-7;
    constexpr double clearlyBetterDb = 0.01;


    /** RMS of the band differences in dB over the compared bands, once their
        mean (the overall level difference) is removed. */
    double ShapeError (const Bands& differences, const BandMask& compared)
    {
        double mean = 0.0;
        int count = 0;
        for (int b = 0; b < TonalBalance::numBands; ++b)
            if (compared[(size_t) b])
            {
                mean += differences[(size_t) b];
                ++count;
            }
        if (count == 0)
            return 0.0;
        mean /= count;

        double sum = 0.0;
        for (int b = 0; b < TonalBalance::numBands; ++b)
            if (compared[(size_t) b])
            {
                const double d = differences[(size_t) b] - mean;
                sum += d * d;
            }
        return std::sqrt (sum / count);
    }

    class Matcher
    {
    public:
        Matcher (VantorelTiltAudioProcessor& p, const TonalBalance::Result& in, const BandMask& bands, const Bands& differences)
            : processor (p), input (in), compared (bands), gap (differences)
        {
        }

        /** The input's band levels minus the reference's, through the tilt at
            `amount` (the centre at 0.5, where the output gain is exactly 1). */
        Bands DifferencesAt (TiltAlgorithm algorithm, double amount)
        {
            Design (algorithm, (float) amount, TiltLaw::neutralCenter);

            Bands differences = gap;
            for (int b = 0; b < TonalBalance::numBands; ++b)
            {
                if (! compared[(size_t) b])
                    continue;

                const auto [first, last] = input.BandBins (b);
                double weighted = 0.0, total = 0.0;
                for (size_t k = first; k < last; ++k)
                {
                    const double h = processor.GetMagnitude (algorithm, (double) k * input.binWidth);
                    weighted += input.spectrum[k] * h * h;
                    total += input.spectrum[k];
                }
                differences[(size_t) b] += total > 0.0 && weighted > 0.0 ? 10.0 * std::log10 (weighted / total) : 0.0;
            }
            return differences;
        }

        /** The output's slope minus the reference's: rises with the amount. */
        double SlopeGapAt (TiltAlgorithm algorithm, double amount)
        {
            return TonalBalance::FitLine (DifferencesAt (algorithm, amount), compared).slopeDbPerOctave;
        }

        double ErrorAt (TiltAlgorithm algorithm, double amount)
        {
            return ShapeError (DifferencesAt (algorithm, amount), compared);
        }

        struct Fit
        {
            double amount = TiltLaw::flatAmount;
            double error = 0.0;
            bool atLimit = false;
        };

        /** The amount whose output has the reference's slope, by bisection;
            an end of the range when the slope lies beyond it. */
        Fit Best (TiltAlgorithm algorithm)
        {
            Fit fit;
            double low = 0.0, high = 1.0;
            if (SlopeGapAt (algorithm, low) >= 0.0)
            {
                fit.amount = low;
                fit.atLimit = true;
            }
            else if (SlopeGapAt (algorithm, high) <= 0.0)
            {
                fit.amount = high;
                fit.atLimit = true;
            }
            else
            {
                while (high - low > tolerance)
                {
                    const double middle = 0.5 * (low + high);
                    (SlopeGapAt (algorithm, middle) < 0.0 ? low : high) = middle;
                }
                fit.amount = 0.5 * (low + high);
            }

            fit.error = ErrorAt (algorithm, fit.amount);
            return fit;
        }

        /** The change of the input's whole power through the design, in dB. */
        double LevelChangeDb (TiltAlgorithm algorithm)
        {
            double weighted = 0.0, total = 0.0;
            for (size_t k = 1; k + 1 < input.spectrum.size(); ++k)
            {
                const double h = processor.GetMagnitude (algorithm, (double) k * input.binWidth);
                weighted += input.spectrum[k] * h * h;
                total += input.spectrum[k];
            }
            return total > 0.0 && weighted > 0.0 ? 10.0 * std::log10 (weighted / total) : 0.0;
        }

        void Design (TiltAlgorithm algorithm, float amount, float center)
        {
            processor.GetAlgoParameter().setValueNotifyingHost (TiltLaw::AlgorithmValue (algorithm));
            processor.GetAmountParameter().setValueNotifyingHost (amount);
            processor.GetCenterParameter().setValueNotifyingHost (center);
            processor.PreCalculate();
        }

    private:
        VantorelTiltAudioProcessor& processor;
        const TonalBalance::Result& input;
        const BandMask& compared;
        Bands gap {};
    };
}

BandMask BandsHeldByBoth (const TonalBalance::Result& input, const TonalBalance::Result& reference)
{
    BandMask both {};
    for (int b = 0; b < TonalBalance::numBands; ++b)
        both[(size_t) b] = input.InSlope (b) && reference.InSlope (b);
    return both;
}

Comparison Compare (const TonalBalance::Result& input, const TonalBalance::Result& reference)
{
    Comparison comparison;
    comparison.bands = BandsHeldByBoth (input, reference);
    comparison.span = TonalBalance::SpanOf (comparison.bands);
    comparison.inputSlope = TonalBalance::FitLine (input.Levels(), comparison.bands).slopeDbPerOctave;
    comparison.referenceSlope = TonalBalance::FitLine (reference.Levels(), comparison.bands).slopeDbPerOctave;
    return comparison;
}

Choice Choose (VantorelTiltAudioProcessor& processor, const TonalBalance::Result& input,
               const TonalBalance::Result& reference, std::optional<TiltAlgorithm> algorithm,
               std::optional<float> center)
{
    Choice choice;
    choice.compared = Compare (input, reference);
    const auto& bands = choice.compared.bands;

    const auto inputLevels = input.Levels(), referenceLevels = reference.Levels();
    Bands gap {};
    for (size_t b = 0; b < gap.size(); ++b)
        gap[b] = inputLevels[b] - referenceLevels[b];

    choice.errorBeforeDb = ShapeError (gap, bands);

    Matcher matcher (processor, input, bands, gap);

    std::vector<TiltAlgorithm> candidates;
    if (algorithm)
        candidates.push_back (*algorithm);
    else
        candidates = { TiltAlgorithm::Classic, TiltAlgorithm::Shelving };

    if (choice.compared.span.CarriesSlope())
    {
        // Classic, the default, unless Shelving fits clearly better: where both
        // fit alike (a flat match above all) the choice should not flip on rounding.
        double bestError = std::numeric_limits<double>::infinity();
        for (const auto candidate : candidates)
        {
            auto fit = matcher.Best (candidate);

            // Flat unless a tilt fits clearly better: a recording matched to
            // itself, or to one of the same balance, is left as it is.
            if (fit.error > choice.errorBeforeDb - clearlyBetterDb)
                fit = { TiltLaw::flatAmount, choice.errorBeforeDb, false };

            if (fit.error < bestError - clearlyBetterDb)
            {
                bestError = fit.error;
                choice.algorithm = candidate;
                choice.amount = (float) fit.amount;
                choice.atLimit = fit.atLimit;
            }
        }
        choice.errorAfterDb = bestError;
    }
    else
    {
        choice.algorithm = candidates.front();
        choice.errorAfterDb = choice.errorBeforeDb;
    }
    choice.keptFlat = choice.amount == TiltLaw::flatAmount;

    choice.outputSlope = choice.compared.inputSlope;
    if (! choice.keptFlat)
    {
        const auto output = matcher.DifferencesAt (choice.algorithm, choice.amount);
        choice.outputSlope = choice.compared.referenceSlope + TonalBalance::FitLine (output, bands).slopeDbPerOctave;
    }

    // The centre whose output gain cancels the tilt's change of power.
    if (center)
    {
        choice.center = *center;
    }
    else
    {
        matcher.Design (choice.algorithm, choice.amount, TiltLaw::neutralCenter);
        const double changeDb = matcher.LevelChangeDb (choice.algorithm);
        const float t = TiltLaw::Tilt (choice.amount);
        const auto perTilt = (double) TiltLaw::centerGainPerTilt;

        if (std::abs ((double) t * perTilt) > 1.0e-9)
        {
            const double neper = -changeDb / (20.0 * std::log10 (std::exp (1.0)));
            const double wanted = TiltLaw::CenterForGain (t, neper);
            choice.center = (float) juce::jlimit (0.0, 1.0, wanted);
            choice.centerClipped = wanted < 0.0 || wanted > 1.0;
        }
        else
        {
            // A flat tilt changes no level; any centre keeps it, so the default.
            choice.center = TiltLaw::defaultCenter;
        }
    }

    matcher.Design (choice.algorithm, choice.amount, choice.center);
    choice.levelChangeDb = matcher.LevelChangeDb (choice.algorithm);
    return choice;
}

} // namespace TiltMatch
