// The built VST3 and LV2 binaries, loaded through JUCE's own plug-in hosting:
// identity and parameters as a host lists them, and sines rendered at 44.1,
// 48 and 96 kHz with the parameters set through the host, measured against
// the processor's own design response. Mono goes through the VST3 build, the
// one of the two wrappers that offers a mono layout.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    using namespace HostTest;

    /** What the design says, from a processor of our own with the same settings. */
    double DesignedDb (int numChannels, double rate, float amount, float center, float algo, double frequency)
    {
        OwnProcessor reference (numChannels, rate, 512, amount, center, algo);
        return reference.DesignedDb (frequency);
    }

    class HostedPlugin : public testing::TestWithParam<const char*> {};
}

TEST_P (HostedPlugin, PresentsItsIdentityAndParameters)
{
    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Orvane Vantorel Tilt");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    struct Expected { const char* name; float value; const char* text; };
    const Expected expected[] = { { "Tilt Amount", 0.5f, "  0 %" }, { "Center Frequency", 0.392f, "300 Hz" },
                                  { "Algorithm", 0.0f, "Classic" } };
    for (const auto& e : expected)
    {
        auto* parameter = FindParameter (*instance, e.name);
        ASSERT_NE (parameter, nullptr) << e.name;
        EXPECT_NEAR (parameter->getValue(), e.value, 1.0e-6) << e.name;
        EXPECT_NEAR (parameter->getDefaultValue(), e.value, 1.0e-6) << e.name;

        // LV2 carries no value texts; a VST3 host shows ours.
        if (juce::String (GetParam()) == "VST3")
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), e.text) << e.name;
        }
    }

    // The VST3 wrapper adds its own "Bypass"; nothing else beyond our three.
    EXPECT_LE (instance->getParameters().size(), 4);
}

TEST_P (HostedPlugin, RendersTheDesignedTiltAtCommonRates)
{
    struct Case { double rate; int blockSize; };
    const Case cases[] = { { 44100.0, 512 }, { 48000.0, 1024 }, { 96000.0, 64 } };

    for (const auto& c : cases)
        for (float algo : { 0.0f, 0.25f })
            for (float amount : { 0.0f, 1.0f })
            {
                auto instance = GetFormats().Load (GetParam(), c.rate, c.blockSize);
                ASSERT_NE (instance, nullptr);
                Configure (*instance, 2, c.rate, c.blockSize, amount, 0.392f, algo);

                std::cout << GetParam() << " " << c.rate << " Hz, " << (algo == 0.0f ? "Classic " : "Shelving")
                          << " amount " << amount << ":";

                for (double frequency : { 100.0, 1000.0, 10000.0 })
                {
                    const double measured = TestHelpers::MeasureGainDb (*instance, 2, c.rate, frequency, c.blockSize);
                    const double designed = DesignedDb (2, c.rate, amount, 0.392f, algo, frequency);
                    EXPECT_NEAR (measured, designed, 0.05)
                        << GetParam() << " rate " << c.rate << " algo " << algo << " amount " << amount << " at " << frequency;
                    std::cout << "  " << frequency << " Hz " << juce::String (measured, 2) << " dB";
                }

                std::cout << std::endl;
            }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values ("VST3", "LV2"));

TEST (HostedVst3, MonoTiltsOnBothPaths)
{
    for (float algo : { 0.0f, 0.25f })
    {
        auto instance = GetFormats().Load ("VST3", 48000.0, 512);
        ASSERT_NE (instance, nullptr);
        Configure (*instance, 1, 48000.0, 512, 1.0f, 0.392f, algo);
        EXPECT_EQ (instance->getTotalNumInputChannels(), 1);

        for (double frequency : { 100.0, 10000.0 })
            EXPECT_NEAR (TestHelpers::MeasureGainDb (*instance, 1, 48000.0, frequency),
                         DesignedDb (1, 48000.0, 1.0f, 0.392f, algo, frequency), 0.05)
                << "algo " << algo << " at " << frequency;
    }
}

TEST (HostedVst3, NonFiniteInputComesOutFinite)
{
    auto instance = GetFormats().Load ("VST3", 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 48000.0, 256, 1.0f, 0.392f, 0.0f);

    std::vector<std::vector<float>> channels (2, SignalAnalysis::Sine (1000.0, 48000.0, 4096, 0.1));
    channels[0][10] = std::numeric_limits<float>::quiet_NaN();
    channels[1][20] = std::numeric_limits<float>::infinity();
    TestHelpers::Render (*instance, channels, 256);

    for (const auto& channel : channels)
        for (float sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
}

int main (int argc, char** argv)
{
    // Plug-in hosting needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI framework;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
