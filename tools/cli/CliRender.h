#pragma once

#include "cli/CliAnalyze.h"
#include "cli/CliOptions.h"

#include <atomic>
#include <ostream>

/** The offline render: the input file through the processor in host-sized
    blocks, into a new output file that appears only when it is complete. */
namespace CliRender
{
    /** Where a render's words go: results (the match, the loudness) to `out`,
        warnings and failures to `err`. With `framesDone`, the render draws no
        bar of its own and adds the frames it writes to that counter. */
    struct Console
    {
        std::ostream& out;
        std::ostream& err;
        std::atomic<juce::int64>* framesDone = nullptr;
    };

    /** Returns the process exit code; on success `sampleRate` is the input's
        rate. With `reference`, `--match` takes that analysis of its file
        rather than reading the file again: a batch reads it once for all. */
    int Run (const CliOptions& options, double& sampleRate, const Console& console,
             const CliAnalyze::Analysis* reference = nullptr);
}
