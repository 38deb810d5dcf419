#pragma once

#include <cmath>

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

    /** Filters one stereo sample in place. An inactive section passes the
        samples unchanged. */
    void ProcessOne (T* left, T* right) noexcept
    {
        if (! enabled)
        {
            // Switched off, the section is the identity, so its history is the
            // signal itself. Keeping it so means that switching back on starts
            // from the present signal instead of from history frozen seconds ago,
            // which gave an output step of many times the signal.
            xLeft[2] = xLeft[1];
            xLeft[1] = *left;
            yLeft[1] = yLeft[0];
            yLeft[0] = *left;
            xRight[2] = xRight[1];
            xRight[1] = *right;
            yRight[1] = yRight[0];
            yRight[0] = *right;
            return;
        }

        xLeft[0] = *left;
        xRight[0] = *right;

        const T* q = quotients;
        *left = q[0] * xLeft[0] + q[1] * xLeft[1] + q[2] * xLeft[2] - q[3] * yLeft[0] - q[4] * yLeft[1];
        *right = q[0] * xRight[0] + q[1] * xRight[1] + q[2] * xRight[2] - q[3] * yRight[0] - q[4] * yRight[1];

        xLeft[2] = xLeft[1];
        xLeft[1] = xLeft[0];
        yLeft[1] = yLeft[0];
        yLeft[0] = *left;

        xRight[2] = xRight[1];
        xRight[1] = xRight[0];
        yRight[1] = yRight[0];
        yRight[0] = *right;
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
