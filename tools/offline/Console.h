#pragma once

#include "offline/FilePass.h"
#include "offline/RenderRecord.h"

#include <atomic>
#include <ostream>

/** Where one file's words go: results (the match, the loudness) to `out`,
    warnings and failures to `err`. With `framesDone`, a file's passes draw
    no bar of their own and add the frames they read to that counter, which
    one bar for a whole batch reads; `quiet` draws no bar at all. With
    `record`, what the render did is also noted there for a program. */
struct Console
{
    std::ostream& out;
    std::ostream& err;
    std::atomic<juce::int64>* framesDone = nullptr;
    bool quiet = false;
    RenderRecord* record = nullptr;

    /** How a pass of this phase shows its progress. */
    FilePass::Progress Pass (const juce::String& phase) const { return { phase, quiet, framesDone }; }
};

/** A number as the tool prints a change or a slope: with its sign, "+0.47". */
inline juce::String SignedText (double value, int decimals)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}
