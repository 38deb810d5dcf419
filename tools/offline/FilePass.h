#pragma once

#include "files/AudioReader.h"
#include "files/SampleSpool.h"

#include <atomic>
#include <functional>
#include <string>

/** A bar on standard error, drawn only for a person watching a terminal
    and only when the file takes long enough to be worth one. Its label names
    the pass under way ("analysing", "measuring loudness", "rendering"), so a
    bar that starts again from 0 % says why. */
class ProgressBar
{
public:
    ProgressBar (juce::int64 totalSamples, double sampleRate, bool quiet, juce::String phase = {});

    void Update (juce::int64 done);

    /** Clears the bar's line for other words; the next Update draws it again. */
    void Clear();

    /** A finished bar leaves no line behind: whatever is said next starts
        at the left margin, with nothing of the bar before it. */
    ~ProgressBar();

    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;

private:
    static constexpr double secondsWorthABar = 30.0;
    static constexpr int width = 40;
    juce::int64 total;
    std::string label;
    bool visible;
    int lastPercent = -1;
};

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
