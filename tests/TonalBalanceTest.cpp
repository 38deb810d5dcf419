// The spectrum analysis of `vantorel-tilt analyze` and `--match`: band
// powers in the units the tool prints, the slope, streaming, short sounds
// weighed whole, bands a short or low-rate file cannot show, what holds too
// few bands for a slope, and what cannot be analysed.

#include "BalanceSpectrum.h"
#include "tools/analysis/TonalBalance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    std::vector<float> Noise (int frames, int channels, float deviation, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::normal_distribution<float> normal (0.0f, deviation);
        std::vector<float> samples ((size_t) frames * (size_t) channels);
        for (auto& s : samples)
            s = normal (generator);
        return samples;
    }

    TonalBalance::Result Analyse (const std::vector<float>& interleaved, int channels, int piece = 1 << 30,
                                  double sampleRate = rate)
    {
        TonalBalance balance (sampleRate, channels);
        const int frames = (int) (interleaved.size() / (size_t) channels);
        for (int start = 0; start < frames; start += piece)
            balance.Add (interleaved.data() + (size_t) start * (size_t) channels, std::min (piece, frames - start));

        TonalBalance::Result result;
        EXPECT_TRUE (balance.Finish (result));
        return result;
    }

    /** A pluck: a bright click of noise that dies in tens of milliseconds
        over a 160 Hz tone that rings on, 1.09 s in all. Nearly all its highs
        lie in the first window. */
    std::vector<float> Burst()
    {
        std::mt19937 generator (5);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> samples ((size_t) (1.09 * rate));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double t = (double) i / rate;
            samples[i] = (float) (0.5 * std::exp (-t / 0.02) * uniform (generator)
                                  + 0.5 * std::exp (-t / 0.3) * std::sin (2.0 * M_PI * 160.0 * t));
        }
        return samples;
    }

    /** The slope of a sound's whole energy spectrum, from one transform
        spanning all of it: what a long-term spectrum that weighs every
        sample alike must read. */
    double WholeSoundSlope (const std::vector<float>& samples)
    {
        size_t n = 1;
        while (n < samples.size())
            n *= 2;
        std::vector<std::complex<double>> x (n);
        std::copy (samples.begin(), samples.end(), x.begin());

        // Iterative radix-2 transform.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[i], x[j]);
        }
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto step = std::polar (1.0, -2.0 * M_PI / (double) length);
            for (size_t start = 0; start < n; start += length)
            {
                std::complex<double> w (1.0);
                for (size_t k = 0; k < length / 2; ++k, w *= step)
                {
                    const auto a = x[start + k], b = x[start + k + length / 2] * w;
                    x[start + k] = a + b;
                    x[start + k + length / 2] = a - b;
                }
            }
        }

        std::array<double, TonalBalance::numBands> levels {};
        std::array<bool, TonalBalance::numBands> use {};
        for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands; ++band)
        {
            double power = 0.0;
            for (size_t k = 1; k < n / 2; ++k)
                if (const double f = (double) k * rate / (double) n; f >= TonalBalance::BandLowerEdge (band) && f < TonalBalance::BandUpperEdge (band))
                    power += std::norm (x[k]);
            levels[(size_t) band] = TonalBalance::Result::Level (power);
            use[(size_t) band] = true;
        }
        return TonalBalance::FitLine (levels, use).slopeDbPerOctave;
    }

    int BandOf (double hz)
    {
        for (int band = 0; band < TonalBalance::numBands; ++band)
            if (hz >= TonalBalance::BandLowerEdge (band) && hz < TonalBalance::BandUpperEdge (band))
                return band;
        return -1;
    }
}

