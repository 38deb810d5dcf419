#pragma once

#include "CliOptions.h"

/** The offline render: the input file through the processor in host-sized
    blocks, into a new output file that appears only when it is complete. */
namespace CliRender
{
    /** Returns the process exit code; on success `sampleRate` is the input's
        rate. Messages go to standard error. */
    int Run (const CliOptions& options, double& sampleRate);
}
