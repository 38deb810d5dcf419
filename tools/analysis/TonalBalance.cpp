#include "TonalBalance.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
    // Making and destroying FFTW plans must not happen on two threads at
    // once; running them may.
    std::mutex& Planner()
    {
        static std::mutex mutex;
        return mutex;
    }

    constexpr int bandOffset = -15;     // the lowest band's centre is 10^(-15/10) kHz, named 31.5 Hz
    constexpr double maximumBinWidth = 3.0;
}

struct TonalBalance::Transform
{
    explicit Transform (int n)
        : input (fftwf_alloc_real ((size_t) n)), output (fftwf_alloc_complex ((size_t) n / 2 + 1))
    {
        // FFTW_ESTIMATE: a plan made without trial runs, so it is the same on every run.
        std::lock_guard<std::mutex> lock (Planner());
        plan = fftwf_plan_dft_r2c_1d (n, input, output, FFTW_ESTIMATE);
    }

    ~Transform()
    {
        std::lock_guard<std::mutex> lock (Planner());
        fftwf_destroy_plan (plan);
        fftwf_free (input);
        fftwf_free (output);
    }

    float* input;
    fftwf_complex* output;
    fftwf_plan plan;
};

double TonalBalance::BandCentre (int band)
{
    return 1000.0 * std::pow (10.0, (band + bandOffset) / 10.0);
}

double TonalBalance::BandLowerEdge (int band)
{
    return BandCentre (band) * std::pow (10.0, -0.05);
}

double TonalBalance::BandUpperEdge (int band)
{
    return BandCentre (band) * std::pow (10.0, 0.05);
}

const char* TonalBalance::BandName (int band)
{
    static const char* const names[numBands] = { "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250",
                                                 "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k",
                                                 "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k" };
    return band >= 0 && band < numBands ? names[band] : "";
}

bool TonalBalance::AcceptsRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate >= 100.0 && sampleRate <= 1.0e7;
}

int TonalBalance::WindowLength (double sampleRate)
{
    int n = 1024;
    while (sampleRate / n > maximumBinWidth)
        n *= 2;
    return n;
}

const char* TonalBalance::Describe (BandState state)
{
    switch (state)
    {
        case BandState::measured:       return "measured";
        case BandState::unresolved:     return "too short to resolve";
        case BandState::aboveBandLimit: return "above the band limit";
        case BandState::belowNoiseFloor: return "below the noise floor";
    }
    return "";
}

double TonalBalance::Span::Octaves() const
{
    return bands > 0 ? (highest - lowest) / 3.0 : 0.0;
}

TonalBalance::SlopeShortfall TonalBalance::Span::Shortfall() const
{
    if (bands < minimumSlopeBands)
        return SlopeShortfall::tooFewBands;
    // In third-octave steps, so that the rule has no rounding to fall on.
    return highest - lowest < 3 * minimumSlopeOctaves ? SlopeShortfall::tooNarrow : SlopeShortfall::none;
}

TonalBalance::Span TonalBalance::SpanOf (const BandMask& use)
{
    Span span;
    for (int band = 0; band < numBands; ++band)
        if (use[(size_t) band])
        {
            span.lowest = span.lowest < 0 ? band : span.lowest;
            span.highest = band;
            ++span.bands;
        }
    return span;
}

TonalBalance::TonalBalance (double rate, int channels)
    : sampleRate (rate), numChannels (channels), length (WindowLength (rate))
{
    transform = std::make_unique<Transform> (length);

    // The Vorbis window: its square, sin²(π/2 · sin²(·)), and the square half
    // a window on add up to 1, so with half overlap every frame receives the
    // same power; its leakage falls off about as a Hann window's does.
    window.resize ((size_t) length);
    double windowPower = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double s = std::sin (M_PI * (i + 0.5) / length);
        const double w = std::sin (0.5 * M_PI * s * s);
        window[(size_t) i] = (float) w;
        windowPower += w * w;
    }
    powerPerFrame = windowPower / (0.5 * length);

    // The half window of silence before the audio: the first window centres
    // on the first frame.
    history.assign ((size_t) length * (size_t) numChannels, 0.0f);
    filled = length / 2;
    binPower.assign ((size_t) length / 2 + 1, 0.0);
}

TonalBalance::~TonalBalance() = default;

void TonalBalance::Add (const float* interleaved, int numFrames)
{
    frames += numFrames;

    while (numFrames > 0)
    {
        const int take = std::min (numFrames, length - filled);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* destination = history.data() + (size_t) channel * (size_t) length + (size_t) filled;
            for (int i = 0; i < take; ++i)
                destination[i] = interleaved[(size_t) i * (size_t) numChannels + (size_t) channel];
        }

        interleaved += (size_t) take * (size_t) numChannels;
        numFrames -= take;
        filled += take;

        if (filled == length)
        {
            AnalyseWindow (history.data(), length, length, binPower);
            ++windows;

            // The second half starts the next window.
            const int hop = length / 2;
            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* samples = history.data() + (size_t) channel * (size_t) length;
                std::memmove (samples, samples + hop, sizeof (float) * (size_t) (length - hop));
            }
            filled = length - hop;
        }
    }
}

void TonalBalance::AnalyseWindow (const float* samples, int stride, int valid, std::vector<double>& into) const
{
    // Past `valid`, the half window of silence after the audio.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* channelSamples = samples + (size_t) channel * (size_t) stride;
        for (int i = 0; i < valid; ++i)
            transform->input[i] = channelSamples[i] * window[(size_t) i];
        for (int i = valid; i < length; ++i)
            transform->input[i] = 0.0f;

        fftwf_execute (transform->plan);

        for (size_t k = 0; k < into.size(); ++k)
        {
            const double re = transform->output[k][0], im = transform->output[k][1];
            into[k] += re * re + im * im;
        }
    }
}