TEST (TonalBalance, BandsAreTheStandardThirdOctaves)
{
    EXPECT_STREQ (TonalBalance::BandName (0), "31.5");
    EXPECT_STREQ (TonalBalance::BandName (15), "1k");
    EXPECT_STREQ (TonalBalance::BandName (TonalBalance::numBands - 1), "16k");
    EXPECT_DOUBLE_EQ (TonalBalance::BandCentre (15), 1000.0);
    EXPECT_NEAR (TonalBalance::BandUpperEdge (14), TonalBalance::BandLowerEdge (15), 1.0e-9);
    EXPECT_NEAR (TonalBalance::BandCentre (TonalBalance::firstSlopeBand), 50.0, 0.2);

    EXPECT_TRUE (TonalBalance::AcceptsRate (44100.0));
    EXPECT_TRUE (TonalBalance::AcceptsRate (8000.0)) << "measured below 4 kHz";
    EXPECT_FALSE (TonalBalance::AcceptsRate (std::nan ("")));
    EXPECT_FALSE (TonalBalance::AcceptsRate (0.0));
    EXPECT_EQ (TonalBalance::WindowLength (48000.0), 16384);
    EXPECT_EQ (TonalBalance::WindowLength (96000.0), 32768);
}

// White noise holds power in proportion to bandwidth: +3.01 dB per octave,
// and the bands together hold as much of its variance as their width is of
// the whole spectrum.
TEST (TonalBalance, WhiteNoiseRisesThreeDecibelsPerOctave)
{
    const float deviation = 0.1f;
    const auto result = Analyse (Noise (30 * (int) rate, 2, deviation, 7), 2);

    EXPECT_NEAR (result.slopeDbPerOctave, 10.0 * std::log10 (2.0), 0.05);

    double total = 0.0;
    for (double p : result.power)
        total += p;
    const double spanned = (TonalBalance::BandUpperEdge (TonalBalance::numBands - 1) - TonalBalance::BandLowerEdge (0)) / (rate / 2.0);
    EXPECT_NEAR (total / (deviation * deviation * spanned), 1.0, 0.01);
}

// A sine's power (A²/2) lands in its band; averaged over two channels with
// one silent, half of it. The sine fades in and out: the file's edges count
// as fully as its middle, and an abrupt start or end would splash power over
// the neighbouring bands that belongs to the signal, not to the analysis.
TEST (TonalBalance, SineLandsInItsBandAtItsPower)
{
    struct Case { double hz; float amplitude; int channels; double expected; };
    const Case cases[] = { { 1000.0, 0.5f, 1, 0.125 }, { 63.0, 1.0f, 1, 0.5 }, { 12500.0, 0.25f, 1, 0.03125 },
                           { 1000.0, 0.5f, 2, 0.0625 } };

    for (const auto& c : cases)
    {
        const int frames = 5 * (int) rate;
        std::vector<float> samples ((size_t) frames * (size_t) c.channels, 0.0f);
        const int fade = (int) rate / 10;
        double fadedPower = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const int edge = std::min (i, frames - 1 - i);
            const double gain = edge < fade ? 0.5 - 0.5 * std::cos (M_PI * edge / fade) : 1.0;
            fadedPower += gain * gain / frames;
            samples[(size_t) i * (size_t) c.channels] = c.amplitude * (float) (gain * std::sin (2.0 * M_PI * c.hz * i / rate));
        }

        // A pure tone holds next to nothing in most bands, so it may have no slope.
        TonalBalance balance (rate, c.channels);
        balance.Add (samples.data(), frames);
        TonalBalance::Result result;
        balance.Finish (result);
        const int band = BandOf (c.hz);
        EXPECT_NEAR (TonalBalance::Result::Level (result.power[(size_t) band]),
                     TonalBalance::Result::Level (c.expected * fadedPower), 0.05) << c.hz << " Hz";
        const int away = band + 2 < TonalBalance::numBands ? band + 2 : band - 2;
        EXPECT_LT (result.power[(size_t) away], c.expected * 1.0e-6) << "two bands from " << c.hz << " Hz";
    }
}

TEST (TonalBalance, PiecesOfAnyLengthGiveTheSameResult)
{
    const auto noise = Noise (3 * (int) rate + 123, 2, 0.2f, 3);
    const auto whole = Analyse (noise, 2);

    for (int piece : { 1, 511, 8192, 16385 })
    {
        const auto pieces = Analyse (noise, 2, piece);
        EXPECT_EQ (pieces.windows, whole.windows);
        EXPECT_EQ (pieces.power, whole.power) << piece;
        EXPECT_EQ (pieces.slopeDbPerOctave, whole.slopeDbPerOctave) << piece;
    }
}

