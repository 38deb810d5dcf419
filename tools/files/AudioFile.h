#pragma once

#include "files/OutputFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

/** Audio files through libsndfile, which checks every header size against
    the file it reads, reads every bit depth its formats allow and knows the
    formats users bring (WAV, AIFF, FLAC, W64, RF64, CAF, Ogg Vorbis, Opus,
    MP3 and more). Samples travel as interleaved 32-bit floats, ±1 full scale. */
namespace AudioFile
{
    /** A text about the recording, of one of libsndfile's kinds (SF_STR_TITLE,
        SF_STR_ARTIST, …): well-formed UTF-8 of at most maxTagBytes bytes,
        whatever the file held. */
    struct Tag
    {
        int kind;
        std::string text;
    };

    using Tags = std::vector<Tag>;

    /** Longer texts are cut, at a character's boundary: a tag is a line or a
        paragraph, and a file's claim is no reason to carry megabytes along.
        Below the 2045 bytes libsndfile reads of one WAV or RF64 text: beyond
        them it drops every tag of the file. */
    constexpr size_t maxTagBytes = 1024;

    /** How an output is written. The defaults suit a render. */
    struct WriteOptions
    {
        /** TPDF dither before rounding, for integer outputs of 16 bits or
            fewer; deeper outputs are rounded without it. */
        bool dither = true;

        /** Lossy outputs only: 0 (smallest) … 10 (best); none keeps the
            encoder's own default. */
        std::optional<int> quality;

        /** Written where the format can hold them; the others are left out. */
        Tags tags;

        /** The frames to come, where known (-1: not known): a .wav output
            known to fit is plain RIFF, as every reader takes it; one that
            may not is written so that it turns into RF64 if it must. */
        juce::int64 expectedFrames = -1;
    };

    /** The name Reader::Open takes for standard input, the device file that
        leads to it, so that messages say where the audio came from. */
    inline juce::File StandardInput() { return juce::File ("/dev/stdin"); }

    /** The highest --quality. */
    constexpr int maxQuality = 10;

    /** An open input. Reading stops where the data really ends, whatever the
        header claims. */
    class Reader
    {
    public:
        /** Null, with the problem in `error`, when the file cannot be read as
            audio. StandardInput() is read whole into a file without a name
            first, once for every reader of it. */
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

        /** The title, artist, album, date, comment and the like the file
            carries, checked as Tag says; the name of the program that wrote
            it is left out, as an output is written by this one. */
        const Tags& GetTags() const { return tags; }

        /** True for standard input, whose header's length is no claim: a
            program writing into a pipe cannot know it (ffmpeg writes the
            largest size there is). */
        bool IsFromPipe() const { return fromPipe; }

    private:
        struct Source;
        Reader() = default;
        static std::unique_ptr<Reader> Finish (std::unique_ptr<Reader> reader, const SF_INFO& format,
                                               const juce::String& what, juce::String& error);

        /** Texts of kinds libsndfile did not find, cleaned as its own are. */
        void AddTags (const Tags& more);

        std::unique_ptr<Source> source;
        sf_private_tag* file = nullptr;
        int numChannels = 0;
        double sampleRate = 0.0;
        int format = 0;
        juce::int64 announcedLength = 0;
        juce::int64 framesRead = 0;
        bool headerClaimsMore = false;
        bool fromPipe = false;
        juce::String problem;
        Tags tags;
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
        bool EncodeQuantised (const float* interleaved, int numFrames);
        bool Resample (const float* interleaved, int numFrames);

        OutputFile* output = nullptr;
        sf_private_tag* file = nullptr;
        int numChannels = 0;
        int bits = 0;                       // the integer depth; 0 for float and lossy outputs
        bool dither = false;
        std::vector<std::uint64_t> noise;   // each channel's dither generator
        std::vector<int> quantised;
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

    /** Whether an extension's format can be written front to back, into a
        pipe: WAV (with sizes that say "unknown", as ffmpeg writes them),
        FLAC and the lossy ones. */
    bool Streams (const juce::String& extension);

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
