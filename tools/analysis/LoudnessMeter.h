#pragma once

#include <memory>
#include <vector>

/** Integrated loudness (ITU-R BS.1770-4, EBU R128) and true peak of a
    stream, measured by libebur128 (the true peak as it measures it, by
    TruePeak). Its memory does not grow with the length
    (the gating runs on the library's histogram) unless the blocks are kept.

    Kept blocks (the mean-square energy of every 400 ms gating block, one
    every 100 ms, by KWeightedBlocks, the library's filter at a fraction of
    its cost) let the gating be done again for the same stream scaled by
    any gain, without another pass: the blocks that cross the −70 LUFS gate
    and the relative gate move with the gain. The gating is then done here,
    exactly, where the library's histogram rounds each block. */
class LoudnessMeter
{
public:
    /** Mono or stereo; a mono stream is measured as one front channel. The
        true peak (TruePeak) only where it is wanted. */
    LoudnessMeter (int numChannels, double sampleRate, bool keepBlocks = false, bool truePeak = true);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** False for a stream it cannot measure (see Measures), or where the
        library could not be set up. */
    bool IsValid() const;

    /** Whether a stream of this layout and rate can be measured: mono or
        stereo, from 16 Hz to 2.8224 MHz. */
    static bool Measures (int numChannels, double sampleRate);

    void Add (const float* interleaved, int numFrames);

    /** LUFS; minus infinity for a stream that never rises above the gate.
        From the kept blocks where they are kept, gated exactly; otherwise
        from the library's histogram, to a hundredth of an LU or so. */
    double GetIntegratedLoudness() const;

    /** The largest true (inter-sample) peak of any channel, as a linear
        magnitude (1 = full scale); 0 for a meter made without it. */
    double GetTruePeak() const;

    /** The kept gating blocks' energies, in the order they were measured;
        none where they are not kept. */
    const std::vector<double>& GetBlockEnergies() const;

    /** The integrated loudness of a stream with these block energies once
        scaled by `gain` (linear, on the samples), gated as BS.1770-4 gates
        it; minus infinity when no block passes the absolute gate. */
    static double IntegratedLoudness (const std::vector<double>& energies, double gain);

    /** The gain (linear, on the samples) that gives a stream with these block
        energies the integrated loudness `targetLufs`, with the gating as it
        falls after the gain. Where the gates make that value unreachable
        exactly (a block crossing a gate moves the result by a step), the gain
        that comes closest. 1 when no block can be measured. */
    static double GainFor (const std::vector<double>& energies, double targetLufs);

private:
    struct State;
    std::unique_ptr<State> state;
};
