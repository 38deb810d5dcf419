#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace SamplePeak
{
    /** The largest magnitude in each channel of interleaved mono or stereo
        samples (a mono stream's in the first; the second then 0). Four
        samples at a time where SSE2 exists: the meters ask this of every
        stretch they see, and one sample at a time it cost as much as the
        meter it spares. A sample that is not a number is passed over. */
    inline std::array<float, 2> PerChannel (const float* interleaved, int numFrames, int numChannels)
    {
        const bool stereo = numChannels == 2;
        const auto count = (size_t) std::max (0, numFrames) * (stereo ? 2u : 1u);
        float left = 0.0f, right = 0.0f;
        size_t i = 0;

       #if defined (__SSE2__)
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto largest = _mm_setzero_ps();
        // maxps keeps its second operand where either is not a number.
        for (; i + 4 <= count; i += 4)
            largest = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (interleaved + i), magnitude), largest);

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, largest);
        // Stereo frames fall two to a register half: left in the even lanes.
        left = std::max (lanes[0], lanes[2]);
        right = std::max (lanes[1], lanes[3]);
        if (! stereo)
            left = std::max (left, right), right = 0.0f;
       #endif

        // What is left starts at an even sample: a left one.
        for (; i < count; ++i)
        {
            auto& channel = stereo && (i & 1) != 0 ? right : left;
            const float m = std::abs (interleaved[i]);
            if (m > channel)
                channel = m;
        }
        return { left, right };
    }
}
