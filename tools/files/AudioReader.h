#pragma once

#include "files/AudioFile.h"

#include <memory>

struct SF_INFO;

namespace AudioFile
{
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
            without a frame count) or not announced at all (a FLAC stream's
            header may leave it open), so that ending sooner says nothing. */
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
        /** Checks what libsndfile opened (`reason`: why it did not) and
            gathers the texts, with TagLib's from `path` where given. */
        static std::unique_ptr<Reader> Finish (std::unique_ptr<Reader> reader, const SF_INFO& format, const juce::String& what,
                                               const juce::String& reason, const char* path, juce::String& error);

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
}
