#pragma once

#include "offline/BalanceAnalysis.h"
#include "offline/Console.h"
#include "offline/RenderSettings.h"

/** The offline render: the input file through the processor in host-sized
    blocks, into a new output file that appears only when it is complete. */
namespace FileRender
{
    /** Returns the process exit code; on success `sampleRate` is the input's
        rate. With `reference`, `--match` takes that analysis of its file
        rather than reading the file again: a batch on this machine reads it
        once for all (each task of a cluster batch still reads it itself). */
    int Run (const RenderSettings& options, double& sampleRate, const Console& console,
             const BalanceAnalysis::Analysis* reference = nullptr);

    /** How many passes a render with these options makes over its input's
        length (the match's analysis, the render itself, and with
        --keep-loudness the writing of what the render kept), for a bar that
        covers them all. */
    int PassesOverInput (const RenderSettings& options);

    /** The files a render reads and the files it writes, for checking that
        none of the second is one of the first. */
    std::vector<juce::File> Inputs (const RenderSettings& options);
    std::vector<juce::File> Outputs (const RenderSettings& options);

    /** Whether an output's name is taken by a file, or by a link (even one
        that leads nowhere: writing the output would replace the link). A
        directory is not an output and does not count. */
    bool Exists (const juce::File& output);

    /** Empty when none of `outputs` exists; otherwise one line naming those
        that do (a few, and how many more) and how to allow replacing them,
        and for a batch's files how to keep them instead (-n). */
    juce::String Replaced (const std::vector<juce::File>& outputs, bool batch = false);

    /** -n with OUT there: the render is skipped, and all that goes with it
        (--save-state, --plot, --print-response), as a run that already
        happened. */
    bool Skips (const RenderSettings& options);

    /** What a run says of an output it left alone under -n. */
    juce::String SkipLine (const juce::File& output);

    /** Why a single render must not start, before anything is read: an
        output that is one of the inputs under another name, or an existing
        file without -y (unless -n skips the render). Empty when it may. A
        batch checks the names it makes itself. `alsoWritten`: what the front
        end writes beside the render (the tool's --plot). */
    juce::String Refusal (const RenderSettings& options, const std::vector<juce::File>& alsoWritten = {});
}
