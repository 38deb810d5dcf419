// What a batch settles before its first file, as `vantorel-tilt IN... -o DIR`
// and the cluster's client do: one output per input, none of them an input
// or another output under any name, and with -n which outputs are there
// already. A catalogue's batch, and one run again to finish it, names a
// million files: the cost must grow with the number of files, not with its
// square. The inputs exist (each is looked up on disk, as real ones are), and
// with -n every output is there, as when a finished batch is run again.

#include "tools/offline/FileBatch.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
    /** `count` input files and, for the runs with -n, their outputs, made once for each count. */
    struct Catalogue
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vantorel-plan-bench", "");
        RenderSettings options;

        explicit Catalogue (int count)
        {
            const auto in = root.getChildFile ("in"), out = root.getChildFile ("out");
            in.createDirectory();
            out.createDirectory();
            options.outputDir = out;
            for (int i = 0; i < count; ++i)
            {
                const auto name = "take-" + juce::String (i).paddedLeft ('0', 7) + ".wav";
                in.getChildFile (name).create();
                out.getChildFile (name).create();
                options.inputs.add (in.getChildFile (name));
            }
        }

        ~Catalogue() { root.deleteRecursively(); }
    };

    Catalogue& Of (int count)
    {
        static std::map<int, std::unique_ptr<Catalogue>> made;
        auto& catalogue = made[count];
        if (catalogue == nullptr)
            catalogue = std::make_unique<Catalogue> (count);
        return *catalogue;
    }

    void BM_PlanBatchSkippingExisting (benchmark::State& state)
    {
        auto options = Of ((int) state.range (0)).options;
        options.skipExisting = true;
        for (auto _ : state)
        {
            FileBatch::Plan plan;
            juce::String error;
            if (! FileBatch::Prepare (options, plan, error) || plan.ToRender() != 0)
                state.SkipWithError (error.toRawUTF8());
            benchmark::DoNotOptimize (plan.renders.data());
        }
        state.SetComplexityN (state.range (0));
        state.SetItemsProcessed (state.iterations() * state.range (0));
    }
}

BENCHMARK (BM_PlanBatchSkippingExisting)->RangeMultiplier (10)->Range (1000, 100000)->Unit (benchmark::kMillisecond)
    ->Complexity (benchmark::oN);
