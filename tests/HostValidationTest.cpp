// The checks a strict plug-in validator runs, against the built VST3 and LV2
// binaries loaded through JUCE's plug-in hosting: layouts offered and refused,
// parameters with their texts and ranges, programs, saved state (also into
// another instance and from a blob an earlier build saved), processing at
// common rates and awkward block sizes with hostile input, processing without
// release, parameter writes from another thread, and output equal to the
// processor's own.

#include "HostTestSupport.h"
#include "NyquistEnergy.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using namespace HostTest;

    struct Settings
    {
        float amount, center, algo;
    };

    // The settings the stored state blobs were saved with.
    constexpr Settings storedSettings { 0.8f, 0.6f, 0.25f };

    juce::AudioProcessor::BusesLayout Layout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }

    const char* const parameterNames[] = { "Tilt Amount", "Center Frequency", "Algorithm" };

    /** Our three parameters, found by name: the LV2 host lists them in an
        order of its own, with the wrapper's "Bypass" among them. */
    std::array<juce::AudioProcessorParameter*, 3> OurParameters (juce::AudioProcessor& processor)
    {
        std::array<juce::AudioProcessorParameter*, 3> found {};
        for (auto* parameter : processor.getParameters())
            for (size_t i = 0; i < found.size(); ++i)
                if (parameter->getName (100) == parameterNames[i])
                    found[i] = parameter;

        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NE (found[i], nullptr) << parameterNames[i];
        return found;
    }

    void SetParameters (juce::AudioProcessor& processor, const Settings& settings)
    {
        const auto parameters = OurParameters (processor);
        const float values[] = { settings.amount, settings.center, settings.algo };
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr)
                parameters[i]->setValueNotifyingHost (values[i]);
    }

    void ExpectParameters (juce::AudioProcessor& processor, const Settings& settings, const char* context)
    {
        const auto parameters = OurParameters (processor);
        const float values[] = { settings.amount, settings.center, settings.algo };
        // The saved document keeps four decimals.
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            if (parameters[i] != nullptr)
            {
                EXPECT_NEAR (parameters[i]->getValue(), values[i], 1.0e-4) << parameterNames[i] << ", " << context;
            }
        }
    }

    /** prepareToPlay first: JUCE's VST3 host skips a second preparation when
        the rate and block size it already knows are unchanged, so they must
        not be set before it. Our own processor needs them set for its design. */
    void Prepare (juce::AudioProcessor& processor, double rate, int blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
    }

    /** Sets the parameters as a host does and lets them arrive: an LV2 host
        hands parameter changes to the plug-in only with the next run, so one
        block is processed before anything is saved or compared. */
    void SetAndDeliver (juce::AudioProcessor& processor, const Settings& settings)
    {
        SetParameters (processor, settings);
        const auto stereo = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor.setBusesLayout (Layout (stereo, stereo)));
        Prepare (processor, 48000.0, 512);
        std::vector<std::vector<float>> silence (2, std::vector<float> (512, 0.0f));
        TestHelpers::Render (processor, silence, 512);
    }

    /** Noise at −20 dBFS, the same for every call with the same seed. */
    std::vector<std::vector<float>> Noise (int numChannels, int numSamples, int seed = 7)
    {
        juce::Random random (seed);
        std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = 0.1f * (2.0f * random.nextFloat() - 1.0f);
        return channels;
    }

    /** Noise with every kind of value a careless host or a broken upstream
        plug-in may send: NaN, both infinities, subnormals, huge finite values. */
    std::vector<std::vector<float>> HostileInput (int numChannels, int numSamples)
    {
        auto channels = Noise (numChannels, numSamples);
        const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                                  -1.0e-40f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
        int k = 0;
        for (auto& channel : channels)
            for (int i = 97; i < numSamples; i += 331)
                channel[(size_t) i] = hostile[k++ % std::size (hostile)];

        // A stretch of subnormal input, on which recursive filters decay.
        for (auto& channel : channels)
            for (int i = numSamples / 2; i < juce::jmin (numSamples, numSamples / 2 + 2000); ++i)
                channel[(size_t) i] = 1.0e-39f;
        return channels;
    }

    struct Census
    {
        int nan = 0, inf = 0, subnormal = 0;
    };

    Census Count (const std::vector<std::vector<float>>& channels)
    {
        Census census;
        for (const auto& channel : channels)
            for (float sample : channel)
            {
                census.nan += std::isnan (sample) ? 1 : 0;
                census.inf += std::isinf (sample) ? 1 : 0;
                census.subnormal += std::fpclassify (sample) == FP_SUBNORMAL ? 1 : 0;
            }
        return census;
    }

    /** Prepares `hosted` as stereo without touching its parameters, renders
        the same noise through it and through a processor of our own with
        `settings`, and returns the largest difference between the two. */
    double DifferenceFromOwn (juce::AudioProcessor& hosted, const Settings& settings, int blockSize = 512)
    {
        constexpr double rate = 48000.0;
        const auto stereo = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (hosted.setBusesLayout (Layout (stereo, stereo)));
        Prepare (hosted, rate, blockSize);

        OwnProcessor own (2, rate, blockSize, settings.amount, settings.center, settings.algo);

        auto fromHost = Noise (2, 24000);
        auto fromOwn = fromHost;
        TestHelpers::Render (hosted, fromHost, blockSize);
        own.Render (fromOwn, blockSize);

        // The first block after preparation is left out: the Shelving path runs
        // its shelves over a block before the recalculation the preparation
        // asked for, so that block depends on what the instance did before.
        double largest = 0.0;
        for (size_t c = 0; c < fromHost.size(); ++c)
            for (size_t i = (size_t) blockSize; i < fromHost[c].size(); ++i)
                largest = std::max (largest, (double) std::abs (fromHost[c][i] - fromOwn[c][i]));
        return largest;
    }

    // The same code on the same numbers: equal to the last bit is the
    // expectation; the bound leaves room only for a wrapper's copy.
    constexpr double sameOutput = 1.0e-7;

    /** After a restore: the plug-in must run on the restored settings, and a
        VST3 host must show them. An LV2 host is never told: the state reader
        sets the parameters without notifying anyone, and LV2 has no call for
        a host to read a value back, so its view stays as it was. */
    void ExpectRestored (juce::AudioPluginInstance& instance, bool isVst3, const Settings& settings, const char* context)
    {
        if (isVst3)
            ExpectParameters (instance, settings, context);
        EXPECT_LE (DifferenceFromOwn (instance, settings), sameOutput) << context;
    }

    juce::File TestData (const char* name) { return juce::File (VANTOREL_TEST_DATA_DIR).getChildFile (name); }

    juce::String StoredStateName (const juce::String& format) { return format.toLowerCase() + "-state-2.3.1.bin"; }

    class HostValidation : public testing::TestWithParam<const char*>
    {
    protected:
        bool IsVst3() const { return juce::String (GetParam()) == "VST3"; }
    };
}

