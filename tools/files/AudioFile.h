#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sf_private_tag;

/** Audio files through libsndfile, which checks every header size against
    the file it reads, reads every bit depth its formats allow and knows the
    formats users bring (WAV, AIFF, FLAC, W64, RF64, CAF, Ogg Vorbis, Opus,
    MP3 and more). Samples travel as interleaved 32-bit floats, ±1 full scale.
    What reading (AudioReader.h) and writing (AudioWriter.h) share is here. */
namespace AudioFile
{
    /** Longer texts are cut, at a character's boundary: a tag is a line or a
        paragraph, and a file's claim is no reason to carry megabytes along.
        Below the 2045 bytes libsndfile reads of one WAV or RF64 text: beyond
        them it drops every tag of the file, and writing a far longer one
        corrupts its memory. */
    constexpr size_t maxTagBytes = 1024;

    /** A text about the recording, of one of libsndfile's kinds (SF_STR_TITLE,
        SF_STR_ARTIST, …). Texts come from files of unknown origin, so a Tag
        holds only what is safe to write anywhere: well-formed UTF-8 (bad
        bytes replaced) of at most maxTagBytes bytes (cut without splitting a
        character), whatever it was made from. */
    class Tag
    {
    public:
        Tag (int kind, std::string_view bytes);

        int Kind() const                { return kind; }
        const std::string& Text() const { return text; }

    private:
        int kind;
        std::string text;
    };

    using Tags = std::vector<Tag>;

    /** The name Reader::Open takes for standard input, the device file that
        leads to it, so that messages say where the audio came from. */
    inline juce::File StandardInput() { return juce::File ("/dev/stdin"); }

    /** libsndfile's words for its last error on `file`. */
    juce::String LibraryMessage (sf_private_tag* file);

    /** Held by every libsndfile open (see OpenThroughLibrary). */
    std::mutex& LibraryOpenLock();

    /** One libsndfile open (`open` returns what sf_open… gave) and, when it
        fails, the library's reason in `reason`. libsndfile keeps that reason
        in one variable for the whole process, which an open on another
        thread overwrites (a batch's "No Error" for a file that is not
        audio): every open, and the reading of its reason, holds one lock. */
    template <typename Open>
    sf_private_tag* OpenThroughLibrary (Open&& open, juce::String& reason)
    {
        const std::lock_guard<std::mutex> lock (LibraryOpenLock());
        auto* file = open();
        if (file == nullptr)
            reason = LibraryMessage (nullptr);
        return file;
    }
}
