#include "AudioProcessorOrvane.h"

#include "OrvaneStateDocument.h"
#include "OrvaneSamples.h"
#include "OrvaneSettings.h"
#include "OrvaneSystemInfo.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace juce
{

AudioProcessorOrvane::AudioProcessorOrvane (const BusesProperties& buses, String versionToSave)
    : AudioProcessor (buses), savedVersion (std::move (versionToSave))
{
}

AudioProcessorOrvane::~AudioProcessorOrvane() = default;

void AudioProcessorOrvane::prepareToPlay (double, int)
{
    // Gathered here, off the audio thread, so that following the host's
    // values costs the audio thread one load per parameter and block.
    followedParameters.clear();

    for (auto* parameter : getParameters())
        if (auto* floatParameter = dynamic_cast<AudioParameterFloat*> (parameter))
            followedParameters.push_back (floatParameter);

    designedValues.assign (followedParameters.size(), std::numeric_limits<float>::quiet_NaN());
    RequestRecalculation();
}

void AudioProcessorOrvane::releaseResources() {}

void AudioProcessorOrvane::ProcessPerBuffer (AudioBuffer<float>&, int) {}

void AudioProcessorOrvane::SetStretchLength (int samples) noexcept
{
    stretchLength = jlimit (1, maximumStretchLength, samples);
}

//==============================================================================
// The block loop. Per sample, in order: clamp the input, count the sample,
// recalculate when due, process, write back. It runs as stretches: the
// samples from one at which a recalculation may fall to the next.

void AudioProcessorOrvane::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    for (int channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (buffer.getNumChannels() == 0)
        return;

    // Only channels 0 and 1 take part in the effect; a view of just those never
    // needs the buffer to allocate channel pointers. Blocks longer than the
    // loop's limit run as consecutive pieces; an empty block is one empty piece.
    const int numEffectChannels = jmin (2, buffer.getNumChannels());
    int start = 0;

    do
    {
        const int length = jmin (maximumBlockLength, numSamples - start);
        AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numEffectChannels, start, length);
        ProcessPiece (piece, numInputs, numOutputs);
        start += length;
    }
    while (start < numSamples);
}

void AudioProcessorOrvane::ProcessPiece (AudioBuffer<float>& piece, int numInputs, int numOutputs)
{
    const int numSamples = piece.getNumSamples();
    const int blockLength = jmin (maximumBlockLength,
                                  (int) std::round ((float) numSamples * (float) oversamplingFactor));
    const int length = jmin (blockLength, numSamples);

    float* left = piece.getWritePointer (0);
    float* right = piece.getNumChannels() > 1 ? piece.getWritePointer (1) : nullptr;

    // Only samples the effect reads are made safe; untouched channels stay as they came.
    if (numInputs >= 1)
        OrvaneSilenceNonFinite (left, length);
    if (numInputs >= 2 && right != nullptr)
        OrvaneSilenceNonFinite (right, length);

    // A redesign that is pending runs before the per-block work, so that the
    // effect filters every block, the first one included, with the design in
    // force for it.
    RequestIfHostMovedParameters();

    if (length > 0)
        RecalculateIfRequested();

    ProcessPerBuffer (piece, blockLength);
    ProcessStretches (left, right, length, numInputs >= 2 && right != nullptr, numOutputs >= 2 && right != nullptr);
}

void AudioProcessorOrvane::ProcessStretches (float* left, float* right, int numSamples, bool stereoInput, bool stereoOutput)
{
    float clampedLeft[maximumStretchLength];
    float clampedRight[maximumStretchLength];
    int i = 0;

    while (i < numSamples)
    {
        // The stretch's first sample may be one at which a recalculation falls
        // due; the samples after it, up to the counter's wrap, may not.
        CountSampleAndRecalculateIfDue();

        const int untilWrap = (int) (recalculationCounterWrap - recalculationCounter);
        const int length = jmin (numSamples - i, stretchLength, untilWrap);
        recalculationCounter += (uint32_t) (length - 1);

        for (int k = 0; k < length; ++k)
            clampedLeft[k] = ClampLeft (left[i + k]);

        if (stereoInput)
            for (int k = 0; k < length; ++k)
                clampedRight[k] = ClampRight (right[i + k]);

        ProcessStretch ({ clampedLeft, stereoInput ? clampedRight : clampedLeft,
                          left + i, stereoOutput ? right + i : nullptr, length });
        i += length;
    }
}

void AudioProcessorOrvane::ProcessStretch (const Stretch& stretch)
{
    for (int i = 0; i < stretch.length; ++i)
    {
        const auto out = ProcessPerSample ({ stretch.inLeft[i], stretch.inRight[i] });
        stretch.outLeft[i] = out.left;
        if (stretch.outRight != nullptr)
            stretch.outRight[i] = out.right;
    }
}

