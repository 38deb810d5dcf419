#include "CliRender.h"

#include "analysis/LoudnessMeter.h"
#include "analysis/TiltMatch.h"
#include "cli/CliAnalyze.h"
#include "cli/CliSettings.h"
#include "cli/ProgressBar.h"
#include "files/AudioFile.h"
#include "files/OutputFile.h"

#include "framework/OrvaneStateDocument.h"

#include <cmath>
#include <iostream>
#include <sys/stat.h>

namespace CliRender
{

namespace
{
    int Fail (std::ostream& err, const juce::String& message)
    {
        err << "vantorel-tilt: " << message << "\n";
        return CliExit::failure;
    }

    int Interrupted (std::ostream& err, const CliOptions& options)
    {
        err << "\nvantorel-tilt: interrupted; " << options.output.getFullPathName() << " was not written\n";
        return OutputFile::InterruptedExitCode();
    }

    /** True when both names lead to the same file, through links or not. */
    bool IsSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    /** Sets the processor to the tilt that brings the input's balance closest
        to the reference's, and says what was chosen. */
    bool Match (VantorelTiltAudioProcessor& processor, const CliOptions& options, int numChannels, double sampleRate,
                const CliAnalyze::Analysis* analysedReference, std::ostream& out, juce::String& error)
    {
        CliAnalyze::Analysis input, ownReference;
        const auto analyse = [&] (const juce::File& file, CliAnalyze::Analysis& analysis)
        {
            if (CliAnalyze::Analyse (file, options.quiet, analysis, error))
                return true;
            error = "cannot match: " + file.getFullPathName() + ": " + error;
            return false;
        };

        if (! analyse (options.input, input))
            return false;
        const auto* reference = analysedReference;
        if (reference == nullptr)
        {
            if (! analyse (options.matchFile, ownReference))
                return false;
            reference = &ownReference;
        }

        // A processor of its own for the search, at the input's rate.
        VantorelTiltAudioProcessor search;
        if (! CliSettings::Prepare (search, numChannels, sampleRate, options.blockSize))
        {
            error = "the processor refused the channel layout";
            return false;
        }

        std::optional<TiltAlgorithm> algorithm;
        if (options.algo)
            algorithm = *options.algo > 0.125f ? TiltAlgorithm::Shelving : TiltAlgorithm::Classic;

        const auto choice = TiltMatch::Choose (search, input.balance, reference->balance, algorithm, options.center);
        if (choice.bandsCompared < TonalBalance::minimumSlopeBands)
        {
            error = "cannot match: too few bands in common (" + juce::String (choice.bandsCompared) + " of those from 50 Hz up"
                    " are held by both above their noise floors, and a slope needs " + juce::String (TonalBalance::minimumSlopeBands) + ")";
            return false;
        }

        // The search leaves its processor at the choice.
        CliSettings::CopyParameters (search, processor);

        juce::StringArray left;
        for (int b = TonalBalance::firstSlopeBand; b < TonalBalance::numBands; ++b)
            if (! choice.compared[(size_t) b])
                left.add (TonalBalance::BandName (b));
        const auto slope = [] (double s) { return (s >= 0.0 ? "+" : "") + juce::String (s, 2); };

        out << "Matched " << options.input.getFileName() << " to " << options.matchFile.getFileName() << ": "
                  << CliSettings::Describe (processor, true) << " (--amount " << juce::String (choice.amount, 5)
                  << " --center " << juce::String (choice.center, 5) << ")\n"
                  << "  slope over the " << choice.bandsCompared << " bands both hold: input " << slope (choice.inputSlope)
                  << ", reference " << slope (choice.referenceSlope) << ", output " << slope (choice.outputSlope) << " dB/octave\n"
                  << "  balance error " << juce::String (choice.errorBeforeDb, 2) << " dB before, "
                  << juce::String (choice.errorAfterDb, 2) << " dB after (RMS over those bands, each alike,"
                  << " level difference removed)\n";
        if (! left.isEmpty())
            out << "  left out (not held by both, or below a noise floor): " << left.joinIntoString (" ") << " Hz\n";
        if (choice.atLimit)
            out << "  Tilt Amount is at its limit: the reference's slope needs more than it reaches; the output's stays "
                      << juce::String (std::abs (choice.outputSlope - choice.referenceSlope), 2) << " dB/octave from it\n";
        if (choice.errorBeforeDb - choice.errorAfterDb < TiltMatch::negligibleDb)
            out << "  the improvement is negligible" << (choice.keptFlat ? ": left flat" : "")
                      << "; no tilt brings the balances much closer\n";

        if (choice.centerClipped)
            out << "  Center Frequency is at the end of its range: keeping the input's level needs one beyond it;"
                      << " the tilt changes the level by " << juce::String (choice.levelChangeDb, 1) << " dB\n";

        return true;
    }

