#include "ClassicArrangement.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** The cascade over a stretch, left and right side by side in `Pair`s.
        The design does not change inside a stretch, so every section's
        quotients and history are taken into local arrays once, where the
        compiler keeps what it can in registers, and go back afterwards. */
    template <typename Pair>
    void RunStretch (OrvaneEqualizer<double> (&equalizers)[ClassicArrangement::numEqualizers], FirstOrderSection& highPass,
                     const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                     int numSamples, double gainValue) noexcept
    {
        constexpr int n = ClassicArrangement::numEqualizers;
        Pair q[n][5], x0[n], x1[n], x2[n], y1[n], y2[n];
        bool enabled[n];

        for (int s = 0; s < n; ++s)
        {
            const auto& e = equalizers[s];
            for (int k = 0; k < 5; ++k)
                q[s][k] = Pair::Both (e.quotients[k]);
            x0[s] = Pair::Of (e.xLeft[0], e.xRight[0]);
            x1[s] = Pair::Of (e.xLeft[1], e.xRight[1]);
            x2[s] = Pair::Of (e.xLeft[2], e.xRight[2]);
            y1[s] = Pair::Of (e.yLeft[0], e.yRight[0]);
            y2[s] = Pair::Of (e.yLeft[1], e.yRight[1]);
            enabled[s] = e.enabled;
        }

        const Pair b0 = Pair::Both (highPass.b0), b1 = Pair::Both (highPass.b1), feedback = Pair::Both (highPass.feedback);
        Pair input1 = Pair::Of (highPass.lastInput[0], highPass.lastInput[1]);
        Pair output1 = Pair::Of (highPass.lastOutput[0], highPass.lastOutput[1]);
        const Pair gain = Pair::Both (gainValue);

        for (int i = 0; i < numSamples; ++i)
        {
            Pair v = Pair::Of ((double) inLeft[i], (double) inRight[i]);

            for (int s = 0; s < n; ++s)
                v = OrvaneEqualizer<double>::Step (q[s], x0[s], x1[s], x2[s], y1[s], y2[s], enabled[s], v);

            const Pair out = FirstOrderSection::Step (b0, b1, feedback, input1, output1, v) * gain;

            outLeft[i] = (float) out.Left();
            if (outRight != nullptr)
                outRight[i] = (float) out.Right();
        }

        for (int s = 0; s < n; ++s)
        {
            auto& e = equalizers[s];
            e.xLeft[0] = x0[s].Left();  e.xRight[0] = x0[s].Right();
            e.xLeft[1] = x1[s].Left();  e.xRight[1] = x1[s].Right();
            e.xLeft[2] = x2[s].Left();  e.xRight[2] = x2[s].Right();
            e.yLeft[0] = y1[s].Left();  e.yRight[0] = y1[s].Right();
            e.yLeft[1] = y2[s].Left();  e.yRight[1] = y2[s].Right();
        }

        highPass.lastInput[0] = input1.Left();
        highPass.lastInput[1] = input1.Right();
        highPass.lastOutput[0] = output1.Left();
        highPass.lastOutput[1] = output1.Right();
    }
}

void ClassicArrangement::SetHighPass (double b0, double b1, double feedback) noexcept
{
    highPass.b0 = b0;
    highPass.b1 = b1;
    highPass.feedback = feedback;
}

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
        c.active[s] = e.enabled;
        for (int k = 0; k < 5; ++k)
            c.sections[s][k] = e.enabled ? e.quotients[k] : (k == 0 ? 1.0 : 0.0);
    }
    c.highPass[0] = highPass.b0;
    c.highPass[1] = highPass.b1;
    c.highPass[2] = highPass.feedback;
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

template <typename Pair>
void ClassicArrangement::Glide (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples) noexcept
{
    constexpr int n = numEqualizers;
    Pair x0[n], x1[n], x2[n], y1[n], y2[n];
    bool active[n];

    for (int s = 0; s < n; ++s)
    {
        const auto& e = equalizers[s];
        x0[s] = Pair::Of (e.xLeft[0], e.xRight[0]);
        x1[s] = Pair::Of (e.xLeft[1], e.xRight[1]);
        x2[s] = Pair::Of (e.xLeft[2], e.xRight[2]);
        y1[s] = Pair::Of (e.yLeft[0], e.yRight[0]);
        y2[s] = Pair::Of (e.yLeft[1], e.yRight[1]);
        active[s] = glideActive[s];
    }

    Pair input1 = Pair::Of (highPass.lastInput[0], highPass.lastInput[1]);
    Pair output1 = Pair::Of (highPass.lastOutput[0], highPass.lastOutput[1]);

    const auto& in = stages[glideStages - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        Smooth();

        Pair v = Pair::Of ((double) inLeft[i], (double) inRight[i]);

        for (int s = 0; s < n; ++s)
        {
            const Pair q[5] = { Pair::Both (in.sections[s][0]), Pair::Both (in.sections[s][1]), Pair::Both (in.sections[s][2]),
                                Pair::Both (in.sections[s][3]), Pair::Both (in.sections[s][4]) };
            v = OrvaneEqualizer<double>::Step (q, x0[s], x1[s], x2[s], y1[s], y2[s], active[s], v);
        }

        const Pair out = FirstOrderSection::Step (Pair::Both (in.highPass[0]), Pair::Both (in.highPass[1]),
                                                  Pair::Both (in.highPass[2]), input1, output1, v)
                         * Pair::Both (in.gain);

        outLeft[i] = (float) out.Left();
        if (outRight != nullptr)
            outRight[i] = (float) out.Right();
    }

    for (int s = 0; s < n; ++s)
    {
        auto& e = equalizers[s];
        e.xLeft[0] = x0[s].Left();  e.xRight[0] = x0[s].Right();
        e.xLeft[1] = x1[s].Left();  e.xRight[1] = x1[s].Right();
        e.xLeft[2] = x2[s].Left();  e.xRight[2] = x2[s].Right();
        e.yLeft[0] = y1[s].Left();  e.yRight[0] = y1[s].Right();
        e.yLeft[1] = y2[s].Left();  e.yRight[1] = y2[s].Right();
    }

    highPass.lastInput[0] = input1.Left();
    highPass.lastInput[1] = input1.Right();
    highPass.lastOutput[0] = output1.Left();
    highPass.lastOutput[1] = output1.Right();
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

double ClassicArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    std::complex<double> response (gain, 0.0);

    for (const auto& equalizer : equalizers)
        if (equalizer.enabled)
            response *= equalizer.GetResponse (frequency, fs);

    response *= highPass.GetResponse (frequency, fs);
    return std::abs (response);
}
