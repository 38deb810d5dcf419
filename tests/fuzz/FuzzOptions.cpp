// The command-line tool's option parser: any argument vector, split at zero bytes.

#include "FuzzCommon.h"

#include "tools/cli/CliOptions.h"

#include <string>
#include <vector>

// Runs the bytes through Collect and then Parse, and aborts through Fuzz::Require when a refusal
// carries no error text or when accepted options contradict each other. A refused input is a
// normal outcome and returns 0.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The bytes become an argument vector as main() receives one.
    const auto pieces = Fuzz::SplitAtZeros (data, size);

    // Bytes a, 0, 0, b give the arguments "a", "" and "b", so argc is 4 with the name; empty input
    // still yields one empty argument, so argc is 2.
    std::vector<const char*> argv { "vantorel-tilt" };
    // These pointers borrow from pieces, which must stay alive and unchanged while argv is in use.
    for (const auto& piece : pieces)
        argv.push_back (piece.c_str());

    juce::String error;
    juce::StringArray args;
    if (! CliArguments::Collect ((int) argv.size(), argv.data(), args, error))
    {
        Fuzz::Require (error.isNotEmpty());
        return 0;
    }

    const auto options = CliArguments::Parse (args, error);
    Fuzz::Require (options.has_value() || error.isNotEmpty());

    if (options && ! options->help && ! options->version)
    {
        // Every accepted value is one the parameters can hold.
        for (const auto& value : { options->amount, options->center, options->algo })
            if (value)
                Fuzz::Require (*value >= 0.0f && *value <= 1.0f);
        Fuzz::Require (options->blockSize >= 1 && options->blockSize <= 1048576);
        // NaN fails both comparisons, so it aborts here too.
        Fuzz::Require (options->responseRate >= 8000.0 && options->responseRate <= 768000.0);
        // Analyze is tested first, so options that also count as a batch are held to the analyze
        // rules.
        if (options->analyze)
            Fuzz::Require (! options->inputs.isEmpty() && ! options->HasAudio() && ! options->amount && ! options->printResponse);
        else if (options->IsBatch())
            Fuzz::Require (! options->inputs.isEmpty() && ! options->HasAudio() && ! options->printResponse
                           && options->saveStateFile == juce::File());
        else
            Fuzz::Require (options->HasAudio() || options->printResponse || options->plotFile != juce::File());
        // Analyze runs that are not a batch reach this check as well.
        if (! options->HasAudio() && ! options->IsBatch())
            Fuzz::Require (options->matchFile == juce::File() && ! options->keepLoudness);
    }
    return 0;
}
