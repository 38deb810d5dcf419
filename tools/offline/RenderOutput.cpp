/*
 * Carries one render from opening its outputs to committing them. WriteOutputs makes an
 * OutputRender, whose Run opens the files, stores the settings document, sends the input through
 * the tilt block by block, and commits the audio before the settings. Delivery is the last stage
 * for each block of output. In a plain render it directly follows the tilt; with keepLoudness the
 * tilted samples wait in a spool until the gain is known, and a second pass delivers them. The
 * stages share their state through the object's members, so OpenOutputs has to come first.
 */
#include "RenderOutput.h"

#include "offline/BlockRunner.h"
#include "offline/KeptLoudness.h"
#include "offline/ProcessorSetup.h"
#include "files/AudioWriter.h"
#include "files/OutputFile.h"
#include "files/SampleSpool.h"

#include <cmath>
#include <optional>

namespace RenderOutput
{

namespace
{
    /** What reaches the file: the tilted samples times the loudness gain,
        clipped where the format cannot keep them, measured as written, and
        the samples beyond full scale counted by what took them there. */
    struct Delivery
    {
        AudioFile::Writer* writer = nullptr;
        int numChannels = 0;
        bool clips = false;
        // Points at the render's own plan and not at a copy, so the gain that is worked out after
        // this object is filled in still reaches the second pass.
        const KeptLoudness::Plan* loudness = nullptr;
        KeptLoudness::Meters* meters = nullptr;     // with --keep-loudness
        juce::int64 oversByTilt = 0, oversByGain = 0;

        bool operator() (float* interleaved, int length)
        {
            const auto gain = (float) loudness->gain;
            for (size_t i = 0; i < (size_t) length * (size_t) numChannels; ++i)
            {
                const float tilted = interleaved[i], sample = tilted * gain;
                // Tested after the gain, and blamed on the tilt if the sample was already over
                // before it. With a gain of 1.5, 0.8 becomes 1.2, is counted under the gain and
                // written as 1.0; with 0.9, -1.2 becomes -1.08 and is counted under the tilt. At a
                // gain of 0.5, 1.2 falls to 0.6 and is not counted. copysign keeps the polarity.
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
        }
    };

    /** One render's outputs, from their opening to their commitment. */
    class OutputRender
    {
    public:
        OutputRender (const RenderSettings& settings, AudioFile::Reader& input, VantorelTiltAudioProcessor& tilt, const Console& words,
                juce::String& why)
            : options (settings), reader (input), processor (tilt), console (words), error (why),
              numChannels (input.GetNumChannels()), sampleRate (input.GetSampleRate())
        {
        }

        int Run()
        {
            if (! OpenOutputs() || ! WriteSettings())
                return ExitStatus::failure;

            // OpenOutputs made neither `output` nor `writer` for a dry run, so Run must end here,
            // before it uses them.
            if (options.dryRun)
                return CommitSettings() ? 0 : ExitStatus::failure;

            if (note.isNotEmpty() && ! options.quiet)
                console.err << "vantorel-tilt: note: " << options.OutputName() << ": " << note << "\n";

            // Empty only when the loudness pass could not be set up, in which case `error` is
            // already filled.
            const auto pass = options.keepLoudness ? TiltKeepingLoudness() : Tilt();
            if (! pass)
                return ExitStatus::failure;

            // A header that announced no length (a FLAC stream, a pipe) is only
            // found empty here: a render of no audio leaves no file behind.
            if (pass->frames == 0 && pass->outcome == FilePass::Outcome::complete && reader.Problem().isEmpty())
                return Failed (options.NoAudio());

            writer->Close();

            // The flag is asked as well as the outcome, to catch an interruption that came after
            // the last block.
            if (pass->outcome == FilePass::Outcome::interrupted || OutputFile::Interrupted())
                return Failed ("interrupted");

            if (! output->Commit (error))
                return Failed (error + options.Unwritten());

            // OUT already stands under its name here, so a failure now leaves the audio without
            // its settings document.
            if (! CommitSettings())
                return ExitStatus::failure;

            if (meters != nullptr)
                meters->Report (loudness, console);

            WarnOfClipping();

            // Input that breaks off is not a failed render: the part before the fault is kept and
            // committed, and the exit status tells the caller that it is short.
            if (reader.Problem().isNotEmpty())
            {
                console.err << "vantorel-tilt: warning: " << options.input.getFullPathName() << ": " << reader.Problem() << "; "
                            << (options.WritesStandardOutput() ? options.OutputName() : options.output.getFullPathName())
                            << " holds the " << pass->frames << " frames up to there\n";
                return ExitStatus::inputEndsEarly;
            }

            return 0;
        }

