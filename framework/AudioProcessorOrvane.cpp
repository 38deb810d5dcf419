#include "AudioProcessorOrvane.h"

#include "AudioParameterFloatOrvane.h"
#include "OrvaneSystemInfo.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace juce
{

namespace
{
    /** The framework's number reading, with one guard: it gathers an exponent's
        digits in an int without a limit, so a long exponent in a damaged file
        overflows (undefined behaviour, and in practice an arbitrary value).
        Exponent digits beyond six saturate, which keeps every meaning: such a
        number is infinite or zero either way. */
    double ReadNumber (const String& attribute)
    {
        std::string text = attribute.toStdString();
        size_t p = 0;

        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r'))
            ++p;
        if (p < text.size() && (text[p] == '-' || text[p] == '+'))
            ++p;
        while (p < text.size() && ((text[p] >= '0' && text[p] <= '9') || text[p] == '.'))
            ++p;

        if (p < text.size() && (text[p] == 'e' || text[p] == 'E'))
        {
            size_t digits = p + 1;
            if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
                ++digits;
            while (digits < text.size() && text[digits] == '0')
                ++digits;

            size_t end = digits;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;

            if (end - digits > 6)
                text.replace (digits, end - digits, "999999");
        }

        return String::fromUTF8 (text.c_str()).getDoubleValue();
    }

    /** Deepest element nesting in an XML text, found without parsing it. The
        parser recurses once per level, so a hostile document nesting without
        end could exhaust the stack of whichever thread the host loads on. */
    int ElementNestingDepth (const String& text, int limit)
    {
        const auto* p = text.toRawUTF8();
        int depth = 0, deepest = 0;

        while (*p != 0)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            ++p;
            const bool closing = *p == '/';
            const bool declaration = *p == '?' || *p == '!';
            char quote = 0;
            char previous = 0;

            while (*p != 0 && (quote != 0 || *p != '>'))
            {
                if (quote == 0 && (*p == '"' || *p == '\''))
                    quote = *p;
                else if (*p == quote)
                    quote = 0;
                previous = *p++;
            }

            if (declaration)
                continue;
            if (closing)
                depth = jmax (0, depth - 1);
            else if (previous != '/')
                deepest = jmax (deepest, ++depth);

            if (deepest > limit)
                break;
        }

        return deepest;
    }

    /** The framework's stored form, read with its checks: a magic number, a
        positive length and that many bytes of UTF-8 text, cut at the block's end. */
    std::unique_ptr<XmlElement> ReadSettingsBlock (const void* data, int sizeInBytes)
    {
        constexpr int maximumNesting = 64;

        if (data == nullptr || sizeInBytes <= 8 || ByteOrder::littleEndianInt (data) != 0x21324356u)
            return {};

        const auto length = (int) ByteOrder::littleEndianInt (addBytesToPointer (data, 4));

        if (length <= 0)
            return {};

        // Made well-formed first: the framework's decoder reads and writes
        // past its buffers on some ill-formed UTF-8, which a damaged or hostile
        // project file may hold. Ill-formed bytes read as U+FFFD.
        const auto wellFormed = OrvaneSystemInfo::ToWellFormedUtf8 (static_cast<const char*> (data) + 8,
                                                                    (size_t) jmin (sizeInBytes - 8, length));
        const String text (CharPointer_UTF8 (wellFormed.c_str()));

        if (text.isEmpty() || ElementNestingDepth (text, maximumNesting) > maximumNesting)
            return {};

        // A settings document never has a document type declaration, and the
        // framework's parser mishandles some (reading and writing past the end
        // of a buffer while tokenising one), so a document with one is refused.
        if (text.containsIgnoreCase ("<!DOCTYPE"))
            return {};

        return parseXML (text);
    }
}

AudioProcessorOrvane::AudioProcessorOrvane (const BusesProperties& buses)
    : AudioProcessor (buses)
{
}

AudioProcessorOrvane::~AudioProcessorOrvane() = default;

void AudioProcessorOrvane::prepareToPlay (double, int)
{
    RequestRecalculation();
}

void AudioProcessorOrvane::releaseResources() {}

