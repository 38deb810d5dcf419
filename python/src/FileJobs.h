#pragma once

#include "offline/BalanceAnalysis.h"
#include "offline/RenderSettings.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace py = pybind11;

/** The offline host's file renders and batches for the module: the same
    settings table, checks, refusals and messages as the tool's, none of them
    restated here. The Python layer checks the keywords' types and turns the
    statuses into exceptions. */
namespace FileJobs
{
    /** `vantorel-tilt IN OUT` with these settings: (exit status, what it
        said on standard output, what it said on standard error, whether -n
        skipped it as OUT exists, its record: see ReportLine). */
    py::tuple Render (RenderSettings settings, const std::string& input, const std::string& output);

    /** `vantorel-tilt IN… -o DIR`: (exit status, the batch's own messages,
        and per input (input, output, status, results, problems, skipped, record)).
        `progress`, unless None, is called (files done, of the total, failed
        so far) as each file finishes or is skipped. */
    py::tuple RenderBatch (RenderSettings settings, const std::vector<std::string>& inputs, const py::object& progress);

    /** What a batch settles before its first file, for a batch whose files
        are rendered elsewhere: (status, message, [(input, output, skipped)…],
        the reference's analysis or None). Status 0 when the batch may go
        ahead; the message is then the note on what it cleared from DIR, or "". */
    py::tuple PlanBatch (RenderSettings settings, const std::vector<std::string>& inputs);

    /** One file of the batch `settings` describes, rendered into `output` (a
        place of the caller's choosing, replaced if it exists), as the batch
        would render it: (status, results, problems, unseen), where `unseen`
        is, when it failed, the first file it reads (the input, the state,
        the reference) that this process cannot see, or "", record). A match takes
        `reference`, the analysis the batch made of its reference, rather than
        reading the file again. */
    py::tuple RenderInBatch (const RenderSettings& settings, const std::string& input, const std::string& output,
                             const BalanceAnalysis::Analysis* reference);

    /** Whether an output's name is taken, as -n sees it (FileRender::Exists). */
    bool OutputExists (const std::string& path);

    /** An audio file's samples as the tool reads them (libsndfile, every
        format it knows): (float32 array, 1-D for mono, channels × frames
        otherwise; the rate; why reading ended early, or ""). Raises
        ValueError, as load() promises, when it cannot be read. */
    py::tuple Load (const std::string& path);

    /** A batch's words for one finished or skipped file: (text for stdout, text for stderr). */
    py::tuple ReportFile (const std::string& input, const std::string& output, int status, const std::string& results,
                          const std::string& problems, bool quiet, bool skipped);

    /** One file's line of a batch's report, as the tool writes it
        (FileBatch::ReportLine): `record` as the renders here give it. */
    std::string ReportLine (const std::string& input, const std::string& output, int status, const std::string& results,
                            const std::string& problems, bool skipped, const py::object& record, const std::string& worker);

    /** The exit status of the batch `settings` from the statuses of the files
        it tried and the number it skipped, and its closing words for stderr. */
    py::tuple ConcludeBatch (const RenderSettings& settings, const std::vector<int>& statuses, size_t skipped);
}
