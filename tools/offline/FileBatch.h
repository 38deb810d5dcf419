#pragma once

#include "offline/BalanceAnalysis.h"
#include "offline/RenderRecord.h"
#include "offline/RenderSettings.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

/** `vantorel-tilt IN… -o DIR`: every input rendered with the same settings
    into a folder, under its own name, on all cores, with one progress bar.
    A file that fails is reported and the others still finish. */
namespace FileBatch
{
    /** The batch's renders, one per input, each with the options of a
        render alone into its own output; which of them -n skips, as their
        outputs exist; the reference's analysis, made once for all when
        there is a file to match; and how many unfinished files of stopped
        runs were cleared from the folder. */
    struct Plan
    {
        std::vector<RenderSettings> renders;
        std::vector<bool> skipped;
        std::optional<BalanceAnalysis::Analysis> reference;
        int abandonedRemoved = 0;

        size_t ToRender() const { return (size_t) std::count (skipped.begin(), skipped.end(), false); }
    };

    /** Everything a batch settles before its first file: the folder made,
        one output per input, none of them an input or (without -y or -n) an
        existing file, and the reference analysed. False, with the reason in
        `error`, when the batch is refused; then nothing was written. Once
        the batch may go ahead, the temporary files of its outputs that a
        stopped run left behind, and that no running one holds, are removed
        (see OutputFile::RemoveAbandoned). */
    bool Prepare (const RenderSettings& options, Plan& plan, juce::String& error);

    /** The note that says what Prepare cleared, or empty. */
    juce::String AbandonedNote (const Plan& plan, const RenderSettings& options);

    /** The options of the batch's render of `input` into `output`. */
    RenderSettings RenderOf (const RenderSettings& options, const juce::File& input, const juce::File& output);

    /** What became of one file of a batch: its exit status as a render
        alone would give it, and what that render said. */
    struct Outcome
    {
        juce::File input, output;
        int status = 0;
        std::string results, problems;      // the render's words for `out` and for `err`
        bool skipped = false;               // -n left its existing output alone: nothing was rendered
        RenderRecord record;                // what the render did, for a program
    };

    /** One file's line of the batch's report (--report, and the module's
        report dicts): a JSON object of its input and output, "outcome"
        rendered, skipped or failed, "ok", "status" (the exit status a render
        alone gives), its "messages", "warnings" and "error" (the reason it
        failed), "skipped", the settings it was rendered with, its loudness
        where measured, its seconds, and on a cluster its "worker". */
    std::string ReportLine (const Outcome& outcome, const juce::String& worker = {});

    /** Returns the process exit code: 0 when no file failed (each was
        rendered, or skipped by -n), 1 when any failed, 3 when none failed
        but some input ended early, 128 + the signal when interrupted.
        Results go to `out`, each line under its file's name, warnings and
        failures to `err`. With `outcomes`, each file's outcome is added
        there, in the order of the inputs; nothing is added when the batch
        is refused before its first file. `onFinished` hears of each file as
        it is reported, in the thread that called Run. */
    int Run (const RenderSettings& options, std::ostream& out, std::ostream& err, std::vector<Outcome>* outcomes = nullptr,
             const std::function<void (const Outcome&)>& onFinished = {});

    /** One file's words as a batch says them, when it finishes: its results
        line by line under its name on `out`, its warnings and failures
        naming it on `err`, and where it was written (or that it was
        skipped) unless `quiet`. */
    void Report (const Outcome& outcome, bool quiet, std::ostream& out, std::ostream& err);

    /** The batch's exit status from the statuses of the files it tried (see
        Run) and the number it skipped, with its closing line on `err`. With
        -n that line counts them all, "5 files: 3 rendered, 2 skipped, 0
        failed" (left out with --quiet when none failed); without it, it is
        said only when a file failed: how many, and that the others are in
        DIR, or that nothing was written there when none is. */
    int Conclude (const std::vector<int>& statuses, size_t skipped, const RenderSettings& options, std::ostream& err);
}