    /** Writes the processor's settings document, as the plug-in saves it. */
    bool SaveState (VantorelTiltAudioProcessor& processor, const juce::File& target, juce::String& error)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto reading = OrvaneStateDocument::FromBlock (block.getData(), (int) block.getSize());
        if (reading.element == nullptr)
        {
            error = "the settings could not be written as a document";
            return false;
        }

        const auto text = reading.element->toString();
        auto output = OutputFile::Create (target, error);
        return output != nullptr && output->Write (text.toRawUTF8(), text.getNumBytesAsUTF8()) && output->Commit (error);
    }

    /** Interleaved frames through the processor, in place, one host-sized
        block at a time. */
    class BlockRunner
    {
    public:
        BlockRunner (int channels, int blockSize) : numChannels (channels), buffer (channels, blockSize) {}

        void Process (VantorelTiltAudioProcessor& processor, float* interleaved, int length)
        {
            buffer.setSize (numChannels, length, false, false, true);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (channel, i, interleaved[(size_t) (i * numChannels + channel)]);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    interleaved[(size_t) (i * numChannels + channel)] = buffer.getSample (channel, i);
        }

    private:
        int numChannels;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    double ToDb (double gain) { return 20.0 * std::log10 (gain); }

    juce::String Lufs (double loudness) { return juce::String (loudness, 1) + " LUFS"; }

    juce::String Dbtp (double peak)
    {
        return peak > 0.0 ? juce::String (ToDb (peak), 1) + " dBTP" : juce::String ("-inf dBTP");
    }

