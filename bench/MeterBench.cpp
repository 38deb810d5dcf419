// The meters a render that keeps the loudness runs, on a minute of stereo at
// 48 kHz shaped like music (noise bursts struck every half second and
// decaying, over a bed 30 dB down), fed as the tool feeds them (pieces of
// 8192 frames): the K-weighted gating blocks, of one stream and of two
// together, libebur128 measuring the same loudness for comparison, and the
// true peak. `x_realtime` is the real-time
// factor on one core.

#include "tools/analysis/KWeightedBlocks.h"
#include "tools/analysis/TruePeak.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int seconds = 60;
    constexpr int piece = 8192;

    const std::vector<float>& Music()
    {
        static const auto samples = []
        {
            std::vector<float> s ((size_t) (rate * seconds) * 2);
            std::mt19937 random (3);
            std::normal_distribution<float> normal (0.0f, 1.0f);
            float pink[2] {};
            for (size_t i = 0; i < s.size() / 2; ++i)
            {
                const double t = std::fmod ((double) i / rate, 0.5);
                const auto envelope = (float) (0.03 + 0.9 * std::exp (-8.0 * t));
                for (int c = 0; c < 2; ++c)
                {
                    pink[c] = 0.98f * pink[c] + 0.2f * normal (random);
                    s[2 * i + (size_t) c] = std::clamp (envelope * pink[c] * 0.5f, -1.0f, 1.0f);
                }
            }
            return s;
        }();
        return samples;
    }

    template <typename Feed>
    void InPieces (Feed&& feed)
    {
        const auto& samples = Music();
        const auto frames = samples.size() / 2;
        for (size_t done = 0; done < frames; done += piece)
            feed (samples.data() + 2 * done, (int) std::min<size_t> (piece, frames - done));
    }

    void Realtime (benchmark::State& state)
    {
        state.counters["x_realtime"] = benchmark::Counter ((double) seconds, benchmark::Counter::kIsIterationInvariantRate);
    }
}

static void BM_MeterKWeightedBlocks (benchmark::State& state)
{
    for (auto _ : state)
    {
        KWeightedBlocks blocks (2, rate);
        InPieces ([&] (const float* p, int n) { blocks.Add (p, n); });
        benchmark::DoNotOptimize (blocks.GetEnergies().data());
    }
    Realtime (state);
}

// Two streams at once, as a render that keeps the loudness measures the
// input and the tilted signal: to set beside twice the one above.
static void BM_MeterKWeightedBlocksTwoTogether (benchmark::State& state)
{
    for (auto _ : state)
    {
        KWeightedBlocks first (2, rate), second (2, rate);
        InPieces ([&] (const float* p, int n) { KWeightedBlocks::AddTogether (first, p, second, p, n); });
        benchmark::DoNotOptimize (second.GetEnergies().data());
    }
    Realtime (state);
}

static void BM_MeterLibebur128Loudness (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto* meter = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
        InPieces ([&] (const float* p, int n) { ebur128_add_frames_float (meter, p, (size_t) n); });
        double loudness = 0.0;
        ebur128_loudness_global (meter, &loudness);
        benchmark::DoNotOptimize (loudness);
        ebur128_destroy (&meter);
    }
    Realtime (state);
}

static void BM_MeterTruePeak (benchmark::State& state)
{
    for (auto _ : state)
    {
        TruePeak peak (2, rate);
        InPieces ([&] (const float* p, int n) { peak.Add (p, n); });
        benchmark::DoNotOptimize (peak.Get());
    }
    Realtime (state);
}

BENCHMARK (BM_MeterKWeightedBlocks)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MeterKWeightedBlocksTwoTogether)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MeterLibebur128Loudness)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MeterTruePeak)->Unit (benchmark::kMillisecond);
