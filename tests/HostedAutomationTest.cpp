// Host automation takes effect on the sample it was written for.
//
// The VST3: the built binary is driven through IAudioProcessor::process with
// parameter queues of our own (Vst3DirectHost.h), whose points carry sample
// offsets inside the block, as DAWs send them: steps, a 100-sample and a
// 1-sample pulse, several points in one queue, points on two parameters, at
// offsets at the start, middle and end of blocks of 32, 512 and 1024 samples,
// in both arrangements. The LV2 three times: loaded through JUCE's hosting,
// its run() split at each point, the change written between the two parts;
// driven directly (Lv2DirectHost.h) as Ardour drives it, run() split at each
// point and the patch:Set that starts a piece stamped with the piece's last
// frame; and driven directly with each change a patch:Set stamped with its
// frame inside an unsplit run.
//
// Each render is held against our own processor (the reference module) given
// the same changes at the same samples: equal bit for bit throughout. So up to
// a point's sample the output is that of the setting before it, to the bit,
// and from that sample on the processor has taken the new value in (Shelving
// redesigned there, Classic starting its glide there). The onset, the first
// sample that differs from a render that never changes, must fall on the
// point's sample (2 samples' grace), and a while after the last point the
// output must be that of a render held at the final setting throughout.

#include "HostTestSupport.h"
#include "Lv2DirectHost.h"
#include "Vst3DirectHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

namespace
{
    using namespace HostTest;

    constexpr double rate = 48000.0;
    constexpr int numSamples = 16384;
    constexpr float initialAmount = 0.5f, initialCenter = 0.392f;

    // Parameter indexes in our processor, and the names hosts see.
    enum Parameter { amountIndex, centerIndex, algoIndex };
    const char* const parameterNames[] = { "Tilt Amount", "Center Frequency", "Algorithm" };

    struct Change
    {
        int sample;
        Parameter parameter;
        float value;
    };

    /** The automation written around `at`, a sample inside a block. */
    struct Scenario
    {
        const char* name;
        std::vector<Change> (*changesAt) (int at);
    };

    const Scenario scenarios[] = {
        { "step to +20 %", [] (int at) { return std::vector<Change> { { at, amountIndex, 1.0f } }; } },
        { "100-sample pulse", [] (int at) { return std::vector<Change> { { at, amountIndex, 1.0f }, { at + 100, amountIndex, initialAmount } }; } },
        { "1-sample pulse", [] (int at) { return std::vector<Change> { { at, amountIndex, 1.0f }, { at + 1, amountIndex, initialAmount } }; } },
        { "three points, one queue", [] (int at) { return std::vector<Change> { { at, amountIndex, 0.8f }, { at + 5, amountIndex, 0.1f }, { at + 17, amountIndex, 0.95f } }; } },
        { "two parameters", [] (int at) { return std::vector<Change> { { at, amountIndex, 0.9f }, { at + 9, centerIndex, 0.7f } }; } },
    };

    struct Arrangement { const char* name; float algo; };
    const Arrangement arrangements[] = { { "Classic", 0.0f }, { "Shelving", 0.25f } };

    using Channels = std::vector<std::vector<float>>;

    Channels Noise()
    {
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
        Channels channels (2, std::vector<float> (numSamples));
        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = uniform (generator);
        return channels;
    }

    /** Our processor over `input` in the host's blocks of `blockSize`, each
        cut at the changes inside it, every change written just before its
        part: the pieces the plug-ins are to make of a block. (Cut elsewhere,
        Shelving's output may differ in its last bits: JUCE's filters flush
        tiny history values to zero at the end of every call.) */
    Channels OwnRender (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes)
    {
        OwnProcessor processor (2, rate, blockSize, initialAmount, initialCenter, algo);
        Channels output = input;
        size_t next = 0;

        for (int block = 0; block < numSamples; block += blockSize)
        {
            const int blockEnd = std::min (numSamples, block + blockSize);
            for (int start = block; start < blockEnd;)
            {
                for (; next < changes.size() && changes[next].sample <= start; ++next)
                    processor.SetParameter (changes[next].parameter, changes[next].value);

                const int end = next < changes.size() ? std::min (blockEnd, changes[next].sample) : blockEnd;
                Channels part { { output[0].begin() + start, output[0].begin() + end }, { output[1].begin() + start, output[1].begin() + end } };
                processor.Render (part, end - start);
                for (int c = 0; c < 2; ++c)
                    std::copy (part[(size_t) c].begin(), part[(size_t) c].end(), output[(size_t) c].begin() + start);
                start = end;
            }
        }
        return output;
    }

