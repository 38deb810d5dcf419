#pragma once

#include "cli/CliAnalyze.h"
#include "cli/CliOptions.h"

#include <optional>

#include <ostream>
#include <string>
#include <vector>

/** `vantorel-tilt IN… -o DIR`: every input rendered with the same settings
    into a folder, under its own name, on all cores, with one progress bar.
    A file that fails is reported and the others still finish. */
namespace CliBatch
{
    /** The batch's renders, one per input, each with the options of a
        render alone into its own output, and the reference's analysis, made
        once for all when there is one to match. */
    struct Plan
    {
        std::vector<CliOptions> renders;
        std::optional<CliAnalyze::Analysis> reference;
    };

    /** Everything a batch settles before its first file: the folder made,
        one output per input, none of them an input or (without -y) an
        existing file, and the reference analysed. False, with the reason in
        `error`, when the batch is refused; then nothing was written. */
    bool Prepare (const CliOptions& options, Plan& plan, juce::String& error);

    /** The options of the batch's render of `input` into `output`. */
    CliOptions RenderOf (const CliOptions& options, const juce::File& input, const juce::File& output);

    /** What became of one file of a batch: its exit status as a render
        alone would give it, and what that render said. */
    struct Outcome
    {
        juce::File input, output;
        int status = 0;
        std::string results, problems;      // the render's words for `out` and for `err`
    };

    /** Returns the process exit code: 0 when every file was rendered, 1 when
        any failed, 3 when none failed but some input ended early, 128 + the
        signal when interrupted. Results go to `out`, each line under its
        file's name, warnings and failures to `err`. With `outcomes`, each
        file's outcome is added there, in the order of the inputs; nothing is
        added when the batch is refused before its first file. */
    int Run (const CliOptions& options, std::ostream& out, std::ostream& err, std::vector<Outcome>* outcomes = nullptr);

    /** One file's words as a batch says them, when it finishes: its results
        line by line under its name on `out`, its warnings and failures
        naming it on `err`, and where it was written unless `quiet`. */
    void Report (const Outcome& outcome, bool quiet, std::ostream& out, std::ostream& err);

    /** The batch's exit status from its files' (see Run), with the closing
        line on `err` when any failed: how many, and that the others are in
        `folder`, or that nothing was written there when none is. */
    int Conclude (const std::vector<int>& statuses, const juce::File& folder, std::ostream& err);
}
