#include "ClassicArrangement.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The design: what "amount" (as the tilt t, in dB) and the rate make of the
// five peaking sections and the high-pass. The constants are each of the
// type they enter the arithmetic in: single-precision values stay float and
// are widened only where they meet doubles; the coefficients' bits depend on
// it, and on the order of every operation below.

namespace
{
    /** Sections 0 and 1 sit at this fraction of the design rate, just below
        the Nyquist frequency; the others at fixed frequencies. */
    constexpr float nearNyquist = 0.499f;

    constexpr float equalizerGainFactors[ClassicArrangement::numEqualizers] = { 0.29f, 0.6f, 0.25f, -0.25f, -0.59f };
    constexpr double equalizerBandwidths[ClassicArrangement::numEqualizers] = { (double) 0.0368f, (double) 0.0416f,
                                                                               (double) 5.0f, (double) 5.0f,
                                                                               (double) 4.4f };
    constexpr double fixedEqualizerFrequencies[ClassicArrangement::numEqualizers] = { 0.0, 0.0, 2000.0, 200.0, 14.0 };

    /** The high-pass corner is e^(0.125 × t − 0.2) Hz. */
    constexpr float highPassCornerPerTilt = 0.125f;
    constexpr float highPassCornerOffset = 0.2f;

    /** The double value of the single-precision number just above 2π. */
    constexpr double singlePrecisionTwoPi = 6.283185958862305;
}

void ClassicArrangement::Design (double fs, float t) noexcept
{
    DesignEqualizers (fs, t);
    DesignHighPass (fs, t);
}

void ClassicArrangement::DesignEqualizers (double fs, float t) noexcept
{
    const double nyquist = fs * 0.5;

    for (int i = 0; i < numEqualizers; ++i)
    {
        auto& equalizer = equalizers[i];
        const double frequency = i < 2 ? fs * (double) nearNyquist : fixedEqualizerFrequencies[i];
        const double gain = (double) (equalizerGainFactors[i] * t);

        // A section at or above Nyquist has no meaningful design and is left out.
        if (frequency >= nyquist)
        {
            equalizer.Disable();
            continue;
        }

        equalizer.SetPeaking (fs, frequency, gain, equalizerBandwidths[i]);

        // Close below Nyquist the design degenerates (a pole on the unit circle,
        // or no finite coefficients at all); such a section is left out too.
        if (equalizer.IsEnabled() && ! equalizer.IsStable())
            equalizer.Disable();
    }
}

void ClassicArrangement::DesignHighPass (double fs, float t) noexcept
{
    // The bilinear transform, without prewarping, of s / (s + ωc).
    const float corner = std::exp (highPassCornerPerTilt * t - highPassCornerOffset);
    const double omegaC = (double) corner * singlePrecisionTwoPi;
    const double k = 2.0 * fs;
    const double n = 1.0 / (k + omegaC);
    const double b0 = k * n;
    highPass.SetCoefficients (b0, -b0, (k - omegaC) * n);
}

//==============================================================================
// The glide: from the design in use to the one just made.

bool ClassicArrangement::Coefficients::operator== (const Coefficients& other) const noexcept
{
    for (int s = 0; s < numEqualizers; ++s)
    {
        if (active[s] != other.active[s])
            return false;
        for (int k = 0; k < 5; ++k)
            if (sections[s][k] != other.sections[s][k])
                return false;
    }
    return highPass[0] == other.highPass[0] && highPass[1] == other.highPass[1] && highPass[2] == other.highPass[2]
        && gain == other.gain;
}

ClassicArrangement::Coefficients ClassicArrangement::Designed (double gain) const noexcept
{
    // A section left out is the identity: b0 = 1 and nothing else, which
    // filters as it passes, so a glide can start or end there.
    Coefficients c;
    for (int s = 0; s < numEqualizers; ++s)
    {
        const auto& e = equalizers[s];
        c.active[s] = e.IsEnabled();
        for (int k = 0; k < 5; ++k)
            c.sections[s][k] = e.IsEnabled() ? e.GetQuotients()[k] : (k == 0 ? 1.0 : 0.0);
    }
    c.highPass[0] = highPass.GetB0();
    c.highPass[1] = highPass.GetB1();
    c.highPass[2] = highPass.GetFeedback();
    c.gain = gain;
    return c;
}

