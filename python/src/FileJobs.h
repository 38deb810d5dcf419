#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace py = pybind11;

/** The tool's own file renders, driven by its own command line: the same
    parser, checks, refusals and messages, none of them restated here. The
    Python layer turns keyword settings into those arguments and the
    statuses into exceptions. */
namespace FileJobs
{
    /** `vantorel-tilt ARGS` for one IN and OUT: (exit status, what it said
        on standard output, what it said on standard error, whether -n
        skipped it as OUT exists). */
    py::tuple Render (const std::vector<std::string>& args);

    /** `vantorel-tilt IN… -o DIR ARGS`: (exit status, the batch's own
        messages, and per input (input, output, status, results, problems,
        skipped)). */
    py::tuple RenderBatch (const std::vector<std::string>& args);

    /** What a batch settles before its first file, for a batch whose files
        are rendered elsewhere: (status, message, [(input, output, skipped)…],
        quiet, skip_existing). Status 0 when the batch may go ahead; the
        message is then the note on what it cleared from DIR, or "". */
    py::tuple PlanBatch (const std::vector<std::string>& args);

    /** The batch `args` describes, as its command line without the inputs,
        every file named absolutely (CliArguments::BatchSettings): what a
        worker elsewhere needs, with one input, to render as the batch
        would. Usage errors as ValueError. */
    std::vector<std::string> BatchSettings (const std::vector<std::string>& args);

    /** One file of the batch `args` describes, rendered into `output` (a
        place of the caller's choosing, replaced if it exists), as the batch
        would render it: (status, results, problems, unseen), where `unseen`
        is, when it failed, the first file it reads (the input, the state,
        the reference) that this process cannot see, or "". */
    py::tuple RenderInBatch (const std::vector<std::string>& args, const std::string& input, const std::string& output);

    /** Whether an output's name is taken, as -n sees it (CliRender::Exists). */
    bool OutputExists (const std::string& path);

    /** An audio file's samples as the tool reads them (libsndfile, every
        format it knows): (float32 array, 1-D for mono, channels × frames
        otherwise; the rate; why reading ended early, or ""). Raises
        ValueError, as load() promises, when it cannot be read. */
    py::tuple Load (const std::string& path);

    /** A batch's words for one finished or skipped file: (text for stdout, text for stderr). */
    py::tuple ReportFile (const std::string& input, const std::string& output, int status, const std::string& results,
                          const std::string& problems, bool quiet, bool skipped);

    /** The exit status of the batch `args` from the statuses of the files it
        tried and the number it skipped, and its closing words for stderr. */
    py::tuple ConcludeBatch (const std::vector<std::string>& args, const std::vector<int>& statuses, size_t skipped);
}