TEST_P (HostValidation, OffersOnlyMatchingMonoAndStereoLayouts)
{
    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");

    using Set = juce::AudioChannelSet;
    struct Case { Set input, output; bool vst3, lv2; };
    // The LV2 wrapper publishes a fixed set of ports: stereo only.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::mono(), true, false },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::createLCR(), Set::createLCR(), false, false },
        { Set::quadraphonic(), Set::quadraphonic(), false, false },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::stereo(), Set::create5point1(), false, false },
    };

    for (const auto& c : cases)
    {
        const bool expected = IsVst3() ? c.vst3 : c.lv2;
        EXPECT_EQ (instance->checkBusesLayoutSupported (Layout (c.input, c.output)), expected)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // After refusals the plug-in still runs as stereo.
    ASSERT_TRUE (instance->setBusesLayout (Layout (Set::stereo(), Set::stereo())));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_P (HostValidation, ParametersKeepTheirRangeAndTexts)
{
    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    OwnProcessor own (2, 48000.0, 512, 0.5f, 0.392f, 0.0f);

    const auto hostedParameters = OurParameters (*instance);
    const float values[] = { 0.0f, 0.1f, 0.25f, 0.392f, 0.5f, 0.75f, 1.0f };

    for (size_t p = 0; p < hostedParameters.size(); ++p)
    {
        auto* hosted = hostedParameters[p];
        ASSERT_NE (hosted, nullptr);
        EXPECT_TRUE (hosted->isAutomatable()) << parameterNames[p];

        for (float value : values)
        {
            hosted->setValueNotifyingHost (value);
            EXPECT_NEAR (hosted->getValue(), value, 1.0e-6) << parameterNames[p] << " at " << value;

            // A VST3 host asks the plug-in for the text of any value; LV2 has no such call.
            if (IsVst3())
            {
                EXPECT_EQ (hosted->getText (value, 100), own.ParameterText ((int) p, value)) << parameterNames[p] << " at " << value;
            }
        }
    }

    if (IsVst3())
    {
        // The texts a host shows for the extremes, spelled out once.
        struct Text { size_t index; float value; const char* text; };
        const Text texts[] = { { 0, 0.0f, "-20 %" }, { 0, 1.0f, "+20 %" }, { 1, 0.0f, "20.0 Hz" },
                               { 1, 1.0f, "20 kHz" }, { 2, 0.25f, "Shelving" }, { 2, 0.0f, "Classic" } };
        for (const auto& t : texts)
            EXPECT_EQ (hostedParameters[t.index]->getText (t.value, 100).trim(), juce::String (t.text))
                << parameterNames[t.index] << " at " << t.value;
    }

    // A host may send values outside 0…1; the plug-in must keep running on them.
    Configure (*instance, 2, 48000.0, 512, 0.5f, 0.392f, 0.0f);
    for (float outside : { -0.5f, 1.5f, 100.0f, -100.0f })
    {
        for (auto* hosted : hostedParameters)
            hosted->setValueNotifyingHost (outside);

        auto channels = Noise (2, 4096);
        TestHelpers::Render (*instance, channels, 512);
        const auto census = Count (channels);
        EXPECT_EQ (census.nan + census.inf + census.subnormal, 0) << "after writing " << outside;
    }
}

TEST_P (HostValidation, HasOneDefaultProgramThatChangesNothing)
{
    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // JUCE's VST3 wrapper lists "Default" in its unit info but adds the
    // program-change parameter only from two programs on, and JUCE's VST3 host
    // finds programs only through that parameter: it sees none. The LV2
    // bundle lists "Default" as its preset.
    if (IsVst3())
    {
        EXPECT_EQ (instance->getNumPrograms(), 0);
        return;
    }

    ASSERT_EQ (instance->getNumPrograms(), 1);
    EXPECT_EQ (instance->getProgramName (0), "Default");

    SetAndDeliver (*instance, storedSettings);
    instance->setCurrentProgram (0);
    EXPECT_LE (DifferenceFromOwn (*instance, storedSettings), sameOutput) << "after choosing the program";
}

TEST_P (HostValidation, StateRestoresIntoTheSameAndAnotherInstance)
{
    auto first = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (first, nullptr);
    SetAndDeliver (*first, storedSettings);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // Into another instance, before it was ever prepared, as a host opening a project does.
    auto second = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    ExpectRestored (*second, IsVst3(), storedSettings, "another instance");

    // Back into the first after the user moved everything.
    SetAndDeliver (*first, { 0.1f, 0.2f, 0.0f });
    first->setStateInformation (saved.getData(), (int) saved.getSize());
    ExpectRestored (*first, IsVst3(), storedSettings, "the same instance");

    // A second save of the restored instance restores the same values again.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    auto third = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    ExpectRestored (*third, IsVst3(), storedSettings, "a state saved after a restore");
}

TEST_P (HostValidation, RestoresStateSavedByAnEarlierBuild)
{
    const auto file = TestData (StoredStateName (GetParam()).toRawUTF8());

    // VANTOREL_WRITE_STATE_DATA=1 saves this build's state as the test data,
    // for a release whose projects later builds must keep opening.
    if (juce::SystemStats::getEnvironmentVariable ("VANTOREL_WRITE_STATE_DATA", {}) == "1")
    {
        auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
        ASSERT_NE (instance, nullptr);
        SetAndDeliver (*instance, storedSettings);
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        ASSERT_TRUE (file.replaceWithData (saved.getData(), saved.getSize()));
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();

    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->setStateInformation (stored.getData(), (int) stored.getSize());
    ExpectRestored (*instance, IsVst3(), storedSettings, "stored state");
}

TEST_P (HostValidation, OutputStaysCleanAtEveryRateAndBlockSize)
{
    struct Case { double rate; int prepared, block; };
    std::vector<Case> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 7, 64, 512, 4096 })
            cases.push_back ({ rate, block, block });

    // Blocks larger than the host announced in prepareToPlay. Not for VST3:
    // the format forbids them, and JUCE's VST3 wrapper copies every block into
    // scratch buffers sized at preparation, overrunning them before our code
    // is reached.
    if (! IsVst3())
    {
        cases.push_back ({ 48000.0, 64, 4096 });
        cases.push_back ({ 44100.0, 1, 512 });
    }

    for (const auto& c : cases)
        for (float algo : { 0.0f, 0.25f })
        {
            auto instance = GetFormats().Load (GetParam(), c.rate, c.prepared);
            ASSERT_NE (instance, nullptr);
            Configure (*instance, 2, c.rate, c.prepared, 1.0f, 0.392f, algo);

            auto channels = HostileInput (2, (int) (c.rate / 4.0));
            TestHelpers::Render (*instance, channels, c.block);
            instance->releaseResources();

            const auto census = Count (channels);
            EXPECT_EQ (census.nan, 0) << c.rate << " Hz, block " << c.block << ", algo " << algo;
            EXPECT_EQ (census.inf, 0) << c.rate << " Hz, block " << c.block << ", algo " << algo;
            EXPECT_EQ (census.subnormal, 0) << c.rate << " Hz, block " << c.block << ", algo " << algo;
        }
}