void ClassicArrangement::CommitDesign (double fs, double gain) noexcept
{
    const auto designed = Designed (gain);

    if (! running)
    {
        committed = designed;
        gliding = false;
        return;
    }

    if (designed == committed)
        return;

    if (! gliding)
    {
        // The smoother starts at rest on the design in use.
        for (auto& stage : stages)
            stage = committed;
        for (int s = 0; s < numEqualizers; ++s)
            glideActive[s] = committed.active[s];
        glideSamples = 0;
        gliding = true;
    }

    committed = designed;
    for (int s = 0; s < numEqualizers; ++s)
        glideActive[s] = glideActive[s] || committed.active[s];
    glideCoefficient = 1.0 - std::exp (-1.0 / (glideSeconds * fs));
}

void ClassicArrangement::Smooth() noexcept
{
    const double k = glideCoefficient;
    const auto follow = [k] (double& value, double towards) { value += k * (towards - value); };

    for (int s = 0; s < numEqualizers; ++s)
        for (int c = 0; c < 5; ++c)
        {
            follow (stages[0].sections[s][c], committed.sections[s][c]);
            for (int i = 1; i < glideStages; ++i)
                follow (stages[i].sections[s][c], stages[i - 1].sections[s][c]);
        }

    for (int c = 0; c < 3; ++c)
    {
        follow (stages[0].highPass[c], committed.highPass[c]);
        for (int i = 1; i < glideStages; ++i)
            follow (stages[i].highPass[c], stages[i - 1].highPass[c]);
    }

    follow (stages[0].gain, committed.gain);
    for (int i = 1; i < glideStages; ++i)
        follow (stages[i].gain, stages[i - 1].gain);
}

bool ClassicArrangement::HasArrived() const noexcept
{
    const auto near = [] (double value, double target)
    {
        return std::abs (value - target) <= arrivalTolerance * (1.0 + std::abs (target));
    };

    for (const auto& stage : stages)
    {
        for (int s = 0; s < numEqualizers; ++s)
            for (int c = 0; c < 5; ++c)
                if (! near (stage.sections[s][c], committed.sections[s][c]))
                    return false;
        for (int c = 0; c < 3; ++c)
            if (! near (stage.highPass[c], committed.highPass[c]))
                return false;
        if (! near (stage.gain, committed.gain))
            return false;
    }
    return true;
}

//==============================================================================
// The loops: a stretch through the cascade, gliding or not.

namespace
{
    using Equalizers = OrvaneEqualizer<double>[ClassicArrangement::numEqualizers];

    /** The cascade's history over a stretch, left and right side by side in
        `Pair`s: taken into locals once, where the compiler keeps what it can
        in registers, and put back afterwards. Both loops below run on it. */
    template <typename Pair>
    struct CascadeHistory
    {
        static constexpr int n = ClassicArrangement::numEqualizers;
        Pair x0[n], x1[n], x2[n], y1[n], y2[n];
        Pair input1, output1;

        CascadeHistory (const Equalizers& equalizers, const FirstOrderSection& highPass) noexcept
        {
            for (int s = 0; s < n; ++s)
                equalizers[s].LoadHistory (x0[s], x1[s], x2[s], y1[s], y2[s]);
            highPass.LoadHistory (input1, output1);
        }

        void StoreTo (Equalizers& equalizers, FirstOrderSection& highPass) const noexcept
        {
            for (int s = 0; s < n; ++s)
                equalizers[s].StoreHistory (x0[s], x1[s], x2[s], y1[s], y2[s]);
            highPass.StoreHistory (input1, output1);
        }
    };

