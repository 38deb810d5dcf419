#include "Id3Tag.h"

#include "files/FileTags.h"

#include <sndfile.h>

#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>

namespace Id3Tag
{

std::vector<char> Render (const AudioFile::Tags& tags)
{
    TagLib::PropertyMap properties;
    for (const auto& tag : tags)
    {
        const char* name = FileTags::PropertyName (tag.Kind());
        if (name == nullptr || tag.Text().empty())
            continue;

        // An ID3v2.4 date is an ISO 8601 time stamp, "2021-05-04T12:30";
        // TagLib reads one with a space before the time, as Vorbis comments
        // have it, and writes what it is given.
        auto text = tag.Text();
        if (tag.Kind() == SF_STR_DATE && text.size() > 10 && text[4] == '-' && text[7] == '-' && text[10] == ' ')
            text[10] = 'T';

        properties.insert (name, TagLib::StringList (TagLib::String (text, TagLib::String::UTF8)));
    }

    if (properties.isEmpty())
        return {};

    // TagLib makes each frame UTF-8 (a kind with no frame of its own, such
    // as LICENSE, a TXXX frame of that name), which ID3v2.4 keeps as it is.
    TagLib::ID3v2::Tag id3;
    id3.setProperties (properties);
    const auto bytes = id3.render (TagLib::ID3v2::v4);
    return { bytes.data(), bytes.data() + bytes.size() };
}

} // namespace Id3Tag
