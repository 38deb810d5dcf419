#pragma once

#include "files/AudioFile.h"
#include "files/OutputFile.h"

#include <cstdint>
#include <memory>
#include <optional>

class EncoderOutput;

namespace AudioFile
{
    /** The highest --quality. */
    constexpr int maxQuality = 10;

    /** How an output is written. The defaults suit a render. */
    struct WriteOptions
    {
        /** TPDF dither before rounding, for integer outputs of 16 bits or
            fewer; deeper outputs are rounded without it. */
        bool dither = true;

        /** Lossy outputs only: 0 (smallest) … 10 (best); none keeps the
            encoder's own default. */
        std::optional<int> quality;

        /** Written where the format can hold them; the others are left out.
            Each is safe to write, as Tag says. */
        Tags tags;

        /** The frames to come, where known (-1: not known): a .wav output
            known to fit is plain RIFF, as every reader takes it; one that
            may not is written so that it turns into RF64 if it must. */
        juce::int64 expectedFrames = -1;
    };

    /** An encoder into an OutputFile.

        Integer outputs are quantised here, not by libsndfile, which floors
        (a DC offset of half a step and 6 dB more noise) in most containers:
        each sample is rounded to the nearest step of the output's depth,
        after TPDF dither where WriteOptions asks for it, and saturates at full
        scale; libsndfile is then handed integers it stores exactly. The
        dither comes from fixed seeds, one stream per channel, so the same
        samples always give the same bytes, whatever the block lengths and
        whichever thread writes. Float and lossy outputs take the floats. */
    class Writer
    {
    public:
        /** Null with a message when the format cannot hold these samples.
            Samples come at `sampleRate`; the file is written at
            OutputRate (format, sampleRate), resampled when the two differ. */
        static std::unique_ptr<Writer> Create (OutputFile& output, int format, double sampleRate, int numChannels,
                                               juce::String& error, const WriteOptions& options = {});
        ~Writer();

        /** False on the first failure, whose words then are in the OutputFile. */
        bool Write (const float* interleaved, int numFrames);

        /** Finishes the stream and its header; the OutputFile still has to be committed. */
        bool Close();

        /** The rate the file is written at. */
        double GetSampleRate() const { return fileRate; }

    private:
        Writer() = default;
        bool Encode (const float* interleaved, int numFrames);
        bool EncodeFloats (const float* interleaved, int numFrames);
        bool EncodeQuantised (const float* interleaved, int numFrames);
        bool FlushLossyChunk();
        bool Resample (const float* interleaved, int numFrames);

        OutputFile* output = nullptr;
        std::unique_ptr<EncoderOutput> encoderOutput;   // what libsndfile writes through
        sf_private_tag* file = nullptr;
        int numChannels = 0;
        int bits = 0;                       // the integer depth; 0 for float and lossy outputs
        bool dither = false;
        std::vector<std::uint64_t> noise;   // each channel's dither generator
        std::vector<int> quantised;
        std::vector<float> lossyChunk;      // a lossy output's samples, handed on in whole chunks
        size_t lossyChunkFill = 0;          // frames in it
        double fileRate = 0.0;
        struct Resampler;
        std::unique_ptr<Resampler> resampler;   // only where the format needs another rate
        juce::int64 framesLeft = -1;        // before the format's size limit; -1: none
        juce::String sizeLimit;             // what to say when it is reached
    };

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
}
