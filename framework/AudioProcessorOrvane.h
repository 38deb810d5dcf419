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

    /** setStateInformation, telling whether the block held a settings
        document that was applied. */
    bool LoadSettings (const void* data, int sizeInBytes);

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

protected:
    /** One stretch of the per-sample loop: the effect's channels 0 and 1. */
    struct SampleLoop
    {
        float* left;
        float* right;
        int length;
        bool stereoInput;
        bool stereoOutput;
    };

    /** Runs the per-sample loop. The default calls ProcessPerSample through
        its virtual slot; an effect may override this to call RunSampleLoop
        with its own ProcessPerSample, keeping the virtual call off the hot
        path without changing a single rule of the loop. */
    virtual void ProcessSampleLoop (const SampleLoop& loop);

    /** A non-finite sample would stay in every recursive filter's history for
        ever, so it is replaced by silence. */
    static void SilenceNonFinite (float* samples, int numSamples) noexcept;

    /** The input clamps: lower bound tested first, so NaN passes them, and is
        then taken as silence, since the effects' filters would keep it for ever.
        Left and mono input span −30 … +20, a right channel of its own −20 … +20. */
    static float ClampLeft (float x) noexcept   { return Finite (x < -30.0f ? -30.0f : (x > 20.0f ? 20.0f : x)); }
    static float ClampRight (float x) noexcept  { return Finite (x < -20.0f ? -20.0f : (x > 20.0f ? 20.0f : x)); }

    /** Counts one processed sample and runs PreCalculate when it is due: on
        request, or when the counter wraps. True when it ran. */
    bool CountSampleAndRecalculateIfDue()
    {
        recalculationCounter = (recalculationCounter + 1) % 65536u;

        if (recalculationCounter == 0 || needsRecalculation.load (std::memory_order_acquire))
        {
            needsRecalculation.store (false, std::memory_order_relaxed);
            PreCalculate();
            return true;
        }

        return false;
    }

    /** The loop itself: clamp, count, recalculate when due, process, write. */
    template <typename PerSample>
    void RunSampleLoop (const SampleLoop& loop, PerSample&& processPerSample)
    {
        float* const left = loop.left;
        float* const right = loop.right;

        for (int i = 0; i < loop.length; ++i)
        {
            StereoSample in;
            in.left = ClampLeft (left[i]);
            in.right = loop.stereoInput ? ClampRight (right[i]) : in.left;

            CountSampleAndRecalculateIfDue();
            const StereoSample out = processPerSample (in);

            left[i] = out.left;
            if (loop.stereoOutput)
                right[i] = out.right;
        }
    }

private:
    // After a clamp only NaN is left outside the range.
    static float Finite (float clamped) noexcept { return std::abs (clamped) <= 30.0f ? clamped : 0.0f; }

    void AddDefaultPresetIfEmpty();
    void ProcessPiece (AudioBuffer<float>& piece, int numInputs, int numOutputs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorOrvane)
};

} // namespace juce
