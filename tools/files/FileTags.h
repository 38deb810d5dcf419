#pragma once

#include "files/AudioFile.h"

/** The texts of a file as TagLib reads them, for the kinds libsndfile
    misses: it knows a Vorbis comment's COMMENT but not DESCRIPTION, which
    ffmpeg and most taggers write, and no comment frame of an MP3's ID3 tag. */
namespace FileTags
{
    /** The carried kinds TagLib finds in the file at `path`, read as the
        format libsndfile recognised (`format`, its code) rather than by the
        name's extension, which a spooled pipe does not have. Empty for
        formats TagLib is not asked about and for files it cannot read.
        The texts are raw: AudioFile cleans them like its own. */
    AudioFile::Tags Read (const char* path, int format);
}
