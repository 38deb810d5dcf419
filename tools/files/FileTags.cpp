/*
 * Gathers a file's texts from libsndfile and TagLib and merges them by kind: one library's texts
 * are taken whole, and the other's fill the kinds it lacks. One table of kinds drives both lookups
 * and PropertyName, so a kind added there is carried by all three.
 */
#include "FileTags.h"

#include <sndfile.h>

#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <memory>

namespace FileTags
{

namespace
{
    /** The kinds of text carried over, with TagLib's names for each (the
        first found wins). The software that wrote the input is not among
        them: the output is written by this tool. */
    struct Kind
    {
        int kind;
        // In order of preference; an unused second place is null and skipped.
        const char* names[2];
    };

    const Kind kinds[] = {
        { SF_STR_TITLE,       { "TITLE", nullptr } },
        { SF_STR_ARTIST,      { "ARTIST", nullptr } },
        { SF_STR_ALBUM,       { "ALBUM", nullptr } },
        { SF_STR_DATE,        { "DATE", nullptr } },
        { SF_STR_COMMENT,     { "COMMENT", "DESCRIPTION" } },
        { SF_STR_COPYRIGHT,   { "COPYRIGHT", nullptr } },
        { SF_STR_LICENSE,     { "LICENSE", nullptr } },
        { SF_STR_TRACKNUMBER, { "TRACKNUMBER", nullptr } },
        { SF_STR_GENRE,       { "GENRE", nullptr } },
    };

    // Null for formats not read through TagLib, such as WAV, whose texts then come from libsndfile
    // alone. Ogg needs the subtype too, as Opus and Vorbis have separate classes.
    std::unique_ptr<TagLib::File> OpenAs (const char* path, int format)
    {
        // Only the texts are wanted, not the audio's properties.
        constexpr bool readProperties = false;
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_FLAC:
                return std::make_unique<TagLib::FLAC::File> (path, readProperties);
            case SF_FORMAT_MPEG:
                return std::make_unique<TagLib::MPEG::File> (path, readProperties);
            case SF_FORMAT_OGG:
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
                    return std::make_unique<TagLib::Ogg::Opus::File> (path, readProperties);
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
                    return std::make_unique<TagLib::Ogg::Vorbis::File> (path, readProperties);
                return nullptr;
            default:
                return nullptr;
        }
    }

    AudioFile::Tags ReadWithTagLib (const char* path, int format)
    {
        AudioFile::Tags tags;
        const auto file = OpenAs (path, format);
        if (file == nullptr || ! file->isValid())
            return tags;

        const auto properties = file->properties();
        for (const auto& kind : kinds)
        {
            for (const char* name : kind.names)
            {
                if (name == nullptr)
                    continue;
                const auto found = properties.find (name);
                // An absent or empty name moves on to the next: without a COMMENT, a DESCRIPTION
                // of "live" becomes the SF_STR_COMMENT text.
                if (found == properties.end() || found->second.isEmpty())
                    continue;
                // Several values of one name are one text, as taggers show them.
                const auto text = found->second.toString ("; ").to8Bit (true);
                if (! text.empty())
                {
                    // Leaving the loop at the first text found keeps each kind to one tag.
                    tags.emplace_back (kind.kind, text);
                    break;
                }
            }
        }
        return tags;
    }
}

AudioFile::Tags Read (sf_private_tag* file, const char* path, int format)
{
    AudioFile::Tags fromLibrary;
    // An empty string counts as no text, which leaves the kind open for TagLib to fill.
    for (const auto& kind : kinds)
        if (const char* text = sf_get_string (file, kind.kind); text != nullptr && *text != 0)
            fromLibrary.emplace_back (kind.kind, text);

    auto fromTagLib = path != nullptr ? ReadWithTagLib (path, format) : AudioFile::Tags {};

    const bool tagLibFirst = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    auto tags = std::move (tagLibFirst ? fromTagLib : fromLibrary);
    // Goes through the list not moved from above, so both choices must hang on the same condition.
    // For a FLAC with a title from both libraries and a comment from TagLib only, libsndfile's
    // title stays and the comment is appended.
    for (auto& tag : tagLibFirst ? fromLibrary : fromTagLib)
        if (std::none_of (tags.begin(), tags.end(), [&tag] (const AudioFile::Tag& t) { return t.Kind() == tag.Kind(); }))
            tags.push_back (std::move (tag));

    return tags;
}

const char* PropertyName (int kind)
{
    // Gives the preferred name, so SF_STR_COMMENT yields "COMMENT" even when the text was read
    // from DESCRIPTION.
    for (const auto& k : kinds)
        if (k.kind == kind)
            return k.names[0];
    return nullptr;
}

} // namespace FileTags
