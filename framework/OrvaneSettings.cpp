/*
 * Saves a processor's parameters as attributes of one XML element and restores them. The caller's
 * `kept` map links the two directions: Read fills it with the document's non-empty attributes,
 * parameters included, and Write takes the parameters' entries out again before adding the rest to
 * the new document. Both handle only parameters that have an ID.
 */
#include "OrvaneSettings.h"

#include "OrvaneStateDocument.h"
#include "OrvaneSystemInfo.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace OrvaneSettings
{

namespace
{
    juce::String FourDecimals (double value)
    {
        char text[32] = {};
        std::snprintf (text, sizeof (text), "%.4f", value);
        return text;
    }

    // Nine significant digits bring any float back to its bits.
    juce::String Exact (float value)
    {
        char text[32] = {};
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        return text;
    }

    // The result points into `attributes` and is valid only as long as that vector is unchanged.
    const juce::String* Find (const std::vector<std::pair<juce::String, juce::String>>& attributes, const juce::String& name)
    {
        // The first of a name counts, as the plug-in has always read them.
        for (const auto& [key, text] : attributes)
            if (key == name)
                return &text;
        return nullptr;
    }

    /** The exact value beside a four-decimal one, where the two agree. */
    std::optional<double> ExactValue (const juce::String* exactText, double fourDecimals)
    {
        if (exactText == nullptr)
            return {};
        const auto exact = OrvaneStateDocument::ReadWholeNumber (*exactText);
        if (! exact || ! (*exact >= 0.0 && *exact <= 1.0))
            return {};
        // Narrowed to float first because Write rounded a float; the unnarrowed double could round
        // the other way at a boundary. Beside 0.1235, 0.123456001 is accepted and 0.5 is not.
        if (FourDecimals ((double) (float) *exact) != FourDecimals (fourDecimals))
            return {};
        return exact;
    }
}

void Write (const juce::AudioProcessor& processor, Attributes& kept, const juce::String& version,
            juce::MemoryBlock& destination, Precision precision)
{
    juce::XmlElement settings ("settings");

    const auto rate = processor.getSampleRate();
    // Converting a double that does not fit is undefined, so the range is tested first; a rate
    // that is unset or not finite is saved as 0.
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
            const float value = parameter->getValue();
            const auto fourDecimals = FourDecimals (value);
            settings.setAttribute (withID->paramID, fourDecimals);
            // The loop over `kept` runs last and replaces attributes of the same name, so a loaded
            // value left here would overwrite the current one.
            kept.erase (withID->paramID);

            // A value loaded earlier is never written back beside another.
            const auto exactName = withID->paramID + exactSuffix;
            kept.erase (exactName);
            // 0.3f comes back from "0.3000" unchanged and needs no second attribute; 0.123456f is
            // written as "0.1235" and gets "0.123456001" beside it.
            if (precision == Precision::exact && (float) OrvaneStateDocument::ReadNumber (fourDecimals) != value)
                kept[exactName] = Exact (value);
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

        // A parameter the document does not name keeps its present value.
        double value = parameter->getValue();

        if (const auto* text = Find (attributes, withID->paramID))
        {
            value = OrvaneStateDocument::ReadNumber (*text);
            if (const auto exact = ExactValue (Find (attributes, withID->paramID + exactSuffix), value))
                value = *exact;
        }

        const float narrowed = (float) value;
        // NaN is tested first because it would pass through jlimit, whose comparisons are all
        // false for it.
        parameter->setValue (std::isnan (narrowed) ? 0.0f : juce::jlimit (0.0f, 1.0f, narrowed));
    }

    // Cleared only once the block has been read, so a refused one leaves the earlier attributes in
    // place.
    kept.clear();

    for (const auto& [name, value] : attributes)
        if (name.isNotEmpty() && value.isNotEmpty())
            kept[name] = value;

    return true;
}

} // namespace OrvaneSettings
