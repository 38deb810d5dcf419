// Loading a saved document as its attributes grow: a crafted project must not
// be able to freeze a host while it opens. The time per attribute should stay
// flat from a handful to the largest document the reader accepts.

#include "framework/OrvaneStateDocument.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    juce::MemoryBlock DocumentWithAttributes (int count)
    {
        std::string xml = "<settings";
        for (int i = 0; i < count; ++i)
            xml += " k" + std::to_string (count - i) + "=\"1\"";
        xml += " amount=\"0.9\"/>";
        return OrvaneStateDocument::ToBlock (xml.data(), xml.size());
    }
}

static void BM_LoadState (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const auto block = DocumentWithAttributes (count);
    VantorelTiltAudioProcessor processor;

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.LoadSettings (block.getData(), (int) block.getSize()));

    state.counters["bytes"] = (double) block.getSize();
    state.counters["ns_per_attribute"] = benchmark::Counter ((double) count, benchmark::Counter::kIsIterationInvariantRate
                                                                             | benchmark::Counter::kInvert);
}

// 23000 attributes of this form fill the largest document accepted (256 KiB).
BENCHMARK (BM_LoadState)->Arg (10)->Arg (1000)->Arg (10000)->Arg (23000)->Unit (benchmark::kMillisecond);
