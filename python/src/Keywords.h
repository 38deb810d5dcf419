#pragma once

#include "offline/RenderSettings.h"

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

/** The module's keyword arguments as the offline host's settings table reads
    them: the same ranges, the same law from a user's value to a parameter's,
    and a ValueError in the keyword's name ("amount_percent must be a number
    from -20 to 20, not 30.0") for a value out of range. Types were checked
    by the Python layer. */
namespace Keywords
{
    /** Gives `settings` the value of one keyword. */
    void Apply (RenderSettings& settings, const std::string& keyword, const py::handle& value);

    /** The settings a dict of keywords gives (None leaves a setting as it
        is), for a batch into `outputDir` when that is not empty. */
    RenderSettings FromDict (const py::dict& keywords, const std::string& outputDir);

    /** The table, one dict per setting the module takes, for the Python
        layer's signatures, documentation and messages. */
    py::list Table();
}
