#pragma once

#include "cli/CliOptions.h"

/** `vantorel-tilt IN… -o DIR`: every input rendered with the same settings
    into a folder, under its own name, on all cores, with one progress bar.
    A file that fails is reported and the others still finish. */
namespace CliBatch
{
    /** Returns the process exit code: 0 when every file was rendered, 1 when
        any failed, 3 when none failed but some input ended early, 128 + the
        signal when interrupted. */
    int Run (const CliOptions& options);
}
