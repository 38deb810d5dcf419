/*
 * Evaluates the transfer functions of the designed filters at one frequency and gives their
 * combined magnitude as a linear gain. Each arrangement multiplies its sections' responses by the
 * output gain, at the oversampled rate; Magnitude chooses between them by the algorithm index.
 */
#include "TiltResponse.h"

#include <complex>

namespace TiltResponse
{

namespace
{
    using Complex = std::complex<double>;

    double DesignRate (const VantorelTiltAudioProcessor& processor)
    {
        return (double) processor.oversamplingFactor * processor.lastValidSampleRate;
    }

    // The value of one sample's delay on the unit circle. At a quarter of the rate the angle is
    // −π/2, so the result is −j.
    Complex UnitDelay (double frequency, double sampleRate)
    {
        return std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
    }
}

double ClassicMagnitude (const VantorelTiltAudioProcessor& processor, double frequency)
{
    const double fs = DesignRate (processor);
    const Complex z1 = UnitDelay (frequency, fs);
    const Complex z2 = z1 * z1;

    Complex response (processor.outputGain, 0.0);

    for (const auto* equalizer : processor.equalizers)
    {
        // A disabled section counts as unity gain.
        if (! equalizer->enabled)
            continue;

        const auto& e = *equalizer;
        response *= (e.b0 + e.b1 * z1 + e.b2 * z2) / (e.a0 + e.a1 * z1 + e.a2 * z2);
    }

    // First order, with the feedback coefficient entering the denominator negated, unlike the
    // sections' a1 and a2.
    const auto& hp = *processor.highPass;
    response *= (hp.b0 + hp.b1 * z1) / (1.0 - hp.feedback * z1);

    return std::abs (response);
}

double ShelvingMagnitude (const VantorelTiltAudioProcessor& processor, double frequency)
{
    const double fs = DesignRate (processor);
    const auto& low = processor.lowShelfLeft.get<0>();
    const auto& high = processor.highShelfLeft.get<0>();

    return processor.outputGain
         * low.coefficients->getMagnitudeForFrequency (frequency, fs)
         * high.coefficients->getMagnitudeForFrequency (frequency, fs);
}

double Magnitude (const VantorelTiltAudioProcessor& processor, double frequency)
{
    return processor.GetAlgorithmIndex() == 1 ? ShelvingMagnitude (processor, frequency)
                                              : ClassicMagnitude (processor, frequency);
}

} // namespace TiltResponse
