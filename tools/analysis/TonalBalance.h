#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

/** The long-term tonal balance of a recording: a Welch power spectrum
    averaged over all of it (every channel), gathered into third-octave bands
    from 31.5 Hz to 16 kHz, and the slope of a least-squares line through the
    band levels from 50 Hz to 16 kHz, in dB per octave.

    Audio streams through Add in pieces of any length; memory stays that of
    one analysis window whatever the length. The spectrum uses Hann windows
    of about 3 Hz resolution (a power of two near a third of the rate),
    overlapping by half; a last window that the audio does not fill is left
    out, as Welch's method does. */
class TonalBalance
{
public:
    /** Third-octave bands, base ten: centre 1000 × 10^(n / 10) Hz. */
    static constexpr int numBands = 28;

    /** The slope's fit starts at the 50 Hz band. */
    static constexpr int firstSlopeBand = 2;

    static double BandCentre (int band);
    static double BandLowerEdge (int band);
    static double BandUpperEdge (int band);

    /** The band's nominal name, as on a third-octave analyser: "31.5", "1k", "12.5k". */
    static const char* BandName (int band);

    /** Whether a rate's spectrum reaches above the top band's upper edge. */
    static bool CanHoldBands (double sampleRate);

    /** The analysis window, in frames, at a rate. */
    static int WindowLength (double sampleRate);

    /** Needs a rate for which CanHoldBands holds. */
    TonalBalance (double sampleRate, int numChannels);
    ~TonalBalance();

    TonalBalance (const TonalBalance&) = delete;
    TonalBalance& operator= (const TonalBalance&) = delete;

    /** Interleaved frames of the channel count given at construction. */
    void Add (const float* interleaved, int numFrames);

    struct Result
    {
        /** Mean power per band: the mean square of the signal filtered to
            the band, averaged over the channels (a full-scale sine in the
            band gives 0.5). */
        std::array<double, numBands> power {};

        /** The least-squares line through the band levels in dB over log2 of
            the band centres, from the 50 Hz band up: level ≈ offset + slope ×
            log2 (f / 1 kHz). */
        double slopeDbPerOctave = 0.0;
        double levelAt1kHz = 0.0;

        long long windows = 0;

        /** The averaged spectrum itself, on the same scale: the power of bin k
            (frequency k × binWidth), k = 0 … N/2. The bands are its sums. */
        std::vector<double> spectrum;
        double binWidth = 0.0;

        /** The bins a band sums, [first, last). */
        std::pair<size_t, size_t> BandBins (int band) const;

        static double Level (double power);     // dB, floored far below any signal
    };

    /** Nothing when no window was complete, or when a band the slope spans
        holds no signal at all (silence, or audio band-limited below 16 kHz). */
    bool Finish (Result& result) const;

private:
    void AnalyseWindow();

    struct Transform;
    std::unique_ptr<Transform> transform;

    double sampleRate;
    int numChannels;
    int length;                         // window length N
    std::vector<float> window;          // Hann
    double windowPower = 0.0;           // sum of the window's squares
    std::vector<float> history;         // per channel, the last N samples, channel after channel
    int filled = 0;                     // frames in history
    std::vector<double> binPower;       // sum of |X_k|^2 over windows and channels, k = 0 … N/2
    long long windows = 0;
};