// A sound's attack counts as much as its tail: the same burst as it is,
// reversed, and with silence around it reads its whole energy spectrum's
// slope. Half-overlapping Hann windows without the half window of silence
// at each end read the attack at almost no weight.
TEST (TonalBalance, ShortSoundIsWeighedWhole)
{
    const auto burst = Burst();
    const double whole = WholeSoundSlope (burst);

    auto reversed = burst;
    std::reverse (reversed.begin(), reversed.end());
    std::vector<float> padded ((size_t) rate / 2, 0.0f);
    padded.insert (padded.end(), burst.begin(), burst.end());
    padded.resize (padded.size() + (size_t) rate / 2, 0.0f);
    std::vector<float> late ((size_t) (0.123 * rate), 0.0f);
    late.insert (late.end(), burst.begin(), burst.end());

    struct Case { const char* name; const std::vector<float>& samples; };
    const Case cases[] = { { "as it is", burst }, { "reversed", reversed }, { "with 0.5 s of silence each side", padded },
                           { "starting 0.123 s in", late } };

    for (const auto& c : cases)
    {
        const auto result = Analyse (c.samples, 1);
        EXPECT_NEAR (result.slopeDbPerOctave, whole, 0.2) << c.name;
        EXPECT_EQ (result.slopeSpan.bands, TonalBalance::numBands - TonalBalance::firstSlopeBand) << c.name;
    }
}

// The level is the mean square over the audio itself, however short: white
// noise of 0.25 s reads the variance that 30 s does.
TEST (TonalBalance, StationaryNoiseReadsItsLevelAtAnyLength)
{
    const float deviation = 0.1f;
    const double spanned = (TonalBalance::BandUpperEdge (TonalBalance::numBands - 1) - TonalBalance::BandLowerEdge (0)) / (rate / 2.0);

    for (double seconds : { 0.25, 1.0, 7.3 })
    {
        const auto result = Analyse (Noise ((int) (seconds * rate), 2, deviation, 11), 2);
        double total = 0.0;
        for (double p : result.power)
            total += p;
        EXPECT_NEAR (total / (deviation * deviation * spanned), 1.0, 0.03) << seconds << " s";
        EXPECT_NEAR (result.slopeDbPerOctave, 10.0 * std::log10 (2.0), seconds < 1.0 ? 0.4 : 0.15) << seconds << " s";
    }
}

// What a file cannot show is left out of the slope and marked: the low bands
// of a file shorter than their resolution, the bands above a low rate's
// Nyquist frequency. What is left is measured.
TEST (TonalBalance, ShortAndLowRateFilesAreMeasuredWithWhatTheyHold)
{
    using State = TonalBalance::BandState;
    struct Case
    {
        const char* name;
        double sampleRate, seconds;
        int firstMeasured, lastMeasured;
    };
    const Case cases[] = {
        { "0.1 s at 48 kHz", 48000.0, 0.1, 5, 27 },         // 100 Hz is 23 Hz wide, 2 / 0.1 s is 20 Hz
        { "0.01 s at 48 kHz", 48000.0, 0.01, 15, 27 },      // 1 kHz is 231 Hz wide, 2 / 0.01 s is 200 Hz
        { "5 s at 32 kHz", 32000.0, 5.0, 0, 26 },           // 16 kHz reaches 17.96 kHz, past 16 kHz
        { "5 s at 22.05 kHz", 22050.0, 5.0, 0, 24 },        // 10 kHz reaches 11.2 kHz
        { "5 s at 8 kHz", 8000.0, 5.0, 0, 20 },             // 3.15 kHz reaches 3.53 kHz, 4 kHz 4.49 kHz
    };

    for (const auto& c : cases)
    {
        const auto result = Analyse (Noise ((int) (c.seconds * c.sampleRate), 1, 0.1f, 2), 1, 1 << 30, c.sampleRate);
        for (int band = 0; band < TonalBalance::numBands; ++band)
        {
            const auto expected = band > c.lastMeasured ? State::aboveBandLimit
                                : band < c.firstMeasured ? State::unresolved
                                : State::measured;
            EXPECT_EQ (result.state[(size_t) band], expected) << c.name << ", " << TonalBalance::BandName (band) << " Hz";
        }
        EXPECT_EQ (result.slopeSpan.bands, c.lastMeasured - std::max (c.firstMeasured, TonalBalance::firstSlopeBand) + 1) << c.name;
        EXPECT_TRUE (result.HasSlope()) << c.name;
        EXPECT_NEAR (result.slopeDbPerOctave, 10.0 * std::log10 (2.0), c.seconds < 1.0 ? 0.6 : 0.15) << c.name;
    }
}

