#pragma once

#include "../framework/OrvaneStereoPair.h"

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

    /** The section held in left/right pairs for one stretch; see
        OrvaneEqualizer::Running. */
    template <typename Pair>
    struct Running
    {
        Pair b0, b1, feedback, lastInput, lastOutput;

        explicit Running (const FirstOrderSection& section) noexcept
            : b0 (Pair::Both (section.b0)), b1 (Pair::Both (section.b1)), feedback (Pair::Both (section.feedback)),
              lastInput (Pair::Of (section.lastInput[0], section.lastInput[1])),
              lastOutput (Pair::Of (section.lastOutput[0], section.lastOutput[1]))
        {
        }

        Pair Step (Pair x) noexcept
        {
            const Pair y = feedback * lastOutput + (b0 * x + b1 * lastInput);
            lastInput = x;
            lastOutput = y;
            return y;
        }

        void Store (FirstOrderSection& section) const noexcept
        {
            section.lastInput[0] = lastInput.Left();
            section.lastInput[1] = lastInput.Right();
            section.lastOutput[0] = lastOutput.Left();
            section.lastOutput[1] = lastOutput.Right();
        }
    };

    /** The transfer function at `frequency` Hz for the design rate `fs`. */
    std::complex<double> GetResponse (double frequency, double fs) const
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / fs);
        return (b0 + b1 * z1) / (1.0 - feedback * z1);
    }
};
