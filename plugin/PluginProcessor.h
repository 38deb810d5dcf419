#pragma once

#include "../framework/AudioParameterFloatOrvane.h"
#include "../framework/AudioProcessorOrvane.h"
#include "../framework/OrvaneEqualizer.h"
#include "FirstOrderSection.h"

#include <juce_dsp/juce_dsp.h>

/** The tilt equaliser. Two filter arrangements tilt the same way: Classic runs
    five peaking sections and a high-pass per sample in double precision,
    Shelving runs a low and a high shelf per channel over the whole block in
    single precision. Both end in the same broadband output gain, which is what
    "center" moves.
*/
class VantorelTiltAudioProcessor : public juce::AudioProcessorOrvane
{
public:
    using ShelfChain = juce::dsp::ProcessorChain<juce::dsp::IIR::Filter<float>>;

    static constexpr int numEqualizers = 5;

    VantorelTiltAudioProcessor();
    ~VantorelTiltAudioProcessor() override;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    void PreCalculate() override;
    StereoSample ProcessPerSample (StereoSample input) override;
    void ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int numSamples) override;

    /** 1 selects Shelving; every other index, including those without a
        choice text, selects Classic. */
    int GetAlgorithmIndex() const;

    juce::AudioParameterFloatOrvane* amountParameter = nullptr;
    juce::AudioParameterFloatOrvane* centerParameter = nullptr;
    juce::AudioParameterFloatOrvane* algoParameter = nullptr;
    double outputGain = 1.0;
    OrvaneEqualizer<double>* equalizers[numEqualizers] = {};
    FirstOrderSection* highPass = nullptr;
    ShelfChain lowShelfLeft;
    ShelfChain lowShelfRight;
    ShelfChain highShelfLeft;
    ShelfChain highShelfRight;

protected:
    void ProcessSampleLoop (const SampleLoop& loop) override;

private:
    void DesignShelves (double fs, float lowGain, float highGain);
    void ProcessClassicLoop (const SampleLoop& loop);
    void ProcessShelvingLoop (const SampleLoop& loop);

    // The values the current design was made from: a host may write the
    // parameters without asking for a recalculation, and is followed by the
    // next block at the latest.
    float designedAmount = -1.0f;
    float designedCenter = -1.0f;

    // Shelf history survives redesigns; it starts again only for a new
    // stream or a new design rate.
    double shelfDesignRate = 0.0;
    std::atomic<bool> shelfHistoryStale { true };

    // The shelves' running state, kept here so that the low and high shelf of
    // both channels run in one pass over the block; the arithmetic is the
    // framework filters' own, step for step. Order: low left, low right,
    // high left, high right; two state values each.
    float shelfState[4][2] {};

    void ShelveBlock (float* left, float* right, int numSamples) noexcept;
    void ClearShelfState() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelTiltAudioProcessor)
};