    private:
        int Failed (const juce::String& why)
        {
            error = why;
            return ExitStatus::failure;
        }

        bool Refuse (const juce::String& why)
        {
            // `why` may be `error` itself, as in Refuse (error); assigning the string to itself
            // leaves it intact.
            error = why;
            return false;
        }

        /** Each output is made in a place of its own and appears under its
            name only when complete: a render that stops leaves nothing behind.
            What cannot be written is refused before anything is, where IN's
            length is known; otherwise the writer stops at the limit. */
        bool OpenOutputs()
        {
            // Opened ahead of the dry-run return, so a dry run can still save the settings.
            if (options.saveStateFile != juce::File())
            {
                state = OutputFile::Create (options.saveStateFile, error);
                if (state == nullptr)
                    return Refuse ("cannot save the settings: " + error);
            }

            if (options.dryRun)
                return true;

            const auto outputName = options.OutputName();
            output = options.WritesStandardOutput()
                         ? OutputFile::CreateStandardOutput (options.output, error, AudioFile::HeldForPipes (options.OutputExtension()))
                         : OutputFile::Create (options.output, error);
            if (output == nullptr)
                return Refuse (error);

            // A result of 0 is a refusal with its reason in `error`; `note` is kept for Run, which
            // prints it unless the render is quiet.
            format = AudioFile::OutputFormat (options.OutputExtension(), options.bits, reader.GetFormat(), sampleRate, numChannels,
                                              error, note);
            if (format == 0)
                return Refuse ("cannot write " + outputName + ": " + error);

            if (reader.IsAnnouncedLengthExact())
                if (const auto tooLong = AudioFile::SizeProblem (format, numChannels, reader.GetAnnouncedLength()); tooLong.isNotEmpty())
                    return Refuse ("cannot write " + outputName + ": " + tooLong);

            writer = AudioFile::Writer::Create (*output, format, sampleRate, numChannels, error,
                                                { ! options.noDither, options.quality, reader.GetTags(),
                                                  reader.IsAnnouncedLengthExact() ? reader.GetAnnouncedLength() : -1 });
            if (writer == nullptr)
                return Refuse ("cannot write " + outputName + ": " + error);

            // The delivery holds pointers into this object, so an OutputRender must stay where it
            // was made. The meters are added later, by TiltKeepingLoudness.
            delivery = { writer.get(), numChannels, AudioFile::Clips (format), &loudness, nullptr };
            return true;
        }

        /** The settings are saved with the render they made: a render that
            fails leaves no settings behind that would claim an output. */
        bool WriteSettings()
        {
            if (state == nullptr)
                return true;
            const auto document = ProcessorSetup::Document (processor);
            if (document.empty())
                return Refuse ("cannot save the settings: they could not be written as a document");
            state->Write (document.data(), document.size());
            return true;
        }

        bool CommitSettings()
        {
            if (state == nullptr || state->Commit (error))
                return true;
            error = "cannot save the settings: " + error;
            return false;
        }

        std::optional<FilePass::Result> Tilt()
        {
            return FilePass::Run (reader, options.blockSize, console.Pass ("rendering"), [this] (float* interleaved, int length)
            {
                runner.Process (processor, interleaved, length);
                return delivery (interleaved, length);
            });
        }

