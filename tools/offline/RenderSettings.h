#pragma once

#include "files/AudioFile.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What a render, a batch or a match is asked to do, checked and in the
    parameters' own terms: every value here is already a normalised 0…1
    parameter value. The command line and the Python module each fill one in. */
struct RenderSettings
{
    /** The block a host most often hands over, and the longest one taken. */
    static constexpr int defaultBlockSize = 512, largestBlockSize = 1048576;

    juce::File input, output;               // both empty when only the response is wanted; IN alone sets its rate
    std::optional<float> amount, center, algo;  // normalised parameter values (TiltLaw)
    juce::File stateFile;                   // empty: no saved settings to apply
    juce::File matchFile;                   // empty: no reference to match
    juce::File saveStateFile;               // empty: the settings are not saved
    juce::File reportFile;                  // --report: a batch's JSON Lines, one object per input; empty: none
    bool keepLoudness = false;              // one gain after the tilt: the input's integrated loudness
    juce::File outputDir;                   // `IN… -o DIR`: every input in `inputs`, rendered into DIR
    juce::String outputExtension;           // --to: a batch's output format, as an extension without the dot
    bool dryRun = false;                    // --match: say the choice (and save it), render nothing
    int bits = 0;                           // 0: keep the input's bit depth
    bool noDither = false;                  // integer outputs of 16 bits or fewer are dithered unless set
    std::optional<int> quality;             // lossy outputs, 0 (smallest) … 10 (best); none: the encoder's default
    int blockSize = defaultBlockSize;
    bool quiet = false;
    bool overwrite = false;                 // -y: existing files may be replaced
    bool skipExisting = false;              // -n: a render whose output exists is skipped, the output left as it is

    juce::Array<juce::File> inputs;         // the inputs of `-o DIR` (or analyze's files)

    /** The settings as a document for another process (the tool's cluster
        batch, a task on another machine): every value to the bit, every
        file as given (absolute, as the front ends make them), the inputs
        left out. FromDocument reads it back, and refuses (none) anything
        that is not such a document or holds a value no front end gives. */
    juce::var ToDocument() const;
    static std::optional<RenderSettings> FromDocument (const juce::var& document);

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

/** The statuses of a render, as the tool exits with them (--help lists
    them) and the module reports them. */
namespace ExitStatus
{
    constexpr int failure = 1;          // failed or refused
    constexpr int usage = 2;            // a mistake on the command line
    constexpr int inputEndsEarly = 3;   // an input ended early or was damaged; the work covers it up to there
}
