#include "ClassicArrangement.h"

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

void ClassicArrangement::Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int numSamples, double gain) noexcept
{
    RunStretch<OrvaneStereoPair<double>> (equalizers, highPass, inLeft, inRight, outLeft, outRight, numSamples, gain);
}

void ClassicArrangement::ProcessPlain (float inLeft, float inRight, float& outLeft, float& outRight, double gain) noexcept
{
    RunStretch<OrvanePortablePair<double>> (equalizers, highPass, &inLeft, &inRight, &outLeft, &outRight, 1, gain);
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
