#pragma once

/** Replaces every non-finite sample by silence. A NaN or an infinity would
    stay in every recursive filter's history for ever. */
inline void OrvaneSilenceNonFinite (float* samples, int numSamples) noexcept
{
    // x − x is 0 exactly for finite x and NaN for NaN and infinities; written
    // without a branch, the loop vectorises.
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = (x - x == 0.0f) ? x : 0.0f;
    }
}
