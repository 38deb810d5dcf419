#include "CliLoudness.h"

#include "analysis/SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace CliLoudness
{

namespace
{
    using SignalAnalysis::ToDecibels;

    juce::String Lufs (double loudness)
    {
        return std::isfinite (loudness) ? juce::String (loudness, 1) + " LUFS" : juce::String ("-inf LUFS");
    }

    juce::String Dbtp (double peak)
    {
        return peak > 0.0 ? juce::String (ToDecibels (peak), 1) + " dBTP" : juce::String ("-inf dBTP");
    }
}

juce::String Decibels (double gain)
{
    return SignedText (ToDecibels (gain), 2) + " dB";
}

Meters::Meters (int numChannels, double sampleRate)
    : input (numChannels, sampleRate, true), tilted (numChannels, sampleRate, true, false), written (numChannels, sampleRate),
      inputThread (input, numChannels), writtenThread (written, numChannels)
{
}

Plan Meters::Finish (const juce::String& inputName, const Console& console)
{
    inputThread.Finish();

    // Both loudnesses from the kept blocks, gated exactly: the gain is
    // found the same way, so the two agree to the last digit.
    Plan plan;
    plan.inputLufs = LoudnessMeter::IntegratedLoudness (input.GetBlockEnergies(), 1.0);
    plan.tiltedLufs = LoudnessMeter::IntegratedLoudness (tilted.GetBlockEnergies(), 1.0);
    plan.inputTruePeak = input.GetTruePeak();

    // The tilted signal may fall below the gate as a whole and still be
    // brought back: only the input's loudness must be measurable.
    const auto& tiltedBlocks = tilted.GetBlockEnergies();
    if (! std::isfinite (plan.inputLufs) || std::none_of (tiltedBlocks.begin(), tiltedBlocks.end(), [] (double e) { return e > 0.0; }))
    {
        console.err << "vantorel-tilt: warning: " << inputName
                    << " is too quiet to measure its loudness (below the -70 LUFS gate); no gain applied\n";
        return plan;
    }

    plan.measured = true;
    plan.gain = LoudnessMeter::GainFor (tiltedBlocks, plan.inputLufs);
    return plan;
}

void Meters::Report (const Plan& plan, const Console& console)
{
    writtenThread.Finish();
    if (! plan.measured)
        return;

    const double outputPeak = written.GetTruePeak();
    console.out << "Loudness kept: input " << Lufs (plan.inputLufs) << ", true peak " << Dbtp (plan.inputTruePeak)
                << "; tilted " << Lufs (plan.tiltedLufs) << "; gain " << Decibels (plan.gain) << ";"
                << " output as written " << Lufs (written.GetIntegratedLoudness()) << ", true peak " << Dbtp (outputPeak)
                << "\n";

    // The output is the tilted signal times the gain: its true peak over the
    // gain is the tilted signal's (where nothing was clipped on the way).
    if (outputPeak > 1.0)
        console.out << "  the true peak is " << juce::String (ToDecibels (outputPeak), 1) << " dB above full scale: "
                    << (outputPeak / plan.gain > 1.0 ? juce::String ("the tilt takes it there")
                                                      : "the gain of " + Decibels (plan.gain) + " takes it there")
                    << "\n";
}

} // namespace CliLoudness
