#pragma once

#include "cli/CliOptions.h"

/** `vantorel-tilt IN… -o DIR --scheduler ADDRESS`: the batch handed to a
    Dask cluster through the Python module, which checks and reports it with
    this tool's own code (the same refusals, words and exit statuses). */
namespace CliCluster
{
    /** Replaces this process with Debian's python3 running the module's
        batch over `args` (the command line, --scheduler included). Returns
        only when that cannot start, with the exit status, having said why. */
    int HandOver (const CliOptions& options, const juce::StringArray& args);
}
