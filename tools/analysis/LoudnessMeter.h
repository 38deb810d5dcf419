#pragma once

#include <memory>

/** Integrated loudness (ITU-R BS.1770-4, EBU R128) and true peak of a
    stream, measured by libebur128. Its memory does not grow with the length
    (the gating runs on a histogram). */
class LoudnessMeter
{
public:
    /** Mono or stereo; a mono stream is measured as one front channel. */
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** False when the library could not be set up for this stream. */
    bool IsValid() const;

    void Add (const float* interleaved, int numFrames);

    /** LUFS; minus infinity for a stream that never rises above the gate. */
    double GetIntegratedLoudness() const;

    /** The largest true (inter-sample) peak of any channel, as a linear
        magnitude (1 = full scale). */
    double GetTruePeak() const;

private:
    struct State;
    std::unique_ptr<State> state;
    int numChannels;
};
