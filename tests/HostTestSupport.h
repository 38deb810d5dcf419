/*
 * A test takes the shared formats from GetFormats(), has Load create an instance and hands it to
 * Configure before rendering. Load goes through Instantiate, which scans first and then creates
 * from the description it found. Failures are recorded in GoogleTest, but callers must still check
 * the instance for null.
 */
#pragma once

// Loading the built VST3 and LV2 binaries through JUCE's own plug-in hosting,
// shared by every host-level test.

#include "HostDriving.h"
#include "OwnProcessor.h"
#include "VantorelIdentity.h"

#include <gtest/gtest.h>

namespace HostTest
{

// The environment is read on each call; an unset or empty variable falls back to the path compiled
// in.
inline juce::String Vst3Path()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VANTOREL_VST3_PATH", {});
    return overridden.isNotEmpty() ? overridden : juce::String (VANTOREL_VST3_PATH);
}

inline juce::String Lv2Bundle()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VANTOREL_LV2_PATH", {});
    return overridden.isNotEmpty() ? overridden : juce::String (VANTOREL_LV2_PATH);
}

// `identifier` is a file path for VST3 and the plug-in's URI for LV2. If the scan yields several
// types, the first is used.
inline std::unique_ptr<juce::AudioPluginInstance> Instantiate (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                               double rate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);

    if (types.isEmpty())
    {
        ADD_FAILURE() << format.getName() << " found no plug-in in " << identifier;
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

struct Formats
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    Formats()
    {
        // Only the bundle under test: the default search path (~/.lv2) may
        // hold an installed copy with the same URI.
        lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (Lv2Bundle()).getParentDirectory().getFullPathName()),
                                   false, false);
    }

    // Any name other than "VST3" loads the LV2 build, whose URI is resolved through the folder
    // searched in the constructor.
    std::unique_ptr<juce::AudioPluginInstance> Load (const juce::String& which, double rate, int blockSize)
    {
        if (which == "VST3")
            return Instantiate (vst3, Vst3Path(), rate, blockSize);
        return Instantiate (lv2, VANTOREL_LV2_URI, rate, blockSize);
    }
};

inline Formats& GetFormats()
{
    // Built on the first call, so the LV2 folder is searched once per process and later changes to
    // its variable have no effect.
    static Formats formats;
    return formats;
}

inline juce::AudioProcessorParameter* FindParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The three values are normalised: an amount of 0.0 reads "-20 %", 1.0 reads "+20 %". A failed
// ASSERT leaves only this function, so the calling test continues with an unprepared instance.
inline void Configure (juce::AudioPluginInstance& instance, int numChannels, double rate, int blockSize, float amount, float center, float algo)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (instance.setBusesLayout (layout)) << numChannels << " channels";

    const std::pair<const char*, float> values[] = { { "Tilt Amount", amount }, { "Center Frequency", center }, { "Algorithm", algo } };
    for (auto [name, value] : values)
    {
        auto* parameter = FindParameter (instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    instance.setRateAndBufferSizeDetails (rate, blockSize);
    instance.prepareToPlay (rate, blockSize);
}

} // namespace HostTest