        /** The gain needs the whole tilted signal's loudness before the first
            sample is written: one pass over IN measures it and the input and
            keeps the tilted samples, and a second writes them, so that IN is
            decoded and tilted once. */
        std::optional<FilePass::Result> TiltKeepingLoudness()
        {
            meters = std::make_unique<KeptLoudness::Meters> (numChannels, sampleRate);
            if (! meters->IsValid())
            {
                Refuse ("the loudness meter cannot measure " + juce::String (numChannels) + " channels at "
                        + juce::String (sampleRate) + " Hz");
                return std::nullopt;
            }
            // From here on delivery also measures what it writes; the first pass below goes to the
            // spool and does not call it.
            delivery.meters = meters.get();

            // The spool holds the whole tilted signal, so it needs room in OUT's folder, or in the
            // temporary folder when there is no output file to sit beside.
            const auto spoolFolder = options.WritesStandardOutput() ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                    : options.output.getParentDirectory();
            auto spool = SampleSpool::Create (spoolFolder, numChannels, error);
            if (spool == nullptr)
            {
                Refuse (error);
                return std::nullopt;
            }

            // The order inside the block matters: the runner overwrites the samples in place, so
            // the input is metered before it and the tilted signal after it.
            auto pass = FilePass::Run (reader, options.blockSize, console.Pass ("rendering"), [&] (float* interleaved, int length)
            {
                meters->AddInput (interleaved, length);
                runner.Process (processor, interleaved, length);
                meters->AddTilted (interleaved, length);
                return spool->Write (interleaved, length);
            });

            // An unfinished first pass has no loudness for the whole signal, so nothing is
            // delivered and its outcome stands.
            if (pass.outcome == FilePass::Outcome::complete)
            {
                loudness = meters->Finish (options.input.getFileName(), delivery.clips, console);
                // Only the outcome is taken from the second pass. `frames` keeps the count read
                // from IN, which Run uses for its empty-input test and its warning.
                pass.outcome = FilePass::Run (*spool, sampleRate, options.blockSize, console.Pass ("writing"),
                                              [this] (float* interleaved, int length) { return delivery (interleaved, length); })
                                   .outcome;
            }

            // Asked after both passes, which covers trouble in filling the spool and in reading it
            // back. Marking the output as failed is how Run's commit learns of it.
            if (spool->Problem().isNotEmpty())
                output->Fail (spool->Problem());
            return pass;
        }

        /** Samples beyond full scale in an output that cannot keep them, by
            what took them there, and the remedy for OUT's format. */
        void WarnOfClipping()
        {
            // Both counts stay at zero for a format that does not clip, since Delivery counts only
            // where it clips.
            if (delivery.oversByTilt + delivery.oversByGain == 0)
                return;

            juce::StringArray causes;
            if (delivery.oversByTilt > 0)
                causes.add ("the tilt took " + juce::String (delivery.oversByTilt) + " there");
            if (delivery.oversByGain > 0)
                causes.add ("the loudness gain of " + KeptLoudness::Decibels (loudness.gain) + " took "
                            + juce::String (delivery.oversByGain) + " there");

            // --bits 32 is the remedy only where OUT's own format can take floats.
            juce::String unused;
            // Only whether a format exists matters here; the throwaway string keeps the real
            // `error` and `note` from being overwritten.
            const bool floatsFit = AudioFile::OutputFormat (options.OutputExtension(), 32, reader.GetFormat(), sampleRate, numChannels,
                                                            unused, unused) != 0;
            const auto remedy = floatsFit ? juce::String ("--bits 32 keeps them")
                                          : AudioFile::Describe (format) + " cannot keep them; a .wav output with --bits 32 does";

            console.err << "vantorel-tilt: warning: " << options.input.getFileName() << ": "
                        << (delivery.oversByTilt + delivery.oversByGain) << " samples exceeded full scale and were clipped ("
                        << causes.joinIntoString ("; ") << "); " << remedy << "\n";
        }

        const RenderSettings& options;
        AudioFile::Reader& reader;
        VantorelTiltAudioProcessor& processor;
        const Console& console;
        juce::String& error;
        const int numChannels;
        const double sampleRate;

        std::unique_ptr<OutputFile> state, output;
        juce::String note;
        int format = 0;
        // Declared after `output`, so it is destroyed first, while the file it writes to still
        // exists.
        std::unique_ptr<AudioFile::Writer> writer;
        // Its initialiser reads numChannels and options, which therefore have to be declared above
        // it.
        BlockRunner runner { numChannels, options.blockSize };
        KeptLoudness::Plan loudness;
        std::unique_ptr<KeptLoudness::Meters> meters;
        Delivery delivery;
    };
}

int WriteOutputs (const RenderSettings& options, AudioFile::Reader& reader, VantorelTiltAudioProcessor& processor,
                  const Console& console, juce::String& error)
{
    return OutputRender (options, reader, processor, console, error).Run();
}

} // namespace RenderOutput
