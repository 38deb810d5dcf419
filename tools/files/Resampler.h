#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

struct soxr;

namespace AudioFile
{
    /** Interleaved floats brought to another rate by libsoxr, at its very
        high quality and on one thread, so that the same samples always give
        the same bytes. */
    class Resampler
    {
    public:
        /** Null, with why in `error`, when libsoxr cannot make one. */
        static std::unique_ptr<Resampler> Create (double fromRate, double toRate, int numChannels, juce::String& error);
        ~Resampler();

        enum class Result
        {
            done,       // every frame was taken
            stopped,    // `consume` said stop
            failed      // libsoxr failed
        };

        /** Takes `numFrames` frames and hands what comes out to `consume`
            (which returns false to stop); null and 0 end the stream, handing
            on what the resampler still holds. */
        Result Process (const float* interleaved, int numFrames, const std::function<bool (const float*, int)>& consume);

    private:
        Resampler() = default;
        soxr* state = nullptr;
        std::vector<float> out;
        double ratio = 1.0;
        int numChannels = 0;
    };
}
