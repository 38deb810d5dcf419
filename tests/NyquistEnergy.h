#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <mutex>
#include <random>
#include <vector>

/** Band-limited test noise, and the energy a signal holds close below the
    Nyquist frequency, where a filter whose poles sit near z = −1 rings. The
    noise is made in the frequency domain, so above its top it holds nothing
    at all: whatever a render shows there, the processing put there. */
namespace NyquistEnergy
{
    inline std::mutex& Planner()
    {
        static std::mutex mutex;
        return mutex;
    }

    /** Pink noise with nothing above `topHz`, periodic over its length, at
        `rmsDbfs` (a full-scale sine is 0 dBFS); each channel its own. */
    inline std::vector<std::vector<float>> BandLimitedPink (double rate, int length, double topHz, double rmsDbfs,
                                                            int numChannels = 2, unsigned seed = 1)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> phase (0.0, 6.283185307179586);
        std::vector<std::vector<float>> channels;

        std::vector<double> time ((size_t) length);
        std::vector<std::complex<double>> spectrum ((size_t) length / 2 + 1);
        fftw_plan plan;
        {
            std::lock_guard<std::mutex> lock (Planner());
            plan = fftw_plan_dft_c2r_1d (length, reinterpret_cast<fftw_complex*> (spectrum.data()), time.data(), FFTW_ESTIMATE);
        }

        for (int c = 0; c < numChannels; ++c)
        {
            for (size_t k = 0; k < spectrum.size(); ++k)
            {
                const double f = (double) k * rate / length;
                spectrum[k] = f >= 20.0 && f <= topHz ? std::polar (1.0 / std::sqrt (f), phase (random)) : 0.0;
            }
            fftw_execute (plan);

            double sum = 0.0;
            for (double v : time)
                sum += v * v;
            const double scale = std::pow (10.0, (rmsDbfs - 3.0103) / 20.0) / std::sqrt (sum / length);

            auto& channel = channels.emplace_back ((size_t) length);
            for (int i = 0; i < length; ++i)
                channel[(size_t) i] = (float) (time[(size_t) i] * scale);
        }

        std::lock_guard<std::mutex> lock (Planner());
        fftw_destroy_plan (plan);
        return channels;
    }

    /** The mean-square power of samples [start, start + length) above `fromHz`,
        in dBFS (a full-scale sine is 0 dBFS), through a Nuttall window, whose
        leakage falls fast enough that the band-limited program below leaves
        nothing in the band. */
    inline double EnergyAboveDb (const float* samples, int start, int length, double fromHz, double rate)
    {
        std::vector<double> time ((size_t) length);
        std::vector<std::complex<double>> spectrum ((size_t) length / 2 + 1);
        double windowPower = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double x = 6.283185307179586 * i / length;
            const double w = 0.355768 - 0.487396 * std::cos (x) + 0.144232 * std::cos (2.0 * x) - 0.012604 * std::cos (3.0 * x);
            time[(size_t) i] = samples[start + i] * w;
            windowPower += w * w;
        }

        fftw_plan plan;
        {
            std::lock_guard<std::mutex> lock (Planner());
            plan = fftw_plan_dft_r2c_1d (length, time.data(), reinterpret_cast<fftw_complex*> (spectrum.data()), FFTW_ESTIMATE);
        }
        fftw_execute (plan);
        {
            std::lock_guard<std::mutex> lock (Planner());
            fftw_destroy_plan (plan);
        }

        double power = 0.0;
        for (size_t k = (size_t) std::ceil (fromHz * length / rate); k < spectrum.size(); ++k)
            power += std::norm (spectrum[k]) * (k + 1 < spectrum.size() ? 2.0 : 1.0);

        const double meanSquare = power / (windowPower * length);
        return 10.0 * std::log10 (std::max (2.0 * meanSquare, 1.0e-30));
    }

    /** The test program: band-limited pink noise at −20 dBFS, faded in over a
        quarter of a second so that the start itself sets nothing ringing,
        whole analysis windows long. */
    constexpr int window = 8192;

    inline std::vector<std::vector<float>> Program (double rate, double seconds, double topHz = 16000.0)
    {
        const int length = (int) (seconds * rate) / window * window + window;
        auto input = BandLimitedPink (rate, length, std::min (topHz, 0.375 * rate), -20.0);
        const int fade = (int) (0.25 * rate);
        for (auto& channel : input)
            for (int i = 0; i < fade; ++i)
                channel[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (3.141592653589793 * i / fade));
        return input;
    }

    /** Renders `input` through a prepared processor in blocks, writing `to`
        into `parameter` before the block that starts at `changeAt`, as host
        automation lands. */
    inline std::vector<std::vector<float>> RenderWithStep (juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter,
                                                           const std::vector<std::vector<float>>& input, float to, int changeAt,
                                                           int blockSize)
    {
        auto output = input;
        juce::MidiBuffer midi;
        const int length = (int) input[0].size();
        for (int start = 0; start < length; start += blockSize)
        {
            if (start == changeAt)
                parameter.setValueNotifyingHost (to);
            float* channels[] = { output[0].data() + start, output[1].data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, std::min (blockSize, length - start));
            processor.processBlock (buffer, midi);
        }
        return output;
    }

    /** From `settledAt` on, window by window and channel by channel: the
        energy above 0.45 × the rate within 10 dB of the constant render's, or
        below −100 dBFS. Returns the worst level seen, for the record. */
    inline double ExpectSettled (const std::vector<std::vector<float>>& changed, const std::vector<std::vector<float>>& constant,
                                 int settledAt, double rate, const std::string& context)
    {
        double worst = -400.0;
        const int length = (int) changed[0].size();
        for (int start = settledAt; start + window <= length; start += window)
            for (size_t c = 0; c < changed.size(); ++c)
            {
                const double got = EnergyAboveDb (changed[c].data(), start, window, 0.45 * rate, rate);
                const double wanted = EnergyAboveDb (constant[c].data(), start, window, 0.45 * rate, rate);
                worst = std::max (worst, got);
                EXPECT_TRUE (got < wanted + 10.0 || got < -100.0)
                    << context << ", " << (start - settledAt) / rate + 0.1 << " s after the change, channel " << c << ": "
                    << got << " dBFS near Nyquist, a constant render " << wanted << " dBFS";
            }
        return worst;
    }
}