void AudioProcessorOrvane::CountSampleAndRecalculateIfDue()
{
    recalculationCounter = (recalculationCounter + 1) % recalculationCounterWrap;

    if (recalculationCounter == 0)
        Recalculate();
    else
        RecalculateIfRequested();
}

void AudioProcessorOrvane::RecalculateIfRequested()
{
    if (needsRecalculation.load (std::memory_order_acquire))
        Recalculate();
}

void AudioProcessorOrvane::Recalculate()
{
    needsRecalculation.store (false, std::memory_order_relaxed);

    // Taken before the design reads them: a value written in between is seen
    // as moved at the next block, and designed again then.
    if (designedValues.size() == followedParameters.size())
        for (size_t i = 0; i < followedParameters.size(); ++i)
            designedValues[i] = followedParameters[i]->get();

    PreCalculate();
}

void AudioProcessorOrvane::RequestIfHostMovedParameters() noexcept
{
    if (designedValues.size() != followedParameters.size())
        return;

    for (size_t i = 0; i < followedParameters.size(); ++i)
    {
        if (followedParameters[i]->get() != designedValues[i])
        {
            RequestRecalculation();
            return;
        }
    }
}

//==============================================================================
// Programs. The list is filled lazily with one "Default" program: some hosts
// cope badly with none.

void AudioProcessorOrvane::AddPreset (const char* name, const char* attributes)
{
    // Read as well-formed UTF-8 first: the framework's decoder writes past
    // its buffer on some ill-formed sequences.
    const auto text = [] (const char* bytes)
    {
        const auto wellFormed = OrvaneSystemInfo::ToWellFormedUtf8 (bytes != nullptr ? bytes : "",
                                                                    bytes != nullptr ? std::strlen (bytes) : 0);
        return String (CharPointer_UTF8 (wellFormed.c_str()));
    };

    presets.push_back ({ text (name), text (attributes) });
}

void AudioProcessorOrvane::AddDefaultPresetIfEmpty()
{
    if (presets.empty())
        AddPreset ("Default", "");
}

int AudioProcessorOrvane::getNumPrograms()
{
    AddDefaultPresetIfEmpty();
    return (int) presets.size();
}

int AudioProcessorOrvane::getCurrentProgram()
{
    return currentProgram;
}

void AudioProcessorOrvane::setCurrentProgram (int index)
{
    currentProgram = index;

    // A pending recalculation means settings are still on their way to the
    // filters; the host will ask again.
    if (needsRecalculation.load (std::memory_order_acquire))
        return;

    if (getNumPrograms() < 2)
        return;

    if (index == loadedProgram)
        return;

    // Hosts are meant to pass only listed indexes; anything else loads nothing.
    if (index < 0 || index >= (int) presets.size())
        return;

    const String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings "
                      + presets[(size_t) index].attributes + " />";

    const auto reading = OrvaneStateDocument::FromText (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // A program whose text does not form a settings element is refused.
    if (reading.element == nullptr)
        return;

    // The text itself goes to the host's path, wrapped as a host stores it.
    // Writing the parsed element out again would go through the framework's
    // single-line XML writer, which dereferences a null line ending when an
    // element follows text inside another element.
    loadedProgram = index;
    const auto block = OrvaneStateDocument::ToBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    setStateInformation (block.getData(), (int) block.getSize());
}

const String AudioProcessorOrvane::getProgramName (int index)
{
    AddDefaultPresetIfEmpty();

    if (index < 0 || index >= (int) presets.size())
        return {};

    return presets[(size_t) index].name;
}

void AudioProcessorOrvane::changeProgramName (int, const String&)
{
    AddDefaultPresetIfEmpty();
}

//==============================================================================
// State: the settings document (OrvaneSettings), and a recalculation after
// every load, applied or not.

void AudioProcessorOrvane::getStateInformation (MemoryBlock& destData)
{
    OrvaneSettings::Write (*this, stateAttributes, savedVersion, destData);
}

void AudioProcessorOrvane::SaveExactSettings (MemoryBlock& destData)
{
    OrvaneSettings::Write (*this, stateAttributes, savedVersion, destData, OrvaneSettings::Precision::exact);
}

void AudioProcessorOrvane::setStateInformation (const void* data, int sizeInBytes)
{
    LoadSettings (data, sizeInBytes);
}

bool AudioProcessorOrvane::LoadSettings (const void* data, int sizeInBytes)
{
    const bool applied = OrvaneSettings::Read (data, sizeInBytes, *this, stateAttributes);
    RequestRecalculation();
    return applied;
}

} // namespace juce
