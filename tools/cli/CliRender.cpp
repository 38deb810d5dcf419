/*
 * Renders one input through the tilt processor into one output and returns the exit status. Run
 * checks the input and the format, sets up the processor, lets --match choose the tilt, and only
 * then creates the output. Blocks then go from the reader through BlockRunner to `deliver`, which
 * applies the gain, clips, and passes them to the writer. With --keep-loudness they wait in a
 * spool between two passes, because the gain is known only after the whole input. The writer is
 * closed before the output is committed. The functions before Run list the files a command line
 * names and count the passes.
 */
#include "CliRender.h"

#include "analysis/LoudnessMeter.h"
#include "cli/BlockRunner.h"
#include "cli/CliLoudness.h"
#include "cli/CliMatch.h"
#include "cli/CliSettings.h"
#include "files/AudioFile.h"
#include "files/OutputFile.h"
#include "files/SampleSpool.h"

#include <cmath>

namespace CliRender
{

namespace
{
    // Returns the status, so that a caller can report and leave in a single statement.
    int Fail (std::ostream& err, const juce::String& message)
    {
        err << "vantorel-tilt: " << message << "\n";
        return CliExit::failure;
    }

    /** What became of OUT when the render stopped short. */
    juce::String Unwritten (const CliOptions& options)
    {
        // A dry run has no output, so there is nothing to say about one.
        if (options.output == juce::File())
            return {};
        return options.WritesStandardOutput() ? juce::String ("; standard output is incomplete")
                                              : "; " + options.output.getFullPathName() + " was not written";
    }

    int Interrupted (std::ostream& err, const CliOptions& options)
    {
        // The leading line break keeps the message off a line already begun on the terminal.
        err << "\nvantorel-tilt: interrupted" << Unwritten (options) << "\n";
        return OutputFile::InterruptedExitCode();
    }

    /** Samples beyond full scale in an output that cannot keep them, by what
        took them there. */
    struct Overs
    {
        // These count samples, not frames: a stereo frame with both channels over full scale adds
        // two.
        juce::int64 byTilt = 0, byGain = 0;

