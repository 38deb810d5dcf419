#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

/** The long-term tonal balance of a recording: a Welch power spectrum
    averaged over all of it (every channel), gathered into third-octave bands
    from 31.5 Hz to 16 kHz, and the slope of a least-squares line through the
    band levels from 50 Hz to 16 kHz, in dB per octave.

    Every sample weighs the same in the spectrum, wherever it lies in the
    file: the audio is taken as preceded and followed by half a window of
    silence, and the windows (power-complementary, overlapping by half) have
    squares that sum to a constant. A short sound's attack counts as much as
    its tail, and a file shorter than one window is measured too. The
    spectrum is normalised by the window power the audio actually received,
    so a stationary signal reads the same whatever its length.

    Bands the file cannot show are left out of the slope and marked: those
    narrower than the file's frequency resolution (a file shorter than a
    window resolves only the wider, higher bands), those reaching above the
    rate's Nyquist frequency, and those sunk in its noise floor, more than
    noiseFloorRangeDb below its loudest band (the empty top octaves of audio
    made at a lower rate, say), which would drag the line towards nothing.
    What is left carries a slope only when it is enough bands, far enough
    apart: a file holding less (a band-passed sound, a click at a low rate)
    is measured band by band, without one.

    Audio streams through Add in pieces of any length; memory stays that of
    one analysis window whatever the length. The windows are about 3 Hz
    apart in frequency (a power of two near a third of the rate). */
class TonalBalance
{
public:
    /** Third-octave bands, base ten: centre 1000 × 10^(n / 10) Hz. */
    static constexpr int numBands = 28;

    /** The slope's fit starts at the 50 Hz band. */
    static constexpr int firstSlopeBand = 2;

    /** A line through fewer bands, or through bands closer together, follows
        the few things the material holds there rather than its balance: a
        real file read +11 dB/octave from four bands where its whole filter
        bank reads +1.3. */
    static constexpr int minimumSlopeBands = 6;
    static constexpr int minimumSlopeOctaves = 2;

    /** A band this far below the loudest band is taken as the noise floor. */
    static constexpr double noiseFloorRangeDb = 60.0;

    static double BandCentre (int band);
    static double BandLowerEdge (int band);
    static double BandUpperEdge (int band);

    /** The band's nominal name, as on a third-octave analyser: "31.5", "1k", "12.5k". */
    static const char* BandName (int band);

    /** Whether a rate can be analysed at all (bands that do not fit below its
        Nyquist frequency are left out). */
    static bool AcceptsRate (double sampleRate);

    /** The analysis window, in frames, at a rate. */
    static int WindowLength (double sampleRate);

    /** Needs a rate for which AcceptsRate holds. */
    TonalBalance (double sampleRate, int numChannels);
    ~TonalBalance();

    TonalBalance (const TonalBalance&) = delete;
    TonalBalance& operator= (const TonalBalance&) = delete;

    /** Interleaved frames of the channel count given at construction. */
    void Add (const float* interleaved, int numFrames);

    enum class BandState
    {
        measured,
        unresolved,         // narrower than the resolution a file this short allows
        aboveBandLimit,     // reaches above the rate's Nyquist frequency
        belowNoiseFloor     // more than noiseFloorRangeDb below the loudest band
    };

    static const char* Describe (BandState state);

    using BandMask = std::array<bool, numBands>;

    enum class SlopeShortfall
    {
        none,
        tooFewBands,        // fewer than minimumSlopeBands
        tooNarrow           // less than minimumSlopeOctaves between the outer bands' centres
    };

    /** Where a set of bands lies, and whether a line through it can stand
        for a balance: the one rule for a file's own slope, for the
        difference between two files and for a match. */
    struct Span
    {
        int bands = 0;
        int lowest = -1, highest = -1;     // band numbers; -1 when there is none

        /** Between the outer bands' centres, in nominal octaves of three
            third-octave steps each, as the band names read: 315 Hz to
            1.25 kHz is two, though the base-ten centres lie 1.993 apart. */
        double Octaves() const;

        SlopeShortfall Shortfall() const;
        bool CarriesSlope() const { return Shortfall() == SlopeShortfall::none; }
    };
    static Span SpanOf (const BandMask& use);

    /** The least-squares line through band levels, over the bands `use` marks. */
    struct Line
    {
        double slopeDbPerOctave = 0.0;
        double levelAt1kHz = 0.0;
        int bands = 0;
    };
    static Line FitLine (const std::array<double, numBands>& levelsDb, const BandMask& use);

    /** What leaves nothing to measure. A file whose bands carry no slope is
        still measured: its Span says why it has none. */
    enum class Failure
    {
        none,
        noAudio,            // not one frame
        noSignal            // silence throughout
    };

    struct Result
    {
        /** Mean power per band: the mean square of the signal filtered to
            the band, averaged over the channels (a full-scale sine in the
            band gives 0.5). */
        std::array<double, numBands> power {};

        std::array<BandState, numBands> state {};

        /** The least-squares line through the measured band levels in dB over
            log2 of the band centres, from the 50 Hz band up: level ≈ offset +
            slope × log2 (f / 1 kHz). It stands for the balance only when
            HasSlope(); otherwise it is the line through what there is. */
        double slopeDbPerOctave = 0.0;
        double levelAt1kHz = 0.0;
        Span slopeSpan;                 // the bands it runs through

        bool HasSlope() const { return failure == Failure::none && slopeSpan.CarriesSlope(); }

        long long frames = 0;
        long long windows = 0;
        Failure failure = Failure::none;

        /** The averaged spectrum itself, on the same scale: the power of bin k
            (frequency k × binWidth), k = 0 … N/2. The bands are its sums. */
        std::vector<double> spectrum;
        double binWidth = 0.0;

        /** The narrowest band width the audio's length resolves, and the
            highest frequency its rate holds. */
        double resolutionHz = 0.0;
        double bandLimitHz = 0.0;

        /** The bins a band sums, [first, last). */
        std::pair<size_t, size_t> BandBins (int band) const;

        /** Whether the band is part of the slope. */
        bool InSlope (int band) const;

        /** Every band's level in dB, as Level gives it. */
        std::array<double, numBands> Levels() const;

        /** From spectrum, binWidth, resolutionHz and bandLimitHz: the band
            powers, their states and the line. False, with `failure` set,
            when the spectrum holds no signal. */
        bool Measure();

        static double Level (double power);     // dB, floored far below any signal
    };

    /** Ends the audio (with the half window of silence) and measures it.
        False when there is nothing to measure: no audio, or silence. A sound
        too short or too narrow for a slope is measured, without one (see
        Result::HasSlope). Audio may still be added afterwards, and Finish
        called again. */
    bool Finish (Result& result) const;

private:
    void AnalyseWindow (const float* samples, int stride, int valid, std::vector<double>& into) const;

    struct Transform;
    std::unique_ptr<Transform> transform;

    double sampleRate;
    int numChannels;
    int length;                         // window length N
    std::vector<float> window;          // power-complementary: w²(i) + w²(i + N/2) = 1
    double powerPerFrame = 0.0;         // the window power every frame receives, summed over the windows covering it
    std::vector<float> history;         // per channel, the last N samples, channel after channel
    int filled = 0;                     // frames in history
    std::vector<double> binPower;       // sum of |X_k|^2 over windows and channels, k = 0 … N/2
    long long windows = 0;
    long long frames = 0;
};
