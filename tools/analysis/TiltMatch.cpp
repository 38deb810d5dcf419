#include "TiltMatch.h"

#include <array>
#include <cmath>

namespace TiltMatch
{

namespace
{
    using Bands = std::array<double, TonalBalance::numBands>;

    // The grid the search starts from (half a percent of Tilt Amount), then
    // golden-section refinement around its best point.
    constexpr int gridSteps = 80;
    constexpr double tolerance = 1.0e-6;
    constexpr double clearlyBetterDb = 0.01;

    // outputGain = exp (((0.5 - center) * t) * this), with t = (amount - 0.5) * 60.
    constexpr float gainExponent = 0.16666659712791443f;

    float AlgorithmValue (TiltAlgorithm algorithm)
    {
        return algorithm == TiltAlgorithm::Shelving ? 0.25f : 0.0f;
    }

    /** The weights: each band's share of the input's power and of the
        reference's, averaged, summing to 1. */
    Bands Weights (const TonalBalance::Result& input, const TonalBalance::Result& reference)
    {
        double inputTotal = 0.0, referenceTotal = 0.0;
        for (int b = 0; b < TonalBalance::numBands; ++b)
        {
            inputTotal += input.power[(size_t) b];
            referenceTotal += reference.power[(size_t) b];
        }

        Bands weights {};
        for (int b = 0; b < TonalBalance::numBands; ++b)
            weights[(size_t) b] = 0.5 * (input.power[(size_t) b] / inputTotal + reference.power[(size_t) b] / referenceTotal);
        return weights;
    }

    /** Weighted RMS of the band differences in dB once their weighted mean
        (the overall level difference) is removed. */
    double ShapeError (const Bands& differences, const Bands& weights)
    {
        double mean = 0.0;
        for (int b = 0; b < TonalBalance::numBands; ++b)
            mean += weights[(size_t) b] * differences[(size_t) b];

        double sum = 0.0;
        for (int b = 0; b < TonalBalance::numBands; ++b)
        {
            const double d = differences[(size_t) b] - mean;
            sum += weights[(size_t) b] * d * d;
        }
        return std::sqrt (sum);
    }

    class Matcher
    {
    public:
        Matcher (VantorelTiltAudioProcessor& p, const TonalBalance::Result& in, const TonalBalance::Result& ref)
            : processor (p), input (in), weights (Weights (in, ref))
        {
            for (int b = 0; b < TonalBalance::numBands; ++b)
                gap[(size_t) b] = TonalBalance::Result::Level (in.power[(size_t) b])
                                - TonalBalance::Result::Level (ref.power[(size_t) b]);
        }

        double ErrorBefore() const { return ShapeError (gap, weights); }

        /** The shape error with the processor at `amount` (the centre at 0.5,
            where the output gain is exactly 1). */
        double ErrorAt (TiltAlgorithm algorithm, double amount)
        {
            Design (algorithm, (float) amount, 0.5f);

            Bands differences {};
            for (int b = 0; b < TonalBalance::numBands; ++b)
            {
                const auto [first, last] = input.BandBins (b);
                double weighted = 0.0, total = 0.0;
                for (size_t k = first; k < last; ++k)
                {
                    const double h = processor.GetMagnitude (algorithm, (double) k * input.binWidth);
                    weighted += input.spectrum[k] * h * h;
                    total += input.spectrum[k];
                }
                const double tiltDb = total > 0.0 ? 10.0 * std::log10 (weighted / total) : 0.0;
                differences[(size_t) b] = gap[(size_t) b] + tiltDb;
            }

            return ShapeError (differences, weights);
        }

