#include "CliCluster.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace CliCluster
{

namespace
{
    // Run as `python3 -c`: a missing module is said in the tool's words
    // rather than as a Python traceback. The clock starts before Dask is
    // imported, which alone can take a second: the scheduler's time to
    // answer counts from the tool's start, as the user waits.
    constexpr const char* launcher =
        "import sys, time\n"
        "started = time.monotonic()\n"
        "try:\n"
        "    from vantorel_tilt.distributed import main\n"
        "except ImportError as problem:\n"
        "    sys.exit('vantorel-tilt: --scheduler needs the Python module vantorel_tilt and Dask '\n"
        "             '(python3-distributed) where ' + sys.executable + ' finds them: ' + str(problem))\n"
        "sys.exit(main(sys.argv[2:], timeout=float(sys.argv[1]), started=started))\n";
}

juce::String AddressMistake (const juce::String& address)
{
    auto rest = address;
    if (rest.contains ("://"))
    {
        const auto scheme = rest.upToFirstOccurrenceOf ("://", false, false);
        if (scheme != "tcp" && scheme != "tls")
            return "the scheme must be tcp:// or tls://";
        rest = rest.fromFirstOccurrenceOf ("://", false, false);
    }

    juce::String host, port;
    if (rest.startsWithChar ('['))
    {
        if (! rest.containsChar (']'))
            return "an IPv6 host's bracket is not closed";
        host = rest.substring (1).upToFirstOccurrenceOf ("]", false, false);
        const auto after = rest.fromFirstOccurrenceOf ("]", false, false);
        if (! after.startsWithChar (':'))
            return "the port is missing: HOST:PORT";
        port = after.substring (1);
        // Hex digits and colons, a dotted IPv4 tail, a zone after '%'.
        const auto address6 = host.upToFirstOccurrenceOf ("%", false, false);
        if (address6.isEmpty() || ! address6.containsOnly ("0123456789abcdefABCDEF:.") || ! address6.containsChar (':'))
            return "the host in brackets must be an IPv6 address";
    }
    else
    {
        if (! rest.containsChar (':'))
            return "the port is missing: HOST:PORT";
        host = rest.upToLastOccurrenceOf (":", false, false);
        port = rest.fromLastOccurrenceOf (":", false, false);
        if (host.containsChar (':'))
            return "an IPv6 host goes in brackets, as in tcp://[::1]:8786";
        if (host.isEmpty())
            return "the host is missing: HOST:PORT";
        if (! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"))
            return "the host must be a name or an IP address";
    }

    if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789") || port.getIntValue() < 1
        || port.getIntValue() > 65535)
        return "the port must be a number from 1 to 65535";
    return {};
}

int HandOver (const CliOptions& options)
{
    // The timeout, the scheduler, the batch's settings as parsed here (one
    // argument, whatever the files are called: no shell is involved), then
    // the inputs, each one argument. Seventeen digits bring the timeout
    // back exactly.
    char timeout[32];
    std::snprintf (timeout, sizeof (timeout), "%.17g", options.schedulerTimeout);
    std::vector<std::string> words { VANTOREL_PYTHON, "-c", launcher, timeout, options.scheduler.toStdString(),
                                     juce::JSON::toString (options.ToDocument(), true).toStdString() };
    for (const auto& input : options.inputs)
        words.push_back (input.getFullPathName().toStdString());

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    std::cout.flush();
    ::execv (VANTOREL_PYTHON, argv.data());

    std::cerr << "vantorel-tilt: cannot start " << VANTOREL_PYTHON << " for --scheduler: " << std::strerror (errno) << "\n";
    return ExitStatus::failure;
}

} // namespace CliCluster
