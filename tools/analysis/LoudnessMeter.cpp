#include "LoudnessMeter.h"

#include "analysis/KWeightedBlocks.h"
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

    double ToLoudness (double energy) { return loudnessOffset + 10.0 * std::log10 (energy); }
}

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;             // where the library gates
    std::unique_ptr<KWeightedBlocks> blocks;    // where the blocks are kept
    std::unique_ptr<TruePeak> truePeak;         // libebur128's own runs five times the loudness's cost

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, bool keepBlocks, bool truePeak)
    : state (std::make_unique<State>())
{
    if (Measures (channels, sampleRate))
    {
        const auto rate = (unsigned long) std::lround (sampleRate);
        // A meter that keeps its blocks measures and gates them itself: the
        // library would measure each sample four times over, once for each
        // block it lies in.
        if (keepBlocks)
            state->blocks = std::make_unique<KWeightedBlocks> (channels, (double) rate);
        else
            state->meter = ebur128_init ((unsigned) channels, rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        if (truePeak)
            state->truePeak = std::make_unique<TruePeak> (channels, (double) rate);
    }
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Measures (int numChannels, double sampleRate)
{
    return numChannels >= 1 && numChannels <= 2 && sampleRate >= 16.0 && sampleRate <= 2822400.0;
}

bool LoudnessMeter::IsValid() const
{
    return state->meter != nullptr || state->blocks != nullptr;
}

void LoudnessMeter::Add (const float* interleaved, int numFrames)
{
    if (! IsValid() || numFrames <= 0)
        return;

    if (state->truePeak != nullptr)
        state->truePeak->Add (interleaved, numFrames);

    if (state->blocks != nullptr)
        state->blocks->Add (interleaved, numFrames);
    else
        ebur128_add_frames_float (state->meter, interleaved, (size_t) numFrames);
}

const std::vector<double>& LoudnessMeter::GetBlockEnergies() const
{
    static const std::vector<double> none;
    return state->blocks != nullptr ? state->blocks->GetEnergies() : none;
}

double LoudnessMeter::GetIntegratedLoudness() const
{
    if (state->blocks != nullptr)
        return IntegratedLoudness (state->blocks->GetEnergies(), 1.0);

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
