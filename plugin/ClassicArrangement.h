#pragma once

#include "../framework/OrvaneEqualizer.h"
#include "FirstOrderSection.h"

/** The Classic arrangement: five peaking sections and a first-order high-pass
    in cascade, per sample, in double precision, both channels side by side.
    Owns the sections' coefficients and running state; the processor designs
    them through GetEqualizer and SetHighPass.
*/
class ClassicArrangement
{
public:
    static constexpr int numEqualizers = 5;

    OrvaneEqualizer<double>& GetEqualizer (int index) noexcept             { return equalizers[index]; }
    const OrvaneEqualizer<double>& GetEqualizer (int index) const noexcept { return equalizers[index]; }
    const FirstOrderSection& GetHighPass() const noexcept                  { return highPass; }

    /** New high-pass coefficients; its history carries on. */
    void SetHighPass (double b0, double b1, double feedback) noexcept;

    /** Filters a stretch of stereo input in which the design does not change,
        and writes each result times `gain`, narrowed to float. `outRight` may
        be null: the right result is then dropped. */
    void Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples, double gain) noexcept;

    /** One stereo sample, as Process does it but always in the plain form
        that every CPU runs (two doubles rather than one SIMD register). */
    void ProcessPlain (float inLeft, float inRight, float& outLeft, float& outRight, double gain) noexcept;

    /** Magnitude response at `frequency` Hz for the design rate `fs`: `gain`
        times every active section and the high-pass. */
    double GetMagnitude (double frequency, double fs, double gain) const;

private:
    OrvaneEqualizer<double> equalizers[numEqualizers];
    FirstOrderSection highPass;
};
