#include "ShelvingArrangement.h"

#include "../framework/OrvaneBiquad.h"
#include "../framework/OrvaneSamples.h"
#include "../framework/OrvaneStereoPair.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

const ShelvingArrangement::ShelfDesign ShelvingArrangement::identity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

namespace
{
    // The design's constants, each of the type it enters the arithmetic in:
    // single precision, as the framework's designers take them.

    /** The shelves' gain in dB per dB of tilt, negated for the low shelf. */
    constexpr float shelfGainPerTilt = 0.6667f;
    constexpr float lowShelfFrequency = 20.0f * 7.07f;
    constexpr float highShelfFrequency = 20000.0f / 7.07f;
    constexpr float shelfQuality = 0.35f;

    /** Usable: OrvaneBiquad's rule on the normalised coefficients, widened to
        double so that 1 + a2 is compared without a float rounding. */
    bool IsStable (const std::array<float, 5>& k) noexcept
    {
        return OrvaneBiquad::IsStable<double> (k[0], k[1], k[2], k[3], k[4]);
    }
}

ShelvingArrangement::ShelvingArrangement() noexcept
{
    for (auto& shelf : coefficients)
        shelf = Normalise (identity);
}

//==============================================================================
// The design.

void ShelvingArrangement::Design (double fs, float t) noexcept
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;

    const float lowGain = juce::Decibels::decibelsToGain (-shelfGainPerTilt * t);
    const float highGain = juce::Decibels::decibelsToGain (t * shelfGainPerTilt);
    const double nyquist = fs * 0.5;

    // A shelf whose corner reaches the Nyquist frequency has no meaningful
    // design; it is left out of the signal path rather than run unstable.
    const auto low = (double) lowShelfFrequency < nyquist
                   ? Designer::makeLowShelf (fs, lowShelfFrequency, shelfQuality, lowGain)
                   : identity;
    const auto high = (double) highShelfFrequency < nyquist
                    ? Designer::makeHighShelf (fs, highShelfFrequency, shelfQuality, highGain)
                    : identity;

    SetDesign (fs, low, high);
}

std::array<float, 5> ShelvingArrangement::Normalise (const ShelfDesign& design) noexcept
{
    // As the framework's coefficient objects take a designer's output.
    const float a0 = design[3];
    const float a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { design[0] * a0Inverse, design[1] * a0Inverse, design[2] * a0Inverse,
             design[4] * a0Inverse, design[5] * a0Inverse };
}

void ShelvingArrangement::SetDesign (double fs, const ShelfDesign& low, const ShelfDesign& high) noexcept
{
    const auto Usable = [] (const ShelfDesign& design)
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

//==============================================================================
// Processing: the block pass (ApplyGain, the stretch's part, is in the header).

void ShelvingArrangement::Process (float* left, float* right, int numSamples) noexcept
{
    // This runs from the processor's ProcessPerBuffer, over the whole block
    // and before the frame's input clamp: the shelves filter the host's
    // samples as they came (the frame has only silenced non-finite ones), and
    // the frame clamps what they leave in the buffer, stretch by stretch,
    // before ApplyGain. A peak beyond the clamp is therefore shelved first and
    // clamped after. The output is bit-exact to this order: keep it.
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

//==============================================================================
// What the design does to a frequency, for the plots and the response table.

double ShelvingArrangement::GetShelfMagnitude (const std::array<float, 5>& k, double frequency, double fs)
{
    // Normalised coefficients: a0 is 1. This gives the same figures, bit for
    // bit, as the framework's coefficient objects report for the shelf.
    return std::abs (OrvaneBiquad::Response (k[0], k[1], k[2], 1.0, k[3], k[4], frequency, fs));
}

double ShelvingArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    return gain * GetShelfMagnitude (coefficients[lowLeft], frequency, fs)
                * GetShelfMagnitude (coefficients[highLeft], frequency, fs);
}
