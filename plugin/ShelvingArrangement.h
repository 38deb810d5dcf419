#pragma once

#include <array>

/** The Shelving arrangement: a low shelf followed by a high shelf on each
    channel, run block-wise in single precision with the framework's own
    second-order filter arithmetic (transposed direct form II), step for step.
    Everything about it is here: its constants and design (Design, with the
    framework's shelf designers), the block pass (Process), the output gain
    over each stretch (ApplyGain), the magnitude response.

    Its place in a block is not Classic's: the shelves run over the whole
    block from ProcessPerBuffer, before the frame clamps the input of each
    stretch; the frame then clamps what the shelves made, and ApplyGain
    scales that. See Process.
*/
class ShelvingArrangement
{
public:
    /** The four shelves, in the order they keep their state. */
    enum Shelf { lowLeft, lowRight, highLeft, highRight, numShelves };

    /** A designer's output: b0, b1, b2, a0, a1, a2. */
    using ShelfDesign = std::array<float, 6>;

    /** Every shelf starts as the identity. */
    ShelvingArrangement() noexcept;

    /** Designs both shelves for the rate `fs` and the tilt `t` in dB and
        installs them (SetDesign): the low shelf's gain is −0.6667 × t dB,
        the high shelf's +0.6667 × t dB. A shelf whose corner reaches the
        Nyquist frequency is left out. */
    void Design (double fs, float t) noexcept;

    /** Installs the low-shelf design on both channels' low shelves and the
        high-shelf design on both high shelves, made for the rate `fs`,
        normalised by a0 as the framework normalises. A design that fails
        OrvaneBiquad::IsStable (in double) is left out: that shelf becomes
        the identity.
        The running state carries on through a redesign: clearing it at every
        one clicked on a steady signal. Only a new rate, which changes what the
        state means, starts it again from silence. */
    void SetDesign (double fs, const ShelfDesign& low, const ShelfDesign& high) noexcept;

    /** Starts every shelf from silence. */
    void ClearHistory() noexcept;

    /** Filters a whole block in place, before the frame's input clamp: both
        channels, or only the left when `right` is null (the right shelves
        then keep their state). Input so large that it overflows single
        precision inside a shelf comes out as silence, and the shelves start
        again from silence. */
    void Process (float* left, float* right, int numSamples) noexcept;

    /** The stretch's part, after the frame's clamp: each sample times the
        output `gain`, in double, narrowed to float. `outRight` may be null.
        Here in the header so that the processor's stretch hook compiles it
        in place: at short blocks a call per stretch shows in the cost. */
    static void ApplyGain (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int numSamples, double gain) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            outLeft[i] = (float) ((double) inLeft[i] * gain);

        if (outRight != nullptr)
            for (int i = 0; i < numSamples; ++i)
                outRight[i] = (float) ((double) inRight[i] * gain);
    }

    /** One shelf's normalised coefficients: b0, b1, b2, a1, a2. */
    const std::array<float, 5>& GetCoefficients (Shelf shelf) const noexcept { return coefficients[shelf]; }

    /** The left channel's magnitude response at `frequency` Hz for the design
        rate `fs`, times `gain`. */
    double GetMagnitude (double frequency, double fs, double gain) const;

    static const ShelfDesign identity;

private:
    static std::array<float, 5> Normalise (const ShelfDesign& design) noexcept;
    static double GetShelfMagnitude (const std::array<float, 5>& k, double frequency, double fs);
    bool HistoryIsFinite() const noexcept;

    std::array<float, 5> coefficients[numShelves];
    double designRate = 0.0;
    float history[numShelves][2] {};
};
