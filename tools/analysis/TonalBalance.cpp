#include "TonalBalance.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
    // Making and destroying FFTW plans must not happen on two threads at
    // once; running them may.
    std::mutex& Planner()
    {
        static std::mutex mutex;
        return mutex;
    }

    constexpr int bandOffset = -15;     // the lowest band's centre is 10^(-15/10) kHz, named 31.5 Hz
    constexpr double maximumBinWidth = 3.0;
}

struct TonalBalance::Transform
{
    explicit Transform (int n)
        : input (fftwf_alloc_real ((size_t) n)), output (fftwf_alloc_complex ((size_t) n / 2 + 1))
    {
        // FFTW_ESTIMATE: a plan made without trial runs, so it is the same on every run.
        std::lock_guard<std::mutex> lock (Planner());
        plan = fftwf_plan_dft_r2c_1d (n, input, output, FFTW_ESTIMATE);
    }

    ~Transform()
    {
        std::lock_guard<std::mutex> lock (Planner());
        fftwf_destroy_plan (plan);
        fftwf_free (input);
        fftwf_free (output);
    }

    float* input;
    fftwf_complex* output;
    fftwf_plan plan;
};

double TonalBalance::BandCentre (int band)
{
    return 1000.0 * std::pow (10.0, (band + bandOffset) / 10.0);
}

double TonalBalance::BandLowerEdge (int band)
{
    return BandCentre (band) * std::pow (10.0, -0.05);
}

double TonalBalance::BandUpperEdge (int band)
{
    return BandCentre (band) * std::pow (10.0, 0.05);
}

const char* TonalBalance::BandName (int band)
{
    static const char* const names[numBands] = { "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250",
                                                 "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k",
                                                 "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k" };
    return band >= 0 && band < numBands ? names[band] : "";
}

bool TonalBalance::CanHoldBands (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate / 2.0 > BandUpperEdge (numBands - 1) && sampleRate <= 1.0e7;
}

int TonalBalance::WindowLength (double sampleRate)
{
    int n = 1024;
    while (sampleRate / n > maximumBinWidth)
        n *= 2;
    return n;
}

TonalBalance::TonalBalance (double rate, int channels)
    : sampleRate (rate), numChannels (channels), length (WindowLength (rate))
{
    transform = std::make_unique<Transform> (length);

    window.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // Periodic Hann: overlapping by half, the windows sum to a constant.
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / length);
        window[(size_t) i] = (float) w;
        windowPower += w * w;
    }

    history.assign ((size_t) length * (size_t) numChannels, 0.0f);
    binPower.assign ((size_t) length / 2 + 1, 0.0);
}

TonalBalance::~TonalBalance() = default;

void TonalBalance::Add (const float* interleaved, int numFrames)
{
    while (numFrames > 0)
    {
        const int take = std::min (numFrames, length - filled);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* destination = history.data() + (size_t) channel * (size_t) length + (size_t) filled;
            for (int i = 0; i < take; ++i)
                destination[i] = interleaved[(size_t) i * (size_t) numChannels + (size_t) channel];
        }

        interleaved += (size_t) take * (size_t) numChannels;
        numFrames -= take;
        filled += take;

        if (filled == length)
        {
            AnalyseWindow();

            // The second half starts the next window.
            const int hop = length / 2;
            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* samples = history.data() + (size_t) channel * (size_t) length;
                std::memmove (samples, samples + hop, sizeof (float) * (size_t) (length - hop));
            }
            filled = length - hop;
        }
    }
}

void TonalBalance::AnalyseWindow()
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = history.data() + (size_t) channel * (size_t) length;
        for (int i = 0; i < length; ++i)
            transform->input[i] = samples[i] * window[(size_t) i];

        fftwf_execute (transform->plan);

        for (size_t k = 0; k < binPower.size(); ++k)
        {
            const double re = transform->output[k][0], im = transform->output[k][1];
            binPower[k] += re * re + im * im;
        }
    }

    ++windows;
}

std::pair<size_t, size_t> TonalBalance::Result::BandBins (int band) const
{
    // Bins whose frequency lies in [lower edge, upper edge); never DC or Nyquist.
    const auto first = (size_t) std::max (1.0, std::ceil (BandLowerEdge (band) / binWidth));
    const auto last = (size_t) std::min ((double) spectrum.size() - 1.0, std::ceil (BandUpperEdge (band) / binWidth));
    return { first, std::max (first, last) };
}

double TonalBalance::Result::Level (double power)
{
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

bool TonalBalance::Finish (Result& result) const
{
    result = {};
    result.windows = windows;
    if (windows == 0)
        return false;

    // One-sided power per bin, scaled so that the bins of a signal sum to its
    // mean square (white noise of variance s² sums to s², a sine of amplitude A to A²/2).
    const double scale = 2.0 / ((double) windows * numChannels * length * windowPower);
    result.binWidth = sampleRate / length;
    result.spectrum.resize (binPower.size());
    for (size_t k = 0; k < binPower.size(); ++k)
        result.spectrum[k] = binPower[k] * scale;

    for (int band = 0; band < numBands; ++band)
    {
        const auto [first, last] = result.BandBins (band);
        double power = 0.0;
        for (size_t k = first; k < last; ++k)
            power += result.spectrum[k];
        result.power[(size_t) band] = power;
    }

    // The least-squares line through the levels over octaves from 1 kHz.
    double meanX = 0.0, meanY = 0.0;
    const int count = numBands - firstSlopeBand;
    for (int band = firstSlopeBand; band < numBands; ++band)
    {
        if (! (result.power[(size_t) band] > 0.0))
            return false;
        meanX += std::log2 (BandCentre (band) / 1000.0) / count;
        meanY += Result::Level (result.power[(size_t) band]) / count;
    }

    double sxy = 0.0, sxx = 0.0;
    for (int band = firstSlopeBand; band < numBands; ++band)
    {
        const double x = std::log2 (BandCentre (band) / 1000.0) - meanX;
        sxy += x * (Result::Level (result.power[(size_t) band]) - meanY);
        sxx += x * x;
    }

    result.slopeDbPerOctave = sxy / sxx;
    result.levelAt1kHz = meanY - result.slopeDbPerOctave * meanX;
    return true;
}
