#pragma once

#include "files/AudioFile.h"

#include <vector>

namespace AudioFile
{
    /** A WAV header for a stream of unknown length, as ffmpeg writes into a
        pipe: both sizes at their largest, which readers take as "to the end",
        and the texts in a LIST chunk before the data, where ffmpeg puts them. */
    std::vector<char> StreamedWavHeader (int format, int sampleRate, int numChannels, const Tags& tags);
}
