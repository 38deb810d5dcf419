// What one run() of the built LV2 costs, the wrapper included, called as a
// host calls it (tests/Lv2DirectHost.h), in nanoseconds per stereo frame, with
// the same three cases as the VST3's process call (Vst3ProcessBench.cpp): no
// events; one patch:Set a run in its middle, the value unchanged (the split
// alone); one moving the amount every run (the split, a redesign, Classic's
// glide). VANTOREL_BENCH_LV2 names another bundle to measure.

#include "VantorelIdentity.h"
#include "tests/Lv2DirectHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace
{
    constexpr double rate = 48000.0;

    enum class Events { none, oneUnchanged, oneMoving };

    void Lv2Run (benchmark::State& state, float algo, Events events)
    {
        const int blockSize = (int) state.range (0);
        const char* overridden = std::getenv ("VANTOREL_BENCH_LV2");
        Lv2Direct::Instance instance (overridden != nullptr ? overridden : VANTOREL_LV2_PATH, VANTOREL_LV2_URI, rate, blockSize);
        if (! instance.IsReady())
        {
            state.SkipWithError ("cannot instantiate the LV2");
            return;
        }
        const auto amount = instance.Parameter (VANTOREL_LV2_URI ":amount");
        const auto algorithm = instance.Parameter (VANTOREL_LV2_URI ":algo");

        std::mt19937 generator (1);
        std::uniform_real_distribution<float> noise (-0.125f, 0.125f);
        std::vector<float> cleanLeft ((size_t) blockSize), cleanRight ((size_t) blockSize);
        for (size_t i = 0; i < (size_t) blockSize; ++i)
        {
            cleanLeft[i] = noise (generator);
            cleanRight[i] = noise (generator);
        }
        auto left = cleanLeft, right = cleanRight;

        // The setting the session runs at: +20 %, every section of Classic at work.
        const Lv2Direct::Instance::Event setting[] = { { 0, amount, 1.0f }, { 0, algorithm, algo } };
        instance.Run (left.data(), right.data(), blockSize, setting, 2);

        long run = 0;
        for (auto _ : state)
        {
            left = cleanLeft;
            right = cleanRight;

            const Lv2Direct::Instance::Event event { blockSize / 2, amount, events == Events::oneMoving && (run++ % 2) == 0 ? 0.95f : 1.0f };
            instance.Run (left.data(), right.data(), blockSize, &event, events == Events::none ? 0 : 1);
            benchmark::DoNotOptimize (left.data());
            benchmark::ClobberMemory();
        }

        state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_Lv2ClassicNoEvents (benchmark::State& state) { Lv2Run (state, 0.0f, Events::none); }
    void BM_Lv2ClassicOneEventSameValue (benchmark::State& state) { Lv2Run (state, 0.0f, Events::oneUnchanged); }
    void BM_Lv2ClassicOneEventMoving (benchmark::State& state) { Lv2Run (state, 0.0f, Events::oneMoving); }
    void BM_Lv2ShelvingNoEvents (benchmark::State& state) { Lv2Run (state, 0.25f, Events::none); }
    void BM_Lv2ShelvingOneEventSameValue (benchmark::State& state) { Lv2Run (state, 0.25f, Events::oneUnchanged); }
    void BM_Lv2ShelvingOneEventMoving (benchmark::State& state) { Lv2Run (state, 0.25f, Events::oneMoving); }
}

BENCHMARK (BM_Lv2ClassicNoEvents)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Lv2ClassicOneEventSameValue)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Lv2ClassicOneEventMoving)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Lv2ShelvingNoEvents)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Lv2ShelvingOneEventSameValue)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Lv2ShelvingOneEventMoving)->Arg (32)->Arg (512)->Arg (1024);
