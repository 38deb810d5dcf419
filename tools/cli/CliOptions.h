#pragma once

#include "offline/RenderSettings.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What the user asked vantorel-tilt to do: a render's settings, and what
    only the command line asks for (help, the response, analyze, a cluster). */
struct CliOptions : RenderSettings
{
    juce::String scheduler;                 // --scheduler: the Dask scheduler a batch is handed to; empty: this machine
    double schedulerTimeout = 5.0;          // --scheduler-timeout: seconds from the start the scheduler has to answer
    double responseRate = 48000.0;          // the rate of --print-response and --plot without an input
    bool printResponse = false;
    juce::File plotFile;                    // empty: no plot
    bool help = false;
    bool version = false;
    // `analyze FILE…`: the files' spectral balance instead of a render.
    bool analyze = false;
    bool json = false;
};

namespace CliArguments
{
    /** The arguments after the program name as text. An argument that is
        not well-formed UTF-8 is refused with a message: the framework's text
        decoding reads past the end of such bytes. */
    bool Collect (int argc, const char* const* argv, juce::StringArray& args, juce::String& error);

    /** Parses the command line (without the program name). On a mistake it
        writes one clear line to `error` and returns nothing. */
    std::optional<CliOptions> Parse (const juce::StringArray& args, juce::String& error);

    /** The --help text; the manual page is made from it. */
    const char* Usage();

    /** The --version text: the tool's name and version, then the copyright. */
    const char* VersionText();

    /** Every option the parser takes, for checking that the help names each. */
    juce::StringArray OptionNames();
}
