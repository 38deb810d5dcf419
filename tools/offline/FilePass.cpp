/*
 * Drives a pass over audio held in a reader or a spool. Both Run overloads wrap their source's
 * Read in a lambda and hand it to RunOver, which fills one reused buffer, passes each block to the
 * consumer, then advances the bar and any shared counter. The pass ends at a short read, a refusal
 * by the consumer or an interruption, and the bar's destructor wipes its line on each of these
 * ways out.
 */
#include "FilePass.h"

#include "files/OutputFile.h"

#include <iostream>
#include <unistd.h>
#include <vector>

ProgressBar::ProgressBar (juce::int64 totalSamples, double sampleRate, bool quiet, juce::String phase)
    : total (juce::jmax ((juce::int64) 1, totalSamples)),
      label (phase.isEmpty() ? std::string() : phase.toStdString() + " "),
      visible (! quiet && ::isatty (STDERR_FILENO) && (double) totalSamples > sampleRate * secondsWorthABar)
{
}

void ProgressBar::Update (juce::int64 done)
{
    if (! visible)
        return;

    // A header's length is only a claim: the data may run past it.
    const int percent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, 100 * done / total);
    // Called for each block, but the terminal is written to only when the whole percentage
    // changes; lastPercent starts at -1, so even 0 % is drawn.
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    // Rounds down: 37 % of 40 cells gives 14 '#' and 26 '.'.
    const int filled = percent * width / 100;
    std::cerr << "\r" << label << "[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
              << "] " << percent << " %" << std::flush;
}

void ProgressBar::Clear()
{
    // The 8 covers the brackets, the space and "100 %", the widest text around the cells.
    if (visible && lastPercent >= 0)
        std::cerr << "\r" << std::string (label.size() + (size_t) width + 8, ' ') << "\r" << std::flush;
    lastPercent = -1;
}

ProgressBar::~ProgressBar()
{
    Clear();
}

namespace FilePass
{

namespace
{
    Result RunOver (const std::function<int (float*, int)>& read, int numChannels, juce::int64 announced, double sampleRate,
                    int blockFrames, const Progress& progress, const std::function<bool (float*, int)>& consume)
    {
        std::vector<float> interleaved ((size_t) blockFrames * (size_t) numChannels);
        // With a shared counter this bar stays hidden, since another one shows the progress.
        ProgressBar bar (announced, sampleRate, progress.quiet || progress.sharedFrames != nullptr, progress.phase);
        Result result;

        for (;;)
        {
            if (OutputFile::Interrupted())
            {
                result.outcome = Outcome::interrupted;
                return result;
            }

            const int length = read (interleaved.data(), blockFrames);

            // Data ending exactly on a block boundary gives a last read of 0 frames, which the
            // consumer does not see. A refused block is not counted in frames.
            if (length > 0 && ! consume (interleaved.data(), length))
            {
                result.outcome = Outcome::stopped;
                return result;
            }

            result.frames += length;
            bar.Update (result.frames);
            if (progress.sharedFrames != nullptr)
                progress.sharedFrames->fetch_add (length);

            // Fewer frames than asked for: the end of the data, or damage.
            if (length < blockFrames)
                return result;
        }
    }
}

Result Run (AudioFile::Reader& reader, int blockFrames, const Progress& progress, const std::function<bool (float*, int)>& consume)
{
    return RunOver ([&reader] (float* interleaved, int frames) { return reader.Read (interleaved, frames); },
                    reader.GetNumChannels(), reader.GetAnnouncedLength(), reader.GetSampleRate(), blockFrames, progress, consume);
}

Result Run (SampleSpool& spool, double sampleRate, int blockFrames, const Progress& progress,
            const std::function<bool (float*, int)>& consume)
{
    // A failed rewind looks like a consumer's stop, with 0 frames.
    if (! spool.Rewind())
        return { Outcome::stopped, 0 };
    return RunOver ([&spool] (float* interleaved, int frames) { return spool.Read (interleaved, frames); },
                    spool.GetNumChannels(), spool.GetLength(), sampleRate, blockFrames, progress, consume);
}

} // namespace FilePass