        /** The best amount for one algorithm, and its error. */
        std::pair<double, double> Best (TiltAlgorithm algorithm)
        {
            double best = 0.5, bestError = ErrorAt (algorithm, 0.5);
            for (int i = 0; i <= gridSteps; ++i)
            {
                const double amount = (double) i / gridSteps;
                const double error = ErrorAt (algorithm, amount);
                if (error < bestError)
                {
                    best = amount;
                    bestError = error;
                }
            }

            // Golden section within a grid step either side.
            const double ratio = (std::sqrt (5.0) - 1.0) / 2.0;
            double low = std::max (0.0, best - 1.0 / gridSteps), high = std::min (1.0, best + 1.0 / gridSteps);
            double x1 = high - ratio * (high - low), x2 = low + ratio * (high - low);
            double e1 = ErrorAt (algorithm, x1), e2 = ErrorAt (algorithm, x2);
            while (high - low > tolerance)
            {
                if (e1 < e2)
                {
                    high = x2; x2 = x1; e2 = e1;
                    x1 = high - ratio * (high - low);
                    e1 = ErrorAt (algorithm, x1);
                }
                else
                {
                    low = x1; x1 = x2; e1 = e2;
                    x2 = low + ratio * (high - low);
                    e2 = ErrorAt (algorithm, x2);
                }
            }

            const double refined = 0.5 * (low + high);
            const double refinedError = ErrorAt (algorithm, refined);
            return refinedError <= bestError ? std::make_pair (refined, refinedError) : std::make_pair (best, bestError);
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
            processor.GetAlgoParameter().setValueNotifyingHost (AlgorithmValue (algorithm));
            processor.GetAmountParameter().setValueNotifyingHost (amount);
            processor.GetCenterParameter().setValueNotifyingHost (center);
            processor.PreCalculate();
        }

    private:
        VantorelTiltAudioProcessor& processor;
        const TonalBalance::Result& input;
        Bands weights {}, gap {};
    };
}

Choice Choose (VantorelTiltAudioProcessor& processor, const TonalBalance::Result& input,
               const TonalBalance::Result& reference, std::optional<TiltAlgorithm> algorithm,
               std::optional<float> center)
{
    Matcher matcher (processor, input, reference);
    Choice choice;
    choice.errorBeforeDb = matcher.ErrorBefore();

    std::vector<TiltAlgorithm> candidates;
    if (algorithm)
        candidates.push_back (*algorithm);
    else
        candidates = { TiltAlgorithm::Classic, TiltAlgorithm::Shelving };

    // Classic, the default, unless Shelving fits clearly better: where both
    // fit alike (a flat match above all) the choice should not flip on rounding.
    double bestError = std::numeric_limits<double>::infinity();
    for (const auto candidate : candidates)
    {
        auto [amount, error] = matcher.Best (candidate);

        // Flat unless a tilt fits clearly better: a recording matched to
        // itself, or to one of the same balance, is left as it is.
        if (const double flatError = matcher.ErrorAt (candidate, 0.5); error > flatError - clearlyBetterDb)
        {
            amount = 0.5;
            error = flatError;
        }

        if (error < bestError - clearlyBetterDb)
        {
            bestError = error;
            choice.algorithm = candidate;
            choice.amount = (float) amount;
        }
    }
    choice.errorAfterDb = bestError;

    // The centre whose output gain cancels the tilt's change of power.
    if (center)
    {
        choice.center = *center;
    }
    else
    {
        matcher.Design (choice.algorithm, choice.amount, 0.5f);
        const double changeDb = matcher.LevelChangeDb (choice.algorithm);
        const float t = (choice.amount - 0.5f) * 60.0f;

        if (std::abs (t) * gainExponent > 1.0e-9f)
        {
            // outputGain in dB is 20 log10 (e) × (0.5 − c) × t × gainExponent.
            const double neper = -changeDb / (20.0 * std::log10 (std::exp (1.0)));
            const double wanted = 0.5 - neper / ((double) t * (double) gainExponent);
            choice.center = (float) juce::jlimit (0.0, 1.0, wanted);
            choice.centerClipped = wanted < 0.0 || wanted > 1.0;
        }
        else
        {
            // A flat tilt changes no level; any centre keeps it, so the default.
            choice.center = static_cast<const juce::AudioProcessorParameter&> (processor.GetCenterParameter()).getDefaultValue();
        }
    }

    matcher.Design (choice.algorithm, choice.amount, choice.center);
    choice.levelChangeDb = matcher.LevelChangeDb (choice.algorithm);
    return choice;
}

} // namespace TiltMatch
