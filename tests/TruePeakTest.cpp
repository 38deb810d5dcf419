// The true peak is libebur128's to the last bit: the same oversampling filter
// and the same sums, at every rate's oversampling (fourfold, twofold, none),
// mono and stereo, on material whose inter-sample peaks stand above its
// samples (a tone near a quarter of the rate, a full-scale square's edges,
// bursts with sharp attacks) and on NaN, however the stream is cut.

#include "analysis/TruePeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    double LibraryTruePeak (const std::vector<float>& samples, int channels, double rate)
    {
        auto* meter = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float (meter, samples.data(), samples.size() / (size_t) channels);
        double peak = 0.0;
        for (unsigned c = 0; c < (unsigned) channels; ++c)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (meter, c, &channelPeak);
            peak = std::max (peak, channelPeak);
        }
        ebur128_destroy (&meter);
        return peak;
    }

    double OwnTruePeak (const std::vector<float>& samples, int channels, double rate)
    {
        TruePeak meter (channels, rate);
        // Odd pieces, some shorter than the filter's memory: it runs on
        // across them.
        const size_t frames = samples.size() / (size_t) channels;
        const size_t pieces[] = { 997, 13, 5, 128 };
        for (size_t done = 0, piece = 0; done < frames; ++piece)
        {
            const auto take = std::min<size_t> (pieces[piece % 4], frames - done);
            meter.Add (samples.data() + done * (size_t) channels, (int) take);
            done += take;
        }
        return meter.Get();
    }

    struct Signal
    {
        const char* name;
        float (*sample) (size_t frame, int channel, double rate, std::mt19937& random);
    };

    const Signal signals[] = {
        { "tone at a quarter of the rate, 45 degrees off its samples",
          [] (size_t i, int c, double, std::mt19937&) { return (float) (0.9 * std::sin (1.5707963267948966 * (double) i + 0.785398 + c)); } },
        { "full-scale square, 7 samples a half",
          [] (size_t i, int c, double, std::mt19937&) { return ((i + (size_t) c) / 7) % 2 == 0 ? 1.0f : -1.0f; } },
        { "noise bursts with sharp attacks",
          [] (size_t i, int, double rate, std::mt19937& random)
          {
              const double t = std::fmod ((double) i / rate, 0.25);
              return (float) (std::uniform_real_distribution<double> (-1.0, 1.0) (random) * 0.8 * std::exp (-30.0 * t));
          } },
        // The peak set early, then samples below it whose wave rises above
        // it between them: what a meter that skips the quiet must not skip.
        { "a burst, then a tone whose crests fall between its samples",
          [] (size_t i, int c, double rate, std::mt19937& random)
          {
              if ((double) i < rate / 8)
                  return (float) std::uniform_real_distribution<double> (-0.75, 0.75) (random);
              return (float) (0.95 * std::sin (1.5707963267948966 * (double) i + 0.785398 + c));
          } },
        { "quiet noise with one NaN",
          [] (size_t i, int, double, std::mt19937& random)
          {
              return i == 5000 ? std::numeric_limits<float>::quiet_NaN()
                               : (float) std::uniform_real_distribution<double> (-0.01, 0.01) (random);
          } },
    };
}

TEST (TruePeak, EqualsLibebur128BitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const int channels : { 1, 2 })
            for (const auto& signal : signals)
            {
                std::mt19937 random (11);
                std::vector<float> samples ((size_t) (rate / 2) * (size_t) channels);
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = signal.sample (i / (size_t) channels, (int) (i % (size_t) channels), rate, random);

                const double library = LibraryTruePeak (samples, channels, rate), own = OwnTruePeak (samples, channels, rate);
                EXPECT_EQ (own, library) << signal.name << ", " << rate << " Hz, " << channels << " channels";
                EXPECT_GT (own, 0.0) << signal.name;
            }
}

TEST (TruePeak, InterSamplePeaksStandAboveTheSamples)
{
    // A tone at a quarter of the rate sampled 45 degrees off its crests: the
    // samples reach 0.9 × cos 45°, the wave itself 0.9 (the interpolator,
    // near the edge of its band, reads a percent more).
    std::vector<float> samples (48000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (0.9 * std::sin (1.5707963267948966 * (double) i + 0.785398163));
    TruePeak meter (1, 48000.0);
    meter.Add (samples.data(), (int) samples.size());
    EXPECT_NEAR (meter.Get(), 0.9, 0.02);
    EXPECT_GT (meter.Get(), 0.9 * 0.7072);
}