std::pair<size_t, size_t> TonalBalance::Result::BandBins (int band) const
{
    // Bins whose frequency lies in [lower edge, upper edge); never DC or Nyquist.
    const auto first = (size_t) std::max (1.0, std::ceil (BandLowerEdge (band) / binWidth));
    const auto last = (size_t) std::min ((double) spectrum.size() - 1.0, std::ceil (BandUpperEdge (band) / binWidth));
    return { first, std::max (first, last) };
}

bool TonalBalance::Result::InSlope (int band) const
{
    return band >= firstSlopeBand && band < numBands && state[(size_t) band] == BandState::measured;
}

double TonalBalance::Result::Level (double power)
{
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

std::array<double, TonalBalance::numBands> TonalBalance::Result::Levels() const
{
    std::array<double, numBands> levels {};
    for (int band = 0; band < numBands; ++band)
        levels[(size_t) band] = Level (power[(size_t) band]);
    return levels;
}

TonalBalance::Line TonalBalance::FitLine (const std::array<double, numBands>& levelsDb, const BandMask& use)
{
    Line line;
    double meanX = 0.0, meanY = 0.0;
    for (int band = 0; band < numBands; ++band)
        if (use[(size_t) band])
        {
            meanX += std::log2 (BandCentre (band) / 1000.0);
            meanY += levelsDb[(size_t) band];
            ++line.bands;
        }

    if (line.bands == 0)
        return line;
    meanX /= line.bands;
    meanY /= line.bands;

    double sxy = 0.0, sxx = 0.0;
    for (int band = 0; band < numBands; ++band)
        if (use[(size_t) band])
        {
            const double x = std::log2 (BandCentre (band) / 1000.0) - meanX;
            sxy += x * (levelsDb[(size_t) band] - meanY);
            sxx += x * x;
        }

    line.slopeDbPerOctave = sxx > 0.0 ? sxy / sxx : 0.0;
    line.levelAt1kHz = meanY - line.slopeDbPerOctave * meanX;
    return line;
}

bool TonalBalance::Result::Measure()
{
    double total = 0.0;
    for (size_t k = 1; k + 1 < spectrum.size(); ++k)
        total += spectrum[k];

    for (int band = 0; band < numBands; ++band)
    {
        const auto [first, last] = BandBins (band);
        double sum = 0.0;
        for (size_t k = first; k < last; ++k)
            sum += spectrum[k];
        power[(size_t) band] = sum;

        auto& bandState = state[(size_t) band];
        if (BandUpperEdge (band) > bandLimitHz)
            bandState = BandState::aboveBandLimit;
        else if (BandUpperEdge (band) - BandLowerEdge (band) < resolutionHz)
            bandState = BandState::unresolved;
        else
            bandState = BandState::measured;
    }

    // The floor lies a fixed distance below the loudest band the file can show.
    double loudest = 0.0;
    for (int band = 0; band < numBands; ++band)
        if (state[(size_t) band] == BandState::measured)
            loudest = std::max (loudest, power[(size_t) band]);
    const double floor = loudest * std::pow (10.0, -noiseFloorRangeDb / 10.0);
    for (int band = 0; band < numBands; ++band)
        if (state[(size_t) band] == BandState::measured && ! (power[(size_t) band] >= floor && power[(size_t) band] > 0.0))
            state[(size_t) band] = BandState::belowNoiseFloor;

    BandMask use {};
    for (int band = 0; band < numBands; ++band)
        use[(size_t) band] = InSlope (band);

    const auto line = FitLine (Levels(), use);
    slopeDbPerOctave = line.slopeDbPerOctave;
    levelAt1kHz = line.levelAt1kHz;
    slopeSpan = SpanOf (use);

    failure = total > 0.0 ? Failure::none : Failure::noSignal;
    return failure == Failure::none;
}

bool TonalBalance::Finish (Result& result) const
{
    result = {};
    result.frames = frames;
    if (frames == 0)
    {
        result.failure = Failure::noAudio;
        return false;
    }

    // The windows still holding audio, as the half window of silence after
    // it completes them: the one the history starts, and when the history
    // reaches into its second half, the one starting there.
    std::vector<double> power = binPower;
    long long count = windows;
    const int hop = length / 2;
    AnalyseWindow (history.data(), length, filled, power);
    ++count;
    if (filled > hop)
    {
        AnalyseWindow (history.data() + hop, length, filled - hop, power);
        ++count;
    }
    result.windows = count;

    // One-sided power per bin, scaled so that the bins of a signal sum to its
    // mean square (white noise of variance s² sums to s², a sine of amplitude
    // A to A²/2): by Parseval, the windows' |X|² sum to N × the frames' power
    // as weighted, and every frame was weighted by powerPerFrame.
    const double scale = 2.0 / ((double) numChannels * length * (double) frames * powerPerFrame);
    result.binWidth = sampleRate / length;
    result.spectrum.resize (power.size());
    for (size_t k = 0; k < power.size(); ++k)
        result.spectrum[k] = power[k] * scale;

    // A sound of T seconds smears its spectrum over about 1/T either side, as
    // a window's main lobe does over two bins.
    result.resolutionHz = 2.0 * sampleRate / (double) std::min<long long> (frames, length);
    result.bandLimitHz = sampleRate / 2.0;

    return result.Measure();
}
