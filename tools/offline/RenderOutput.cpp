#include "RenderOutput.h"

#include "offline/BlockRunner.h"
#include "offline/KeptLoudness.h"
#include "offline/ProcessorSetup.h"
#include "files/AudioWriter.h"
#include "files/OutputFile.h"
#include "files/SampleSpool.h"

#include <cmath>

namespace RenderOutput
{

int WriteOutputs (const RenderSettings& options, AudioFile::Reader& reader, VantorelTiltAudioProcessor& processor,
                  const Console& console, juce::String& error)
{
    const int numChannels = reader.GetNumChannels();
    const double sampleRate = reader.GetSampleRate();
    const auto outputName = options.OutputName();
    const auto failed = [&error] (const juce::String& why) { error = why; return ExitStatus::failure; };

    // Each output is made in a place of its own and appears under its name
    // only when complete: a render that stops leaves nothing behind.
    std::unique_ptr<OutputFile> state, output;
    if (options.saveStateFile != juce::File())
    {
        state = OutputFile::Create (options.saveStateFile, error);
        if (state == nullptr)
            return failed ("cannot save the settings: " + error);
    }

    juce::String note;
    int format = 0;
    bool clips = false;
    std::unique_ptr<AudioFile::Writer> writer;
    if (! options.dryRun)
    {
        output = options.WritesStandardOutput()
                     ? OutputFile::CreateStandardOutput (options.output, error, AudioFile::HeldForPipes (options.OutputExtension()))
                     : OutputFile::Create (options.output, error);
        if (output == nullptr)
            return failed (error);

        // What cannot be written is refused before anything is, where IN's
        // length is known; otherwise the writer stops at the limit.
        format = AudioFile::OutputFormat (options.OutputExtension(), options.bits, reader.GetFormat(), sampleRate, numChannels,
                                          error, note);
        if (format == 0)
            return failed ("cannot write " + outputName + ": " + error);

        if (reader.IsAnnouncedLengthExact())
            if (const auto tooLong = AudioFile::SizeProblem (format, numChannels, reader.GetAnnouncedLength()); tooLong.isNotEmpty())
                return failed ("cannot write " + outputName + ": " + tooLong);

        clips = AudioFile::Clips (format);
        writer = AudioFile::Writer::Create (*output, format, sampleRate, numChannels, error,
                                            { ! options.noDither, options.quality, reader.GetTags(),
                                              reader.IsAnnouncedLengthExact() ? reader.GetAnnouncedLength() : -1 });
        if (writer == nullptr)
            return failed ("cannot write " + outputName + ": " + error);
    }

    // The settings are saved with the render they made: a render that fails
    // leaves no settings behind that would claim an output.
    if (state != nullptr)
    {
        const auto document = ProcessorSetup::Document (processor);
        if (document.empty())
            return failed ("cannot save the settings: they could not be written as a document");
        state->Write (document.data(), document.size());
    }
    const auto commitState = [&]
    {
        if (state == nullptr || state->Commit (error))
            return true;
        error = "cannot save the settings: " + error;
        return false;
    };

    if (options.dryRun)
        return commitState() ? 0 : ExitStatus::failure;

    if (note.isNotEmpty() && ! options.quiet)
        console.err << "vantorel-tilt: note: " << outputName << ": " << note << "\n";

    // Samples beyond full scale in an output that cannot keep them, by what
    // took them there.
    juce::int64 oversByTilt = 0, oversByGain = 0;
    BlockRunner runner (numChannels, options.blockSize);
    KeptLoudness::Plan loudness;
    std::unique_ptr<KeptLoudness::Meters> meters;

    // What reaches the file: the tilted samples times the loudness gain,
    // clipped where the format cannot keep them, and measured as written.
    const auto deliver = [&] (float* interleaved, int length)
    {
        const auto gain = (float) loudness.gain;
        for (size_t i = 0; i < (size_t) length * (size_t) numChannels; ++i)
        {
            const float tilted = interleaved[i], sample = tilted * gain;
            if (clips && std::abs (sample) > 1.0f)
            {
                ++(std::abs (tilted) > 1.0f ? oversByTilt : oversByGain);
                interleaved[i] = std::copysign (1.0f, sample);
            }
            else
            {
                interleaved[i] = sample;
            }
        }

        if (meters != nullptr)
            meters->AddWritten (interleaved, length);

        return writer->Write (interleaved, length);
    };

    FilePass::Result pass;
    if (! options.keepLoudness)
    {
        pass = FilePass::Run (reader, options.blockSize, console.Pass ("rendering"), [&] (float* interleaved, int length)
        {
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
        meters = std::make_unique<KeptLoudness::Meters> (numChannels, sampleRate);
        if (! meters->IsValid())
            return failed ("the loudness meter cannot measure " + juce::String (numChannels) + " channels at "
                           + juce::String (sampleRate) + " Hz");

        const auto spoolFolder = options.WritesStandardOutput() ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                : options.output.getParentDirectory();
        auto spool = SampleSpool::Create (spoolFolder, numChannels, error);
        if (spool == nullptr)
            return failed (error);

        pass = FilePass::Run (reader, options.blockSize, console.Pass ("rendering"), [&] (float* interleaved, int length)
        {
            meters->AddInput (interleaved, length);
            runner.Process (processor, interleaved, length);
            meters->AddTilted (interleaved, length);
            return spool->Write (interleaved, length);
        });

        if (pass.outcome == FilePass::Outcome::complete)
        {
            loudness = meters->Finish (options.input.getFileName(), clips, console);
            pass.outcome = FilePass::Run (*spool, sampleRate, options.blockSize, console.Pass ("writing"), deliver).outcome;
        }

        if (spool->Problem().isNotEmpty())
            output->Fail (spool->Problem());
    }

    // A header that announced no length (a FLAC stream, a pipe) is only
    // found empty here: a render of no audio leaves no file behind.
    if (pass.frames == 0 && pass.outcome == FilePass::Outcome::complete && reader.Problem().isEmpty())
        return failed (options.NoAudio());

    writer->Close();

    if (pass.outcome == FilePass::Outcome::interrupted || OutputFile::Interrupted())
        return failed ("interrupted");

    if (! output->Commit (error))
        return failed (error + options.Unwritten());

    if (! commitState())
        return ExitStatus::failure;

    if (meters != nullptr)
        meters->Report (loudness, console);

    if (oversByTilt + oversByGain > 0)
    {
        juce::StringArray causes;
        if (oversByTilt > 0)
            causes.add ("the tilt took " + juce::String (oversByTilt) + " there");
        if (oversByGain > 0)
            causes.add ("the loudness gain of " + KeptLoudness::Decibels (loudness.gain) + " took " + juce::String (oversByGain) + " there");

        // --bits 32 is the remedy only where OUT's own format can take floats.
        juce::String unused;
        const bool floatsFit = AudioFile::OutputFormat (options.OutputExtension(), 32, reader.GetFormat(), sampleRate, numChannels,
                                                        unused, unused) != 0;
        const auto remedy = floatsFit ? juce::String ("--bits 32 keeps them")
                                      : AudioFile::Describe (format) + " cannot keep them; a .wav output with --bits 32 does";

        console.err << "vantorel-tilt: warning: " << options.input.getFileName() << ": " << (oversByTilt + oversByGain)
                    << " samples exceeded full scale and were clipped (" << causes.joinIntoString ("; ") << "); " << remedy
                    << "\n";
    }

    if (reader.Problem().isNotEmpty())
    {
        console.err << "vantorel-tilt: warning: " << options.input.getFullPathName() << ": " << reader.Problem() << "; "
                    << (options.WritesStandardOutput() ? options.OutputName() : options.output.getFullPathName())
                    << " holds the " << pass.frames << " frames up to there\n";
        return ExitStatus::inputEndsEarly;
    }

    return 0;
}

} // namespace RenderOutput
