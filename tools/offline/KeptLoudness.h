#pragma once

#include "analysis/KWeightedBlocks.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/MeterThread.h"
#include "offline/Console.h"

#include <memory>
#include <vector>

/** `--keep-loudness`: one gain after the tilt that gives the output the
    input's integrated loudness, and the output's loudness as written. */
namespace KeptLoudness
{
    struct Plan
    {
        bool measured = false;              // false: too quiet to measure, no gain
        double gain = 1.0;                  // linear, on the tilted samples
        double inputLufs = 0.0, inputTruePeak = 0.0;
        double tiltedLufs = 0.0;
    };

    /** What a --keep-loudness render measures. Its first pass, over the
        input: the input's loudness and true peak (both reported) and the
        tilted signal's loudness, block by block, together on a thread of
        their own beside the render, and the tilted signal's sample peak. Its
        second pass, beside the writing: the output's true peak as written.
        The output is the tilted signal times the gain, so its loudness
        follows from the tilted blocks, unless samples are clipped on the
        way: only then is its loudness measured again as written. */
    class Meters
    {
    public:
        Meters (int numChannels, double sampleRate);

        bool IsValid() const { return valid; }

        /** A block of the input, then the same block tilted. */
        void AddInput (const float* interleaved, int numFrames);
        void AddTilted (const float* interleaved, int numFrames);

        /** The gain, found with the gating as it falls after it, so that
            blocks it moves across a gate count as they will in the output.
            An input too quiet to measure gets none, with a warning naming
            `inputName`. `clips`: the output's format clips samples beyond
            full scale. */
        Plan Finish (const juce::String& inputName, bool clips, const Console& console);

        /** The samples as written, after Finish. */
        void AddWritten (const float* interleaved, int numFrames) { writtenThread->Add (interleaved, numFrames); }

        /** Says what was kept, with the output's loudness and true peak. */
        void Report (const Plan& plan, const Console& console);

    private:
        int numChannels;
        double sampleRate;
        bool valid;
        KWeightedBlocks input, tilted;
        TruePeak inputPeak;
        std::vector<float> inputFrames;             // the block the tilt is about to overwrite
        MeterThread firstPass;
        float tiltedSamplePeak = 0.0f;
        std::unique_ptr<LoudnessMeter> written;     // only where samples are clipped
        std::unique_ptr<TruePeak> writtenPeak;      // otherwise
        std::unique_ptr<MeterThread> writtenThread;
    };

    juce::String Decibels (double gain);
}
