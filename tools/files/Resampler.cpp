/*
 * Carries one stream of interleaved floats from one rate to another through libsoxr. Create sets
 * up the converter and keeps the rate ratio, from which Process sizes its output buffer. Process
 * is called with successive blocks, then once with null to drain what is left.
 */
#include "Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace AudioFile
{

std::unique_ptr<Resampler> Resampler::Create (double fromRate, double toRate, int numChannels, juce::String& error)
{
    std::unique_ptr<Resampler> resampler (new Resampler());
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t problem = nullptr;
    resampler->state = soxr_create (fromRate, toRate, (unsigned) numChannels, &problem, &io, &quality, &runtime);
    if (resampler->state == nullptr || problem != nullptr)
    {
        error = "cannot resample to " + juce::String (toRate) + " Hz: " + juce::String (problem != nullptr ? problem : "");
        return nullptr;
    }
    resampler->ratio = toRate / fromRate;
    resampler->numChannels = numChannels;
    return resampler;
}

Resampler::~Resampler()
{
    soxr_delete (state);
}

Resampler::Result Resampler::Process (const float* interleaved, int numFrames,
                                      const std::function<bool (const float*, int)>& consume)
{
    // Room for one block's output plus a margin: 8192 frames from 44100 to 48000 Hz give 8917 + 64
    // = 8981. The 1024 floor leaves a useful buffer for the drain, where numFrames is 0.
    const auto capacity = (size_t) std::ceil ((double) std::max (numFrames, 1024) * ratio) + 64;
    out.resize (capacity * (size_t) numChannels);

    // Without input (null) the resampler gives out what it still holds.
    size_t offered = (size_t) std::max (0, numFrames);
    const float* in = interleaved;
    for (;;)
    {
        size_t taken = 0, made = 0;
        if (soxr_process (state, in, offered, &taken, out.data(), capacity, &made) != nullptr)
            return Result::failed;
        if (made > 0 && ! consume (out.data(), (int) made))
            return Result::stopped;

        // A full buffer may mean more is waiting, so a block ends only once all input is taken and
        // the output fell short of capacity. A drain ends when nothing comes out.
        if (in != nullptr)
        {
            in += taken * (size_t) numChannels;
            offered -= taken;
            if (offered == 0 && made < capacity)
                return Result::done;
        }
        else if (made == 0)
        {
            return Result::done;
        }
    }
}

} // namespace AudioFile
