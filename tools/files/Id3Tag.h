#pragma once

#include "files/AudioFile.h"

#include <vector>

/** An MP3's texts as an ID3v2.4 tag, rendered by TagLib into the bytes that
    go before the first frame: UTF-8 text frames, each text whole, the date
    as written (TDRC 2021-05-04), and no ID3v1 tag beside it.

    libsndfile hands the texts to LAME, which marks UTF-8 bytes as Latin-1,
    puts texts of up to 30 bytes only into an ID3v1 tag (cut there) and keeps
    the year of a date alone; so MP3 outputs take this tag instead, written
    ahead of the audio, which works as well into a pipe as into a file. */
namespace Id3Tag
{
    /** The tag for `tags`; empty when none of them has a text. */
    std::vector<char> Render (const AudioFile::Tags& tags);
}
