#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AudioFile
{
    /** Floats rounded to the integers of an output's depth, as libsndfile
        stores them exactly (the top `bits` bits of a 32-bit integer).

        libsndfile itself floors (a DC offset of half a step and 6 dB more
        noise) in most containers: here each sample is rounded to the nearest
        step, after TPDF dither when asked for, and saturates at full scale.
        The dither comes from fixed seeds, one stream per channel, so the same
        samples always give the same integers, whatever the block lengths and
        whichever thread writes. */
    class Quantiser
    {
    public:
        Quantiser (int bits, int numChannels, bool dither);

        /** `count` interleaved samples of whole frames, from the first channel on. */
        void Quantise (const float* interleaved, size_t count, int* integers);

    private:
        int bits, numChannels;
        bool dither;
        std::vector<std::uint64_t> noise;   // each channel's dither generator
    };
}
