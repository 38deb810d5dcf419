#include "FilePass.h"

#include "cli/ProgressBar.h"
#include "files/OutputFile.h"

#include <vector>

namespace FilePass
{

Result Run (AudioFile::Reader& reader, int blockFrames, const Progress& progress,
            const std::function<bool (float*, int)>& consume)
{
    std::vector<float> interleaved ((size_t) blockFrames * (size_t) reader.GetNumChannels());
    ProgressBar bar (reader.GetAnnouncedLength(), reader.GetSampleRate(), progress.quiet || progress.sharedFrames != nullptr,
                     progress.phase);
    Result result;

    for (;;)
    {
        if (OutputFile::Interrupted())
        {
            result.outcome = Outcome::interrupted;
            return result;
        }

        const int length = reader.Read (interleaved.data(), blockFrames);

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

} // namespace FilePass
