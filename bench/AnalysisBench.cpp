// The spectral analysis behind `vantorel-tilt analyze` and the matching: a
// whole stereo recording at 48 kHz through TonalBalance, as the tool feeds
// it (pieces of 8192 frames). The goal is at most 1/200 of real time on one
// core: a 10-minute file analysed in 3 s. The real-time factor is reported as
// `x_realtime`; memory stays that of one window, whatever the length. Then
// the match's search: the amount and algorithm chosen for one input and
// reference, which every file of a matched batch pays once.

#include "tools/analysis/TiltMatch.h"
#include "tools/analysis/TonalBalance.h"
#include "tools/offline/ProcessorSetup.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

static void BM_AnalysisMatchSearch48k (benchmark::State& state)
{
    constexpr double rate = 48000.0;

    // Ten seconds of white noise as the input, the same through a two-point
    // average (falling gently to nothing at Nyquist, -3 dB at 12 kHz) as
    // the reference: a search that has to find a tilt.
    const auto analyse = [] (bool shelved)
    {
        std::vector<float> samples ((size_t) rate * 10);
        std::mt19937 generator (3);
        std::normal_distribution<float> normal (0.0f, 0.1f);
        float previous = 0.0f;
        for (auto& s : samples)
        {
            const float x = normal (generator);
            s = shelved ? 0.5f * (x + previous) : x;    // a gentle fall towards Nyquist
            previous = x;
        }

        TonalBalance balance (rate, 1);
        balance.Add (samples.data(), (int) samples.size());
        TonalBalance::Result result;
        balance.Finish (result);
        return result;
    };
    const auto input = analyse (false), reference = analyse (true);

    VantorelTiltAudioProcessor processor;
    ProcessorSetup::Prepare (processor, 2, rate, 512);

    for (auto _ : state)
        benchmark::DoNotOptimize (TiltMatch::Choose (processor, input, reference, std::nullopt, std::nullopt).amount);
}

BENCHMARK (BM_AnalysisMatchSearch48k)->Unit (benchmark::kMillisecond)->UseRealTime();