    /** A first pass over the input through a processor with the same
        settings, measuring the loudness of the input and of the tilted
        signal; returns the gain that gives the output the input's integrated
        loudness (1 when either is too quiet to measure). */
    bool MeasureLoudnessGain (const VantorelTiltAudioProcessor& settings, const CliOptions& options, int numChannels,
                              double sampleRate, const Console& console, double& gain, juce::String& error)
    {
        gain = 1.0;
        auto reader = AudioFile::Reader::Open (options.input, error);
        if (reader == nullptr)
            return false;

        VantorelTiltAudioProcessor processor;
        CliSettings::CopyParameters (settings, processor);
        if (! CliSettings::Prepare (processor, numChannels, sampleRate, options.blockSize))
        {
            error = "the processor refused the channel layout";
            return false;
        }

        LoudnessMeter input (numChannels, sampleRate), tilted (numChannels, sampleRate);
        if (! input.IsValid() || ! tilted.IsValid())
        {
            error = "the loudness meter cannot measure " + juce::String (numChannels) + " channels at "
                  + juce::String (sampleRate) + " Hz";
            return false;
        }

        BlockRunner runner (numChannels, options.blockSize);
        std::vector<float> interleaved ((size_t) options.blockSize * (size_t) numChannels);
        ProgressBar progress (reader->GetAnnouncedLength(), sampleRate, options.quiet);
        juce::int64 done = 0;

        for (;;)
        {
            if (OutputFile::Interrupted())
            {
                error = "interrupted";
                return false;
            }

            const int length = reader->Read (interleaved.data(), options.blockSize);
            input.Add (interleaved.data(), length);
            runner.Process (processor, interleaved.data(), length);
            tilted.Add (interleaved.data(), length);
            done += length;
            progress.Update (done);

            if (length < options.blockSize)
                break;
        }

        const double inputLoudness = input.GetIntegratedLoudness(), tiltedLoudness = tilted.GetIntegratedLoudness();

        if (! std::isfinite (inputLoudness) || ! std::isfinite (tiltedLoudness))
        {
            console.err << "vantorel-tilt: warning: " << options.input.getFileName()
                        << " is too quiet to measure its loudness (below the -70 LUFS gate); no gain applied\n";
            return true;
        }

        gain = std::pow (10.0, (inputLoudness - tiltedLoudness) / 20.0);
        const double peak = tilted.GetTruePeak() * gain;

        console.out << "Loudness kept: input " << Lufs (inputLoudness) << ", true peak " << Dbtp (input.GetTruePeak())
                  << "; tilted " << Lufs (tiltedLoudness) << "; gain " << juce::String (ToDb (gain), 2) << " dB;"
                  << " output " << Lufs (inputLoudness) << ", true peak " << Dbtp (peak) << "\n";

        if (peak > 1.0)
            console.out << "  the gain takes the true peak " << juce::String (ToDb (peak), 1)
                      << " dB above full scale\n";

        return true;
    }
}

int Run (const CliOptions& options, double& sampleRate, const Console& console, const CliAnalyze::Analysis* reference)
{
    juce::String error;
    auto reader = AudioFile::Reader::Open (options.input, error);
    if (reader == nullptr)
        return Fail (console.err, error);

    if (IsSameFile (options.input, options.output))
        return Fail (console.err, "the output must not overwrite the input");

    const int numChannels = reader->GetNumChannels();
    sampleRate = reader->GetSampleRate();

    if (numChannels != 1 && numChannels != 2)
        return Fail (console.err, "only mono and stereo files are supported (this one has " + juce::String (numChannels) + " channels)");

    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return Fail (console.err, "the input's sample rate (" + juce::String (sampleRate) + " Hz) is outside 1 kHz to 768 kHz");

    const int format = AudioFile::OutputFormat (options.output.getFileExtension(), options.bits, reader->GetFormat(),
                                                sampleRate, numChannels, error);
    if (format == 0)
        return Fail (console.err, "cannot write " + options.output.getFileName() + ": " + error);

    VantorelTiltAudioProcessor processor;
    if (! CliSettings::Apply (processor, options, error))
        return Fail (console.err, error);

    if (! CliSettings::Prepare (processor, numChannels, sampleRate, options.blockSize))
        return Fail (console.err, "the processor refused the channel layout");

    if (options.matchFile != juce::File() && ! Match (processor, options, numChannels, sampleRate, reference, console.out, error))
        return OutputFile::Interrupted() ? Interrupted (console.err, options) : Fail (console.err, error);

    if (options.saveStateFile != juce::File() && ! SaveState (processor, options.saveStateFile, error))
        return Fail (console.err, "cannot save the settings: " + error);

    double gain = 1.0;
    if (options.keepLoudness && ! MeasureLoudnessGain (processor, options, numChannels, sampleRate, console, gain, error))
        return OutputFile::Interrupted() ? Interrupted (console.err, options) : Fail (console.err, error);

    auto output = OutputFile::Create (options.output, error);
    if (output == nullptr)
        return Fail (console.err, error);

    auto writer = AudioFile::Writer::Create (*output, format, sampleRate, numChannels, error);
    if (writer == nullptr)
        return Fail (console.err, error);

    const bool clips = AudioFile::Clips (format);
    juce::int64 clippedSamples = 0, done = 0;

    std::vector<float> interleaved ((size_t) options.blockSize * (size_t) numChannels);
    BlockRunner runner (numChannels, options.blockSize);
    // A bar of its own, unless the frames count towards one the caller draws.
    ProgressBar progress (reader->GetAnnouncedLength(), sampleRate, options.quiet || console.framesDone != nullptr);
    const auto outputGain = (float) gain;

    for (;;)
    {
        if (OutputFile::Interrupted())
            return Interrupted (console.err, options);

        const int length = reader->Read (interleaved.data(), options.blockSize);
        if (length == 0)
            break;

        runner.Process (processor, interleaved.data(), length);

        for (size_t i = 0; i < (size_t) length * (size_t) numChannels; ++i)
        {
            const float sample = interleaved[i] * outputGain;
            clippedSamples += clips && std::abs (sample) > 1.0f ? 1 : 0;
            interleaved[i] = sample;
        }

        if (! writer->Write (interleaved.data(), length))
            break;

        done += length;
        progress.Update (done);
        if (console.framesDone != nullptr)
            console.framesDone->fetch_add (length);

        if (length < options.blockSize)
            break;
    }

    writer->Close();

    if (OutputFile::Interrupted())
        return Interrupted (console.err, options);

    if (! output->Commit (error))
        return Fail (console.err, error + "; " + options.output.getFullPathName() + " was not written");

    if (clippedSamples > 0)
        console.err << "vantorel-tilt: warning: " << clippedSamples << " samples exceeded full scale and were clipped;"
                  << " --bits 32 with a .wav output keeps them\n";

    if (reader->Problem().isNotEmpty())
    {
        console.err << "vantorel-tilt: warning: " << options.input.getFullPathName() << ": " << reader->Problem() << "; "
                  << options.output.getFullPathName() << " holds the " << done << " frames up to there\n";
        return CliExit::inputEndsEarly;
    }

    return 0;
}

} // namespace CliRender
