#pragma once

#include "files/AudioFile.h"

struct sf_private_tag;

/** A file's texts (title, artist, album, date, comment and the like): what
    libsndfile reads, and what TagLib reads of the kinds libsndfile misses.
    libsndfile knows a Vorbis comment's COMMENT but not DESCRIPTION, which
    ffmpeg and most taggers write, and no comment frame of an MP3's ID3 tag.
    Of an MP3, TagLib's texts come first: libsndfile reads an ID3v2.3 date
    as its year alone (TYER, without the day and month of TDAT), where
    TagLib reads the whole date. */
namespace FileTags
{
    /** The carried kinds `file` holds, with TagLib's from `path` (null: none)
        where libsndfile found none, read as the format libsndfile recognised
        (`format`, its code) rather than by the name's extension, which a
        spooled pipe does not have. The name of the program that wrote the
        file is left out, as an output is written by this one. */
    AudioFile::Tags Read (sf_private_tag* file, const char* path, int format);

    /** TagLib's name for a carried kind of text, as a Vorbis comment names
        it ("TITLE", "DATE", …); null for a kind that is not carried. */
    const char* PropertyName (int kind);
}
