#include "ShelvingArrangement.h"

#include "../framework/OrvaneSamples.h"
#include "../framework/OrvaneStereoPair.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

const ShelvingArrangement::Design ShelvingArrangement::identity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

namespace
{
    // Usable: finite normalised coefficients and both poles strictly inside
    // the unit circle (the stability triangle).
    bool IsStable (const std::array<float, 5>& k) noexcept
    {
        for (const float value : k)
            if (! std::isfinite (value))
                return false;

        const double a1 = k[3], a2 = k[4];
        return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
    }
}

ShelvingArrangement::ShelvingArrangement() noexcept
{
    for (auto& shelf : coefficients)
        shelf = Normalise (identity);
}

std::array<float, 5> ShelvingArrangement::Normalise (const Design& design) noexcept
{
    // As the framework's coefficient objects take a designer's output.
    const float a0 = design[3];
    const float a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { design[0] * a0Inverse, design[1] * a0Inverse, design[2] * a0Inverse,
             design[4] * a0Inverse, design[5] * a0Inverse };
}

void ShelvingArrangement::SetDesign (double fs, const Design& low, const Design& high) noexcept
{
    const auto Usable = [] (const Design& design)
    {
        const auto normalised = Normalise (design);
        return IsStable (normalised) ? normalised : Normalise (identity);
    };

    coefficients[lowLeft] = coefficients[lowRight] = Usable (low);
    coefficients[highLeft] = coefficients[highRight] = Usable (high);

    if (fs != designRate)
        ClearHistory();

    designRate = fs;
}

void ShelvingArrangement::ClearHistory() noexcept
{
    for (auto& shelf : history)
        shelf[0] = shelf[1] = 0.0f;
}

bool ShelvingArrangement::HistoryIsFinite() const noexcept
{
    for (const auto& shelf : history)
        if (! std::isfinite (shelf[0]) || ! std::isfinite (shelf[1]))
            return false;

    return true;
}

void ShelvingArrangement::Process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    using Pair = OrvaneStereoPair<float>;
    const bool stereo = right != nullptr;

    // Left channel in the left lane, right in the right; a mono block runs its
    // one channel through both lanes and keeps only the left.
    const auto Coefficient = [this] (Shelf leftShelf, int index)
    {
        return Pair::Of (coefficients[leftShelf][(size_t) index], coefficients[leftShelf + 1][(size_t) index]);
    };
    const auto State = [this] (Shelf leftShelf, int index)
    {
        return Pair::Of (history[leftShelf][index], history[leftShelf + 1][index]);
    };

    const Pair lowB0 = Coefficient (lowLeft, 0), lowB1 = Coefficient (lowLeft, 1), lowB2 = Coefficient (lowLeft, 2);
    const Pair lowA1 = Coefficient (lowLeft, 3), lowA2 = Coefficient (lowLeft, 4);
    const Pair highB0 = Coefficient (highLeft, 0), highB1 = Coefficient (highLeft, 1), highB2 = Coefficient (highLeft, 2);
    const Pair highA1 = Coefficient (highLeft, 3), highA2 = Coefficient (highLeft, 4);

    Pair lowV1 = State (lowLeft, 0), lowV2 = State (lowLeft, 1);
    Pair highV1 = State (highLeft, 0), highV2 = State (highLeft, 1);

    for (int i = 0; i < numSamples; ++i)
    {
        const Pair input = Pair::Of (left[i], stereo ? right[i] : left[i]);

        const Pair low = input * lowB0 + lowV1;
        lowV1 = input * lowB1 - low * lowA1 + lowV2;
        lowV2 = input * lowB2 - low * lowA2;

        const Pair high = low * highB0 + highV1;
        highV1 = low * highB1 - high * highA1 + highV2;
        highV2 = low * highB2 - high * highA2;

        left[i] = high.Left();
        if (stereo)
            right[i] = high.Right();
    }

    const auto Keep = [this, stereo] (Shelf leftShelf, int index, Pair state)
    {
        float& l = history[leftShelf][index];
        l = state.Left();
        juce::dsp::util::snapToZero (l); // as the framework's filters do after every block

        if (stereo)
        {
            float& r = history[leftShelf + 1][index];
            r = state.Right();
            juce::dsp::util::snapToZero (r);
        }
    };

    Keep (lowLeft, 0, lowV1);
    Keep (lowLeft, 1, lowV2);
    Keep (highLeft, 0, highV1);
    Keep (highLeft, 1, highV2);

    // Finite but absurdly large input can overflow single precision inside a
    // shelf; its history must not keep the overflow until the next redesign.
    // An overflow anywhere in the block leaves the running state non-finite,
    // so the block is only searched when the state says so.
    if (! HistoryIsFinite())
    {
        OrvaneSilenceNonFinite (left, numSamples);
        if (stereo)
            OrvaneSilenceNonFinite (right, numSamples);
        ClearHistory();
    }
}

double ShelvingArrangement::GetShelfMagnitude (const std::array<float, 5>& k, double frequency, double fs)
{
    // The framework's own evaluation for a second-order section, so that the
    // figures match what its coefficient objects report.
    using Complex = std::complex<double>;
    constexpr Complex j (0, 1);
    const Complex jw = std::exp (-juce::MathConstants<double>::twoPi * frequency * j / fs);

    Complex numerator = 0.0, denominator = 1.0, factor = 1.0;

    for (size_t n = 0; n <= 2; ++n)
    {
        numerator += static_cast<double> (k[n]) * factor;
        factor *= jw;
    }

    factor = jw;

    for (size_t n = 3; n <= 4; ++n)
    {
        denominator += static_cast<double> (k[n]) * factor;
        factor *= jw;
    }

    return std::abs (numerator / denominator);
}

double ShelvingArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    return gain * GetShelfMagnitude (coefficients[lowLeft], frequency, fs)
                * GetShelfMagnitude (coefficients[highLeft], frequency, fs);
}
