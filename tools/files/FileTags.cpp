#include "FileTags.h"

#include <sndfile.h>

#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <memory>

namespace FileTags
{

namespace
{
    /** TagLib's property names for libsndfile's kinds of text; the first
        name found wins. */
    struct Kind
    {
        int kind;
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
}

AudioFile::Tags Read (const char* path, int format)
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
            if (found == properties.end() || found->second.isEmpty())
                continue;
            // Several values of one name are one text, as taggers show them.
            const auto text = found->second.toString ("; ").to8Bit (true);
            if (! text.empty())
            {
                tags.push_back ({ kind.kind, text });
                break;
            }
        }
    }
    return tags;
}

} // namespace FileTags
