#include "CliCluster.h"

#include <cerrno>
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
    // rather than as a Python traceback.
    constexpr const char* launcher =
        "import sys\n"
        "try:\n"
        "    from vantorel_tilt.distributed import main\n"
        "except ImportError as problem:\n"
        "    sys.exit('vantorel-tilt: --scheduler needs the Python module vantorel_tilt and Dask '\n"
        "             '(python3-distributed) where ' + sys.executable + ' finds them: ' + str(problem))\n"
        "sys.exit(main(sys.argv[1:]))\n";
}

int HandOver (const CliOptions& options, const juce::StringArray& args)
{
    // The scheduler first, then the command line without it; each argument
    // stays one argument, whatever it holds: no shell is involved.
    std::vector<std::string> words { VANTOREL_PYTHON, "-c", launcher, options.scheduler.toStdString() };
    bool onlyFilesFollow = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        onlyFilesFollow = onlyFilesFollow || arg == "--";
        if (! onlyFilesFollow && arg == "--scheduler")
        {
            ++i;
            continue;
        }
        if (! onlyFilesFollow && arg.startsWith ("--scheduler="))
            continue;
        words.push_back (arg.toStdString());
    }

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    std::cout.flush();
    ::execv (VANTOREL_PYTHON, argv.data());

    std::cerr << "vantorel-tilt: cannot start " << VANTOREL_PYTHON << " for --scheduler: " << std::strerror (errno) << "\n";
    return CliExit::failure;
}

} // namespace CliCluster
