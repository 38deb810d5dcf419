#pragma once

#include "../framework/AudioParameterFloatOrvane.h"
#include "../framework/AudioProcessorOrvane.h"
#include "ClassicArrangement.h"
#include "ShelvingArrangement.h"
#include "TiltLaw.h"

#include <atomic>

/** The tilt equaliser. Two filter arrangements tilt the same way: Classic runs
    five peaking sections and a high-pass per sample in double precision,
    Shelving runs a low and a high shelf per channel over the whole block in
    single precision. Both end in the same broadband output gain, which is what
    "center" moves.

    The processor holds the buses and the parameters. PreCalculate turns
    "amount", "center" and the rate into the tilt t and the output gain (the
    law is TiltLaw's) and asks each arrangement to design itself; the
    processing hooks hand each block and stretch to the arrangement "algo"
    selects. Each arrangement's constants, design, loops and response are in
    its own file.
*/
class VantorelTiltAudioProcessor : public juce::AudioProcessorOrvane
{
public:
    VantorelTiltAudioProcessor();
    ~VantorelTiltAudioProcessor() override;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** The editor is compiled apart from the processing, which the tool, the
        tests and the Python module use without any GUI code of ours. A
        program that has the editor says how to make one (the plug-ins do,
        where they make their processor); until then createEditor makes none. */
    using EditorMaker = juce::AudioProcessorEditor* (*) (VantorelTiltAudioProcessor&);
    static void SetEditorMaker (EditorMaker maker) noexcept;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    void PreCalculate() override;
    StereoSample ProcessPerSample (StereoSample input) override;
    void ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int numSamples) override;

    juce::AudioParameterFloatOrvane& GetAmountParameter() const noexcept { return *amountParameter; }
    juce::AudioParameterFloatOrvane& GetCenterParameter() const noexcept { return *centerParameter; }
    juce::AudioParameterFloatOrvane& GetAlgoParameter() const noexcept   { return *algoParameter; }

    /** What "algo" selects now: Shelving for choice index 1, Classic for every
        other index, including those without a choice text. */
    TiltAlgorithm GetAlgorithm() const noexcept;

    /** The current design, as the last PreCalculate left it. */
    double GetDesignRate() const noexcept { return (double) oversamplingFactor * lastValidSampleRate; }
    double GetOutputGain() const noexcept { return outputGain; }
    const ClassicArrangement& GetClassic() const noexcept   { return classic; }
    const ShelvingArrangement& GetShelving() const noexcept { return shelving; }

    /** Magnitude response of an arrangement's current design, output gain
        included, as a linear gain at `frequency` Hz. Not for the audio thread. */
    double GetMagnitude (TiltAlgorithm algorithm, double frequency) const;

protected:
    void ProcessStretch (const Stretch& stretch) override;

private:
    juce::AudioParameterFloatOrvane* amountParameter = nullptr;
    juce::AudioParameterFloatOrvane* centerParameter = nullptr;
    juce::AudioParameterFloatOrvane* algoParameter = nullptr;
    double outputGain = 1.0;
    ClassicArrangement classic;
    ShelvingArrangement shelving;

    // Read once per block, so that a switch made while a block runs takes
    // effect with the next block, for the shelves and the stretches alike.
    TiltAlgorithm blockAlgorithm = TiltAlgorithm::Classic;

    // Set by prepareToPlay: the next design starts the shelves from silence.
    std::atomic<bool> shelfHistoryStale { true };

    // Set by prepareToPlay: Classic takes the next design at once, without a glide.
    std::atomic<bool> classicStreamNew { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelTiltAudioProcessor)
};
