#pragma once

#include "analysis/LoudnessMeter.h"
#include "analysis/MeterThread.h"
#include "cli/CliConsole.h"

/** `--keep-loudness`: one gain after the tilt that gives the output the
    input's integrated loudness, and the output's loudness as written. */
namespace CliLoudness
{
    struct Plan
    {
        bool measured = false;              // false: too quiet to measure, no gain
        double gain = 1.0;                  // linear, on the tilted samples
        double inputLufs = 0.0, inputTruePeak = 0.0;
        double tiltedLufs = 0.0;
    };

    /** What a --keep-loudness render measures. Its first pass, over the
        input: the input (loudness and true peak, both reported), on a thread
        of its own beside the render, and the tilted signal (its loudness,
        block by block). Its second pass: the output as written (after the
        gain and any clipping), on a thread of its own beside the writing. */
    class Meters
    {
    public:
        Meters (int numChannels, double sampleRate);

        bool IsValid() const { return input.IsValid() && tilted.IsValid() && written.IsValid(); }

        void AddInput (const float* interleaved, int numFrames) { inputThread.Add (interleaved, numFrames); }
        void AddTilted (const float* interleaved, int numFrames) { tilted.Add (interleaved, numFrames); }
        void AddWritten (const float* interleaved, int numFrames) { writtenThread.Add (interleaved, numFrames); }

        /** The gain, found with the gating as it falls after it, so that
            blocks it moves across a gate count as they will in the output.
            An input too quiet to measure gets none, with a warning naming
            `inputName`. */
        Plan Finish (const juce::String& inputName, const Console& console);

        /** Says what was kept, with the output's loudness and true peak as
            written. */
        void Report (const Plan& plan, const Console& console);

    private:
        LoudnessMeter input, tilted, written;
        MeterThread inputThread, writtenThread;
    };

    juce::String Decibels (double gain);
}