    /** The first sample at which the two renders differ in either channel, or numSamples. */
    int FirstDifference (const Channels& a, const Channels& b)
    {
        int first = numSamples;
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = a[(size_t) c];
            const auto& y = b[(size_t) c];
            const auto at = std::mismatch (x.begin(), x.end(), y.begin(), [] (float p, float q)
                                           { return std::memcmp (&p, &q, sizeof (float)) == 0; });
            first = std::min (first, (int) (at.first - x.begin()));
        }
        return first;
    }

    /** The level of a − b relative to b over [from, numSamples), in dB, in
        the band where the tilt is heard. Outside it Classic keeps a change's
        history for a second or more, as it keeps that of a render's start: two
        of its sections sit just below the Nyquist frequency with a pole within
        2·10⁻⁵ of z = −1, and its high-pass lies below 1 Hz. So both are first
        filtered by (1 − z⁻¹)(1 + z⁻¹)⁴, which has zeros at DC and at Nyquist
        (the level at 20 Hz and at 0.45 × the rate is −58 dB and −52 dB). */
    double DifferenceDb (const Channels& a, const Channels& b, int from)
    {
        const auto inBand = [] (const std::vector<float>& x, int i)
        {
            const auto at = [&] (int k) { return (double) x[(size_t) (i - k)]; };
            const double smoothed[] = { at (0) + 4 * at (1) + 6 * at (2) + 4 * at (3) + at (4),
                                        at (1) + 4 * at (2) + 6 * at (3) + 4 * at (4) + at (5) };
            return smoothed[0] - smoothed[1];
        };

        double difference = 0.0, reference = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < numSamples; ++i)
            {
                const double held = inBand (b[(size_t) c], i);
                const double d = inBand (a[(size_t) c], i) - held;
                difference += d * d;
                reference += held * held;
            }
        return 10.0 * std::log10 (std::max (difference, 1.0e-300) / reference);
    }

    /** Where in a block the first point falls: its first sample, the middle,
        and the last one the host can write a change for, `fromTheEnd` before
        the block's end. */
    std::vector<int> OffsetsInBlock (int blockSize, int fromTheEnd) { return { 1, blockSize / 2 + 3, blockSize - fromTheEnd }; }

    /** The final value of each parameter once every change is made. */
    std::array<float, 3> FinalSetting (float algo, const std::vector<Change>& changes)
    {
        std::array<float, 3> values { initialAmount, initialCenter, algo };
        for (const auto& change : changes)
            values[(size_t) change.parameter] = change.value;
        return values;
    }

    /** Renders the same input through one format with the changes written by
        its kind of host; the caller holds it against our processor. */
    using FormatRender = Channels (*) (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes);

    Channels Vst3Render (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes)
    {
        static Steinberg::IPluginFactory* factory = Vst3Direct::OpenFactory (Vst3Path().toStdString());
        if (factory == nullptr)
        {
            ADD_FAILURE() << "cannot open " << Vst3Path();
            return input;
        }

        Vst3Direct::Instance instance (*factory, rate, blockSize);
        if (! instance.IsReady())
        {
            ADD_FAILURE() << "the VST3 did not start processing";
            return input;
        }

        Steinberg::Vst::ParamID ids[3];
        for (int p = 0; p < 3; ++p)
        {
            ids[p] = instance.ParameterId (parameterNames[p]);
            if (ids[p] == Steinberg::Vst::kNoParamId)
            {
                ADD_FAILURE() << "the VST3 lists no parameter " << parameterNames[p];
                return input;
            }
        }

        Channels output = input;
        instance.Render (output, blockSize, [&] (Vst3Direct::ParameterChanges& queues, int start, int length)
        {
            // The settings the session starts from, as a host sends them with its first block.
            if (start == 0)
            {
                queues.Add (ids[amountIndex], 0, initialAmount);
                queues.Add (ids[centerIndex], 0, initialCenter);
                queues.Add (ids[algoIndex], 0, algo);
            }

            for (const auto& change : changes)
                if (change.sample >= start && change.sample < start + length)
                    queues.Add (ids[change.parameter], change.sample - start, change.value);
        });
        return output;
    }

    Channels Lv2Render (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes)
    {
        auto instance = GetFormats().Load ("LV2", rate, blockSize);
        if (instance == nullptr)
            return input;
        Configure (*instance, 2, rate, blockSize, initialAmount, initialCenter, algo);

        juce::AudioProcessorParameter* parameters[3];
        for (int p = 0; p < 3; ++p)
            if ((parameters[p] = FindParameter (*instance, parameterNames[p])) == nullptr)
            {
                ADD_FAILURE() << "the LV2 lists no parameter " << parameterNames[p];
                return input;
            }

        // The host's cycles are blocks; each is run in parts that end at the
        // points inside it, and a point's value is written before its part.
        Channels output = input;
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int block = 0; block < numSamples; block += blockSize)
        {
            const int blockEnd = std::min (numSamples, block + blockSize);
            for (int start = block; start < blockEnd;)
            {
                for (; next < changes.size() && changes[next].sample <= start; ++next)
                    parameters[changes[next].parameter]->setValueNotifyingHost (changes[next].value);

                const int end = next < changes.size() ? std::min (blockEnd, changes[next].sample) : blockEnd;
                float* pointers[] = { output[0].data() + start, output[1].data() + start };
                juce::AudioBuffer<float> part (pointers, 2, end - start);
                instance->processBlock (part, midi);
                start = end;
            }
        }
        return output;
    }

    /** The built LV2 through its descriptor, and the URIDs of its
        parameters in our order; null, the failure reported, if it cannot be made. */
    std::unique_ptr<Lv2Direct::Instance> OpenLv2 (int blockSize, LV2_URID (&parameters)[3])
    {
        auto instance = std::make_unique<Lv2Direct::Instance> (Lv2Bundle().toStdString(), VANTOREL_LV2_URI, rate, blockSize);
        if (! instance->IsReady())
        {
            ADD_FAILURE() << "cannot instantiate the LV2 in " << Lv2Bundle();
            return nullptr;
        }

        const char* const ids[] = { "amount", "center", "algo" };
        for (int p = 0; p < 3; ++p)
            parameters[p] = instance->Parameter (std::string (VANTOREL_LV2_URI) + ":" + ids[p]);
        return instance;
    }

    /** The LV2 as Ardour drives it: each cycle's run() split at the changes
        inside it, and the patch:Set of each change that starts a piece written
        into that piece's sequence stamped with its last frame (nframes − 1,
        the frame Ardour gives every message it forwards to a plug-in's atom
        port). The settings the session starts from come the same way with the
        first piece. A change on a cycle's last sample makes a 1-frame piece,
        whose last frame is its first. */
    Channels Lv2ArdourRender (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes)
    {
        LV2_URID parameters[3];
        auto instance = OpenLv2 (blockSize, parameters);
        if (instance == nullptr)
            return input;

        Channels output = input;
        size_t next = 0;

        for (int block = 0; block < numSamples; block += blockSize)
        {
            const int blockEnd = std::min (numSamples, block + blockSize);
            for (int start = block; start < blockEnd;)
            {
                const size_t first = next;
                while (next < changes.size() && changes[next].sample <= start)
                    ++next;
                const int end = next < changes.size() ? std::min (blockEnd, changes[next].sample) : blockEnd;
                const int lastFrame = end - start - 1;

                std::vector<Lv2Direct::Instance::Event> events;
                if (start == 0)
                    events = { { lastFrame, parameters[amountIndex], initialAmount }, { lastFrame, parameters[centerIndex], initialCenter },
                               { lastFrame, parameters[algoIndex], algo } };
                for (size_t i = first; i < next; ++i)
                    events.push_back ({ lastFrame, parameters[changes[i].parameter], changes[i].value });

                instance->Run (output[0].data() + start, output[1].data() + start, end - start, events.data(), (int) events.size());
                start = end;
            }
        }
        return output;
    }

    /** The LV2 as a host drives it that stamps each change with its frame
        in the run rather than splitting the run there. */
    Channels Lv2EventsRender (const Channels& input, int blockSize, float algo, const std::vector<Change>& changes)
    {
        LV2_URID parameters[3];
        auto instance = OpenLv2 (blockSize, parameters);
        if (instance == nullptr)
            return input;

        Channels output = input;
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min (blockSize, numSamples - start);
            std::vector<Lv2Direct::Instance::Event> events;

            // The settings the session starts from, with the first run.
            if (start == 0)
                events = { { 0, parameters[amountIndex], initialAmount }, { 0, parameters[centerIndex], initialCenter },
                           { 0, parameters[algoIndex], algo } };

            for (const auto& change : changes)
                if (change.sample >= start && change.sample < start + length)
                    events.push_back ({ change.sample - start, parameters[change.parameter], change.value });

            instance->Run (output[0].data() + start, output[1].data() + start, length, events.data(), (int) events.size());
        }
        return output;
    }

    /** A format, its kind of host, and how far before a block's end that host
        can write a change at its sample: on the last sample itself, except
        with events stamped inside an unsplit run, whose last frame the LV2
        takes for the whole run (Ardour's stamp) unless events lie inside it
        (HostedAutomationEdges). */
    struct Format { const char* name; FormatRender render; int lastOffsetFromTheEnd; };

    // By name in test listings: the bytes gtest would print hold addresses, which differ from run to run.
    void PrintTo (const Format& format, std::ostream* stream) { *stream << format.name; }

    class HostedAutomation : public testing::TestWithParam<Format> {};
}

