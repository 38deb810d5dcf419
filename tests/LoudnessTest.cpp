// The loudness meter's kept blocks and the gain that reaches a loudness:
// the blocks are libebur128's own momentary blocks, at any rate and for mono
// and stereo, and gate as it gates its own histogram, and the
// gain found from them gives a stream the loudness asked for once the
// stream is scaled and measured again, also where the gain moves blocks of
// sparse material across the -70 LUFS gate and the relative gate; a meter
// on a thread of its own measures exactly what it is given.

#include "analysis/KWeightedBlocks.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/MeterThread.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** Stereo noise bursts with sharp attacks and exponential decays, in
        silence: `count` bursts `spacing` seconds apart, at `amplitude`. */
    std::vector<float> Bursts (int count, double spacing, double amplitude, double decayPerSecond,
                               double sampleRate = rate, int channels = 2)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const auto frames = (size_t) (count * spacing * sampleRate);
        std::vector<float> samples (frames * (size_t) channels, 0.0f);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = std::fmod ((double) i / sampleRate, spacing);
            const auto envelope = (float) (amplitude * std::exp (-decayPerSecond * t));
            for (int c = 0; c < channels; ++c)
                samples[(size_t) channels * i + (size_t) c] = noise (random) * envelope;
        }
        return samples;
    }

    /** libebur128's own momentary block at the end of every 100 ms from the
        400th on, the stream given whole. */
    std::vector<double> LibraryBlocks (const std::vector<float>& samples, int channels, unsigned long sampleRate)
    {
        auto* meter = ebur128_init ((unsigned) channels, sampleRate, EBUR128_MODE_M);
        const size_t hop = (sampleRate + 5) / 10, frames = samples.size() / (size_t) channels;
        std::vector<double> energies;
        for (size_t done = 0, hops = 0; done + hop <= frames; done += hop)
        {
            ebur128_add_frames_float (meter, samples.data() + done * (size_t) channels, hop);
            double loudness = 0.0;
            if (++hops >= 4 && ebur128_loudness_momentary (meter, &loudness) == EBUR128_SUCCESS)
                energies.push_back (std::isfinite (loudness) ? std::pow (10.0, (loudness + 0.691) / 10.0) : 0.0);
        }
        ebur128_destroy (&meter);
        return energies;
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

TEST (Loudness, KeptBlocksAreTheLibrarysBlocks)
{
    // The library's filter, run differently: each block within rounding of
    // the library's, at rates whose 100 ms are not whole and where the
    // filter's poles crowd towards DC, in pieces that cut hops anywhere.
    for (const unsigned long sampleRate : { 8000UL, 11025UL, 44100UL, 48000UL, 96000UL, 192000UL })
        for (const int channels : { 1, 2 })
        {
            const auto samples = Bursts (3, 0.55, 0.6, 6.0, (double) sampleRate, channels);
            KWeightedBlocks blocks (channels, (double) sampleRate);
            const size_t frames = samples.size() / (size_t) channels;
            for (size_t done = 0; done < frames; done += 1237)
                blocks.Add (samples.data() + done * (size_t) channels, (int) std::min<size_t> (1237, frames - done));

            const auto library = LibraryBlocks (samples, channels, sampleRate);
            const auto& own = blocks.GetEnergies();
            ASSERT_EQ (own.size(), library.size()) << sampleRate << " Hz, " << channels;
            double worst = 0.0;
            for (size_t i = 0; i < own.size(); ++i)
                worst = std::max (worst, std::abs (own[i] / library[i] - 1.0));
            EXPECT_LT (worst, 1.0e-9) << sampleRate << " Hz, " << channels << " channels";
        }
}

TEST (Loudness, TwoStreamsMeasuredTogetherAreEachMeasuredAsAlone)
{
    // Together they share a register where the CPU allows (this machine's
    // does): the blocks must be the same to the bit as each stream's alone.
    for (const int channels : { 1, 2 })
    {
        const auto first = Bursts (3, 0.55, 0.6, 6.0, rate, channels);
        auto second = Bursts (4, 0.4, 0.2, 20.0, rate, channels);
        second.resize (first.size());
        const size_t frames = first.size() / (size_t) channels;

        KWeightedBlocks firstAlone (channels, rate), secondAlone (channels, rate);
        firstAlone.Add (first.data(), (int) frames);
        secondAlone.Add (second.data(), (int) frames);

        KWeightedBlocks firstTogether (channels, rate), secondTogether (channels, rate);
        for (size_t done = 0; done < frames; done += 1237)
            KWeightedBlocks::AddTogether (firstTogether, first.data() + done * (size_t) channels, secondTogether,
                                          second.data() + done * (size_t) channels, (int) std::min<size_t> (1237, frames - done));

        ASSERT_FALSE (firstAlone.GetEnergies().empty());
        EXPECT_EQ (firstTogether.GetEnergies(), firstAlone.GetEnergies()) << channels;
        EXPECT_EQ (secondTogether.GetEnergies(), secondAlone.GetEnergies()) << channels;
    }
}

TEST (Loudness, ASampleThatIsNotANumberSilencesItsBlocksAlone)
{
    // A NaN or an infinity in the input costs the blocks it lies in, and the
    // filter measures what follows as if it had never been.
    auto samples = Bursts (4, 0.5, 0.5, 3.0);
    KWeightedBlocks clean (2, rate);
    clean.Add (samples.data(), (int) (samples.size() / 2));

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto spoiled = samples;
        spoiled[2 * 24000] = bad;                // in the sixth hop, 500 ms in
        KWeightedBlocks blocks (2, rate);
        blocks.Add (spoiled.data(), (int) (spoiled.size() / 2));
        const auto& own = blocks.GetEnergies();
        ASSERT_EQ (own.size(), clean.GetEnergies().size());
        for (size_t i = 0; i < own.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (own[i])) << i;
            if (i <= 1)
            {
                EXPECT_EQ (own[i], clean.GetEnergies()[i]) << i;
            }
            else if (i <= 5)
            {
                EXPECT_EQ (own[i], 0.0) << i;
            }
            else if (i >= 10)
            {
                EXPECT_NEAR (own[i] / clean.GetEnergies()[i], 1.0, 1.0e-3) << i;
            }
        }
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
    // slot, and a meter may be finished twice. A thread given two streams
    // keeps each stream's frames apart.
    const auto samples = Bursts (3, 0.7, 0.5, 9.0);
    const auto frames = samples.size() / 2;
    auto other = Bursts (5, 0.3, 0.1, 30.0);
    other.resize (samples.size());

    LoudnessMeter direct (2, rate, true);
    direct.Add (samples.data(), (int) frames);
    KWeightedBlocks otherDirect (2, rate);
    otherDirect.Add (other.data(), (int) frames);

    for (const size_t piece : { (size_t) 1, (size_t) 1237, (size_t) 50000 })
    {
        LoudnessMeter threaded (2, rate, true);
        TruePeak peak (2, rate);
        KWeightedBlocks first (2, rate), second (2, rate);
        {
            MeterThread thread (threaded, 2), peakThread (peak, 2);
            MeterThread both ([&] (const float* a, const float* b, int n) { KWeightedBlocks::AddTogether (first, a, second, b, n); }, 2, 2);
            for (size_t done = 0; done < frames; done += piece)
            {
                const int length = (int) std::min (piece, frames - done);
                thread.Add (samples.data() + 2 * done, length);
                peakThread.Add (samples.data() + 2 * done, length);
                both.Add (samples.data() + 2 * done, other.data() + 2 * done, length);
            }
            thread.Finish();
            thread.Finish();
        }
        EXPECT_EQ (threaded.GetBlockEnergies(), direct.GetBlockEnergies()) << piece;
        EXPECT_EQ (threaded.GetTruePeak(), direct.GetTruePeak()) << piece;
        EXPECT_EQ (peak.Get(), direct.GetTruePeak()) << piece;
        EXPECT_EQ (first.GetEnergies(), direct.GetBlockEnergies()) << piece;
        EXPECT_EQ (second.GetEnergies(), otherDirect.GetEnergies()) << piece;
    }
}
