/*
 * Keeps one status line on standard error, redrawn in place from the start of the line. Update
 * limits how often that happens and passes the counts and elapsed time to Line, which only builds
 * text. The length last drawn is kept so that a shorter line, or Clear, can blank the leftovers.
 */
#include "BatchProgress.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
    constexpr int width = 30;

    std::string Clock (double seconds)
    {
        // Rounded up before it is split, so 59.2 s becomes 60 and reads 1:00.
        const auto whole = (long long) std::ceil (seconds);
        char text[32];
        if (whole >= 3600)
            std::snprintf (text, sizeof (text), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
        else
            std::snprintf (text, sizeof (text), "%lld:%02lld", whole / 60, whole % 60);
        return text;
    }
}

BatchProgress::BatchProgress (size_t totalFiles, bool quiet)
    : total (totalFiles), visible (! quiet && totalFiles > 1 && ::isatty (STDERR_FILENO))
{
}

std::string BatchProgress::Line (size_t done, size_t total, size_t failed, double work, double seconds)
{
    // Clamped because a share above 1 would make the unsigned count of dots below wrap around.
    const double share = work >= 0.0 ? juce::jlimit (0.0, 1.0, work) : (total > 0 ? (double) done / (double) total : 1.0);
    // At share 0.25, 7.5 rounds to 8 marks and 22 dots; after 30 s, 30 * 0.75 / 0.25 gives 1:30
    // left.
    const auto filled = (size_t) std::lround (share * width);
    std::string line = "[" + std::string (filled, '#') + std::string ((size_t) width - filled, '.') + "] " + std::to_string (done)
                     + " of " + std::to_string (total) + " files";
    if (failed > 0)
        line += ", " + std::to_string (failed) + " failed";
    if (done > 0 && seconds > 0.0)
    {
        char rate[32];
        std::snprintf (rate, sizeof (rate), "%.1f", (double) done / seconds);
        line += ", " + std::string (rate) + " files/s";
    }
    // Until a share of the work is done, any guess of the rest is noise.
    if (share >= 0.01 && share < 1.0)
        line += ", " + Clock (seconds * (1.0 - share) / share) + " left";
    return line;
}

void BatchProgress::Update (size_t done, size_t failed, double work)
{
    if (! visible)
        return;
    const auto now = std::chrono::steady_clock::now();
    // An update with every file done is drawn however soon it comes.
    if (now - drawn < std::chrono::milliseconds (100) && done < total)
        return;
    drawn = now;

    const auto line = Line (done, total, failed, work, std::chrono::duration<double> (now - started).count());
    // Padded over what a longer line before it left.
    std::cerr << "\r" << line << std::string (lastLength > line.size() ? lastLength - line.size() : 0, ' ') << std::flush;
    lastLength = line.size();
}

void BatchProgress::Clear()
{
    if (visible && lastLength > 0)
        std::cerr << "\r" << std::string (lastLength, ' ') << "\r" << std::flush;
    lastLength = 0;
    // Lets the next Update draw without waiting out the 100 ms.
    drawn = {};
}

BatchProgress::~BatchProgress()
{
    Clear();
}
