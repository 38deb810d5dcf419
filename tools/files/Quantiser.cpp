#include "Quantiser.h"

#include <cmath>
#include <cstdint>

namespace AudioFile
{

namespace
{
    // Dither: splitmix64, small, fast and the same everywhere, unlike the
    // standard library's distributions.
    constexpr std::uint64_t ditherSeed = 0x7a1b3c4d5e6f7081ull;

    std::uint64_t NextRandom (std::uint64_t& state)
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [-0.5, 0.5), in steps of 2^-53. */
    double UniformHalf (std::uint64_t& state)
    {
        return (double) (NextRandom (state) >> 11) * 0x1.0p-53 - 0.5;
    }
}

Quantiser::Quantiser (int depth, int channels, bool withDither) : bits (depth), numChannels (channels), dither (withDither)
{
    // Each channel a stream of its own, so that a mono downmix does not add
    // the same noise twice.
    for (int channel = 0; channel < numChannels; ++channel)
        noise.push_back (ditherSeed ^ ((std::uint64_t) (channel + 1) * 0xd1b54a32d192ed03ull));
}

void Quantiser::Quantise (const float* interleaved, size_t count, int* integers)
{
    // Steps of the output's depth; full scale is `scale` steps, of which the
    // positive side holds one fewer.
    const double scale = std::ldexp (1.0, bits - 1);
    const double highest = scale - 1.0, lowest = -scale;

    // libsndfile stores the top `bits` bits of each 32-bit integer, exactly
    // (8-bit WAV offset to unsigned bytes by libsndfile itself).
    const auto toTop = (std::int64_t) 1 << (32 - bits);

    for (size_t i = 0; i < count; ++i)
    {
        double value = (double) interleaved[i] * scale;

        // Two uniform values of half a step each, summed: triangular noise of
        // one step either way, which leaves the error's mean and power
        // independent of the signal. Drawn for every sample, clipped or not,
        // so the streams stay in step.
        if (dither)
        {
            auto& state = noise[i % (size_t) numChannels];
            const double first = UniformHalf (state);
            value += first + UniformHalf (state);
        }

        value = std::nearbyint (value);

        // Beyond full scale saturates, never wraps; a NaN becomes silence.
        if (std::isnan (value))
            value = 0.0;
        value = value < lowest ? lowest : value > highest ? highest : value;

        integers[i] = (int) ((std::int64_t) value * toTop);
    }
}

} // namespace AudioFile
