// vantorel-tilt: runs the tilt processor offline over an audio file, in
// host-sized blocks, exactly as a host would.
//
//   vantorel-tilt in.wav out.wav --amount A --center C --algo classic|shelving
//
// A and C are the parameters' normalised values from 0 to 1, as a host stores
// them. The output is a 32-bit float WAV, so boosted material never clips.

#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
    constexpr int exitUsage = 2;
    constexpr int exitFailure = 1;

    // Goes to standard error even for --help, which leaves standard output empty.
    void PrintUsage()
    {
        std::cerr << "usage: vantorel-tilt IN OUT [--amount A] [--center C] [--algo classic|shelving] [--block N]\n"
                     "  A, C   normalised parameter values from 0 to 1 (defaults 0.5 and 0.392)\n"
                     "  N      block length handed to the processor (default 512)\n";
    }

    // Turns an option's text into a finite number, or nothing. Range checks are left to the
    // caller, since they differ per option.
    std::optional<double> ParseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // getDoubleValue gives 0 for text it cannot read, so a word such as "half" has to be
        // stopped here or it would pass as a valid 0.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        // The character test lets exponents through, and one that is too large can end in
        // infinity.
        const double value = trimmed.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // The member values are the defaults for whatever the command line leaves out; the amount,
    // center and algo values are normalised from 0 to 1.
    struct Options
    {
        juce::File input, output;
        float amount = 0.5f;
        float center = 0.392f;
        float algo = 0.0f;
        int blockSize = 512;
    };

    // Options and file names may come in any order, and a repeated option takes its last value.
    // Nothing is returned on an error, after which main prints the usage text.
    std::optional<Options> ParseArguments (const juce::StringArray& args)
    {
        Options options;
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Only a double dash marks an option; an argument with a single dash is taken as a
            // file name.
            if (! arg.startsWith ("--"))
            {
                positional.add (arg);
                continue;
            }

            // Every option here takes a value, so this check can come before the name is looked
            // at. It also guards the read of the next argument.
            if (i + 1 >= args.size())
            {
                std::cerr << "vantorel-tilt: " << arg << " needs a value\n";
                return std::nullopt;
            }

            // Stepping the index here keeps the value from being taken for a file name on the next
            // pass.
            const auto value = args[++i];

            // Handled ahead of the numeric options because its value is a word, which ParseNumber
            // would reject.
            if (arg == "--algo")
            {
                if (value.equalsIgnoreCase ("classic"))
                    options.algo = 0.0f;
                else if (value.equalsIgnoreCase ("shelving"))
                    options.algo = 0.25f;
                else
                {
                    std::cerr << "vantorel-tilt: --algo must be classic or shelving\n";
                    return std::nullopt;
                }
                continue;
            }

            // Parsed before the option is known to exist; a failure is reported by the branch that
            // needs the number.
            const auto number = ParseNumber (value);

            if (arg == "--amount" || arg == "--center")
            {
                // The empty case is tested first, so the number is read only when there is one.
                // Both ends of the range are allowed.
                if (! number || *number < 0.0 || *number > 1.0)
                {
                    std::cerr << "vantorel-tilt: " << arg << " must be a number from 0 to 1\n";
                    return std::nullopt;
                }
                (arg == "--amount" ? options.amount : options.center) = (float) *number;
            }
            else if (arg == "--block")
            {
                // Comparing with floor lets 512 and 5.12e2 through but stops 512.5. The upper
                // limit also keeps the cast to int in range.
                if (! number || *number < 1.0 || *number > 1048576.0 || *number != std::floor (*number))
                {
                    std::cerr << "vantorel-tilt: --block must be a whole number from 1 to 1048576\n";
                    return std::nullopt;
                }
                options.blockSize = (int) *number;
            }
            else
            {
                std::cerr << "vantorel-tilt: unknown option " << arg << "\n";
                return std::nullopt;
            }
        }

        // Too few or too many file names get no message of their own, just the usage text from
        // main.
        if (positional.size() != 2)
            return std::nullopt;

        // Relative names are resolved against the working directory, while absolute ones are kept.
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
        return options;
    }

    // Checks the input, sets up the processor, then streams the file through it block by block.
    // Returns 0 or exitFailure, with the reason on standard error.
    int Render (const Options& options)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

        if (reader == nullptr)
        {
            std::cerr << "vantorel-tilt: cannot read " << options.input.getFullPathName() << "\n";
            return exitFailure;
        }

        const int numChannels = (int) reader->numChannels;
        const double sampleRate = reader->sampleRate;

        if (numChannels != 1 && numChannels != 2)
        {
            std::cerr << "vantorel-tilt: only mono and stereo files are supported (this one has "
                      << numChannels << " channels)\n";
            return exitFailure;
        }

        // The negated comparison also catches a rate that is not a number.
        if (! (sampleRate > 0.0))
        {
            std::cerr << "vantorel-tilt: the input has no usable sample rate\n";
            return exitFailure;
        }

        // Tested before the temporary file is made, so a refusal leaves nothing behind.
        if (options.output == options.input)
        {
            std::cerr << "vantorel-tilt: the output must not overwrite the input\n";
            return exitFailure;
        }

        VantorelTiltAudioProcessor processor;
        // The input and output buses get the same set, so the one buffer can serve both when
        // processing in place.
        const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet);
        layout.outputBuses.add (channelSet);

        if (! processor.setBusesLayout (layout))
        {
            std::cerr << "vantorel-tilt: the processor refused the channel layout\n";
            return exitFailure;
        }

        // Set before prepareToPlay, so the processor starts with these values instead of moving to
        // them during the first blocks.
        processor.amountParameter->setValueNotifyingHost (options.amount);
        processor.centerParameter->setValueNotifyingHost (options.center);
        processor.algoParameter->setValueNotifyingHost (options.algo);

        processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor.prepareToPlay (sampleRate, options.blockSize);

        // Written beside the target and moved into place only when complete,
        // so a failed render never leaves a truncated file under the real name.
        juce::TemporaryFile temporary (options.output);
        // Because it is declared after the temporary file, it is destroyed first on every return,
        // closing the stream before the file is removed.
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            juce::WavAudioFormat wav;
            auto stream = temporary.getFile().createOutputStream();

            if (stream == nullptr)
            {
                std::cerr << "vantorel-tilt: cannot write " << options.output.getFullPathName() << "\n";
                return exitFailure;
            }

            // If this fails the stream still belongs to the unique_ptr, which deletes it on the
            // way out.
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));

            if (writer == nullptr)
            {
                std::cerr << "vantorel-tilt: cannot create a WAV writer at this rate\n";
                return exitFailure;
            }

            stream.release(); // the writer owns the stream now
        }

        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;

        // An input without samples skips the loop, and the output then holds no audio.
        for (juce::int64 position = 0; position < reader->lengthInSamples; position += options.blockSize)
        {
            // The last block takes what is left: 1000 samples in blocks of 512 give 512 and then
            // 488.
            const int length = (int) juce::jmin ((juce::int64) options.blockSize, reader->lengthInSamples - position);
            // Sets the length the processor sees without allocating again, since no block is
            // longer than the first allocation.
            buffer.setSize (numChannels, length, false, false, true);

            if (! reader->read (&buffer, 0, length, position, true, true))
            {
                std::cerr << "vantorel-tilt: reading failed at sample " << position << "\n";
                return exitFailure;
            }

            processor.processBlock (buffer, midi);

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, length))
            {
                std::cerr << "vantorel-tilt: writing failed\n";
                return exitFailure;
            }
        }

        // Closing the writer completes the WAV header and flushes the data, both of which must
        // happen before the file is moved.
        writer.reset();

        if (! temporary.overwriteTargetFileWithTemporary())
        {
            std::cerr << "vantorel-tilt: cannot move the result to " << options.output.getFullPathName() << "\n";
            return exitFailure;
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    // Starts at 1 to leave out the program's name. Reading the arguments as UTF-8 keeps file names
    // with accents intact.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for anywhere in the list and ahead of parsing, so help appears even beside incomplete
    // arguments, with status 0 instead of 2.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        PrintUsage();
        return 0;
    }

    const auto options = ParseArguments (args);

    if (! options)
    {
        PrintUsage();
        return exitUsage;
    }

    return Render (*options);
}
