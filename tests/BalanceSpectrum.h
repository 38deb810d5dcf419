#pragma once

#include "tools/analysis/TonalBalance.h"

#include <functional>

/** A long file's analysis result made straight from a spectrum, `density`
    being the power per Hz: the tests of the bands, the slope and the match
    state a balance without generating and analysing the audio. Measure() is
    left to the caller. */
inline TonalBalance::Result BalanceSpectrum (const std::function<double (double)>& density, double sampleRate)
{
    TonalBalance::Result result;
    const int length = TonalBalance::WindowLength (sampleRate);
    result.binWidth = sampleRate / length;
    result.resolutionHz = 2.0 * result.binWidth;
    result.bandLimitHz = sampleRate / 2.0;
    result.spectrum.resize ((size_t) length / 2 + 1);
    for (size_t k = 1; k < result.spectrum.size(); ++k)
        result.spectrum[k] = density ((double) k * result.binWidth) * result.binWidth;
    return result;
}
