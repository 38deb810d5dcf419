#pragma once

#include <array>
#include <vector>

/** The K-weighted energies of a mono or stereo stream's gating blocks, as
    ITU-R BS.1770-4 defines them for the integrated loudness: each block
    400 ms long, one every 100 ms, its channels' mean squares summed (a mono
    stream is one front channel).

    The filter is libebur128's: the same two stages, combined the same way
    into one fourth-order section, from the same formulas at the same whole
    rate, and its 100 ms rounded as the library rounds it, so that the blocks
    fall where the library's do. What differs is the cost. The library runs
    each channel on its own through a state kept in memory, and squares each
    sample again for each of the four blocks it lies in; here both channels
    share one register, the feedback is summed so that each sample waits on
    the one before it for one multiplication and one subtraction only, and
    each sample is squared once, into the 100 ms hop it falls in. The
    energies differ from the library's by rounding alone, less than one part
    in 10^10 (10^-9 dB) at any rate; a render that keeps the loudness
    measures two streams, and with the library that cost more than the
    render itself. */
class KWeightedBlocks
{
public:
    KWeightedBlocks (int numChannels, double sampleRate);

    void Add (const float* interleaved, int numFrames);

    /** Two streams of the same layout and rate, each measured exactly as Add
        measures it, the same to the bit. Where the CPU has AVX, both run
        through one register: the filter's recursion, not its arithmetic,
        is what each sample waits on, so two cost little more than one. */
    static void AddTogether (KWeightedBlocks& first, const float* firstInterleaved,
                             KWeightedBlocks& second, const float* secondInterleaved, int numFrames);

    /** Every complete block's energy, in order: none until 400 ms are in, then
        one per 100 ms. A block holding a sample that is not a finite number
        counts as silence; the filter starts afresh after it. */
    const std::vector<double>& GetEnergies() const { return energies; }

private:
    /** Frames within one hop. */
    void Run (const float* interleaved, int numFrames);
    void Advance (int numFrames);
    void FinishHop();
    bool RunsLike (const KWeightedBlocks& other) const;

    friend struct KWeightedPair;

    static constexpr int hopsPerBlock = 4;

    int numChannels;
    long long framesPerHop = 0, framesInHop = 0;
    std::array<double, 5> b {}, a {};
    double state[4][2] {};                  // v1 … v4, left and right
    double hopSum[2] {};                    // this hop's squares so far
    std::array<double, hopsPerBlock> hops {};
    int hopsDone = 0;
    std::vector<double> energies;
};