// Audio made at a lower rate and brought up to this one holds only a floor
// far below its music in the top octaves: those bands are named and left
// out, rather than bending the line down towards nothing.
TEST (TonalBalance, BandsInTheNoiseFloorAreLeftOut)
{
    struct Case { const char* name; double floorDb; int firstBelow; };
    const Case cases[] = { { "70 dB down above 8.9 kHz", -70.0, 25 }, { "50 dB down above 8.9 kHz", -50.0, TonalBalance::numBands },
                           { "nothing above 8.9 kHz", -400.0, 25 } };

    for (const auto& c : cases)
    {
        TonalBalance::Result result;
        result.binWidth = rate / TonalBalance::WindowLength (rate);
        result.resolutionHz = 2.0 * result.binWidth;
        result.bandLimitHz = rate / 2.0;
        result.spectrum.resize ((size_t) TonalBalance::WindowLength (rate) / 2 + 1);
        for (size_t k = 1; k < result.spectrum.size(); ++k)
            result.spectrum[k] = (double) k * result.binWidth < TonalBalance::BandUpperEdge (24) ? 1.0e-6
                                                                                             : 1.0e-6 * std::pow (10.0, c.floorDb / 10.0);

        ASSERT_TRUE (result.Measure()) << c.name;
        for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands; ++band)
            EXPECT_EQ (result.InSlope (band), band < c.firstBelow) << c.name << ", " << TonalBalance::BandName (band) << " Hz";
        if (c.firstBelow < TonalBalance::numBands)
        {
            EXPECT_EQ (result.state[TonalBalance::numBands - 1], TonalBalance::BandState::belowNoiseFloor) << c.name;
            EXPECT_NEAR (result.slopeDbPerOctave, 10.0 * std::log10 (2.0), 0.15) << c.name;
        }
    }
}

// No audio and silence leave nothing to measure. Audio that holds too
// little for a slope is still measured, band by band, and says why it has
// no slope.
TEST (TonalBalance, NothingToMeasureIsSaid)
{
    TonalBalance::Result result;

    TonalBalance empty (rate, 1);
    EXPECT_FALSE (empty.Finish (result));
    EXPECT_EQ (result.failure, TonalBalance::Failure::noAudio);
    EXPECT_FALSE (result.HasSlope());

    TonalBalance silence (rate, 2);
    const std::vector<float> zeros ((size_t) rate * 2 * 2, 0.0f);
    silence.Add (zeros.data(), (int) rate * 2);
    EXPECT_FALSE (silence.Finish (result));
    EXPECT_EQ (result.failure, TonalBalance::Failure::noSignal);
    EXPECT_FALSE (result.HasSlope());

    // 16 frames resolve nothing narrower than 6 kHz: no third-octave band.
    TonalBalance click (rate, 1);
    const auto noise = Noise (16, 1, 0.1f, 1);
    click.Add (noise.data(), (int) noise.size());
    EXPECT_TRUE (click.Finish (result));
    EXPECT_FALSE (result.HasSlope());
    EXPECT_EQ (result.slopeSpan.bands, 0);
    EXPECT_EQ (result.slopeSpan.Shortfall(), TonalBalance::SlopeShortfall::tooFewBands);
    EXPECT_EQ (result.state[TonalBalance::numBands - 1], TonalBalance::BandState::unresolved);

    // A low rate leaves two bands below its Nyquist frequency: 50 and 63 Hz;
    // 80 Hz needs 179 Hz.
    TonalBalance lowRate (160.0, 1);
    const auto slow = Noise (1600, 1, 0.1f, 1);
    lowRate.Add (slow.data(), (int) slow.size());
    EXPECT_TRUE (lowRate.Finish (result));
    EXPECT_FALSE (result.HasSlope());
    EXPECT_EQ (result.slopeSpan.bands, 2);
    EXPECT_EQ (result.slopeSpan.Shortfall(), TonalBalance::SlopeShortfall::tooFewBands);
}

