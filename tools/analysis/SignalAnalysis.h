#pragma once

#include <cmath>
#include <vector>

/** Small helpers for test signals and level measurement, shared by the demo
    tool and the tests. Amplitudes are found by correlating with a sine and a
    cosine over a whole number of periods, which keeps other tones at whole-Hz
    frequencies out of the reading exactly. */
namespace SignalAnalysis
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    inline std::vector<float> Sine (double frequency, double sampleRate, int numSamples, double amplitude)
    {
        std::vector<float> samples ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            samples[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / sampleRate));
        return samples;
    }

    /** Amplitude of the tone at `frequency` in samples [start, start + length). */
    inline double ToneAmplitude (const float* samples, int start, int length, double frequency, double sampleRate)
    {
        double s = 0.0, c = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double phase = twoPi * frequency * (start + i) / sampleRate;
            s += samples[start + i] * std::sin (phase);
            c += samples[start + i] * std::cos (phase);
        }
        return 2.0 * std::sqrt (s * s + c * c) / length;
    }

    /** A window length holding whole periods of every whole-Hz tone at this rate
        when the rate is a whole number: one second, capped to what is available. */
    inline int WholePeriodWindow (double sampleRate, int available)
    {
        const int oneSecond = (int) std::lround (sampleRate);
        if (available >= oneSecond)
            return oneSecond;

        // Fall back to a tenth of a second, still whole periods for multiples of 10 Hz.
        return (int) std::lround (sampleRate / 10.0);
    }

    inline double ToDecibels (double gain) { return 20.0 * std::log10 (gain); }
}
