/*
 * Renders one audio file through the tilt processor and writes the result to another. Run first
 * checks paths, formats, channel count, rate and bit depth, then has CliSettings set up the
 * processor, and starts on the disk only after that. Audio goes through one buffer, block by
 * block: read, processed in place, checked for overshoot, written to a temporary file. The signal
 * handler and the loop share a single flag, so an interrupt takes effect between blocks. The
 * writer must be closed before the temporary file replaces the target.
 */
#include "CliRender.h"

#include "CliSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace CliRender
{

namespace
{
    constexpr int exitFailure = 1;
    // 128 plus 2, the number of SIGINT, as shells report it; Run returns the same status after
    // SIGTERM.
    constexpr int exitInterrupted = 130;

    // A handler may portably write little besides a volatile sig_atomic_t, so this flag is all it
    // touches.
    volatile std::sig_atomic_t interrupted = 0;

    void OnInterrupt (int) { interrupted = 1; }

    int Fail (const juce::String& message)
    {
        std::cerr << "vantorel-tilt: " << message << "\n";
        return exitFailure;
    }

    /** True when both names lead to the same file, through links or not. */
    bool IsSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        // stat follows links, and device plus inode identify the file behind a name. An output
        // that does not exist yet makes stat fail, which counts as different and lets the render
        // go on.
        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    /** A bar on standard error, drawn only for a person watching a terminal
        and only when the file takes long enough to be worth one. */
    class ProgressBar
    {
    public:
        // The total is kept at 1 or more because Update divides by it. At 48000 Hz the input must
        // exceed 1,440,000 samples before a bar is drawn.
        ProgressBar (juce::int64 totalSamples, double sampleRate, bool quiet)
            : total (juce::jmax ((juce::int64) 1, totalSamples)),
              visible (! quiet && ::isatty (STDERR_FILENO) && (double) totalSamples > sampleRate * secondsWorthABar) {}

        void Update (juce::int64 done)
        {
            if (! visible)
                return;

            // The product is taken in 64 bits; 100 times a long file's sample count would not fit
            // an int.
            const int percent = (int) (100 * done / total);
            // Small blocks can call this many times per percent; redrawing on a change alone keeps
            // the terminal output short.
            if (percent == lastPercent)
                return;

            lastPercent = percent;
            // At 37 percent this gives 37 * 40 / 100 = 14 marks, followed by 26 dots.
            const int filled = percent * width / 100;
            std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
                      << "] " << percent << " %" << std::flush;
        }

        // Moves off the bar's line, on early returns too, but not if no bar was ever drawn.
        ~ProgressBar()
        {
            if (visible && lastPercent >= 0)
                std::cerr << "\n";
        }

    private:
        static constexpr double secondsWorthABar = 30.0;
        static constexpr int width = 40;
        juce::int64 total;
        bool visible;
        // Below any real percentage, so the first Update draws even at 0 percent.
        int lastPercent = -1;
    };

    // The returned format belongs to the manager, so the pointer is good only while the manager
    // lives.
    juce::AudioFormat* FormatForOutput (juce::AudioFormatManager& formats, const juce::File& file)
    {
        if (file.hasFileExtension ("wav;aif;aiff;flac"))
            return formats.findFormatForFileExtension (file.getFileExtension());
        return nullptr;
    }
}

// Failures before the temporary file is made leave the disk untouched. `sampleRate` is assigned as
// soon as the input has been opened, so it can be set even when a later step fails.
int Run (const CliOptions& options, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (! options.input.existsAsFile())
        return Fail ("cannot find the input file " + options.input.getFullPathName());

    if (options.output.isDirectory())
        return Fail (options.output.getFullPathName() + " is a directory");

    if (IsSameFile (options.input, options.output))
        return Fail ("the output must not overwrite the input");

    auto* outputFormat = FormatForOutput (formats, options.output);
    if (outputFormat == nullptr)
        return Fail ("cannot write " + options.output.getFileName() + ": the output must end in .wav, .aif, .aiff or .flac");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    // The manager also knows Ogg Vorbis; a lossy input is not what this tool is for.
    const juce::StringArray readable { juce::WavAudioFormat().getFormatName(), juce::AiffAudioFormat().getFormatName(),
                                       juce::FlacAudioFormat().getFormatName() };
    if (reader == nullptr || ! readable.contains (reader->getFormatName()))
        return Fail ("cannot read " + options.input.getFullPathName() + ": not a WAV, AIFF or FLAC file");

    const int numChannels = (int) reader->numChannels;
    sampleRate = reader->sampleRate;

    if (numChannels != 1 && numChannels != 2)
        return Fail ("only mono and stereo files are supported (this one has " + juce::String (numChannels) + " channels)");

    // Written as a negated range so that a rate that is not a number fails as well; every
    // comparison with NaN is false.
    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return Fail ("the input's sample rate (" + juce::String (sampleRate) + " Hz) is outside 1 kHz to 768 kHz");

    if (reader->lengthInSamples < 0)
        return Fail ("the input's length cannot be read");

    // Zero means no depth was asked for, and the input's own is kept: a 24-bit input gives a
    // 24-bit output. The result must still suit the output format, so a 32-bit input bound for
    // .flac is refused here.
    const int bits = options.bits != 0 ? options.bits : (int) reader->bitsPerSample;
    if (! outputFormat->getPossibleBitDepths().contains (bits))
        return Fail (outputFormat->getFormatName() + " cannot store " + juce::String (bits) + "-bit samples; choose one of --bits "
                     + juce::StringArray ([&] {
                           // Depths under 16 are left out of the suggestion, though one taken over
                           // from the input passes the check above if the format can store it.
                           juce::StringArray depths;
                           for (int depth : outputFormat->getPossibleBitDepths())
                               if (depth >= 16)
                                   depths.add (juce::String (depth));
                           return depths;
                       }()).joinIntoString (", "));

    VantorelTiltAudioProcessor processor;
    juce::String error;
    // The settings go in before Prepare, so prepareToPlay already finds the final values.
    if (! CliSettings::Apply (processor, options, error))
        return Fail (error);

    if (! CliSettings::Prepare (processor, numChannels, sampleRate, options.blockSize))
        return Fail ("the processor refused the channel layout");

    // Written beside the target and moved into place only when complete, so a
    // failed or interrupted render never leaves a truncated file under the real name.
    juce::TemporaryFile temporary (options.output);
    // Declared after the temporary file and so destroyed before it: on an early return the stream
    // is closed first, then the file is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return Fail ("cannot write in " + options.output.getParentDirectory().getFullPathName());

        // The writer takes over the stream only if it is created; until the release below, the
        // unique_ptr still deletes it on failure.
        writer.reset (outputFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
        if (writer == nullptr)
            return Fail ("cannot write " + juce::String (bits) + "-bit " + outputFormat->getFormatName() + " at "
                         + juce::String (sampleRate) + " Hz");

        stream.release(); // the writer owns the stream now
    }

    // A 32-bit WAV is written as float and can hold values beyond full scale; the other outputs
    // are integer and cannot.
    const bool clips = ! (outputFormat->getFormatName() == juce::WavAudioFormat().getFormatName() && bits == 32);
    juce::int64 clippedSamples = 0;

    // From here a signal no longer ends the process on the spot; the loop returns normally, so the
    // destructors get to remove the temporary file.
    std::signal (SIGINT, OnInterrupt);
    std::signal (SIGTERM, OnInterrupt);

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (reader->lengthInSamples, sampleRate, options.quiet);

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += options.blockSize)
    {
        if (interrupted)
        {
            std::cerr << "\nvantorel-tilt: interrupted; " << options.output.getFullPathName() << " was not written\n";
            return exitInterrupted;
        }

        // With 1300 samples and blocks of 512 the lengths are 512, 512 and 276.
        const int length = (int) juce::jmin ((juce::int64) options.blockSize, reader->lengthInSamples - position);
        // The processor takes its block length from the buffer, so the last one must really
        // shrink; the final argument keeps the existing allocation.
        buffer.setSize (numChannels, length, false, false, true);

        if (! reader->read (&buffer, 0, length, position, true, true))
            return Fail ("reading failed at sample " + juce::String (position));

        processor.processBlock (buffer, midi);

        // Counted before writing, while the overshoot is still there to see. Each channel counts
        // separately, so a stereo frame over on both sides adds two; exactly 1.0 does not count.
        if (clips)
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    clippedSamples += std::abs (buffer.getSample (channel, i)) > 1.0f ? 1 : 0;

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, length))
            return Fail ("writing failed (is the disk full?)");

        progress.Update (position + length);
    }

    // This has to come before the move, since destroying the writer also flushes and closes the
    // temporary file.
    writer.reset(); // finishes the file's header

    if (! temporary.overwriteTargetFileWithTemporary())
        return Fail ("cannot move the result to " + options.output.getFullPathName());

    if (clippedSamples > 0)
        std::cerr << "vantorel-tilt: warning: " << clippedSamples << " samples exceeded full scale and were clipped;"
                  << " --bits 32 with a .wav output keeps them\n";

    return 0;
}

} // namespace CliRender
