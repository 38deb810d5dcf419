#pragma once

#include <array>
#include <vector>

/** The true (inter-sample) peak of a mono or stereo stream, as libebur128
    measures it for ITU-R BS.1770-4: below 96 kHz the stream is oversampled
    fourfold, below 192 kHz twofold, through a 49-tap sinc in a Hann window,
    and the peak is the largest magnitude of the oversampled stream or of the
    samples themselves; from 192 kHz up it is the sample peak.

    The same filter and the same arithmetic in the same order as the
    library's, so the same value to the last bit, but only over the taps that
    are not zero (37 of the 196 the library runs per sample at 48 kHz) and
    with both channels in one register: ten times faster. And only where an
    oversampled value could pass the peak so far: a stretch whose largest
    magnitude, times the largest sum of a phase's taps, lies below it cannot,
    and is not oversampled, which leaves the same peak to the bit. The
    library's meter cost twice a whole render, which a render that keeps the
    loudness paid twice. */
class TruePeak
{
public:
    TruePeak (int numChannels, double sampleRate);

    void Add (const float* interleaved, int numFrames);

    /** The largest of any channel, as a linear magnitude (1 = full scale). */
    double Get() const;

private:
    template <int factor>
    void Oversample (const float* interleaved, int numFrames);

    /** Keeps one frame for the taps of the frames after it; where it lies. */
    const double* Keep (float left, float right)
    {
        // Each frame twice, `delay` apart: the last `delay` frames then always
        // lie one after another, the newest at newest + delay.
        double* const frames = history.data();
        newest = newest + 1 == delay ? 0 : newest + 1;
        frames[2 * newest] = frames[2 * (newest + delay)] = left;
        frames[2 * newest + 1] = frames[2 * (newest + delay) + 1] = right;
        return frames + 2 * (newest + delay);
    }

    /** Keeps frames for the taps of the frames after them, and nothing else. */
    void Remember (const float* interleaved, int numFrames);

    /** Frames looked at together for whether they need oversampling. */
    static constexpr int stretchFrames = 32;

    /** At most 24 taps in a phase but the centre's (twofold: 48 / 2). */
    static constexpr int maxTaps = 24;

    int numChannels;
    int factor = 1;                     // 1: no oversampling
    int delay = 0;                      // frames a phase reaches back, plus one
    int length = 0;                     // taps in each phase but the centre's
    double centre = 0.0;                // the centre phase's one tap, `length / 2` frames back
    /** No oversampled value exceeds the largest magnitude its taps reach
        times this: the largest sum of a phase's taps' magnitudes, with room
        for rounding. */
    double bound = 0.0;
    double reachedLargest[2] {};        // at least the largest magnitude of the last `delay` frames, by channel
    /** Tap t of the other phases, phase after phase, each twice (for both
        channels): tap t of every one of them reaches t frames back. */
    std::array<double, 2 * 3 * maxTaps> coefficients {};
    std::vector<double> history;        // the last `delay` frames, left and right side by side, twice over, so no index wraps
    int newest = 0;
    double peak[2] {};
};
