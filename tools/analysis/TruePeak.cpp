#include "TruePeak.h"

#include "analysis/SamplePeak.h"
#include "framework/OrvaneStereoPair.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int taps = 49;
    constexpr double pi = 3.14159265358979323846;

    /** Coefficients this small are left out, as libebur128 leaves them out. */
    constexpr double almostZero = 0.000001;

    int OversamplingFor (double sampleRate) { return sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1); }

    using Pair = OrvaneStereoPair<double>;
}

TruePeak::TruePeak (int channels, double sampleRate) : numChannels (std::clamp (channels, 1, 2)), factor (OversamplingFor (sampleRate))
{
    if (factor == 1)
        return;

    delay = (taps + factor - 1) / factor;
    length = (taps - 1) / factor;

    // Tap j of the prototype belongs to phase j mod factor and reaches
    // j / factor frames back. The sinc's zeros leave phase 0 its centre tap
    // alone; every other phase f holds the taps j = f, f + factor, …, so its
    // t-th tap reaches t frames back. Within a phase the sum runs in the
    // order of j, as the library's does.
    for (int j = 0; j < taps; ++j)
    {
        const double m = (double) j - (double) (taps - 1) / 2.0;
        double c = 1.0;
        if (std::abs (m) > almostZero)
            c = std::sin (m * pi / factor) / (m * pi / factor);
        c *= 0.5 * (1 - std::cos (2 * pi * j / (taps - 1)));

        if (std::abs (c) <= almostZero)
            continue;

        if (j % factor == 0)
        {
            centre = c;
            continue;
        }

        const auto at = (size_t) (2 * ((j / factor) * (factor - 1) + j % factor - 1));
        coefficients[at] = coefficients[at + 1] = c;
    }

    history.assign ((size_t) (4 * delay), 0.0);

    // No oversampled value exceeds the largest magnitude its taps reach
    // times the sum of its phase's taps' magnitudes.
    double reach = std::abs (centre);
    const int others = factor - 1;
    for (int p = 0; p < others; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < length; ++t)
            sum += std::abs (coefficients[(size_t) (2 * (t * others + p))]);
        reach = std::max (reach, sum);
    }
    // Room for the sums' rounding and for their rounding to float, far above both.
    bound = reach * (1.0 + 1.0e-6);
}

void TruePeak::Remember (const float* interleaved, int numFrames)
{
    // Only the frames the taps of later frames reach: the last `delay`.
    const bool stereo = numChannels == 2;
    for (int i = std::max (0, numFrames - delay); i < numFrames; ++i)
        Keep (interleaved[(size_t) i * (size_t) numChannels], stereo ? interleaved[(size_t) i * 2 + 1] : 0.0f);
}

template <int oversampling>
void TruePeak::Oversample (const float* interleaved, int numFrames)
{
    constexpr int others = oversampling - 1;
    const bool stereo = numChannels == 2;
    double leftPeak = peak[0], rightPeak = peak[1];
    const auto centreTap = Pair::Both (centre);

    // Two frames at a time: their sums are independent, and each sum is a
    // chain of additions that must wait on one another.
    constexpr int together = 2;

    for (int i = 0; i < numFrames; i += together)
    {
        const int count = std::min (together, numFrames - i);
        const double* frame[together] {};

        for (int k = 0; k < count; ++k)
        {
            const float left = interleaved[(size_t) (i + k) * (size_t) numChannels];
            const float right = stereo ? interleaved[(size_t) (i + k) * 2 + 1] : 0.0f;

            leftPeak = std::max (leftPeak, (double) std::abs (left));
            rightPeak = std::max (rightPeak, (double) std::abs (right));

            // The second frame's writes land only on the first one's oldest
            // frame, which no tap reaches (the taps reach delay - 2 back).
            frame[k] = Keep (left, right);
        }

        // The phases side by side, tap by tap: each sum still adds its own
        // taps in its own order, and the sums no longer wait on each other.
        Pair sums[together][oversampling];
        for (int k = 0; k < together; ++k)
        {
            const double* middle = (frame[k] != nullptr ? frame[k] : frame[0]) - length;
            sums[k][0] = Pair::Both (0.0) + Pair::Of (middle[0], middle[1]) * centreTap;
            for (int p = 1; p <= others; ++p)
                sums[k][p] = Pair::Both (0.0);
        }

        const double* c = coefficients.data();
        const double* first = frame[0];
        const double* second = frame[count == together ? 1 : 0];
        for (int t = 0; t < length; ++t, c += 2 * others)
        {
            const auto x0 = Pair::Of (first[-2 * t], first[-2 * t + 1]);
            const auto x1 = Pair::Of (second[-2 * t], second[-2 * t + 1]);
            for (int p = 0; p < others; ++p)
            {
                const auto tap = Pair::Of (c[2 * p], c[2 * p + 1]);
                sums[0][p + 1] = sums[0][p + 1] + x0 * tap;
                sums[1][p + 1] = sums[1][p + 1] + x1 * tap;
            }
        }

        // The library keeps each oversampled value as a float.
        for (int k = 0; k < count; ++k)
            for (const auto& sum : sums[k])
            {
                leftPeak = std::max (leftPeak, (double) std::abs ((float) sum.Left()));
                rightPeak = std::max (rightPeak, (double) std::abs ((float) sum.Right()));
            }
    }

    peak[0] = leftPeak;
    peak[1] = rightPeak;
}

void TruePeak::Add (const float* interleaved, int numFrames)
{
    if (factor > 1)
    {
        // Stretch by stretch, oversampled only where an oversampled value
        // could reach the peak so far: the same peak, to the bit, as
        // oversampling everything, at a fraction of the cost once the loud
        // parts have set it. The frames before a stretch are kept for its
        // taps only where it is oversampled, and at the end: until then they
        // lie in `interleaved`.
        int kept = 0;
        for (int start = 0; start < numFrames; start += stretchFrames)
        {
            const int count = std::min (stretchFrames, numFrames - start);
            const float* stretch = interleaved + (size_t) start * (size_t) numChannels;

            // The largest magnitude the taps reach: the stretch's own and
            // that of the frames before it.
            const auto largest = SamplePeak::PerChannel (stretch, count, numChannels);
            const double left = std::max ((double) largest[0], reachedLargest[0]);
            const double right = std::max ((double) largest[1], reachedLargest[1]);
            if (! (left * bound < peak[0] && (numChannels == 1 || right * bound < peak[1])))
            {
                Remember (interleaved + (size_t) kept * (size_t) numChannels, start - kept);
                factor == 4 ? Oversample<4> (stretch, count) : Oversample<2> (stretch, count);
                kept = start + count;
            }

            // The frames the next stretch's taps reach back to lie in this
            // one, or some before it where it was shorter than they are: at
            // most this large.
            reachedLargest[0] = count >= delay ? largest[0] : left;
            reachedLargest[1] = count >= delay ? largest[1] : right;
        }
        Remember (interleaved + (size_t) kept * (size_t) numChannels, numFrames - kept);
        return;
    }

    const auto largest = SamplePeak::PerChannel (interleaved, numFrames, numChannels);
    peak[0] = std::max (peak[0], (double) largest[0]);
    peak[1] = std::max (peak[1], (double) largest[1]);
}

double TruePeak::Get() const
{
    return numChannels == 2 ? std::max (peak[0], peak[1]) : peak[0];
}