TEST_P (HostedAutomation, EveryPointTakesEffectOnItsOwnSample)
{
    const auto input = Noise();
    const auto format = GetParam();

    for (int blockSize : { 32, 512, 1024 })
        for (const auto& arrangement : arrangements)
        {
            const auto untouched = OwnRender (input, blockSize, arrangement.algo, {});
            std::ostringstream onsets;

            for (const auto& scenario : scenarios)
            {
                onsets << "  " << scenario.name << ":";

                for (int offset : OffsetsInBlock (blockSize, format.lastOffsetFromTheEnd))
                {
                    // Past the first blocks, whose design the session starts with.
                    const int at = 3 * blockSize + offset;
                    const auto changes = scenario.changesAt (at);
                    const auto context = std::string (format.name) + ", " + arrangement.name + ", blocks of "
                                       + std::to_string (blockSize) + ", " + scenario.name + " at offset "
                                       + std::to_string (offset) + " (sample " + std::to_string (at) + ")";

                    const auto rendered = format.render (input, blockSize, arrangement.algo, changes);
                    const auto expected = OwnRender (input, blockSize, arrangement.algo, changes);

                    const int differsFromExpected = FirstDifference (rendered, expected);
                    EXPECT_EQ (differsFromExpected, numSamples)
                        << context << ": differs from our processor given the same changes from sample " << differsFromExpected;

                    const int onset = FirstDifference (rendered, untouched);
                    EXPECT_GE (onset, at) << context << ": the change is heard " << at - onset << " samples early";
                    EXPECT_LE (onset, at + 2) << context << ": the change is heard " << onset - at << " samples late";
                    onsets << " " << (onset >= at ? "+" : "") << onset - at;

                    // 150 ms after the last point (Classic's glide has long
                    // arrived), the output is that of the final setting held
                    // throughout: the change was not lost.
                    const auto final = FinalSetting (arrangement.algo, changes);
                    OwnProcessor held (2, rate, blockSize, final[amountIndex], final[centerIndex], final[algoIndex]);
                    auto heldOutput = input;
                    held.Render (heldOutput, blockSize);
                    const int settled = changes.back().sample + (int) (0.15 * rate);
                    EXPECT_LT (DifferenceDb (rendered, heldOutput, settled), -60.0)
                        << context << ": not at the final setting 150 ms after the last point";
                }
            }

            std::cout << format.name << " " << arrangement.name << ", blocks of " << blockSize
                      << ", onsets from each first point (samples):" << onsets.str() << std::endl;
        }
}