TEST_P (HostValidation, SurvivesClosingWithoutReleaseAndPreparingAgain)
{
    {
        // Closed while still prepared, as a host that crashes out of a session does.
        auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
        ASSERT_NE (instance, nullptr);
        Configure (*instance, 2, 48000.0, 512, 0.9f, 0.392f, 0.0f);
        auto channels = Noise (2, 4800);
        TestHelpers::Render (*instance, channels, 512);
        EXPECT_EQ (Count (channels).nan + Count (channels).inf, 0);
    }

    // Prepared again at another rate and block size without a release in between.
    auto instance = GetFormats().Load (GetParam(), 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 44100.0, 256, 0.9f, 0.392f, 0.25f);
    auto channels = Noise (2, 4410);
    TestHelpers::Render (*instance, channels, 256);

    Prepare (*instance, 96000.0, 1024);
    auto more = Noise (2, 9600);
    TestHelpers::Render (*instance, more, 1024);
    const auto census = Count (more);
    EXPECT_EQ (census.nan + census.inf + census.subnormal, 0);
}

TEST_P (HostValidation, ParametersWrittenFromAnotherThreadWhileProcessing)
{
    auto instance = GetFormats().Load (GetParam(), 48000.0, 64);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 48000.0, 64, 0.5f, 0.392f, 0.0f);

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        juce::Random random (11);
        const auto& parameters = instance->getParameters();
        while (! done.load())
        {
            for (int p = 0; p < 3; ++p)
                parameters[p]->setValueNotifyingHost (random.nextFloat());
            std::this_thread::yield();
        }
    });

    Census census;
    for (int round = 0; round < 200; ++round)
    {
        auto channels = Noise (2, 2048, round);
        TestHelpers::Render (*instance, channels, 64);
        const auto counted = Count (channels);
        census.nan += counted.nan;
        census.inf += counted.inf;
        census.subnormal += counted.subnormal;
    }

    done = true;
    writer.join();

    EXPECT_EQ (census.nan, 0);
    EXPECT_EQ (census.inf, 0);
    EXPECT_EQ (census.subnormal, 0);
}

