#pragma once

#include "ArrayAudio.h"

#include "plugin/PluginProcessor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

/** The tilt processor over arrays, fed as a host feeds the plug-in: in
    blocks of a fixed length from the stream's start. A chunk is cut where it
    crosses a block's boundary, so chunks of any sizes meet the processor at
    the same samples as one call for the whole. A setting changed before the
    first chunk (or after Reset) holds from the first sample; changed between
    chunks, it takes effect at the next chunk's first sample, as host
    automation does (Classic glides to it).

    One caller at a time: a second thread waits for the first. Every entry
    point takes the GIL as pybind11 calls it; Process lets it go while the
    samples are worked on. */
class StreamProcessor
{
public:
    StreamProcessor (double sampleRate, int numChannels, int blockSize);

    double GetAmountPercent();
    void SetAmountPercent (double percent);
    double GetCenterHz();
    void SetCenterHz (double hz);
    std::string GetAlgorithm();
    void SetAlgorithm (const std::string& name);

    /** The settings document as --save-state writes it. */
    std::string GetState();
    /** That document (text), or the plug-in's binary state; ValueError for anything else. */
    void LoadState (const py::handle& data);

    /** The chunk's samples, tilted, as a new float32 array of its shape. */
    py::array_t<float> Process (const py::handle& chunk);
    /** The same for audio already checked (and not yet copied: see ArrayAudio). */
    py::array_t<float> Process (const ArrayAudio& audio);

    /** Back to the stream's start: filters cleared, the settings kept. */
    void Reset();

    int GetNumChannels() const noexcept { return numChannels; }
    int GetBlockSize() const noexcept { return blockSize; }
    double GetSampleRate() const noexcept { return sampleRate; }

    /** The arguments a user gives, checked, as ValueErrors; shared with the
        functions that make a processor for one call. */
    static int CheckedBlockSize (long long blockSize);
    static int CheckedChannels (long long numChannels);

private:
    void Restart();
    void Set (juce::AudioParameterFloatOrvane& parameter, float value);
    void Run (const ArrayAudio& audio);

    std::mutex mutex;
    std::unique_ptr<VantorelTiltAudioProcessor> processor = std::make_unique<VantorelTiltAudioProcessor>();
    juce::MidiBuffer midi;
    const double sampleRate;
    const int numChannels, blockSize;
    long long position = 0;             // frames since the stream's start
    // What the caller set, given back as set while the parameter still holds it.
    std::optional<std::pair<float, double>> amountSet, centerSet;
};