// A line through a few neighbouring bands follows whatever the material
// holds there: a slope needs six bands, their outer centres two octaves
// apart (315 Hz to 1.25 kHz, as the names read). Band-limited sounds and
// clicks at a low rate are measured over what they hold, and carry a slope
// only when that is enough.
TEST (TonalBalance, TooFewOrTooCloseBandsCarryNoSlope)
{
    using Shortfall = TonalBalance::SlopeShortfall;
    struct Case
    {
        const char* name;
        int lowest, highest;            // the bands the slope runs through
        Shortfall shortfall;
    };

    // Pink noise between two bands' outer edges, nothing outside: a voice
    // over a telephone line, a band-passed effect.
    const Case bandPassed[] = {
        { "315 Hz to 630 Hz", 10, 13, Shortfall::tooFewBands },
        { "400 Hz to 1.25 kHz", 11, 16, Shortfall::tooNarrow },
        { "400 Hz to 1.6 kHz", 11, 17, Shortfall::none },
        { "315 Hz to 3.15 kHz", 10, 20, Shortfall::none },
        { "50 Hz to 16 kHz", 2, 27, Shortfall::none },
    };
    for (const auto& c : bandPassed)
    {
        auto result = BalanceSpectrum ([&c] (double f)
        {
            const bool inside = f >= TonalBalance::BandLowerEdge (c.lowest) && f < TonalBalance::BandUpperEdge (c.highest);
            return (inside ? 1.0e-3 : 1.0e-12) / f;
        }, rate);

        ASSERT_TRUE (result.Measure()) << c.name;
        EXPECT_EQ (result.slopeSpan.lowest, c.lowest) << c.name;
        EXPECT_EQ (result.slopeSpan.highest, c.highest) << c.name;
        EXPECT_EQ (result.slopeSpan.bands, c.highest - c.lowest + 1) << c.name;
        EXPECT_EQ (result.slopeSpan.Shortfall(), c.shortfall) << c.name;
        EXPECT_EQ (result.HasSlope(), c.shortfall == Shortfall::none) << c.name;
        if (result.HasSlope())
        {
            EXPECT_NEAR (result.slopeDbPerOctave, 0.0, 0.05) << c.name;
        }
    }

    // White noise at 8 kHz, as short as a click: the length resolves only
    // the wider, higher bands, and 4 kHz reaches past the Nyquist frequency.
    struct Click { const char* name; double seconds; Case expected; };
    const Click clicks[] = {
        { "5 ms", 0.005, { "2 kHz to 3.15 kHz", 18, 20, Shortfall::tooFewBands } },
        { "10 ms", 0.01, { "1 kHz to 3.15 kHz", 15, 20, Shortfall::tooNarrow } },
        { "20 ms", 0.02, { "500 Hz to 3.15 kHz", 12, 20, Shortfall::none } },
    };
    for (const auto& c : clicks)
    {
        const double clickRate = 8000.0;
        const auto result = Analyse (Noise ((int) (c.seconds * clickRate), 1, 0.1f, 4), 1, 1 << 30, clickRate);
        EXPECT_EQ (result.slopeSpan.lowest, c.expected.lowest) << c.name;
        EXPECT_EQ (result.slopeSpan.highest, c.expected.highest) << c.name;
        EXPECT_EQ (result.slopeSpan.Shortfall(), c.expected.shortfall) << c.name;
        EXPECT_EQ (result.HasSlope(), c.expected.shortfall == Shortfall::none) << c.name;
    }
}
