#pragma once

#include "PluginProcessor.h"

/** Magnitude response of the processor's current design, as a linear gain at
    a frequency in Hz. Read straight from the designed coefficients, so the
    tools can print what the processor will do and the tests can compare what
    a host measures with what the design says. Not for the audio thread. */
namespace TiltResponse
{
    double ClassicMagnitude (const VantorelTiltAudioProcessor& processor, double frequency);
    double ShelvingMagnitude (const VantorelTiltAudioProcessor& processor, double frequency);

    /** The response of whichever arrangement "algo" selects. */
    double Magnitude (const VantorelTiltAudioProcessor& processor, double frequency);
}
