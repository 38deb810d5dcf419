#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace juce
{

/** Reusable processor base: turns the host's block callback into a per-sample
    loop around three hooks, decides when the effect recalculates, and carries
    the program list and the saved state.

    The road of one block: processBlock → a pending PreCalculate → ProcessPerBuffer
    → stretches (clamp, count, PreCalculate when due at the stretch's first
    sample, ProcessStretch) → host buffer.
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

    /** The longest piece of a host block the loop handles in one go; longer
        blocks are processed in consecutive pieces of at most this length. */
    static constexpr int maximumBlockLength = 524288;

    /** The sample counter runs modulo this, and each wrap to 0 recalculates,
        wanted or not: no design runs longer than this many samples. */
    static constexpr uint32_t recalculationCounterWrap = 65536;

    /** The most samples an effect is handed at a time (see ProcessStretch). */
    static constexpr int maximumStretchLength = 256;

    /** `versionToSave` is what saved settings record as the plug-in's version. */
    explicit AudioProcessorOrvane (const BusesProperties& buses, String versionToSave = {});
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

    /** setStateInformation, telling whether the block held a settings
        document that was applied. */
    bool LoadSettings (const void* data, int sizeInBytes);

    /** getStateInformation with every value also written exactly beside its
        four decimals where they do not carry it: for offline renders, whose
        saved settings must render again to the same bits. Hosts' projects
        keep the document as it has always been. */
    void SaveExactSettings (MemoryBlock& destData);

    /** Appends a program; meant for a concrete effect's constructor. */
    void AddPreset (const char* name, const char* attributes);

    //==============================================================================
    /** Recomputes everything the per-sample and per-block work derives from the
        parameters and the sample rate. In a host it runs on the audio thread,
        from the block loop. A program that drives the processor itself (the
        offline tool, the match) may call it directly, from the one thread
        that also processes, never while a block runs. */
    virtual void PreCalculate() = 0;
    virtual StereoSample ProcessPerSample (StereoSample input) = 0;
    virtual void ProcessPerBuffer (AudioBuffer<float>& buffer, int numSamples);

    /** Asks the audio thread to run PreCalculate before its next sample. Call it
        after storing the new parameter value: the release store publishes it. */
    void RequestRecalculation() noexcept { needsRecalculation.store (true, std::memory_order_release); }

    /** True while a request waits for the audio thread. */
    bool IsRecalculationPending() const noexcept { return needsRecalculation.load (std::memory_order_acquire); }

    /** Processed samples since construction, modulo recalculationCounterWrap. */
    uint32_t GetRecalculationCounter() const noexcept { return recalculationCounter; }

    /** Attributes of the last loaded document that the next save writes back. */
    const std::map<String, String>& GetStateAttributes() const noexcept { return stateAttributes; }

    const std::vector<Preset>& GetPresets() const noexcept { return presets; }

    /** The program whose settings were last applied, or -1. */
    int GetLoadedProgram() const noexcept { return loadedProgram; }

protected:
    /** The rate the effect designs for: the concrete PreCalculate replaces it
        with the host's rate when that rate is usable. */
    double lastValidSampleRate = 96000.0;

    /** The processing-rate multiplier; always 1. */
    int oversamplingFactor = 1;

    /** Samples between two recalculations: the input as clamped for the
        effect (for mono input `inRight` is `inLeft`), and where the results go
        (`outRight` is null when there is no second output to write). */
    struct Stretch
    {
        const float* inLeft;
        const float* inRight;
        float* outLeft;
        float* outRight;
        int length;
    };

    /** Filters one stretch. No recalculation falls due inside it: one that
        was due ran before its first sample. The default hands each sample to
        ProcessPerSample; an effect that filters whole stretches overrides
        this and keeps the same meaning. */
    virtual void ProcessStretch (const Stretch& stretch);

    /** How many samples a stretch may hold, 1 … maximumStretchLength. A
        request from another thread waits at most this long. At 1, the
        default, every request takes effect at the very next sample. */
    void SetStretchLength (int samples) noexcept;

private:
    //==============================================================================
    // The loop rules: pieces, stretches, clamps, the sample counter and the
    // recalculation request are handled here and nowhere else.
    void ProcessPiece (AudioBuffer<float>& piece, int numInputs, int numOutputs);
    void ProcessStretches (float* left, float* right, int numSamples, bool stereoInput, bool stereoOutput);

    /** Counts one processed sample and runs PreCalculate when it is due: on
        request, or when the counter wraps. */
    void CountSampleAndRecalculateIfDue();

    /** Runs PreCalculate if a request is pending. */
    void RecalculateIfRequested();
    void Recalculate();

    /** Raises a request when a host has written a parameter since the last
        design: values written by a host (automation, its own controls) come
        with no request of their own. */
    void RequestIfHostMovedParameters() noexcept;

    /** The input clamps: lower bound tested first, so NaN passes them, and is
        then taken as silence, since the effects' filters would keep it for ever.
        Left and mono input span −30 … +20, a right channel of its own −20 … +20. */
    static float ClampLeft (float x) noexcept   { return Finite (x < -30.0f ? -30.0f : (x > 20.0f ? 20.0f : x)); }
    static float ClampRight (float x) noexcept  { return Finite (x < -20.0f ? -20.0f : (x > 20.0f ? 20.0f : x)); }

    // After a clamp only NaN is left outside the range.
    static float Finite (float clamped) noexcept { return std::abs (clamped) <= 30.0f ? clamped : 0.0f; }

    void AddDefaultPresetIfEmpty();

    uint32_t recalculationCounter = 0;
    std::atomic<bool> needsRecalculation { true };
    std::map<String, String> stateAttributes;
    std::vector<Preset> presets;
    int currentProgram = 0;
    int loadedProgram = -1;
    const String savedVersion;
    int stretchLength = 1;

    // The float parameters and the values the current design was made from,
    // gathered when the host prepares the processor.
    std::vector<AudioParameterFloat*> followedParameters;
    std::vector<float> designedValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorOrvane)
};

} // namespace juce
