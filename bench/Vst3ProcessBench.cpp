// What one process call of the built VST3 costs, the wrapper included, called
// as a DAW's engine calls it (tests/Vst3DirectHost.h), in nanoseconds per
// stereo frame:
//   - no points: a call with no parameter changes, the wrapper's plain road;
//   - one point, same value: one point per call in the middle of the block,
//     the value unchanged, so the block is processed in two pieces and the
//     design stands: the cost of the split alone;
//   - one point, moving: the amount written in the middle of every block to a
//     new value, as under an automation ramp: the split, a redesign at the
//     point, and (Classic) a glide that never ends.
// VANTOREL_BENCH_VST3 names another bundle to measure (an earlier build, say).

#include "tests/Vst3DirectHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace
{
    constexpr double rate = 48000.0;

    enum class Points { none, oneUnchanged, oneMoving };

    Steinberg::IPluginFactory* Factory()
    {
        static Steinberg::IPluginFactory* factory = []
        {
            const char* overridden = std::getenv ("VANTOREL_BENCH_VST3");
            return Vst3Direct::OpenFactory (overridden != nullptr ? overridden : VANTOREL_VST3_PATH);
        }();
        return factory;
    }

    void Vst3Process (benchmark::State& state, float algo, Points points)
    {
        const int blockSize = (int) state.range (0);
        auto* factory = Factory();
        if (factory == nullptr)
        {
            state.SkipWithError ("cannot open the VST3");
            return;
        }

        Vst3Direct::Instance instance (*factory, rate, blockSize);
        const auto amount = instance.ParameterId ("Tilt Amount");
        const auto algorithm = instance.ParameterId ("Algorithm");
        if (! instance.IsReady() || amount == Steinberg::Vst::kNoParamId || algorithm == Steinberg::Vst::kNoParamId)
        {
            state.SkipWithError ("the VST3 did not start processing");
            return;
        }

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
        Vst3Direct::ParameterChanges changes;
        changes.Add (amount, 0, 1.0);
        changes.Add (algorithm, 0, algo);
        instance.Process (left.data(), right.data(), blockSize, &changes);

        long call = 0;
        for (auto _ : state)
        {
            // Refreshed each call alike in every variant: the copy is part of each.
            left = cleanLeft;
            right = cleanRight;

            changes.Clear();
            if (points == Points::oneUnchanged)
                changes.Add (amount, blockSize / 2, 1.0);
            else if (points == Points::oneMoving)
                changes.Add (amount, blockSize / 2, (call++ % 2) == 0 ? 0.95 : 1.0);

            instance.Process (left.data(), right.data(), blockSize, points == Points::none ? nullptr : &changes);
            benchmark::DoNotOptimize (left.data());
            benchmark::ClobberMemory();
        }

        state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_Vst3ClassicNoPoints (benchmark::State& state) { Vst3Process (state, 0.0f, Points::none); }
    void BM_Vst3ClassicOnePointSameValue (benchmark::State& state) { Vst3Process (state, 0.0f, Points::oneUnchanged); }
    void BM_Vst3ClassicOnePointMoving (benchmark::State& state) { Vst3Process (state, 0.0f, Points::oneMoving); }
    void BM_Vst3ShelvingNoPoints (benchmark::State& state) { Vst3Process (state, 0.25f, Points::none); }
    void BM_Vst3ShelvingOnePointSameValue (benchmark::State& state) { Vst3Process (state, 0.25f, Points::oneUnchanged); }
    void BM_Vst3ShelvingOnePointMoving (benchmark::State& state) { Vst3Process (state, 0.25f, Points::oneMoving); }
}

BENCHMARK (BM_Vst3ClassicNoPoints)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Vst3ClassicOnePointSameValue)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Vst3ClassicOnePointMoving)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Vst3ShelvingNoPoints)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Vst3ShelvingOnePointSameValue)->Arg (32)->Arg (512)->Arg (1024);
BENCHMARK (BM_Vst3ShelvingOnePointMoving)->Arg (32)->Arg (512)->Arg (1024);
