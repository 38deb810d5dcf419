#include "KeptLoudness.h"

#include "analysis/SamplePeak.h"
#include "analysis/SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace KeptLoudness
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

Meters::Meters (int channels, double rate)
    : numChannels (channels), sampleRate (rate), valid (LoudnessMeter::Measures (channels, rate)),
      input (channels, rate), tilted (channels, rate), inputPeak (channels, rate),
      firstPass ([this] (const float* in, const float* out, int numFrames)
                 {
                     KWeightedBlocks::AddTogether (input, in, tilted, out, numFrames);
                     inputPeak.Add (in, numFrames);
                 },
                 channels, 2)
{
}

void Meters::AddInput (const float* interleaved, int numFrames)
{
    inputFrames.assign (interleaved, interleaved + (size_t) std::max (0, numFrames) * (size_t) numChannels);
}

void Meters::AddTilted (const float* interleaved, int numFrames)
{
    firstPass.Add (inputFrames.data(), interleaved, numFrames);
    const auto largest = SamplePeak::PerChannel (interleaved, numFrames, numChannels);
    tiltedSamplePeak = std::max ({ tiltedSamplePeak, largest[0], largest[1] });
}

Plan Meters::Finish (const juce::String& inputName, bool clips, const Console& console)
{
    firstPass.Finish();

    // Both loudnesses from the kept blocks, gated exactly: the gain is
    // found the same way, so the two agree to the last digit.
    Plan plan;
    plan.inputLufs = LoudnessMeter::IntegratedLoudness (input.GetEnergies(), 1.0);
    plan.tiltedLufs = LoudnessMeter::IntegratedLoudness (tilted.GetEnergies(), 1.0);
    plan.inputTruePeak = inputPeak.Get();

    // The tilted signal may fall below the gate as a whole and still be
    // brought back: only the input's loudness must be measurable.
    const auto& tiltedBlocks = tilted.GetEnergies();
    if (! std::isfinite (plan.inputLufs) || std::none_of (tiltedBlocks.begin(), tiltedBlocks.end(), [] (double e) { return e > 0.0; }))
    {
        console.err << "vantorel-tilt: warning: " << inputName
                    << " is too quiet to measure its loudness (below the -70 LUFS gate); no gain applied\n";
    }
    else
    {
        plan.measured = true;
        plan.gain = LoudnessMeter::GainFor (tiltedBlocks, plan.inputLufs);
    }

    // A sample is clipped where the tilted sample times the gain, rounded as
    // the writing rounds it, lies beyond full scale: the largest tells.
    if (clips && std::abs (tiltedSamplePeak * (float) plan.gain) > 1.0f)
    {
        written = std::make_unique<LoudnessMeter> (numChannels, sampleRate, true);
        writtenThread = std::make_unique<MeterThread> (*written, numChannels);
    }
    else
    {
        writtenPeak = std::make_unique<TruePeak> (numChannels, sampleRate);
        writtenThread = std::make_unique<MeterThread> (*writtenPeak, numChannels);
    }
    return plan;
}

void Meters::Report (const Plan& plan, const Console& console)
{
    writtenThread->Finish();
    if (! plan.measured)
        return;

    // Unclipped, the output's blocks are the tilted blocks times the gain,
    // gated exactly.
    const double outputLufs = written != nullptr ? written->GetIntegratedLoudness()
                                                 : LoudnessMeter::IntegratedLoudness (tilted.GetEnergies(), plan.gain);
    const double outputPeak = written != nullptr ? written->GetTruePeak() : writtenPeak->Get();
    if (console.record != nullptr)
        console.record->loudness = RenderRecord::Loudness { plan.inputLufs, ToDecibels (plan.inputTruePeak), outputLufs,
                                                            ToDecibels (outputPeak) };
    console.out << "Loudness kept: input " << Lufs (plan.inputLufs) << ", true peak " << Dbtp (plan.inputTruePeak)
                << "; tilted " << Lufs (plan.tiltedLufs) << "; gain " << Decibels (plan.gain) << ";"
                << " output as written " << Lufs (outputLufs) << ", true peak " << Dbtp (outputPeak) << "\n";

    // The output is the tilted signal times the gain: its true peak over the
    // gain is the tilted signal's (where nothing was clipped on the way).
    if (outputPeak > 1.0)
        console.out << "  the true peak is " << juce::String (ToDecibels (outputPeak), 1) << " dB above full scale: "
                    << (outputPeak / plan.gain > 1.0 ? juce::String ("the tilt takes it there")
                                                      : "the gain of " + Decibels (plan.gain) + " takes it there")
                    << "\n";
}

} // namespace KeptLoudness
