#pragma once

#include "CliOptions.h"

/** The offline render: the input file through the processor in host-sized
    blocks, into a new output file that appears only when it is complete. */
namespace CliRender
{
    /** The exit status when the input ended before its header said, or was
        damaged: the output then holds the audio up to there. */
    constexpr int exitInputEndsEarly = 3;

    /** Returns the process exit code; on success `sampleRate` is the input's
        rate. Messages go to standard error. */
    int Run (const CliOptions& options, double& sampleRate);
}
