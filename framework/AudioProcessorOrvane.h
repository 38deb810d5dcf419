#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace juce
{

/** Reusable processor base: turns the host's block callback into a per-sample
    loop around three hooks, decides when the effect recalculates, and carries
    the program list and the saved state.

    The road of one block: processBlock → ProcessPerBuffer → (per sample: clamp,
    count, maybe PreCalculate, ProcessPerSample) → host buffer.
*/
class AudioProcessorOrvane : public AudioProcessor
{
public:
    struct StereoSample
    {
        float left;
        float right;
    };

    /** A program: a name and settings text in the attribute form of the
        state document, e.g. amount="0.7" center="0.392". */
    struct Preset
    {
        String name;
        String attributes;
    };

    /** The longest stretch the per-sample loop handles in one go; longer host
        blocks are processed in consecutive pieces of at most this length. */
    static constexpr int maximumBlockLength = 524288;

    explicit AudioProcessorOrvane (const BusesProperties& buses);
    ~AudioProcessorOrvane() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const String getProgramName (int index) override;
    void changeProgramName (int index, const String& newName) override;

    void getStateInformation (MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Appends a program; meant for a concrete effect's constructor. */
    void AddPreset (const char* name, const char* attributes);

    //==============================================================================
    /** Recomputes everything the per-sample and per-block work derives from the
        parameters and the sample rate. Runs on the audio thread only. */
    virtual void PreCalculate() = 0;
    virtual StereoSample ProcessPerSample (StereoSample input) = 0;
    virtual void ProcessPerBuffer (AudioBuffer<float>& buffer, int numSamples);

    /** Asks the audio thread to run PreCalculate before its next sample. Call it
        after storing the new parameter value: the release store publishes it. */
    void RequestRecalculation() noexcept { needsRecalculation.store (true, std::memory_order_release); }

    //==============================================================================
    double lastValidSampleRate = 96000.0;
    uint32_t recalculationCounter = 0;
    std::atomic<bool> needsRecalculation { true };
    std::map<String, String> stateAttributes;
    std::vector<Preset> presets;
    int currentProgram = 0;
    int loadedProgram = -1;
    MemoryBlock programData { 65536, false };
    int oversamplingFactor = 1;

private:
    void AddDefaultPresetIfEmpty();
    void ProcessPiece (AudioBuffer<float>& piece, int numInputs, int numOutputs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorOrvane)
};

} // namespace juce