        void Say (const Console& console, const CliOptions& options, double gain) const
        {
            if (byTilt + byGain == 0)
                return;

            juce::StringArray causes;
            if (byTilt > 0)
                causes.add ("the tilt took " + juce::String (byTilt) + " there");
            if (byGain > 0)
                causes.add ("the loudness gain of " + CliLoudness::Decibels (gain) + " took " + juce::String (byGain) + " there");

            console.err << "vantorel-tilt: warning: " << options.input.getFileName() << ": " << (byTilt + byGain)
                        << " samples exceeded full scale and were clipped (" << causes.joinIntoString ("; ")
                        << "); --bits 32 with a .wav output keeps them\n";
        }
    };
}

// Files that were not given hold the default juce::File and are left out. `input` serves a single
// render, `inputs` a batch or analyze.
std::vector<juce::File> Inputs (const CliOptions& options)
{
    std::vector<juce::File> files;
    for (const auto& file : { options.input, options.matchFile, options.stateFile })
        if (file != juce::File())
            files.push_back (file);
    for (const auto& file : options.inputs)
        files.push_back (file);
    return files;
}

// Only files the command line names itself: the outputs a batch derives from its inputs are not
// among them.
std::vector<juce::File> Outputs (const CliOptions& options)
{
    std::vector<juce::File> files;
    for (const auto& file : { options.output, options.saveStateFile, options.plotFile })
        if (file != juce::File())
            files.push_back (file);
    return files;
}

// Gives the refusal as text, or empty when no file would be replaced. The link test finds links
// whose target is missing, which existsAsFile reports as absent.
juce::String Replaced (const std::vector<juce::File>& outputs)
{
    juce::StringArray existing;
    for (const auto& file : outputs)
        if (file != CliOptions::StandardOutput() && (file.existsAsFile() || file.isSymbolicLink()))
            existing.add (file.getFullPathName());

    if (existing.isEmpty())
        return {};

    // A batch may name hundreds: the first few say enough.
    constexpr int named = 5;
    const int total = existing.size();
    // With 8 files, those at 5 to 7 are removed and the text ends in "and 3 more". With 3 files
    // the number to remove is -2, for which JUCE removes nothing.
    existing.removeRange (named, total - named);
    const auto list = existing.joinIntoString (", ") + (total > named ? " and " + juce::String (total - named) + " more" : juce::String());

    return (total == 1 ? "will not replace the existing file " : "will not replace existing files: ") + list
         + "; give -y (--overwrite) to replace " + (total == 1 ? "it" : "them");
}

int PassesOverInput (const CliOptions& options)
{
    // With both --match and --keep-loudness this is 3: the match's analysis, the render, and the
    // writing, which counts as a pass although it reads the spool.
    return 1 + (options.matchFile != juce::File() ? 1 : 0) + (options.keepLoudness ? 1 : 0);
}

int Run (const CliOptions& options, double& sampleRate, const Console& console, const CliAnalyze::Analysis* reference)
{
    juce::String error;
    auto reader = AudioFile::Reader::Open (options.input, error);
    if (reader == nullptr)
        return Fail (console.err, error);

    const int numChannels = reader->GetNumChannels();
    // Handed to the caller here, so it is known even when the render fails later; when the input
    // cannot be opened it is left as it was.
    sampleRate = reader->GetSampleRate();

    if (numChannels != 1 && numChannels != 2)
        return Fail (console.err, "only mono and stereo files are supported (this one has " + juce::String (numChannels) + " channels)");

    // Written as a negated range so that a rate that is not a number is refused too: every
    // comparison with NaN is false.
    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return Fail (console.err, "the input's sample rate (" + juce::String (sampleRate) + " Hz) is outside 1 kHz to 768 kHz");

    const auto outputName = options.OutputName();
    juce::String note;
    // 0 has two meanings: a dry run, which needs no format, and a format that cannot be had, with
    // the reason in `error`. The test below tells them apart.
    const int format = options.dryRun ? 0
                                      : AudioFile::OutputFormat (options.OutputExtension(), options.bits, reader->GetFormat(),
                                                                 sampleRate, numChannels, error, note);
    if (format == 0 && ! options.dryRun)
        return Fail (console.err, "cannot write " + outputName + ": " + error);

    // Refused before any work where the length is known; otherwise the
    // writer stops at the limit and nothing is left.
    if (format != 0 && reader->IsAnnouncedLengthExact())
        if (const auto tooLong = AudioFile::SizeProblem (format, numChannels, reader->GetAnnouncedLength()); tooLong.isNotEmpty())
            return Fail (console.err, "cannot write " + outputName + ": " + tooLong);

    VantorelTiltAudioProcessor processor;
    if (! CliSettings::Apply (processor, options, error))
        return Fail (console.err, error);

    if (! CliSettings::Prepare (processor, numChannels, sampleRate, options.blockSize))
        return Fail (console.err, "the processor refused the channel layout");

    if (options.matchFile != juce::File()
        && ! CliMatch::Choose (processor, options, numChannels, sampleRate, reference, console, error))
        return OutputFile::Interrupted() ? Interrupted (console.err, options) : Fail (console.err, error);

    // Comes after the match, so that the file holds the tilt it chose, and before the dry run
    // returns, so that --save-state works with --dry-run.
    if (options.saveStateFile != juce::File() && ! CliSettings::Save (processor, options.saveStateFile, error))
        return Fail (console.err, "cannot save the settings: " + error);

    if (options.dryRun)
        return 0;

    auto output = options.WritesStandardOutput() ? OutputFile::CreateStandardOutput (options.output, error)
                                                 : OutputFile::Create (options.output, error);
    // Null may mean an interruption as well as an error, and the two have different messages and
    // exit codes.
    if (output == nullptr)
        return OutputFile::Interrupted() ? Interrupted (console.err, options) : Fail (console.err, error);

    // The writer is told a length only when the reader's is exact; otherwise it gets -1.
    auto writer = AudioFile::Writer::Create (*output, format, sampleRate, numChannels, error,
                                             { ! options.noDither, options.quality, reader->GetTags(),
                                               reader->IsAnnouncedLengthExact() ? reader->GetAnnouncedLength() : -1 });
    if (writer == nullptr)
        return Fail (console.err, "cannot write " + outputName + ": " + error);

    if (note.isNotEmpty() && ! options.quiet)
        console.err << "vantorel-tilt: note: " << outputName << ": " << note << "\n";

    const bool clips = AudioFile::Clips (format);
    Overs overs;
    BlockRunner runner (numChannels, options.blockSize);
    // Its gain starts at 1.0, so without --keep-loudness `deliver` leaves the level as it is.
    CliLoudness::Plan loudness;
    // Only --keep-loudness reports what was written, true peak and all;
    // measured beside the writing.
    LoudnessMeter written (numChannels, sampleRate, false, options.keepLoudness);
    // Null means that nothing is measured. Declared after `written`, so that it is destroyed
    // before the meter it feeds.
    std::unique_ptr<MeterThread> writtenThread;
    if (options.keepLoudness)
        writtenThread = std::make_unique<MeterThread> (written, numChannels);

    // What reaches the file: the tilted samples times the loudness gain,
    // clipped where the format cannot keep them, and measured as written.
    const auto deliver = [&] (float* interleaved, int length)
    {
        // Read anew for each block: `loudness` is captured by reference and gets its gain only
        // after the first pass, long after this lambda was made.
        const auto gain = (float) loudness.gain;
        for (size_t i = 0; i < (size_t) length * (size_t) numChannels; ++i)
        {
            const float tilted = interleaved[i], sample = tilted * gain;
            if (clips && std::abs (sample) > 1.0f)
            {
                // The cause is judged by the sample before the gain. 1.2 that is still above 1
                // after it counts for the tilt; 0.8 with a gain of 1.5 becomes 1.2 and counts for
                // the gain; 1.2 with a gain of 0.5 becomes 0.6 and is neither clipped nor counted.
                ++(std::abs (tilted) > 1.0f ? overs.byTilt : overs.byGain);
                interleaved[i] = std::copysign (1.0f, sample);
            }
            else
            {
                interleaved[i] = sample;
            }
        }

        if (writtenThread != nullptr)
            writtenThread->Add (interleaved, length);

        return writer->Write (interleaved, length);
    };

    FilePass::Result pass;
    if (! options.keepLoudness)
    {
        pass = FilePass::Run (*reader, options.blockSize, console.Pass ("rendering", options.quiet), [&] (float* interleaved, int length)
        {
            // Works in place: `deliver` receives the same buffer, now holding the tilted samples.
            runner.Process (processor, interleaved, length);
            return deliver (interleaved, length);
        });
    }
    else
    {
        // The gain needs the whole tilted signal's loudness before the first
        // sample is written: one pass over IN measures it and the input and
        // keeps the tilted samples, and a second writes them, so that IN is
        // decoded and tilted once.
        CliLoudness::Meters meters (numChannels, sampleRate);
        if (! meters.IsValid())
            return Fail (console.err, "the loudness meter cannot measure " + juce::String (numChannels) + " channels at "
                                          + juce::String (sampleRate) + " Hz");

        // Standard output has no folder of its own, so its spool goes to the system's temporary
        // directory.
        const auto spoolFolder = options.WritesStandardOutput() ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                : options.output.getParentDirectory();
        auto spool = SampleSpool::Create (spoolFolder, numChannels, error);
        if (spool == nullptr)
            return Fail (console.err, error);

        pass = FilePass::Run (*reader, options.blockSize, console.Pass ("rendering", options.quiet), [&] (float* interleaved, int length)
        {
            // Must come before Process, which overwrites the block with the tilted samples.
            meters.AddInput (interleaved, length);
            runner.Process (processor, interleaved, length);
            meters.AddTilted (interleaved, length);
            return spool->Write (interleaved, length);
        });

        // After an incomplete first pass no gain is worked out and nothing is written from the
        // spool.
        if (pass.outcome == FilePass::Outcome::complete)
        {
            loudness = meters.Finish (options.input.getFileName(), console);
            // Only the outcome is taken over from this pass: `pass.frames` remains the number of
            // frames read from the input, which the warning at the end gives.
            pass.outcome = FilePass::Run (*spool, sampleRate, options.blockSize, console.Pass ("writing", options.quiet), deliver).outcome;
        }
        // Waits for the blocks still on the thread before the meter is read. It stands outside the
        // test above so that it also happens when the first pass stopped early.
        writtenThread->Finish();

        // Recorded before Commit is asked below, since nothing else here reports what went wrong
        // with the spool.
        if (spool->Problem().isNotEmpty())
            output->Fail (spool->Problem());
    }

    writer->Close();

    // The second test catches an interruption that comes after the last block, while the output
    // can still be given up.
    if (pass.outcome == FilePass::Outcome::interrupted || OutputFile::Interrupted())
        return Interrupted (console.err, options);

    // The reports below speak of a finished output, so they wait until this has succeeded.
    if (! output->Commit (error))
        return Fail (console.err, error + Unwritten (options));

    if (options.keepLoudness)
        CliLoudness::Report (loudness, written, console);

    overs.Say (console, options, loudness.gain);

    // An input that breaks off early still leaves its output in place, since Commit is already
    // done, but the status tells the caller that it is not the whole file.
    if (reader->Problem().isNotEmpty())
    {
        console.err << "vantorel-tilt: warning: " << options.input.getFullPathName() << ": " << reader->Problem() << "; "
                    << (options.WritesStandardOutput() ? options.OutputName() : options.output.getFullPathName())
                    << " holds the " << pass.frames << " frames up to there\n";
        return CliExit::inputEndsEarly;
    }

    return 0;
}

} // namespace CliRender
