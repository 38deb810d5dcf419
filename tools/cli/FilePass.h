#pragma once

#include "files/AudioFile.h"
#include "files/SampleSpool.h"

#include <atomic>
#include <functional>

/** The one loop that reads an audio file through, block by block. The
    analysis, the loudness measurement and the render all run on it, so each
    stops at an interruption, shows its progress under its own label and
    meets an early end of the data in the same way. */
namespace FilePass
{
    /** Where a pass shows how far it is: a bar of its own labelled with the
        phase, or, in a batch, frames added to one counter that a single bar
        for every file reads. */
    struct Progress
    {
        juce::String phase;
        bool quiet = false;
        std::atomic<juce::int64>* sharedFrames = nullptr;
    };

    enum class Outcome
    {
        complete,       // the data ended (where it really ends: see the reader's Problem())
        stopped,        // the block's consumer said stop (a failed write)
        interrupted     // a signal asked the tool to stop
    };

    struct Result
    {
        Outcome outcome = Outcome::complete;
        juce::int64 frames = 0;             // frames handed to the consumer
    };

    /** Reads `reader` from where it stands to its end in blocks of at most
        `blockFrames` frames, handing each block (interleaved, in place) to
        `consume`, which returns false to stop. */
    Result Run (AudioFile::Reader& reader, int blockFrames, const Progress& progress,
                const std::function<bool (float* interleaved, int numFrames)>& consume);

    /** The same over samples a first pass kept, from the start, at `sampleRate`. */
    Result Run (SampleSpool& spool, double sampleRate, int blockFrames, const Progress& progress,
                const std::function<bool (float* interleaved, int numFrames)>& consume);
}