TEST_P (HostValidation, OutputEqualsTheProcessorsOwn)
{
    const Settings settings[] = { { 0.8f, 0.3f, 0.0f }, { 0.15f, 0.7f, 0.25f }, { 1.0f, 0.392f, 0.0f } };

    for (const auto& s : settings)
        for (int blockSize : { 512, 7 })
        {
            auto instance = GetFormats().Load (GetParam(), 48000.0, blockSize);
            ASSERT_NE (instance, nullptr);
            SetParameters (*instance, s);
            EXPECT_LE (DifferenceFromOwn (*instance, s, blockSize), sameOutput)
                << "amount " << s.amount << " center " << s.center << " algo " << s.algo << " block " << blockSize;
        }
}

TEST_P (HostValidation, AStepOfAmountLeavesNoRingingNearNyquist)
{
    // Host automation of "amount" at one block, on band-limited noise: from
    // 100 ms after the step, nothing near the Nyquist frequency beyond what a
    // constant render at the new setting holds (or below -100 dBFS).
    constexpr int blockSize = 256;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = NyquistEnergy::Program (rate, 1.5);
        const int changeAt = (int) (0.5 * rate) / blockSize * blockSize;

        for (float to : { 1.0f, 0.6f })
        {
            const auto render = [&] (float from)
            {
                auto instance = GetFormats().Load (GetParam(), rate, blockSize);
                EXPECT_NE (instance, nullptr);
                if (instance == nullptr)
                    return input;
                Configure (*instance, 2, rate, blockSize, from, 0.392f, 0.0f);
                return NyquistEnergy::RenderWithStep (*instance, *FindParameter (*instance, "Tilt Amount"), input, to, changeAt,
                                                      blockSize);
            };

            const auto changed = render (0.5f), constant = render (to);
            const double worst = NyquistEnergy::ExpectSettled (changed, constant, changeAt + (int) (0.1 * rate), rate,
                                                               std::string (GetParam()) + " at " + std::to_string ((int) rate)
                                                                   + " Hz, amount 0.5 to " + std::to_string (to));
            std::cout << GetParam() << " " << rate << " Hz, amount 0.5 -> " << to << ": worst near Nyquist from 100 ms on "
                      << worst << " dBFS" << std::endl;
        }
    }
}

