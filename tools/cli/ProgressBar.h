#pragma once

#include <juce_core/juce_core.h>

#include <iostream>
#include <string>
#include <unistd.h>

/** A bar on standard error, drawn only for a person watching a terminal
    and only when the file takes long enough to be worth one. Its label names
    the pass under way ("analysing", "measuring loudness", "rendering"), so a
    bar that starts again from 0 % says why. */
class ProgressBar
{
public:
    ProgressBar (juce::int64 totalSamples, double sampleRate, bool quiet, juce::String phase = {})
        : total (juce::jmax ((juce::int64) 1, totalSamples)),
          label (phase.isEmpty() ? std::string() : phase.toStdString() + " "),
          visible (! quiet && ::isatty (STDERR_FILENO) && (double) totalSamples > sampleRate * secondsWorthABar) {}

    void Update (juce::int64 done)
    {
        if (! visible)
            return;

        // A header's length is only a claim: the data may run past it.
        const int percent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, 100 * done / total);
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const int filled = percent * width / 100;
        std::cerr << "\r" << label << "[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
                  << "] " << percent << " %" << std::flush;
    }

    /** Clears the bar's line for other words; the next Update draws it again. */
    void Clear()
    {
        if (visible && lastPercent >= 0)
            std::cerr << "\r" << std::string (label.size() + (size_t) width + 8, ' ') << "\r" << std::flush;
        lastPercent = -1;
    }

    /** A finished bar leaves no line behind: whatever is said next starts
        at the left margin, with nothing of the bar before it. */
    ~ProgressBar() { Clear(); }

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