void AudioProcessorOrvane::ProcessPerBuffer (AudioBuffer<float>&, int) {}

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

    float* left = piece.getWritePointer (0);
    float* right = piece.getNumChannels() > 1 ? piece.getWritePointer (1) : nullptr;

    // Only samples the effect reads are made safe; untouched channels stay as they came.
    if (numInputs >= 1)
        SilenceNonFinite (left, jmin (numSamples, blockLength));
    if (numInputs >= 2 && right != nullptr)
        SilenceNonFinite (right, jmin (numSamples, blockLength));

    ProcessPerBuffer (piece, blockLength);

    const SampleLoop loop { left, right, jmin (blockLength, numSamples),
                            numInputs >= 2 && right != nullptr,
                            numOutputs >= 2 && right != nullptr };
    ProcessSampleLoop (loop);
}

void AudioProcessorOrvane::SilenceNonFinite (float* samples, int numSamples) noexcept
{
    // x − x is 0 exactly for finite x and NaN for NaN and infinities; written
    // without a branch, the loop vectorises.
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = (x - x == 0.0f) ? x : 0.0f;
    }
}

void AudioProcessorOrvane::ProcessSampleLoop (const SampleLoop& loop)
{
    RunSampleLoop (loop, [this] (StereoSample in) { return ProcessPerSample (in); });
}

//==============================================================================
// Programs. The list is filled lazily with one "Default" program: some hosts
// cope badly with none.

void AudioProcessorOrvane::AddPreset (const char* name, const char* attributes)
{
    presets.push_back ({ String::fromUTF8 (name != nullptr ? name : ""),
                         String::fromUTF8 (attributes != nullptr ? attributes : "") });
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

    const auto element = XmlDocument (text).getDocumentElement();

    // A program whose text does not form a settings element is refused.
    if (element == nullptr)
        return;

    loadedProgram = index;
    copyXmlToBinary (XmlElement (*element), programData);
    setStateInformation (programData.getData(), (int) programData.getSize());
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
// State: one <settings> element with every parameter's normalised value and a
// few facts about the save. Attributes the reader does not know are kept and
// written back, so documents from other versions survive a load and a save.

void AudioProcessorOrvane::getStateInformation (MemoryBlock& destData)
{
    XmlElement settings ("settings");

    const auto rate = getSampleRate();
    const auto wholeRate = std::isfinite (rate) && rate > 0.0 && rate < 2147483647.0 ? (long long) rate : 0LL;

    stateAttributes["plugin"] = getName();
    stateAttributes["pluginversion"] = "231";
    stateAttributes["date_modified"] = String (OrvaneSystemInfo::GetUtcTimestamp());
    stateAttributes["daw"] = String::fromUTF8 (OrvaneSystemInfo::GetPathTail (
        File::getSpecialLocation (File::hostApplicationPath).getFullPathName().toStdString()).c_str());
    stateAttributes["samplerate"] = String (wholeRate);
    stateAttributes["username"] = String::fromUTF8 (OrvaneSystemInfo::GetFullUserName().c_str());

    for (auto* parameter : getParameters())
    {
        if (auto* withID = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
        {
            char text[32] = {};
            std::snprintf (text, sizeof (text), "%.4f", (double) parameter->getValue());
            settings.setAttribute (withID->paramID, text);
            stateAttributes.erase (withID->paramID);
        }
    }

    for (const auto& [key, value] : stateAttributes)
        settings.setAttribute (key, value);

    copyXmlToBinary (settings, destData);
}

void AudioProcessorOrvane::setStateInformation (const void* data, int sizeInBytes)
{
    const auto settings = ReadSettingsBlock (data, sizeInBytes);

    if (settings != nullptr && settings->getTagName().equalsIgnoreCase ("settings"))
    {
        for (auto* parameter : getParameters())
        {
            auto* withID = dynamic_cast<AudioProcessorParameterWithID*> (parameter);

            if (withID == nullptr)
                continue;

            double value = parameter->getValue();

            for (int i = 0; i < settings->getNumAttributes(); ++i)
            {
                if (settings->getAttributeName (i) == withID->paramID)
                {
                    value = ReadNumber (settings->getAttributeValue (i));
                    break;
                }
            }

            const float narrowed = (float) value;
            parameter->setValue (std::isnan (narrowed) ? 0.0f : jlimit (0.0f, 1.0f, narrowed));
        }

        stateAttributes.clear();

        for (int i = 0; i < settings->getNumAttributes(); ++i)
        {
            const auto name = settings->getAttributeName (i);
            const auto value = settings->getAttributeValue (i);

            if (name.isNotEmpty() && value.isNotEmpty())
                stateAttributes[name] = value;
        }
    }

    RequestRecalculation();
}

} // namespace juce