TEST (HostedAutomationEdges, PointsAtTheBlockEdgesAndPastIt)
{
    // A point at a block's first sample is applied before the block, and one a
    // host places at or past the block's end holds from the next block on:
    // neither splits the block, and neither is lost.
    const auto input = Noise();
    constexpr int blockSize = 512;

    const std::vector<Change> atStart { { 4 * blockSize, amountIndex, 1.0f } };
    const auto expected = OwnRender (input, blockSize, 0.0f, atStart);
    EXPECT_EQ (FirstDifference (Vst3Render (input, blockSize, 0.0f, atStart), expected), numSamples) << "VST3";
    EXPECT_EQ (FirstDifference (Lv2EventsRender (input, blockSize, 0.0f, atStart), expected), numSamples) << "LV2";

    // Written as offset blockSize (and beyond) of the block before: the same as offset 0 of the next.
    static Steinberg::IPluginFactory* factory = Vst3Direct::OpenFactory (Vst3Path().toStdString());
    ASSERT_NE (factory, nullptr);
    for (int pastTheEnd : { blockSize, blockSize + 100 })
    {
        Vst3Direct::Instance vst3 (*factory, rate, blockSize);
        ASSERT_TRUE (vst3.IsReady());
        const auto amount = vst3.ParameterId (parameterNames[amountIndex]);

        auto output = input;
        vst3.Render (output, blockSize, [&] (Vst3Direct::ParameterChanges& queues, int start, int)
        {
            if (start == 3 * blockSize)
                queues.Add (amount, pastTheEnd, 1.0);
        });
        EXPECT_EQ (FirstDifference (output, expected), numSamples) << "VST3, a point at offset " << pastTheEnd;

        Lv2Direct::Instance lv2 (Lv2Bundle().toStdString(), VANTOREL_LV2_URI, rate, blockSize);
        ASSERT_TRUE (lv2.IsReady());
        const Lv2Direct::Instance::Event event { pastTheEnd, lv2.Parameter (std::string (VANTOREL_LV2_URI) + ":amount"), 1.0f };
        output = input;
        for (int start = 0; start < numSamples; start += blockSize)
            lv2.Run (output[0].data() + start, output[1].data() + start, blockSize, &event, start == 3 * blockSize ? 1 : 0);
        EXPECT_EQ (FirstDifference (output, expected), numSamples) << "LV2, an event at frame " << pastTheEnd;
    }
}

