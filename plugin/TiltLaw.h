#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

/** The two filter arrangements "algo" chooses between. */
enum class TiltAlgorithm
{
    Classic,
    Shelving
};

/** How the three parameters' normalised values become the tilt the design
    builds and the values a person reads, and the algorithms' names. The
    processor's design, the settings table (the tool's options and the
    module's keywords), the matching of a reference and the plots call these
    functions rather than restating their arithmetic, so this is the law's
    one home.

    The arithmetic is single precision in this order: the design's bits
    depend on it. */
namespace TiltLaw
{
    /** t = (amount − 0.5) × 60: the tilt in dB, −30 … +30. */
    constexpr float flatAmount = 0.5f;
    constexpr float tiltSpan = 60.0f;

    /** outputGain = e^((0.5 − center) × t × 0.1666666): the single-precision
        value of 0.1666666, not of 1/6. At the centre 0.5 the gain is 1 for
        every tilt. */
    constexpr float neutralCenter = 0.5f;
    constexpr float centerGainPerTilt = 0.1666666f;

    /** "amount" is shown as −20 … +20 %, linearly. */
    constexpr float amountPercentLow = -20.0f, amountPercentHigh = 20.0f;

    /** "center" is shown as 20 Hz … 20 kHz on a logarithmic scale; 0.392 is
        about 300 Hz. */
    constexpr float centerHzLow = 20.0f, centerHzHigh = 20000.0f;
    constexpr float defaultCenter = 0.392f;

    /** "algo" has five steps; choice index 1 is Shelving, every other Classic. */
    constexpr int algoSteps = 5;
    constexpr int classicChoice = 0, shelvingChoice = 1;

    inline float Tilt (float amount) { return (amount - flatAmount) * tiltSpan; }

    inline float OutputGain (float center, float t) { return std::exp (((neutralCenter - center) * t) * centerGainPerTilt); }

    /** OutputGain's inverse, in double precision and unclipped: the "center"
        whose output gain at tilt t is `nepers` (the gain's natural
        logarithm). t × centerGainPerTilt must not be 0: a flat tilt has the
        same gain at every centre. */
    inline double CenterForGain (float t, double nepers)
    {
        return (double) neutralCenter - nepers / ((double) t * (double) centerGainPerTilt);
    }

    /** An algorithm as the tool's options and the module's arguments name it. */
    constexpr const char* AlgorithmName (TiltAlgorithm algorithm)
    {
        return algorithm == TiltAlgorithm::Shelving ? "shelving" : "classic";
    }

    /** The algorithm `name` names (as AlgorithmName spells it), or none. */
    inline std::optional<TiltAlgorithm> AlgorithmNamed (std::string_view name)
    {
        for (const auto algorithm : { TiltAlgorithm::Classic, TiltAlgorithm::Shelving })
            if (name == AlgorithmName (algorithm))
                return algorithm;
        return std::nullopt;
    }

    /** The normalised "algo" value of a choice: its index over the steps. */
    constexpr float AlgorithmValue (TiltAlgorithm algorithm)
    {
        return (float) (algorithm == TiltAlgorithm::Shelving ? shelvingChoice : classicChoice) / (float) (algoSteps - 1);
    }

    inline float AmountFromPercent (double percent)
    {
        return (float) ((percent - amountPercentLow) / (double) (amountPercentHigh - amountPercentLow));
    }

    inline double PercentFromAmount (double amount)
    {
        return amountPercentLow + amount * (double) (amountPercentHigh - amountPercentLow);
    }

    /** The frequency a normalised "center" stands for, as its text shows it. */
    inline double HzFromCenter (double center)
    {
        return (double) centerHzLow * std::pow ((double) centerHzHigh / centerHzLow, center);
    }

    /** The normalised "center" of a frequency, clipped to the range. */
    inline float CenterFromHz (double hz)
    {
        const double position = std::log (hz / centerHzLow) / std::log ((double) centerHzHigh / centerHzLow);
        return (float) (position < 0.0 ? 0.0 : position > 1.0 ? 1.0 : position);
    }

    /** The number of fewest significant digits that `normalise` takes to
        `value`: what a person set, given back from a parameter's float
        (1000 Hz, not the 1000.0002 its float stands for). */
    template <typename Normalise>
    double Shortest (double exact, float value, Normalise normalise)
    {
        for (int digits = 1; digits <= 17; ++digits)
        {
            char text[40] = {};
            std::snprintf (text, sizeof (text), "%.*g", digits, exact);
            const double candidate = std::strtod (text, nullptr);
            if (normalise (candidate) == value)
                return candidate;
        }
        return exact;
    }

    /** A normalised "amount" in percent, and a "center" in Hz, as Shortest gives them. */
    inline double ShortestPercent (float amount) { return Shortest (PercentFromAmount (amount), amount, AmountFromPercent); }
    inline double ShortestHz (float center) { return Shortest (HzFromCenter (center), center, CenterFromHz); }
}
