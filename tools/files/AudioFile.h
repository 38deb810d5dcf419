#pragma once

#include "files/OutputFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

/** Audio files through libsndfile, which checks every header size against
    the file it reads, reads every bit depth its formats allow and knows the
    formats users bring (WAV, AIFF, FLAC, W64, RF64, CAF, Ogg Vorbis, Opus,
    MP3 and more). Samples travel as interleaved 32-bit floats, ±1 full scale. */
namespace AudioFile
{
    /** An open input. Reading stops where the data really ends, whatever the
        header claims. */
    class Reader
    {
    public:
        /** Null, with the problem in `error`, when the file cannot be read as audio. */
        static std::unique_ptr<Reader> Open (const juce::File& file, juce::String& error);

        /** The same for bytes in memory (the fuzzing target reads this way);
            the bytes must outlive the reader. */
        static std::unique_ptr<Reader> OpenMemory (const void* data, size_t numBytes, juce::String& error);

        ~Reader();

        int GetNumChannels() const      { return numChannels; }
        double GetSampleRate() const    { return sampleRate; }
        int GetFormat() const           { return format; }          // libsndfile's format code
        juce::String GetFormatName() const;

        /** The length the file announces, in frames; reading may end sooner. */
        juce::int64 GetAnnouncedLength() const { return announcedLength; }

        /** False where the announced length is only an estimate (MPEG streams
            without a frame count), so that ending sooner says nothing. */
        bool IsAnnouncedLengthExact() const;

        /** Reads up to `numFrames` frames; fewer only at the end of the data or
            at damage, which Problem() then describes. */
        int Read (float* interleaved, int numFrames);

        /** Empty while the data is intact; otherwise why it ended early. Valid
            once Read has returned fewer frames than asked. */
        juce::String Problem() const { return problem; }

    private:
        struct Source;
        Reader() = default;
        static std::unique_ptr<Reader> Finish (std::unique_ptr<Reader> reader, const SF_INFO& format,
                                               const juce::String& what, juce::String& error);

        std::unique_ptr<Source> source;
        sf_private_tag* file = nullptr;
        int numChannels = 0;
        double sampleRate = 0.0;
        int format = 0;
        juce::int64 announcedLength = 0;
        juce::int64 framesRead = 0;
        bool headerClaimsMore = false;
        juce::String problem;
    };

    /** An encoder into an OutputFile. */
    class Writer
    {
    public:
        /** Null with a message when the format cannot hold these samples. */
        static std::unique_ptr<Writer> Create (OutputFile& output, int format, double sampleRate, int numChannels,
                                               juce::String& error);
        ~Writer();

        /** False on the first failure, whose words then are in the OutputFile. */
        bool Write (const float* interleaved, int numFrames);

        /** Finishes the stream and its header; the OutputFile still has to be committed. */
        bool Close();

    private:
        Writer() = default;
        OutputFile* output = nullptr;
        sf_private_tag* file = nullptr;
    };

    /** The major format (container) for an output name's extension, 0 when none fits. */
    int ContainerForExtension (const juce::String& extension);

    /** Extensions ContainerForExtension knows, for messages: ".wav, .aiff, …". */
    juce::String WritableExtensions();

    /** The output format: the container for `extension` with `bits` (0 = the
        input's own depth where the container can hold it). Empty result and a
        message when the combination cannot be written. */
    int OutputFormat (const juce::String& extension, int bits, int inputFormat, double sampleRate, int numChannels,
                      juce::String& error);

    /** Whether samples beyond full scale are lost (clipped) in this format. */
    bool Clips (int format);

    /** A short description, "WAV 24-bit", "FLAC 16-bit", "Ogg Vorbis". */
    juce::String Describe (int format);
}