TEST_P (HostValidation, NonFiniteParameterValuesFromTheHostAreHarmless)
{
    // A host that sends NaN or an infinity for a parameter (an LV2 patch:Set,
    // a VST3 parameter change) must not poison the filters: the output stays
    // clean and equals, sample for sample, that of a second instance that was
    // sent the value the plug-in makes of it instead (the last valid value
    // for NaN, the range's limit for an infinity), before and after valid
    // values arrive again.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { float written; Settings equivalent; };
    const Settings before { 0.8f, 0.5f, 0.0f };
    const Case cases[] = { { nan, before }, { inf, { 1.0f, 1.0f, 0.0f } }, { -inf, { 0.0f, 0.0f, 0.0f } } };

    for (float algo : { 0.0f, 0.25f })
        for (const auto& c : cases)
        {
            const auto context = juce::String ("value ") + juce::String (c.written) + ", algo " + juce::String (algo);
            auto hostile = GetFormats().Load (GetParam(), 48000.0, 512);
            auto reference = GetFormats().Load (GetParam(), 48000.0, 512);
            ASSERT_TRUE (hostile != nullptr && reference != nullptr);
            SetAndDeliver (*hostile, { before.amount, before.center, algo });
            SetAndDeliver (*reference, { before.amount, before.center, algo });

            const auto hostileParameters = OurParameters (*hostile);
            hostileParameters[0]->setValueNotifyingHost (c.written);
            hostileParameters[1]->setValueNotifyingHost (c.written);
            SetParameters (*reference, { c.equivalent.amount, c.equivalent.center, algo });

            // Past the periodic redesign, which reads the values again.
            auto fromHostile = Noise (2, 70000), fromReference = fromHostile;
            TestHelpers::Render (*hostile, fromHostile, 512);
            TestHelpers::Render (*reference, fromReference, 512);
            const auto census = Count (fromHostile);
            EXPECT_EQ (census.nan + census.inf, 0) << context;
            EXPECT_EQ (fromHostile, fromReference) << context;

            SetParameters (*hostile, { 0.3f, 0.6f, algo });
            SetParameters (*reference, { 0.3f, 0.6f, algo });
            auto after = Noise (2, 4096, 9), afterReference = after;
            TestHelpers::Render (*hostile, after, 512);
            TestHelpers::Render (*reference, afterReference, 512);
            EXPECT_EQ (after, afterReference) << context;
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostValidation, testing::Values ("VST3", "LV2"));

// The editor needs a display. Under ctest this test runs once more inside a
// virtual X server (xvfb-run); elsewhere without a display it is skipped.
// VST3 only: opening the LV2 build's UI through JUCE 7.0.5's LV2 hosting ends
// the process on an X error (BadAtom) under Xvfb, as does putting the VST3
// editor's host window on the virtual screen. So the editor is created and
// deleted the way a host opens and closes it, without a window of its own.
class HostedEditor : public testing::Test {};

TEST_F (HostedEditor, OpensAndClosesWhileProcessing)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    auto instance = GetFormats().Load ("VST3", 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 48000.0, 256, 0.7f, 0.392f, 0.0f);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    Census census;
    std::thread audio ([&]
    {
        int seed = 0;
        while (! done.load())
        {
            auto channels = Noise (2, 256, seed++);
            {
                const juce::ScopedLock lock (instance->getCallbackLock());
                TestHelpers::Render (*instance, channels, 256);
            }
            const auto counted = Count (channels);
            census.nan += counted.nan;
            census.inf += counted.inf;
            ++blocks;
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        // The host's window takes the size our fixed-size editor asks for.
        EXPECT_EQ (editor->getWidth(), 350);
        EXPECT_EQ (editor->getHeight(), 230);

        juce::Thread::sleep (50);
    }

    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (census.nan + census.inf, 0);
}

namespace juce
{
    // The platform's one step of the message loop (juce_events, Linux).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    /** What a host sees of one parameter, in order: "begin", "end", "value". */
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { Add ("value"); }
        void parameterGestureChanged (int, bool starting) override { Add (starting ? "begin" : "end"); }

        void Add (const char* event)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            events.push_back (event);
        }

        std::vector<std::string> Take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (events, {});
        }

        std::mutex mutex;
        std::vector<std::string> events;
    };

    /** Runs the message loop for a while. The framework's own timed loop
        needs modal loops, which nothing else here wants, so its one step
        (the platform's, which the framework's loops call too) is taken here. */
    void DispatchFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** Runs a command (xdotool) to its end while the message loop runs, so
        that the editor receives the events it makes, then a little longer for
        the last of them to land. */
    bool RunWhileDispatching (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        if (! child.start (command, 0))
            return false;
        while (child.isRunning())
            DispatchFor (10);
        DispatchFor (300);
        return child.getExitCode() == 0;
    }

    /** At least one value change, every one inside a gesture, and exactly one
        gesture holding them; gestures closed and never nested. */
    void ExpectOneGestureAroundTheChanges (const std::vector<std::string>& events, const std::string& what)
    {
        int open = 0, changes = 0, gesturesWithChanges = 0;
        bool changedInThisGesture = false;
        std::string seen;
        for (const auto& event : events)
        {
            seen += event + " ";
            if (event == "begin")
            {
                EXPECT_EQ (open, 0) << what << ": a gesture opened inside another: " << seen;
                ++open;
                changedInThisGesture = false;
            }
            else if (event == "end")
            {
                EXPECT_EQ (open, 1) << what << ": a gesture closed that was not open: " << seen;
                open = 0;
                gesturesWithChanges += changedInThisGesture ? 1 : 0;
            }
            else
            {
                EXPECT_EQ (open, 1) << what << ": a change outside a gesture: " << seen;
                ++changes;
                changedInThisGesture = true;
            }
        }
        EXPECT_EQ (open, 0) << what << ": a gesture left open: " << seen;
        EXPECT_GT (changes, 0) << what << ": no change reached the host: " << seen;
        EXPECT_EQ (gesturesWithChanges, 1) << what << ": " << seen;
    }
}

