#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate) : state (std::make_unique<State>()), numChannels (channels)
{
    if (channels >= 1 && channels <= 2 && sampleRate >= 1.0 && sampleRate <= 2822400.0)
        state->meter = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::IsValid() const
{
    return state->meter != nullptr;
}

void LoudnessMeter::Add (const float* interleaved, int numFrames)
{
    if (IsValid() && numFrames > 0)
        ebur128_add_frames_float (state->meter, interleaved, (size_t) numFrames);
}

double LoudnessMeter::GetIntegratedLoudness() const
{
    double loudness = -std::numeric_limits<double>::infinity();
    if (! IsValid() || ebur128_loudness_global (state->meter, &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return loudness;
}

double LoudnessMeter::GetTruePeak() const
{
    double peak = 0.0;
    for (unsigned channel = 0; IsValid() && channel < (unsigned) numChannels; ++channel)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak (state->meter, channel, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);
    }
    return peak;
}
