#include "CliLoudness.h"

#include "analysis/SignalAnalysis.h"
#include "cli/BlockRunner.h"
#include "cli/CliSettings.h"
#include "files/AudioFile.h"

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

bool Measure (const VantorelTiltAudioProcessor& settings, const CliOptions& options, int numChannels,
              double sampleRate, const Console& console, Plan& plan, juce::String& error)
{
    plan = {};
    auto reader = AudioFile::Reader::Open (options.input, error);
    if (reader == nullptr)
        return false;

    VantorelTiltAudioProcessor processor;
    CliSettings::CopyParameters (settings, processor);
    if (! CliSettings::Prepare (processor, numChannels, sampleRate, options.blockSize))
    {
        error = "the processor refused the channel layout";
        return false;
    }

    LoudnessMeter input (numChannels, sampleRate, true), tilted (numChannels, sampleRate, true);
    if (! input.IsValid() || ! tilted.IsValid())
    {
        error = "the loudness meter cannot measure " + juce::String (numChannels) + " channels at "
              + juce::String (sampleRate) + " Hz";
        return false;
    }

    BlockRunner runner (numChannels, options.blockSize);
    const auto pass = FilePass::Run (*reader, options.blockSize, console.Pass ("measuring loudness", options.quiet),
                                     [&] (float* interleaved, int length)
    {
        input.Add (interleaved, length);
        runner.Process (processor, interleaved, length);
        tilted.Add (interleaved, length);
        return true;
    });

    if (pass.outcome == FilePass::Outcome::interrupted)
    {
        error = "interrupted";
        return false;
    }

    // Both loudnesses from the kept blocks, gated exactly: the gain is
    // found the same way, so the two agree to the last digit.
    plan.inputLufs = LoudnessMeter::IntegratedLoudness (input.GetBlockEnergies(), 1.0);
    plan.tiltedLufs = LoudnessMeter::IntegratedLoudness (tilted.GetBlockEnergies(), 1.0);
    plan.inputTruePeak = input.GetTruePeak();
    plan.tiltedTruePeak = tilted.GetTruePeak();

    // The tilted signal may fall below the gate as a whole and still be
    // brought back: only the input's loudness must be measurable.
    const auto& tiltedBlocks = tilted.GetBlockEnergies();
    if (! std::isfinite (plan.inputLufs) || std::none_of (tiltedBlocks.begin(), tiltedBlocks.end(), [] (double e) { return e > 0.0; }))
    {
        console.err << "vantorel-tilt: warning: " << options.input.getFileName()
                    << " is too quiet to measure its loudness (below the -70 LUFS gate); no gain applied\n";
        return true;
    }

    plan.measured = true;
    plan.gain = LoudnessMeter::GainFor (tilted.GetBlockEnergies(), plan.inputLufs);
    return true;
}

void Report (const Plan& plan, const LoudnessMeter& written, const Console& console)
{
    if (! plan.measured)
        return;

    const double outputPeak = written.GetTruePeak();
    console.out << "Loudness kept: input " << Lufs (plan.inputLufs) << ", true peak " << Dbtp (plan.inputTruePeak)
                << "; tilted " << Lufs (plan.tiltedLufs) << "; gain " << Decibels (plan.gain) << ";"
                << " output as written " << Lufs (written.GetIntegratedLoudness()) << ", true peak " << Dbtp (outputPeak)
                << "\n";

    if (outputPeak > 1.0)
        console.out << "  the true peak is " << juce::String (ToDecibels (outputPeak), 1) << " dB above full scale: "
                    << (plan.tiltedTruePeak > 1.0 ? juce::String ("the tilt takes it there")
                                                   : "the gain of " + Decibels (plan.gain) + " takes it there")
                    << "\n";
}

} // namespace CliLoudness
