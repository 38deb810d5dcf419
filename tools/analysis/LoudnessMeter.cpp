#include "LoudnessMeter.h"

#include "analysis/TruePeak.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
    // BS.1770-4: a block's loudness is −0.691 + 10 log10 (energy); blocks below
    // −70 LUFS are left out, then those more than 10 LU below the mean of the rest.
    constexpr double loudnessOffset = -0.691;
    const double absoluteGateEnergy = std::pow (10.0, (-70.0 - loudnessOffset) / 10.0);
    const double relativeGateFactor = std::pow (10.0, -10.0 / 10.0);

    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    // A gating block is 400 ms long and starts every 100 ms.
    constexpr int hopsPerBlock = 4;

    double ToLoudness (double energy) { return loudnessOffset + 10.0 * std::log10 (energy); }
}

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
    std::unique_ptr<TruePeak> truePeak;     // libebur128's own runs five times the loudness's cost

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, bool keepBlocks, bool truePeak)
    : state (std::make_unique<State>()), numChannels (channels), keepingBlocks (keepBlocks)
{
    if (channels >= 1 && channels <= 2 && sampleRate >= 1.0 && sampleRate <= 2822400.0)
    {
        const auto rate = (unsigned long) std::lround (sampleRate);
        // A meter that keeps its blocks gates them itself, exactly: the
        // library's own gating blocks would be the same sums made twice.
        state->meter = ebur128_init ((unsigned) channels, rate,
                                     keepBlocks ? EBUR128_MODE_M : EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        if (truePeak)
            state->truePeak = std::make_unique<TruePeak> (channels, (double) rate);
        // The library's own 100 ms, rounded as it rounds it, so that each hop
        // ends exactly where it completes a block.
        framesPerHop = (long long) ((rate + 5) / 10);
    }
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::IsValid() const
{
    return state->meter != nullptr;
}

void LoudnessMeter::Add (const float* interleaved, int numFrames)
{
    if (! IsValid() || numFrames <= 0)
        return;

    if (state->truePeak != nullptr)
        state->truePeak->Add (interleaved, numFrames);

    if (! keepingBlocks)
    {
        ebur128_add_frames_float (state->meter, interleaved, (size_t) numFrames);
        return;
    }

    // Up to each hop's end at a time: right after a hop that completes a
    // block, the momentary loudness is that very block.
    while (numFrames > 0)
    {
        const auto take = (int) std::min ((long long) numFrames, framesPerHop - framesInHop);
        ebur128_add_frames_float (state->meter, interleaved, (size_t) take);
        interleaved += (size_t) take * (size_t) numChannels;
        numFrames -= take;
        framesInHop += take;

        if (framesInHop == framesPerHop)
        {
            framesInHop = 0;
            if (++hops >= hopsPerBlock)
                KeepBlock();
        }
    }
}

void LoudnessMeter::KeepBlock()
{
    double loudness = minusInfinity;
    if (ebur128_loudness_momentary (state->meter, &loudness) != EBUR128_SUCCESS)
        return;
    blocks.push_back (std::isfinite (loudness) ? std::pow (10.0, (loudness - loudnessOffset) / 10.0) : 0.0);
}

double LoudnessMeter::GetIntegratedLoudness() const
{
    if (keepingBlocks)
        return IntegratedLoudness (blocks, 1.0);

    double loudness = minusInfinity;
    if (! IsValid() || ebur128_loudness_global (state->meter, &loudness) != EBUR128_SUCCESS)
        return minusInfinity;
    return loudness;
}

double LoudnessMeter::GetTruePeak() const
{
    return state->truePeak != nullptr ? state->truePeak->Get() : 0.0;
}

double LoudnessMeter::IntegratedLoudness (const std::vector<double>& energies, double gain)
{
    const double power = gain * gain;
    double sum = 0.0;
    size_t count = 0;
    for (double e : energies)
        if (e * power >= absoluteGateEnergy)
        {
            sum += e * power;
            ++count;
        }

    if (count == 0)
        return minusInfinity;

    const double relativeGate = sum / (double) count * relativeGateFactor;
    double gated = 0.0;
    count = 0;
    for (double e : energies)
        if (e * power >= absoluteGateEnergy && e * power >= relativeGate)
        {
            gated += e * power;
            ++count;
        }

    return ToLoudness (gated / (double) count);
}

double LoudnessMeter::GainFor (const std::vector<double>& energies, double targetLufs)
{
    const double loudest = energies.empty() ? 0.0 : *std::max_element (energies.begin(), energies.end());
    if (! (loudest > 0.0) || ! std::isfinite (targetLufs))
        return 1.0;

    // Between the gains at which a block crosses a gate the gated set stays
    // the same and the loudness moves dB for dB with the gain, so each step
    // of this iteration lands exactly unless the set changes on the way.
    // It settles in a few steps; where a block sits on a gate and the set
    // flips back and forth, the closest gain seen wins.
    double gainDb = 0.0, bestGainDb = 0.0, bestMiss = std::numeric_limits<double>::infinity();
    for (int step = 0; step < 64; ++step)
    {
        double loudness = IntegratedLoudness (energies, std::pow (10.0, gainDb / 20.0));

        // Nothing above the absolute gate yet: lift the loudest block onto it.
        if (! std::isfinite (loudness))
        {
            gainDb = 10.0 * std::log10 (absoluteGateEnergy / loudest) + 1.0e-9;
            continue;
        }

        const double miss = targetLufs - loudness;
        if (std::abs (miss) < bestMiss)
        {
            bestMiss = std::abs (miss);
            bestGainDb = gainDb;
        }
        if (std::abs (miss) < 1.0e-9)
            break;
        gainDb += miss;
    }

    return std::pow (10.0, bestGainDb / 20.0);
}