TEST (HostedAutomationEdges, Lv2EventsOnTheRunsLastFrame)
{
    // A patch:Set on a run's last frame is taken for the whole run while no
    // other lies inside it, since Ardour stamps there the change a piece
    // starts with: a host that means that frame alone hears it blockSize − 1
    // samples early. Beside events inside the run it keeps its frame, so
    // neither comes before the other and the last value written stays.
    const auto input = Noise();
    constexpr int blockSize = 512, run = 3 * blockSize, last = blockSize - 1;

    struct Case { const char* name; std::vector<Change> written, heard; };
    const Case cases[] = {
        { "alone", { { run + last, amountIndex, 1.0f } }, { { run, amountIndex, 1.0f } } },
        { "after one inside", { { run + 100, amountIndex, 1.0f }, { run + last, amountIndex, 0.2f } },
                              { { run + 100, amountIndex, 1.0f }, { run + last, amountIndex, 0.2f } } },
        { "after the first frame", { { run, amountIndex, 1.0f }, { run + last, centerIndex, 0.7f } },
                                   { { run, amountIndex, 1.0f }, { run, centerIndex, 0.7f } } },
    };

    for (const auto& c : cases)
        for (const auto& arrangement : arrangements)
        {
            const auto rendered = Lv2EventsRender (input, blockSize, arrangement.algo, c.written);
            const auto expected = OwnRender (input, blockSize, arrangement.algo, c.heard);
            EXPECT_EQ (FirstDifference (rendered, expected), numSamples) << arrangement.name << ", last frame " << c.name;
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedAutomation,
                          testing::Values (Format { "VST3", &Vst3Render, 1 }, Format { "LV2", &Lv2Render, 1 },
                                           Format { "LV2_Ardour_pieces", &Lv2ArdourRender, 1 },
                                           Format { "LV2_events_in_the_run", &Lv2EventsRender, 2 }),
                          [] (const testing::TestParamInfo<Format>& instance) { return std::string (instance.param.name); });
