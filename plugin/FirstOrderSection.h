#pragma once

#include <complex>

/** First-order high-pass of the Classic arrangement, left and right. Its
    feedback coefficient is added, not subtracted. Only its arrangement sets
    the coefficients (SetCoefficients) and runs the history; everyone else
    reads. */
class FirstOrderSection
{
public:
    /** New coefficients; the history carries on. */
    void SetCoefficients (double newB0, double newB1, double newFeedback) noexcept
    {
        b0 = newB0;
        b1 = newB1;
        feedback = newFeedback;
    }

    double GetB0() const noexcept       { return b0; }
    double GetB1() const noexcept       { return b1; }
    double GetFeedback() const noexcept { return feedback; }

    /** The last input and output of the left (0) or right (1) channel. */
    double GetLastInput (int channel) const noexcept  { return lastInput[channel]; }
    double GetLastOutput (int channel) const noexcept { return lastOutput[channel]; }

    /** The history as a filter loop holds it, left and right side by side in
        `Pair`s; StoreHistory puts back what the loop leaves. */
    template <typename Pair>
    void LoadHistory (Pair& input1, Pair& output1) const noexcept
    {
        input1 = Pair::Of (lastInput[0], lastInput[1]);
        output1 = Pair::Of (lastOutput[0], lastOutput[1]);
    }

    template <typename Pair>
    void StoreHistory (const Pair& input1, const Pair& output1) noexcept
    {
        lastInput[0] = input1.Left();
        lastInput[1] = input1.Right();
        lastOutput[0] = output1.Left();
        lastOutput[1] = output1.Right();
    }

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

    /** The transfer function at `frequency` Hz for the design rate `fs`. A
        first-order section, so not OrvaneBiquad's second-order evaluation. */
    std::complex<double> GetResponse (double frequency, double fs) const
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / fs);
        return (b0 + b1 * z1) / (1.0 - feedback * z1);
    }

private:
    double b0 = 0.0;
    double b1 = 0.0;
    double feedback = 0.0;
    double lastOutput[2] = { 0.0, 0.0 };
    double lastInput[2] = { 0.0, 0.0 };
};
