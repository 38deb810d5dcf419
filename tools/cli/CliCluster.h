#pragma once

#include "cli/CliOptions.h"

/** `vantorel-tilt IN… -o DIR --scheduler ADDRESS`: the batch handed to a
    Dask cluster through the Python module, which checks and reports it with
    this tool's own code (the same refusals, words and exit statuses). */
namespace CliCluster
{
    /** Why `address` is not a scheduler's address as Dask reads it ("the
        port must be …"), or empty when it is one. Dask takes tcp://HOST:PORT
        and tls://HOST:PORT, and HOST:PORT as tcp; the port is a number from
        1 to 65535 and an IPv6 HOST is in brackets. Checked before Python
        starts, so that a mistake is the command line's, said at once. */
    juce::String AddressMistake (const juce::String& address);

    /** Replaces this process with Debian's python3 running the module's
        batch with the settings `options` holds, parsed here once. Returns
        only when that cannot start, with the exit status, having said why. */
    int HandOver (const CliOptions& options);
}
