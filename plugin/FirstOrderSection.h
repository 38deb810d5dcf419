#pragma once

#include <complex>

/** First-order high-pass of the Classic arrangement, left and right. Its
    feedback coefficient is added, not subtracted. */
struct FirstOrderSection
{
    double b0 = 0.0;
    double b1 = 0.0;
    double feedback = 0.0;
    double lastOutput[2] = { 0.0, 0.0 };
    double lastInput[2] = { 0.0, 0.0 };

    /** One stereo sample through the section, its coefficients and history
        held as left/right pairs by a filter loop (see OrvaneEqualizer::Step). */
    template <typename Pair>
    static Pair Step (Pair b0Pair, Pair b1Pair, Pair feedbackPair, Pair& input1, Pair& output1, Pair x) noexcept
    {
        const Pair y = feedbackPair * output1 + (b0Pair * x + b1Pair * input1);
        input1 = x;
        output1 = y;
        return y;
    }

    /** The transfer function at `frequency` Hz for the design rate `fs`. */
    std::complex<double> GetResponse (double frequency, double fs) const
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / fs);
        return (b0 + b1 * z1) / (1.0 - feedback * z1);
    }
};
