// Programs: names and settings texts of a concrete effect's own programs,
// and the indexes a host passes, through every program operation. The
// input is split at zero bytes: name, settings text, name, settings text, …,
// and its last byte picks the index sequence.

#include "FuzzCommon.h"

#include <string>
#include <vector>

namespace
{
    /** The frame with the plug-in's three parameters and its programs, and
        nothing else: the program path is all the frame's own, and a whole
        tilt processor per input would spend the run building filters. */
    struct ProgramsProcessor : juce::AudioProcessorOrvane
    {
        explicit ProgramsProcessor (const std::vector<std::string>& pieces)
            : AudioProcessorOrvane (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            using Parameter = juce::AudioParameterFloatOrvane;
            addParameter (new Parameter ("amount", "Tilt Amount", -20.0f, 20.0f, 0.5f, Parameter::Bipolar, "%"));
            addParameter (new Parameter ("center", "Center Frequency", 20.0f, 20000.0f, 0.392f, Parameter::Frequency, "Hz"));
            addParameter (new Parameter ("algo", "Algorithm", 0.0f, 1.0f, 5, std::vector<std::string> { "Classic", "Shelving" }, 0));

            for (size_t i = 0; i + 1 < pieces.size(); i += 2)
                AddPreset (pieces[i].c_str(), pieces[i + 1].c_str());
        }

        const juce::String getName() const override { return "Programs"; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        void PreCalculate() override {}
        StereoSample ProcessPerSample (StereoSample input) override { return input; }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto pieces = Fuzz::SplitAtZeros (data, size);

    ProgramsProcessor processor (pieces);
    const int count = processor.getNumPrograms();
    Fuzz::Require (count >= 1);

    const int seed = size > 0 ? data[size - 1] : 0;
    for (int step = 0; step < 6; ++step)
    {
        // Indexes in the list, one past it and absurd ones, as a host might pass.
        const int index = step == 5 ? -1 - seed : (seed + step * 7) % (count + 2);
        processor.getProgramName (index);
        processor.changeProgramName (index, "renamed");
        processor.setCurrentProgram (index);
        Fuzz::Require (processor.getCurrentProgram() == index);
        // A block runs: the pending recalculation is done, so the next choice loads.
        juce::AudioBuffer<float> block (2, 1);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    Fuzz::Require (processor.getNumPrograms() == count);
    Fuzz::RequireSaneState (processor);
    return 0;
}
