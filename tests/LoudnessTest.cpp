// The loudness meter's kept blocks and the gain that reaches a loudness:
// the blocks gate exactly as libebur128 gates its own histogram, and the
// gain found from them gives a stream the loudness asked for once the
// stream is scaled and measured again, also where the gain moves blocks of
// sparse material across the -70 LUFS gate and the relative gate; a meter
// on a thread of its own measures exactly what it is given.

#include "analysis/LoudnessMeter.h"
#include "analysis/MeterThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** Stereo noise bursts with sharp attacks and exponential decays, in
        silence: `count` bursts `spacing` seconds apart, at `amplitude`. */
    std::vector<float> Bursts (int count, double spacing, double amplitude, double decayPerSecond)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const auto frames = (size_t) (count * spacing * rate);
        std::vector<float> samples (frames * 2, 0.0f);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = std::fmod ((double) i / rate, spacing);
            const auto envelope = (float) (amplitude * std::exp (-decayPerSecond * t));
            samples[2 * i] = noise (random) * envelope;
            samples[2 * i + 1] = noise (random) * envelope;
        }
        return samples;
    }

    double Measure (const std::vector<float>& samples, float gain, std::vector<double>* blocks = nullptr)
    {
        std::vector<float> scaled (samples);
        for (auto& s : scaled)
            s *= gain;

        // The library's own gating, and the blocks kept beside it.
        LoudnessMeter meter (2, rate), keeping (2, rate, true);
        // Odd pieces: the blocks must not depend on how the stream is cut.
        for (size_t done = 0; done < scaled.size() / 2;)
        {
            const auto take = std::min<size_t> (1237, scaled.size() / 2 - done);
            meter.Add (scaled.data() + 2 * done, (int) take);
            keeping.Add (scaled.data() + 2 * done, (int) take);
            done += take;
        }
        if (blocks != nullptr)
            *blocks = keeping.GetBlockEnergies();
        return meter.GetIntegratedLoudness();
    }

    struct Material
    {
        const char* name;
        int count;
        double spacing, amplitude, decay;
    };

    const Material materials[] = {
        { "dense bursts", 8, 0.5, 0.5, 2.0 },
        { "a short sound", 2, 0.3, 0.5, 40.0 },
        { "sparse bursts near the gate", 4, 1.5, 0.002, 20.0 },
    };
}

TEST (Loudness, KeptBlocksGateAsTheLibraryDoes)
{
    for (const auto& material : materials)
    {
        std::vector<double> blocks;
        const double library = Measure (Bursts (material.count, material.spacing, material.amplitude, material.decay), 1.0f, &blocks);
        ASSERT_TRUE (std::isfinite (library)) << material.name;
        // The library's histogram rounds each block to a hundredth of an LU or so.
        EXPECT_NEAR (LoudnessMeter::IntegratedLoudness (blocks, 1.0), library, 0.02) << material.name;
        // One block every 100 ms once the first 400 ms are in.
        EXPECT_EQ ((long) blocks.size(), (long) (material.count * material.spacing * 10.0 + 1e-9) - 3) << material.name;
    }
}

TEST (Loudness, GainReachesTheTargetWithTheGatingAfterIt)
{
    for (const auto& material : materials)
    {
        const auto samples = Bursts (material.count, material.spacing, material.amplitude, material.decay);
        std::vector<double> blocks;
        const double own = Measure (samples, 1.0f, &blocks);

        for (double change : { -12.0, -3.0, 0.0, 4.0, 15.0 })
        {
            // Every block that counts is above -70 LUFS, so nothing measures below it.
            const double target = own + change;
            if (target < -69.5)
                continue;
            const double gain = LoudnessMeter::GainFor (blocks, target);
            EXPECT_NEAR (LoudnessMeter::IntegratedLoudness (blocks, gain), target, 1.0e-6) << material.name << " " << change;
            EXPECT_NEAR (Measure (samples, (float) gain), target, 0.05) << material.name << " " << change;
        }
    }
}

TEST (Loudness, NothingToMeasureGivesNoGain)
{
    EXPECT_EQ (LoudnessMeter::GainFor ({}, -23.0), 1.0);
    EXPECT_EQ (LoudnessMeter::GainFor ({ 0.0, 0.0 }, -23.0), 1.0);
    EXPECT_EQ (LoudnessMeter::GainFor ({ 1.0e-3 }, -std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_FALSE (std::isfinite (LoudnessMeter::IntegratedLoudness ({ 1.0e-12 }, 1.0)));
}

TEST (Loudness, AMeterOnItsOwnThreadMeasuresWhatItIsGiven)
{
    // The thread copies frames into slots and hands them over whole: every
    // block and the true peak must be those of the stream measured in place,
    // whether it comes in single frames, odd pieces or pieces larger than a
    // slot, and a meter may be finished twice.
    const auto samples = Bursts (3, 0.7, 0.5, 9.0);
    const auto frames = samples.size() / 2;

    LoudnessMeter direct (2, rate, true);
    direct.Add (samples.data(), (int) frames);

    for (const size_t piece : { (size_t) 1, (size_t) 1237, (size_t) 50000 })
    {
        LoudnessMeter threaded (2, rate, true);
        TruePeak peak (2, rate);
        {
            MeterThread thread (threaded, 2), peakThread (peak, 2);
            for (size_t done = 0; done < frames; done += piece)
            {
                thread.Add (samples.data() + 2 * done, (int) std::min (piece, frames - done));
                peakThread.Add (samples.data() + 2 * done, (int) std::min (piece, frames - done));
            }
            thread.Finish();
            thread.Finish();
        }
        EXPECT_EQ (threaded.GetBlockEnergies(), direct.GetBlockEnergies()) << piece;
        EXPECT_EQ (threaded.GetTruePeak(), direct.GetTruePeak()) << piece;
        EXPECT_EQ (peak.Get(), direct.GetTruePeak()) << piece;
    }
}
