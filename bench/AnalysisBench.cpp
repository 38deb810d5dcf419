// The spectral analysis behind `vantorel-tilt analyze` and the matching: a
// whole stereo recording at 48 kHz through TonalBalance, as the tool feeds
// it (pieces of 8192 frames). The goal is at most 1/200 of real time on one
// core: a 10-minute file analysed in 3 s. The real-time factor is reported as
// `x_realtime`; memory stays that of one window, whatever the length.

#include "tools/analysis/TonalBalance.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

static void BM_AnalyseStereo48k (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int piece = 8192;
    const long long frames = (long long) state.range (0) * 60 * (long long) rate;

    // One second of noise, fed again and again: the work per frame does not
    // depend on the signal.
    std::vector<float> second ((size_t) rate * 2);
    std::mt19937 generator (1);
    std::normal_distribution<float> normal (0.0f, 0.1f);
    for (auto& s : second)
        s = normal (generator);

    for (auto _ : state)
    {
        TonalBalance balance (rate, 2);
        for (long long done = 0; done < frames;)
        {
            const int offset = (int) (done % (long long) rate);
            const int length = (int) std::min<long long> ({ (long long) piece, frames - done, (long long) rate - offset });
            balance.Add (second.data() + (size_t) offset * 2, length);
            done += length;
        }

        TonalBalance::Result result;
        benchmark::DoNotOptimize (balance.Finish (result));
    }

    const double seconds = (double) frames / rate;
    state.counters["x_realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Minutes of audio.
BENCHMARK (BM_AnalyseStereo48k)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond)->UseRealTime();
