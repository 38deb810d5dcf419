#pragma once

#include "OrvaneBiquad.h"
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
    /** The design as SetPeaking left it, for reading; only SetPeaking and
        Disable change it. */
    T GetB0() const noexcept { return b0; }
    T GetB1() const noexcept { return b1; }
    T GetB2() const noexcept { return b2; }
    T GetA0() const noexcept { return a0; }
    T GetA1() const noexcept { return a1; }
    T GetA2() const noexcept { return a2; }
    T GetSampleRate() const noexcept { return sampleRate; }
    T GetFrequency() const noexcept { return frequency; }
    T GetGain() const noexcept { return gain; }
    T GetBandwidth() const noexcept { return bandwidth; }
    bool IsEnabled() const noexcept { return enabled; }

    /** b0, b1, b2, a1 and a2 divided by a0, formed once per design rather than
        at every sample; the same divisions, so the same values. */
    const T (&GetQuotients() const noexcept)[5] { return quotients; }

    /** The last output of the left (0) or right (1) channel. */
    T GetLastOutput (int channel) const noexcept { return channel == 0 ? yLeft[0] : yRight[0]; }

    /** The history as a filter loop holds it, left and right side by side in
        `Pair`s: the last two inputs and the last two outputs. StoreHistory
        puts back what the loop leaves. */
    template <typename Pair>
    void LoadHistory (Pair& x1, Pair& x2, Pair& y1, Pair& y2) const noexcept
    {
        x1 = Pair::Of (xLeft[0], xRight[0]);
        x2 = Pair::Of (xLeft[1], xRight[1]);
        y1 = Pair::Of (yLeft[0], yRight[0]);
        y2 = Pair::Of (yLeft[1], yRight[1]);
    }

    template <typename Pair>
    void StoreHistory (const Pair& x1, const Pair& x2, const Pair& y1, const Pair& y2) noexcept
    {
        xLeft[0] = x1.Left();  xRight[0] = x1.Right();
        xLeft[1] = x2.Left();  xRight[1] = x2.Right();
        yLeft[0] = y1.Left();  yRight[0] = y1.Right();
        yLeft[1] = y2.Left();  yRight[1] = y2.Right();
    }

    /** One stereo sample through a section whose quotients and history a
        filter loop holds as left/right pairs (two plain numbers, or one SIMD
        register): the one statement of how a section filters. A loop keeps
        these in its own arrays for a stretch in which the design does not
        change, so that a cascade stays in registers. The present input is
        `in` alone: kept in the history too, it was one more value a cascade
        spilled and stored at every sample, and never read. */
    template <typename Pair>
    static Pair Step (const Pair (&q)[5], Pair& x1, Pair& x2, Pair& y1, Pair& y2, bool isEnabled, Pair in) noexcept
    {
        if (! isEnabled)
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

        const Pair out = q[0] * in + q[1] * x1 + q[2] * x2 - q[3] * y1 - q[4] * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    }

    /** Filters one stereo sample in place. An inactive section passes the
        samples unchanged. */
    void ProcessOne (T* left, T* right) noexcept
    {
        using Pair = OrvanePortablePair<T>;
        const Pair q[5] = { Pair::Both (quotients[0]), Pair::Both (quotients[1]), Pair::Both (quotients[2]),
                            Pair::Both (quotients[3]), Pair::Both (quotients[4]) };
        Pair x1, x2, y1, y2;
        LoadHistory (x1, x2, y1, y2);

        const Pair out = Step (q, x1, x2, y1, y2, enabled, { *left, *right });

        StoreHistory (x1, x2, y1, y2);
        *left = out.left;
        *right = out.right;
    }

    /** The designed transfer function at `atFrequency` Hz for the design rate
        `fs`, whether or not the section is active. */
    std::complex<double> GetResponse (double atFrequency, double fs) const
    {
        return OrvaneBiquad::Response ((double) b0, (double) b1, (double) b2, (double) a0, (double) a1, (double) a2,
                                       atFrequency, fs);
    }

    /** True when a0 is not zero and the quotients pass OrvaneBiquad::IsStable:
        finite, both poles strictly inside the unit circle. */
    bool IsStable() const noexcept
    {
        if (! (a0 != T (0)))
            return false;

        return OrvaneBiquad::IsStable (quotients[0], quotients[1], quotients[2], quotients[3], quotients[4]);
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

private:
    void UpdateQuotients() noexcept
    {
        quotients[0] = b0 / a0;
        quotients[1] = b1 / a0;
        quotients[2] = b2 / a0;
        quotients[3] = a1 / a0;
        quotients[4] = a2 / a0;
    }

    T b0 {}, b1 {}, b2 {};
    T a0 {}, a1 {}, a2 {};
    T xLeft[2] {};
    T yLeft[2] {};
    T xRight[2] {};
    T yRight[2] {};
    T sampleRate = T (-1);
    T frequency = T (-1);
    T gain = T (-1);
    T bandwidth = T (-1);
    bool enabled = false;
    T quotients[5] {};
};
