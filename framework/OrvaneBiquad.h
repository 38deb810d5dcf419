#pragma once

#include <cmath>
#include <complex>

/** What every second-order section shares, however it is designed and in
    whatever precision it runs: when its coefficients may be run, and what it
    does to a frequency. The Classic arrangement's peaking sections and the
    Shelving arrangement's shelves both ask here, so the two cannot come to
    disagree about either. */
namespace OrvaneBiquad
{
    /** True when the normalised coefficients (a0 = 1) are all finite and both
        poles lie strictly inside the unit circle: the stability triangle
        |a2| < 1, |a1| < 1 + a2, compared in T. A section that fails is left
        out of the signal path rather than run. */
    template <typename T>
    bool IsStable (T b0, T b1, T b2, T a1, T a2) noexcept
    {
        for (const T value : { b0, b1, b2, a1, a2 })
            if (! std::isfinite (value))
                return false;

        return std::abs (a2) < T (1) && std::abs (a1) < T (1) + a2;
    }

    /** H(e^jω) = (b0 + b1 z⁻¹ + b2 z⁻²) / (a0 + a1 z⁻¹ + a2 z⁻²) at `frequency`
        Hz for the design rate `fs`, in double precision whatever the section
        runs in. Normalised coefficients pass a0 = 1. The plots, the command
        line's response table and the tests read their figures from here, so
        the order of the arithmetic stays as it is. */
    inline std::complex<double> Response (double b0, double b1, double b2, double a0, double a1, double a2,
                                          double frequency, double fs)
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * frequency / fs);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
}
