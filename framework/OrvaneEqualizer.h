#pragma once

#include "OrvaneStereoPair.h"

#include <cmath>
#include <complex>

namespace orvane_detail
{
    // The design's gains are powers of ten; glibc's exp10 is the reference.
    inline double Exp10 (double x) noexcept
    {
       #if defined (__GLIBC__)
        return ::exp10 (x);
       #else
        return std::pow (10.0, x);
       #endif
    }
}

/** A stereo biquad section holding unnormalised coefficients and its own
    left and right history. Designed as a peaking equaliser by SetPeaking,
    which skips the transcendental maths when the design has not changed.
*/
template <typename T>
class OrvaneEqualizer
{
public:
    T b0 {}, b1 {}, b2 {};
    T a0 {}, a1 {}, a2 {};
    T xLeft[3] {};
    T yLeft[2] {};
    T xRight[3] {};
    T yRight[2] {};
    T sampleRate = T (-1);
    T frequency = T (-1);
    T gain = T (-1);
    T bandwidth = T (-1);
    bool enabled = false;

    /** b0, b1, b2, a1 and a2 divided by a0, formed once per design rather than
        at every sample; the same divisions, so the same values. Call
        UpdateQuotients after writing the coefficients by hand. */
    T quotients[5] {};

    void UpdateQuotients() noexcept
    {
        quotients[0] = b0 / a0;
        quotients[1] = b1 / a0;
        quotients[2] = b2 / a0;
        quotients[3] = a1 / a0;
        quotients[4] = a2 / a0;
    }

    /** The section as a filter loop runs it: its quotients and history held
        as left/right pairs for the length of a stretch in which the design
        does not change, so that a cascade keeps every section in registers.
        Load it from the section, Step it once per sample, Store it back. */
    template <typename Pair>
    struct Running
    {
        Pair q0, q1, q2, q3, q4;
        Pair x0, x1, x2, y1, y2;
        bool enabled;

        explicit Running (const OrvaneEqualizer& section) noexcept
            : q0 (Pair::Both (section.quotients[0])), q1 (Pair::Both (section.quotients[1])),
              q2 (Pair::Both (section.quotients[2])), q3 (Pair::Both (section.quotients[3])),
              q4 (Pair::Both (section.quotients[4])),
              x0 (Pair::Of (section.xLeft[0], section.xRight[0])), x1 (Pair::Of (section.xLeft[1], section.xRight[1])),
              x2 (Pair::Of (section.xLeft[2], section.xRight[2])), y1 (Pair::Of (section.yLeft[0], section.yRight[0])),
              y2 (Pair::Of (section.yLeft[1], section.yRight[1])),
              enabled (section.enabled)
        {
        }

        /** One stereo sample through the section. */
        Pair Step (Pair in) noexcept
        {
            if (! enabled)
            {
                // Switched off, the section is the identity, so its history is the
                // signal itself. Keeping it so means that switching back on starts
                // from the present signal instead of from history frozen seconds ago,
                // which gave an output step of many times the signal.
                x2 = x1;
                x1 = in;
                y2 = y1;
                y1 = in;
                return in;
            }

            x0 = in;
            const Pair out = q0 * x0 + q1 * x1 + q2 * x2 - q3 * y1 - q4 * y2;
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = out;
            return out;
        }

        void Store (OrvaneEqualizer& section) const noexcept
        {
            section.xLeft[0] = x0.Left();  section.xRight[0] = x0.Right();
            section.xLeft[1] = x1.Left();  section.xRight[1] = x1.Right();
            section.xLeft[2] = x2.Left();  section.xRight[2] = x2.Right();
            section.yLeft[0] = y1.Left();  section.yRight[0] = y1.Right();
            section.yLeft[1] = y2.Left();  section.yRight[1] = y2.Right();
        }
    };

    /** Filters one stereo sample in place. An inactive section passes the
        samples unchanged. */
    void ProcessOne (T* left, T* right) noexcept
    {
        Running<OrvanePortablePair<T>> running (*this);
        const auto out = running.Step ({ *left, *right });
        running.Store (*this);
        *left = out.left;
        *right = out.right;
    }

    /** The designed transfer function at `atFrequency` Hz for the design rate
        `fs`, whether or not the section is active. */
    std::complex<double> GetResponse (double atFrequency, double fs) const
    {
        const auto z1 = std::polar (1.0, -2.0 * 3.141592653589793 * atFrequency / fs);
        const auto z2 = z1 * z1;
        return ((double) b0 + (double) b1 * z1 + (double) b2 * z2) / ((double) a0 + (double) a1 * z1 + (double) a2 * z2);
    }

    /** True when the normalised coefficients are finite and both poles lie
        strictly inside the unit circle (the stability triangle). */
    bool IsStable() const noexcept
    {
        if (! (a0 != T (0)))
            return false;

        for (const T q : quotients)
            if (! std::isfinite (q))
                return false;

        return std::abs (quotients[4]) < T (1) && std::abs (quotients[3]) < T (1) + quotients[4];
    }

    /** Audio EQ Cookbook peaking equaliser, bandwidth in octaves. Gains within
        ±0.02 dB switch the section off, so a flat setting costs nothing. */
    void SetPeaking (T fs, T f, T g, T bw) noexcept
    {
        if (enabled && fs == sampleRate && f == frequency && g == gain && bw == bandwidth)
            return;

        const T threshold = T (0.02f);
        enabled = g > threshold || g < -threshold;

        sampleRate = fs;
        frequency = f;
        gain = g;
        bandwidth = bw;

        const T A = (T) orvane_detail::Exp10 ((double) (g / T (40)));
        const T omega = T (2) * T (3.141592653589793) * f / fs;
        const T K = T (0.3465735912322998) * bw;
        const T sinOmega = std::sin (omega);
        const T alpha = sinOmega * std::sinh (K * omega / sinOmega);
        const T cosTerm = T (-2) * std::cos (omega);

        b0 = T (1) + alpha * A;
        b1 = cosTerm;
        b2 = T (1) - alpha * A;
        a0 = T (1) + alpha / A;
        a1 = cosTerm;
        a2 = T (1) - alpha / A;
        UpdateQuotients();
    }

    /** Takes the section out of the signal path without touching its history;
        the next SetPeaking redesigns it. */
    void Disable() noexcept { enabled = false; }
};
