#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace py = pybind11;

/** The tool's measurements over arrays: the same analysis, match and
    meters as over files, with results as dicts. */
namespace ArrayAnalysis
{
    /** The keys of `analyze --json`, "file" None. */
    py::dict Analyze (const py::handle& audio, double sampleRate);

    /** The choice `--match REF --dry-run` makes; a given algorithm or
        centre is kept, not chosen. */
    py::dict Match (const py::handle& audio, const py::handle& reference, double sampleRate, std::optional<double> referenceRate,
                    std::optional<std::string> algorithm, std::optional<double> centerHz);

    /** Integrated loudness (LUFS) and true peak (dBTP). */
    py::dict Loudness (const py::handle& audio, double sampleRate);
}
