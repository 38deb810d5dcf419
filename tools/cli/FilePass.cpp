/*
 * Pulls audio in blocks from a reader or a spool and pushes each block to a callback, until the
 * data ends, the callback refuses or a signal arrives. Both Run overloads only wrap their source's
 * read call in a lambda and pass its channel count and length to RunOver, which owns the buffer,
 * the progress and the result. The announced length only scales the bar; a short read is what ends
 * the pass.
 */
#include "FilePass.h"

#include "cli/ProgressBar.h"
#include "files/OutputFile.h"

#include <vector>

namespace FilePass
{

namespace
{
    Result RunOver (const std::function<int (float*, int)>& read, int numChannels, juce::int64 announced, double sampleRate,
                    int blockFrames, const Progress& progress, const std::function<bool (float*, int)>& consume)
    {
        std::vector<float> interleaved ((size_t) blockFrames * (size_t) numChannels);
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

            // An empty read skips the consumer: 1024 frames in blocks of 512 arrive as 512, 512
            // and 0.
            if (length > 0 && ! consume (interleaved.data(), length))
            {
                result.outcome = Outcome::stopped;
                return result;
            }

            // Counted only once the consumer has accepted the block, so a refused one is missing
            // from the result.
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
    // A spool that cannot go back to its start reports a stop with no frames, before the consumer
    // sees anything.
    if (! spool.Rewind())
        return { Outcome::stopped, 0 };
    return RunOver ([&spool] (float* interleaved, int frames) { return spool.Read (interleaved, frames); },
                    spool.GetNumChannels(), spool.GetLength(), sampleRate, blockFrames, progress, consume);
}

} // namespace FilePass