TEST_F (HostedEditor, KnobMovesReachTheHostInsideOneGesture)
{
    // A real mouse (xdotool) on the editor in a real window of a window
    // manager: hosts recording automation in Touch or Latch mode record only
    // inside a gesture, so a drag and a double-click reset must each be one
    // gesture around their changes, opened before the first and closed after
    // the last. The VST3 only: JUCE 7.0.5's LV2 wrapper drops every gesture
    // on its way out ("TODO ... once it's supported by LV2"), and LV2 hosts
    // learn of none, whatever the editor does.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    const std::string format = "VST3";
    auto instance = GetFormats().Load (format, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 48000.0, 256, 0.5f, 0.392f, 0.0f);
    auto* amount = FindParameter (*instance, "Tilt Amount");
    ASSERT_NE (amount, nullptr);

    GestureLog log;
    amount->addListener (&log);

    // Audio runs, as in a host: the LV2 host hands what the editor writes to
    // the plug-in, and back to its own parameters, around process calls.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            auto channels = Noise (2, 256, 1);
            {
                const juce::ScopedLock lock (instance->getCallbackLock());
                TestHelpers::Render (*instance, channels, 256);
            }
            juce::Thread::sleep (5);
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const juce::Point<int> origin { 40, 40 };
    editor->setTopLeftPosition (origin);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (false);
    // Until the window manager has mapped the window, and the plug-in's view
    // inside it has had time to draw: a mouse there before would miss it.
    for (int wait = 0; wait < 50 && ! editor->isShowing(); ++wait)
        DispatchFor (100);
    ASSERT_TRUE (editor->isShowing());
    DispatchFor (1000);
    log.Take();

    // The centre of the Tilt Amount knob, on the screen.
    const auto x = juce::String (origin.x + 105), y = juce::String (origin.y + 135);

    juce::StringArray drag { "xdotool", "mousemove", x, y, "sleep", "0.2", "mousedown", "1", "sleep", "0.2" };
    for (int step = 1; step <= 8; ++step)
        drag.addArray ({ "mousemove", x, juce::String (origin.y + 135 - 5 * step), "sleep", "0.05" });
    drag.addArray ({ "sleep", "0.2", "mouseup", "1" });
    ASSERT_TRUE (RunWhileDispatching (drag));
    ExpectOneGestureAroundTheChanges (log.Take(), format + ", a drag");
    EXPECT_GT (amount->getValue(), 0.55f) << "the drag did not move the knob";

    ASSERT_TRUE (RunWhileDispatching ({ "xdotool", "mousemove", x, y, "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1" }));
    ExpectOneGestureAroundTheChanges (log.Take(), format + ", a double-click");
    EXPECT_NEAR (amount->getValue(), 0.5f, 1.0e-6f) << "the double-click did not reset the knob";

    amount->removeListener (&log);
    editor.reset();
    done = true;
    audio.join();
}