    /** The cascade over a stretch. The design does not change inside a
        stretch, so every section's quotients are taken into locals once too. */
    template <typename Pair>
    void RunStretch (Equalizers& equalizers, FirstOrderSection& highPass,
                     const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                     int numSamples, double gainValue) noexcept
    {
        constexpr int n = ClassicArrangement::numEqualizers;
        Pair q[n][5];
        bool enabled[n];

        for (int s = 0; s < n; ++s)
        {
            const auto& e = equalizers[s];
            for (int k = 0; k < 5; ++k)
                q[s][k] = Pair::Both (e.GetQuotients()[k]);
            enabled[s] = e.IsEnabled();
        }

        CascadeHistory<Pair> h (equalizers, highPass);
        const Pair b0 = Pair::Both (highPass.GetB0()), b1 = Pair::Both (highPass.GetB1());
        const Pair feedback = Pair::Both (highPass.GetFeedback());
        const Pair gain = Pair::Both (gainValue);

        for (int i = 0; i < numSamples; ++i)
        {
            Pair v = Pair::Of ((double) inLeft[i], (double) inRight[i]);

            for (int s = 0; s < n; ++s)
                v = OrvaneEqualizer<double>::Step (q[s], h.x0[s], h.x1[s], h.x2[s], h.y1[s], h.y2[s], enabled[s], v);

            const Pair out = FirstOrderSection::Step (b0, b1, feedback, h.input1, h.output1, v) * gain;

            outLeft[i] = (float) out.Left();
            if (outRight != nullptr)
                outRight[i] = (float) out.Right();
        }

        h.StoreTo (equalizers, highPass);
    }
}

template <typename Pair>
void ClassicArrangement::Glide (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples) noexcept
{
    constexpr int n = numEqualizers;
    bool active[n];
    for (int s = 0; s < n; ++s)
        active[s] = glideActive[s];

    CascadeHistory<Pair> h (equalizers, highPass);
    const auto& in = stages[glideStages - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        Smooth();

        Pair v = Pair::Of ((double) inLeft[i], (double) inRight[i]);

        for (int s = 0; s < n; ++s)
        {
            const Pair q[5] = { Pair::Both (in.sections[s][0]), Pair::Both (in.sections[s][1]), Pair::Both (in.sections[s][2]),
                                Pair::Both (in.sections[s][3]), Pair::Both (in.sections[s][4]) };
            v = OrvaneEqualizer<double>::Step (q, h.x0[s], h.x1[s], h.x2[s], h.y1[s], h.y2[s], active[s], v);
        }

        const Pair out = FirstOrderSection::Step (Pair::Both (in.highPass[0]), Pair::Both (in.highPass[1]),
                                                  Pair::Both (in.highPass[2]), h.input1, h.output1, v)
                         * Pair::Both (in.gain);

        outLeft[i] = (float) out.Left();
        if (outRight != nullptr)
            outRight[i] = (float) out.Right();
    }

    h.StoreTo (equalizers, highPass);
}

template <typename Pair>
void ClassicArrangement::Run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int numSamples) noexcept
{
    running = true;

    // Whether the smoother has arrived is asked every 32 samples of a glide,
    // counted across calls, so that the answer does not depend on how the
    // audio was cut into blocks and stretches.
    while (gliding && numSamples > 0)
    {
        const int chunk = std::min (numSamples, arrivalCheckInterval - (int) (glideSamples % arrivalCheckInterval));
        Glide<Pair> (inLeft, inRight, outLeft, outRight, chunk);
        inLeft += chunk;
        inRight += chunk;
        outLeft += chunk;
        if (outRight != nullptr)
            outRight += chunk;
        numSamples -= chunk;
        glideSamples += chunk;
        if (glideSamples % arrivalCheckInterval == 0)
            gliding = ! HasArrived();
    }

    if (numSamples > 0)
        RunStretch<Pair> (equalizers, highPass, inLeft, inRight, outLeft, outRight, numSamples, committed.gain);
}

void ClassicArrangement::Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int numSamples) noexcept
{
    Run<OrvaneStereoPair<double>> (inLeft, inRight, outLeft, outRight, numSamples);
}

void ClassicArrangement::ProcessPlain (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    Run<OrvanePortablePair<double>> (&inLeft, &inRight, &outLeft, &outRight, 1);
}

//==============================================================================
// What the design does to a frequency, for the plots and the response table.

double ClassicArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    std::complex<double> response (gain, 0.0);

    for (const auto& equalizer : equalizers)
        if (equalizer.IsEnabled())
            response *= equalizer.GetResponse (frequency, fs);

    response *= highPass.GetResponse (frequency, fs);
    return std::abs (response);
}
