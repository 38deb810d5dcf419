#pragma once

#include <juce_core/juce_core.h>

/** What each output format is and takes: its extensions, its depths and
    rates, whether a pipe can take it, who writes its texts. One table of
    containers in OutputFormats.cpp answers every question here; the writer,
    the command line's checks and --help all ask it. */
namespace AudioFile
{
    /** The highest --quality. */
    constexpr int maxQuality = 10;

    /** The major format (container) for an output name's extension, 0 when none fits. */
    int ContainerForExtension (const juce::String& extension);

    /** Extensions ContainerForExtension knows, for messages: ".wav, .aiff, …". */
    juce::String WritableExtensions();

    /** The output format: the container for `extension` with `bits` (0 = the
        input's own depth where the container can hold it, and 24 bits where
        it cannot, with a word about it in `note`). Empty result and a
        message when the combination cannot be written. */
    int OutputFormat (const juce::String& extension, int bits, int inputFormat, double sampleRate, int numChannels,
                      juce::String& error, juce::String& note);

    /** The rate a format is written at for samples at `sampleRate`: the same
        where the format takes it; otherwise the nearest rate above that it
        takes (Opus: 48 kHz for CD audio), or the highest it takes. */
    double OutputRate (int format, double sampleRate);

    /** Empty when `numFrames` frames fit the format's header; otherwise one
        line naming formats that hold them (AIFF's sizes are 32 bits; a .wav
        output turns into RF64 by itself). */
    juce::String SizeProblem (int format, int numChannels, juce::int64 numFrames);

    /** Whether an extension's format can be written into a pipe: WAV (with
        sizes that say "unknown", as ffmpeg writes them), FLAC and the lossy
        ones. */
    bool Streams (const juce::String& extension);

    /** Whether a format goes into a pipe only once complete, as its end
        mends its start (an MP3's LAME tag): the pipe gets it whole, the same
        bytes as a file, when the render is done
        (OutputFile::CreateStandardOutput's `whenComplete`). */
    bool HeldForPipes (const juce::String& extension);

    /** The extensions Streams accepts, for messages. */
    juce::String StreamableExtensions();

    /** Whether an output name's extension makes a lossy format (Ogg Vorbis, Opus, MP3). */
    bool IsLossyExtension (const juce::String& extension);

    /** The lossy extensions, for messages: ".ogg, .oga, .opus, .mp3". */
    juce::String LossyExtensions();

    /** Whether samples beyond full scale are lost (clipped) in this format:
        every format but floating-point ones. */
    bool Clips (int format);

    /** Bits per stored sample (32 for float, 64 for double), 0 for coded
        formats that store no fixed depth. */
    int SampleBits (int format);

    /** A short description, "WAV 24-bit", "FLAC 16-bit", "Ogg Vorbis". */
    juce::String Describe (int format);

    /** How a format goes into a pipe, which cannot be sought back into. */
    enum class Pipe
    {
        no,             // the header's sizes are written once the data is done
        asWritten,      // front to back
        whenComplete    // held until the end mends the start, then sent whole
    };

    Pipe PipeOf (int format);

    /** Whether a format's texts go into an ID3v2 tag of ours (Id3Tag), ahead
        of the encoder's bytes, rather than through libsndfile. */
    bool TextsInId3 (int format);

    /** Whether a format is coded (Ogg Vorbis, Opus, MP3): no depth, floats in. */
    bool IsLossy (int format);

    /** Bytes a stored sample takes (at least 1). */
    int BytesPerSample (int format);

    /** The integer depth samples are rounded to for this format, 0 where
        the encoder takes floats (float and lossy formats). */
    int IntegerBitsOf (int format);

    /** Whether `numFrames` frames (-1: unknown) surely fit a 32-bit header
        (RIFF and AIFF count their bytes in 32 bits), and how many do. */
    bool FitsIn32Bits (int format, int numChannels, juce::int64 numFrames);
    juce::int64 FramesIn32Bits (int format, int numChannels);
}
