// The spectrum analysis of `vantorel-tilt analyze` and `--match`: band
// powers in the units the tool prints, the slope, streaming, and what cannot
// be analysed.

#include "tools/analysis/TonalBalance.h"

#include <gtest/gtest.h>

#include <cmath>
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

    TonalBalance::Result Analyse (const std::vector<float>& interleaved, int channels, int piece = 1 << 30)
    {
        TonalBalance balance (rate, channels);
        const int frames = (int) (interleaved.size() / (size_t) channels);
        for (int start = 0; start < frames; start += piece)
            balance.Add (interleaved.data() + (size_t) start * (size_t) channels, std::min (piece, frames - start));

        TonalBalance::Result result;
        EXPECT_TRUE (balance.Finish (result));
        return result;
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

    EXPECT_TRUE (TonalBalance::CanHoldBands (44100.0));
    EXPECT_FALSE (TonalBalance::CanHoldBands (32000.0)) << "the 16 kHz band reaches 17.96 kHz";
    EXPECT_FALSE (TonalBalance::CanHoldBands (std::nan ("")));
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
// one silent, half of it.
TEST (TonalBalance, SineLandsInItsBandAtItsPower)
{
    struct Case { double hz; float amplitude; int channels; double expected; };
    const Case cases[] = { { 1000.0, 0.5f, 1, 0.125 }, { 63.0, 1.0f, 1, 0.5 }, { 12500.0, 0.25f, 1, 0.03125 },
                           { 1000.0, 0.5f, 2, 0.0625 } };

    for (const auto& c : cases)
    {
        const int frames = 5 * (int) rate;
        std::vector<float> samples ((size_t) frames * (size_t) c.channels, 0.0f);
        for (int i = 0; i < frames; ++i)
            samples[(size_t) i * (size_t) c.channels] = c.amplitude * (float) std::sin (2.0 * M_PI * c.hz * i / rate);

        const auto result = Analyse (samples, c.channels);
        const int band = BandOf (c.hz);
        EXPECT_NEAR (TonalBalance::Result::Level (result.power[(size_t) band]),
                     TonalBalance::Result::Level (c.expected), 0.05) << c.hz << " Hz";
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

TEST (TonalBalance, NothingToMeasureIsSaid)
{
    TonalBalance::Result result;

    TonalBalance tooShort (rate, 1);
    const auto noise = Noise (TonalBalance::WindowLength (rate) - 1, 1, 0.1f, 1);
    tooShort.Add (noise.data(), (int) noise.size());
    EXPECT_FALSE (tooShort.Finish (result));
    EXPECT_EQ (result.windows, 0);

    TonalBalance silence (rate, 2);
    const std::vector<float> zeros ((size_t) rate * 2 * 2, 0.0f);
    silence.Add (zeros.data(), (int) rate * 2);
    EXPECT_FALSE (silence.Finish (result));
    EXPECT_GT (result.windows, 0);
}
