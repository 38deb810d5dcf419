#include "OrvaneSettings.h"

#include "OrvaneStateDocument.h"
#include "OrvaneSystemInfo.h"

#include <cmath>
#include <cstdio>

namespace OrvaneSettings
{

void Write (const juce::AudioProcessor& processor, Attributes& kept, const juce::String& version,
            juce::MemoryBlock& destination)
{
    juce::XmlElement settings ("settings");

    const auto rate = processor.getSampleRate();
    const auto wholeRate = std::isfinite (rate) && rate > 0.0 && rate < 2147483647.0 ? (long long) rate : 0LL;

    kept["plugin"] = processor.getName();
    kept["pluginversion"] = version;
    kept["date_modified"] = juce::String (OrvaneSystemInfo::GetUtcTimestamp());
    kept["daw"] = juce::String::fromUTF8 (OrvaneSystemInfo::GetPathTail (
        juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName().toStdString()).c_str());
    kept["samplerate"] = juce::String (wholeRate);
    kept["username"] = juce::String::fromUTF8 (OrvaneSystemInfo::GetFullUserName().c_str());

    for (auto* parameter : processor.getParameters())
    {
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            char text[32] = {};
            std::snprintf (text, sizeof (text), "%.4f", (double) parameter->getValue());
            settings.setAttribute (withID->paramID, text);
            kept.erase (withID->paramID);
        }
    }

    for (const auto& [key, value] : kept)
        settings.setAttribute (key, value);

    juce::AudioProcessor::copyXmlToBinary (settings, destination);
}

bool Read (const void* data, int sizeInBytes, juce::AudioProcessor& processor, Attributes& kept)
{
    auto reading = OrvaneStateDocument::FromBlock (data, sizeInBytes);

    if (reading.element == nullptr)
        return false;

    const auto attributes = OrvaneStateDocument::TakeAttributes (*reading.element);

    for (auto* parameter : processor.getParameters())
    {
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withID == nullptr)
            continue;

        double value = parameter->getValue();

        for (const auto& [name, text] : attributes)
        {
            if (name == withID->paramID)
            {
                value = OrvaneStateDocument::ReadNumber (text);
                break;
            }
        }

        const float narrowed = (float) value;
        parameter->setValue (std::isnan (narrowed) ? 0.0f : juce::jlimit (0.0f, 1.0f, narrowed));
    }

    kept.clear();

    for (const auto& [name, value] : attributes)
        if (name.isNotEmpty() && value.isNotEmpty())
            kept[name] = value;

    return true;
}

} // namespace OrvaneSettings
