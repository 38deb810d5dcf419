#pragma once

#include "files/AudioFile.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What the user asked vantorel-tilt to do, checked and in the parameters'
    own terms: every value here is already a normalised 0…1 parameter value. */
struct CliOptions
{
    juce::File input, output;               // both empty when only the response is wanted; IN alone sets its rate
    std::optional<float> amount, center, algo;  // normalised parameter values (TiltLaw)
    juce::File stateFile;                   // empty: no saved settings to apply
    juce::File matchFile;                   // empty: no reference to match
    juce::File saveStateFile;               // empty: the settings are not saved
    bool keepLoudness = false;              // one gain after the tilt: the input's integrated loudness
    juce::File outputDir;                   // `IN… -o DIR`: every input in `inputs`, rendered into DIR
    juce::String outputExtension;           // --to: a batch's output format, as an extension without the dot
    juce::String scheduler;                 // --scheduler: the Dask scheduler a batch is handed to; empty: this machine
    double schedulerTimeout = 5.0;          // --scheduler-timeout: seconds from the start the scheduler has to answer
    bool dryRun = false;                    // --match: say the choice (and save it), render nothing
    int bits = 0;                           // 0: keep the input's bit depth
    bool noDither = false;                  // integer outputs of 16 bits or fewer are dithered unless set
    std::optional<int> quality;             // lossy outputs, 0 (smallest) … 10 (best); none: the encoder's default
    int blockSize = 512;
    double responseRate = 48000.0;          // the rate of --print-response and --plot without an input
    bool printResponse = false;
    juce::File plotFile;                    // empty: no plot
    bool quiet = false;
    bool overwrite = false;                 // -y: existing files may be replaced
    bool skipExisting = false;              // -n: a render whose output exists is skipped, the output left as it is
    bool help = false;
    bool version = false;

    // `analyze FILE…`: the files' spectral balance instead of a render.
    bool analyze = false;
    juce::Array<juce::File> inputs;         // analyze's files, or the inputs of `-o DIR`
    bool json = false;

    bool HasAudio() const { return input != juce::File(); }

    /** IN is rendered, or matched by --dry-run; with --print-response or
        --plot alone it only gives the response its rate. */
    bool RendersInput() const { return HasAudio() && (output != juce::File() || dryRun); }
    bool IsBatch() const { return outputDir != juce::File(); }

    /** `-` as IN or OUT: standard input or output, named by the device files
        that lead to them, so that messages say where the audio went and the
        same-file check sees a pipe's own identity. */
    static juce::File StandardInput() { return AudioFile::StandardInput(); }
    static juce::File StandardOutput() { return juce::File ("/dev/stdout"); }
    bool ReadsStandardInput() const { return input == StandardInput(); }
    bool WritesStandardOutput() const { return output == StandardOutput(); }

    /** The extension that chooses OUT's format, with its dot: OUT's own, or
        for standard output the one --to names (WAV without it). */
    juce::String OutputExtension() const
    {
        return WritesStandardOutput() ? "." + (outputExtension.isEmpty() ? juce::String ("wav") : outputExtension)
                                      : output.getFileExtension();
    }

    /** Where `-o DIR` writes an input: under its own name, or with --to's extension. */
    juce::File BatchOutputFor (const juce::File& in) const
    {
        return outputDir.getChildFile (outputExtension.isEmpty() ? in.getFileName()
                                                                 : in.getFileNameWithoutExtension() + "." + outputExtension);
    }

    /** IN as messages name it. */
    juce::String InputName() const { return ReadsStandardInput() ? juce::String ("standard input") : input.getFullPathName(); }

    /** OUT as messages name it. */
    juce::String OutputName() const { return WritesStandardOutput() ? juce::String ("standard output") : output.getFileName(); }

    /** Why an input of no audio is refused, and that OUT was not written. */
    juce::String NoAudio() const { return InputName() + " holds no audio" + Unwritten(); }

    /** What became of OUT when a render stopped short: "; … was not
        written", or empty without an OUT. */
    juce::String Unwritten() const
    {
        if (output == juce::File())
            return {};
        return WritesStandardOutput() ? juce::String ("; standard output is incomplete")
                                      : "; " + output.getFullPathName() + " was not written";
    }
};

/** The tool's exit statuses, as --help lists them. */
namespace CliExit
{
    constexpr int failure = 1;          // failed or refused
    constexpr int usage = 2;            // a mistake on the command line
    constexpr int inputEndsEarly = 3;   // an input ended early or was damaged; the work covers it up to there
}

namespace CliArguments
{
    /** The arguments after the program name as text. An argument that is
        not well-formed UTF-8 is refused with a message: the framework's text
        decoding reads past the end of such bytes. */
    bool Collect (int argc, const char* const* argv, juce::StringArray& args, juce::String& error);

    /** Parses the command line (without the program name). On a mistake it
        writes one clear line to `error` and returns nothing. */
    std::optional<CliOptions> Parse (const juce::StringArray& args, juce::String& error);

    /** The command line of a batch's renders: its settings and output
        choices (-o, --to, -y, -q and the rest) as options that Parse reads
        back into the same values, every file named by its absolute path, and
        none of the inputs. A parser in another folder, on another machine
        that sees the same files, gets the same batch of any one input. */
    juce::StringArray BatchSettings (const CliOptions& options);

    /** The --help text; the manual page is made from it. */
    const char* Usage();

    /** The --version text: the tool's name and version, then the copyright. */
    const char* VersionText();

    /** Every option the parser takes, for checking that the help names each. */
    juce::StringArray OptionNames();
}
