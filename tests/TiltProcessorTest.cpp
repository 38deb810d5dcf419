// The tilt processor as a host sees it (identity, layouts, parameters) and
// its two signal paths: which filters run for which "algo" value, the Classic
// state surviving a detour through Shelving, mono on both paths, and recovery
// from non-finite or absurd input.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    // Describes a layout of exactly one input and one output bus, so the layout test can ask about
    // any pairing without reconfiguring a processor.
    Layout MakeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        Layout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }

    // The seed makes the samples repeatable: two calls with the same arguments return equal noise.
    // One generator fills the channels in turn, so left and right differ. Samples lie in
    // [-amplitude, amplitude), which is [-0.5, 0.5) by default.
    std::vector<std::vector<float>> Noise (int numChannels, int numSamples, int seed, float amplitude = 0.5f)
    {
        juce::Random random (seed);
        std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = amplitude * (2.0f * random.nextFloat() - 1.0f);
        return channels;
    }

    // Tests that compare two runs need this as well: two infinities of the same sign are equal, so
    // runs that failed alike would still pass an equality check.
    bool AllFinite (const std::vector<std::vector<float>>& channels)
    {
        for (const auto& channel : channels)
            for (float sample : channel)
                if (! std::isfinite (sample))
                    return false;
        return true;
    }

    // The amount and algo values are normalised, 0 to 1, and are set before preparation so that
    // the first block already runs with them. The center frequency keeps its default.
    std::unique_ptr<VantorelTiltAudioProcessor> Prepared (int numChannels, float amount, float algo, double rate = 48000.0)
    {
        auto p = std::make_unique<VantorelTiltAudioProcessor>();
        p->GetAmountParameter().setValueNotifyingHost (amount);
        p->GetAlgoParameter().setValueNotifyingHost (algo);
        TestHelpers::Prepare (*p, numChannels, rate);
        return p;
    }
}

// Everything here is read from a newly constructed processor that has not been prepared, so the
// parameter texts are those of the default values.
TEST (TiltProcessor, IdentityAsAHostSeesIt)
{
    VantorelTiltAudioProcessor p;
    EXPECT_EQ (p.getName(), "Orvane Vantorel Tilt");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    const auto& parameters = p.getParameters();
    // The size is asserted rather than expected because the loop below indexes three parameters.
    // The order is checked too: index 0 must be "amount", 1 "center" and 2 "algo".
    ASSERT_EQ (parameters.size(), 3);
    const char* ids[] = { "amount", "center", "algo" };
    const char* names[] = { "Tilt Amount", "Center Frequency", "Algorithm" };
    const char* texts[] = { "  0 %", "300 Hz", "Classic" };

    for (int i = 0; i < 3; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        // Stops the test before the next line dereferences a null pointer if a parameter carries
        // no ID.
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, ids[i]);
        EXPECT_EQ (parameters[i]->getName (64), names[i]);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), texts[i]);
    }
}

// Equal channel sets on both sides are not enough: 5.1 in and out is refused although it matches.
// A disabled bus on either side is refused as well.
TEST (TiltProcessor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    VantorelTiltAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (MakeLayout (c.in, c.out)), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (TiltProcessor, AlgoValueSelectsThePath)
{
    // Each edge is tried from both sides where it matters: 0.124 still gives Classic (0) and 0.125
    // gives Shelving (1), while 0.375 is back to Classic. Values at the top of the range, 0.5 and
    // 1.0, are Classic too, so Shelving is a window and not everything above a threshold.
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 0.124f, 0 }, { 0.125f, 1 }, { 0.25f, 1 },
                                            { 0.375f, 0 }, { 0.5f, 0 }, { 1.0f, 0 } };

    for (auto [value, expectedPath] : cases)
    {
        // Classic advances the equalizers; Shelving leaves them untouched.
        auto p = Prepared (2, 1.0f, value);
        auto noise = Noise (2, 256, 1);
        TestHelpers::Render (*p, noise);

        // Relies on both readings being 0 in a new processor until Classic has run. Either one
        // being non-zero is proof enough that the cascade saw the noise.
        const bool classicRan = p->GetClassic().GetEqualizer (2).GetLastOutput (0) != 0.0
                                || p->GetClassic().GetHighPass().GetLastInput (0) != 0.0;
        EXPECT_EQ (classicRan ? 0 : 1, expectedPath) << "algo " << value;
        // The algorithm the processor reports must agree with the path that was observed to run,
        // not just with the table.
        EXPECT_EQ (p->GetAlgorithm() == TiltAlgorithm::Shelving ? 1 : 0, expectedPath) << "algo " << value;
    }
}

TEST (TiltProcessor, ShelvingIsTheShelvedClampedInputTimesTheOutputGain)
{
    auto p = Prepared (2, 1.0f, 0.25f);
    // Every block, the first included, is shelved with the current design.
    auto warmUp = Noise (2, 512, 1);
    // Render overwrites its buffer, so the warm-up input is copied first; the reference filters
    // need it later to reach the same state.
    const auto warmUpInput = warmUp;
    TestHelpers::Render (*p, warmUp, 512);

    auto input = Noise (2, 512, 2, 3.0f);
    // Big enough that the boosted highs pass the clamp on some samples.
    auto output = input;
    TestHelpers::Render (*p, output, 512);

    // Reference: the same shelf designs run by hand.
    auto low = TestHelpers::ShelfCoefficients (*p, ShelvingArrangement::lowLeft);
    auto high = TestHelpers::ShelfCoefficients (*p, ShelvingArrangement::highLeft);
    // This pair of filters holds the state of one channel, so only the left channel is followed
    // and compared.
    juce::dsp::IIR::Filter<float> lowFilter (low), highFilter (high);

    // The shelves run on from one block to the next.
    for (float sample : warmUpInput[0])
        highFilter.processSample (lowFilter.processSample (sample));

    for (size_t i = 0; i < input[0].size(); ++i)
    {
        float shelved = highFilter.processSample (lowFilter.processSample (input[0][i]));
        // The clamp comes after both shelves and before the output gain, and it is lopsided: a
        // shelved value of 25 becomes 20, while -25 passes unchanged.
        shelved = juce::jlimit (-30.0f, 20.0f, shelved);
        // The product is formed in double and rounded to float once. The comparison is exact, so
        // multiplying in single precision here could differ in the last bit and fail.
        EXPECT_EQ (output[0][i], (float) ((double) shelved * p->GetOutputGain())) << i;
    }
}

TEST (TiltProcessor, PerSampleHookAndBlockLoopGiveTheSameBits)
{
    // The per-sample hook runs the Classic cascade in its plain form; the block
    // loop runs it two channels to a register where SSE2 exists. Every
    // section on, some on, all off.
    for (float amount : { 1.0f, 0.50083f, 0.5f, 0.0f })
    {
        // Two processors with equal settings are needed because filtering changes the state;
        // running both ways on one instance would start the second from where the first ended.
        auto block = Prepared (2, amount, 0.0f);
        auto single = Prepared (2, amount, 0.0f);
        const auto input = Noise (2, 3000, 11);

        auto output = input;
        TestHelpers::Render (*block, output, 256);

        // The per-sample hook is called directly here, without a block call around it, so the
        // preparation step is run once by hand before the loop.
        single->PreCalculate();
        size_t mismatches = 0;

        for (size_t i = 0; i < input[0].size(); ++i)
        {
            const auto out = single->ProcessPerSample ({ input[0][i], input[1][i] });
            // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal. Mismatches
            // are counted so that a failure gives one message per amount instead of up to 3000.
            if (std::memcmp (&out.left, &output[0][i], sizeof (float)) != 0
                || std::memcmp (&out.right, &output[1][i], sizeof (float)) != 0)
                ++mismatches;
        }

        EXPECT_EQ (mismatches, 0u) << "amount " << amount;
    }
}

// Both instances hear the same first and second noise, but one renders a Shelving block in
// between. The second outputs can match exactly only if that block neither advances nor resets the
// Classic filters.
TEST (TiltProcessor, ClassicResumesItsStateAfterADetourThroughShelving)
{
    auto direct = Prepared (2, 0.9f, 0.0f);
    auto detour = Prepared (2, 0.9f, 0.0f);

    auto first = Noise (2, 1000, 3), second = Noise (2, 1000, 4), shelved = Noise (2, 1000, 5);
    auto firstCopy = first;
    TestHelpers::Render (*direct, first);
    TestHelpers::Render (*detour, firstCopy);

    detour->GetAlgoParameter().setValueNotifyingHost (0.25f);
    TestHelpers::Render (*detour, shelved);
    detour->GetAlgoParameter().setValueNotifyingHost (0.0f);

    auto secondCopy = second;
    TestHelpers::Render (*direct, second);
    TestHelpers::Render (*detour, secondCopy);
    EXPECT_EQ (second, secondCopy);
}

TEST (TiltProcessor, MonoWorksOnBothPaths)
{
    for (float algo : { 0.0f, 0.25f })
    {
        auto p = Prepared (1, 1.0f, algo);
        // The gain is measured by running the processor at 1 kHz and then compared with the
        // magnitude its own design predicts for the algorithm in use.
        const double measured = TestHelpers::MeasureGainDb (*p, 1, 48000.0, 1000.0);
        const double designed = SignalAnalysis::ToDecibels (p->GetMagnitude (p->GetAlgorithm(), 1000.0));
        EXPECT_NEAR (measured, designed, 0.02) << "algo " << algo;
        // Agreement alone would also hold if both figures were close to 0 dB, so the gain must
        // differ from flat by more than 3 dB.
        EXPECT_GT (std::abs (measured), 3.0) << "the tilt must act on mono too";
    }
}

TEST (TiltProcessor, NonFiniteInputIsSilenceAndFiltersRecoverAtOnce)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (float algo : { 0.0f, 0.25f })
        for (float value : bad)
        {
            // The poisoned run must equal a run that received silence instead.
            auto poisoned = Prepared (2, 1.0f, algo);
            auto reference = Prepared (2, 1.0f, algo);
            auto input = Noise (2, 2048, 6);
            auto clean = input;
            // The bad samples fall at different times in the two channels, so each has a valid
            // sample beside it. As only the bad ones are zeroed in the clean copy, muting the
            // neighbouring channel or the rest of the block would fail the comparison.
            input[0][100] = value;
            input[1][700] = value;
            clean[0][100] = 0.0f;
            clean[1][700] = 0.0f;

            TestHelpers::Render (*poisoned, input, 256);
            TestHelpers::Render (*reference, clean, 256);

            EXPECT_TRUE (AllFinite (input)) << "algo " << algo << " value " << value;
            EXPECT_EQ (input, clean) << "algo " << algo << " value " << value;
        }
}

TEST (TiltProcessor, AbsurdFiniteInputCannotPoisonTheShelves)
{
    // Finite but far beyond any signal: the boosted shelf overflows single
    // precision; the next block must be clean again.
    auto p = Prepared (2, 1.0f, 0.25f);
    auto warmUp = Noise (2, 512, 1);
    TestHelpers::Render (*p, warmUp, 512);

    // The largest float is about 3.4e38, so the noise itself is still finite, but a gain of
    // roughly 1.14 on a peak sample is enough to overflow.
    auto loud = Noise (2, 512, 7, 3.0e38f);
    TestHelpers::Render (*p, loud);
    EXPECT_TRUE (AllFinite (loud));

    auto quiet = Noise (2, 512, 8, 0.1f);
    TestHelpers::Render (*p, quiet);
    EXPECT_TRUE (AllFinite (quiet));
    // The input never exceeds 0.1, so a last sample of 5 or more would mean that something of the
    // loud block still rings in the filters.
    EXPECT_LT (std::abs (quiet[0][511]), 5.0f);
}

TEST (TiltProcessor, LowRatesStayFiniteOnBothPaths)
{
    for (double rate : { 1000.0, 3999.0, 4000.0, 4001.0, 4005.0, 5000.0, 5657.0, 5700.0, 8000.0 })
        for (float algo : { 0.0f, 0.25f })
            for (float amount : { 0.0f, 1.0f })
            {
                auto p = Prepared (2, amount, algo, rate);
                // The run is long so that slow growth has time to show: 20000 samples last 20 s at
                // 1000 Hz and 2.5 s at 8000 Hz.
                auto noise = Noise (2, 20000, 9);
                TestHelpers::Render (*p, noise);
                // Must come before the peak search: std::max (peak, NaN) returns peak, so a NaN
                // would go unnoticed there.
                ASSERT_TRUE (AllFinite (noise)) << rate;

                float peak = 0.0f;
                for (float s : noise[0])
                    peak = std::max (peak, std::abs (s));
                // A filter can be unstable and still finite at the end of the run. The bound is
                // 2000 times the noise's amplitude of 0.5, so it catches runaway growth and not
                // ordinary boost.
                EXPECT_LT (peak, 1000.0f) << "rate " << rate << " algo " << algo << " amount " << amount;
            }
}

TEST (TiltProcessor, NonFiniteParameterValuesFromAHostCannotPoisonTheFilters)
{
    // A host that writes NaN or an infinity between blocks (automation gone
    // wrong, a broken control message) must leave a run that equals one in
    // which the bad write never happened (NaN) or the range's limit was
    // written (infinities), and every later valid value must be heard.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float written; float equivalent; };
    // The equivalent for NaN is 0.8 because that is the value both parameters hold before the bad
    // write, so it stands for no change.
    const Case cases[] = { { nan, 0.8f }, { inf, 1.0f }, { -inf, 0.0f } };

    for (float algo : { 0.0f, 0.25f })
        for (const auto& c : cases)
            for (auto* which : { "amount", "center" })
            {
                auto hostile = Prepared (2, 0.8f, algo);
                auto reference = Prepared (2, 0.8f, algo);
                auto* hostileParameter = juce::String (which) == "amount" ? &hostile->GetAmountParameter() : &hostile->GetCenterParameter();
                auto* referenceParameter = juce::String (which) == "amount" ? &reference->GetAmountParameter() : &reference->GetCenterParameter();
                // Prepared has already set the amount to 0.8, but the center is still at its
                // default; setting it here makes the NaN case's equivalent hold for both
                // parameters.
                referenceParameter->setValueNotifyingHost (0.8f);
                hostileParameter->setValueNotifyingHost (0.8f);

                auto first = Noise (2, 1024, 3), firstClean = first;
                TestHelpers::Render (*hostile, first, 256);
                TestHelpers::Render (*reference, firstClean, 256);

                hostileParameter->setValueNotifyingHost (c.written);
                referenceParameter->setValueNotifyingHost (c.equivalent);
                // 70000 samples are about 1.5 s at 48 kHz, so the bad value stays in place over
                // more than 270 blocks of 256 before a valid one replaces it.
                auto second = Noise (2, 70000, 4), secondClean = second;
                TestHelpers::Render (*hostile, second, 256);
                TestHelpers::Render (*reference, secondClean, 256);

                hostileParameter->setValueNotifyingHost (0.3f);
                referenceParameter->setValueNotifyingHost (0.3f);
                auto third = Noise (2, 1024, 5), thirdClean = third;
                TestHelpers::Render (*hostile, third, 256);
                TestHelpers::Render (*reference, thirdClean, 256);

                const auto label = juce::String (which) + " = " + juce::String (c.written) + ", algo " + juce::String (algo);
                EXPECT_TRUE (AllFinite (second) && AllFinite (third)) << label;
                EXPECT_EQ (second, secondClean) << label;
                // Checks the recovery: if the parameter stayed stuck, or the filters kept any
                // trace of the bad write, the output after moving to 0.3 would differ from the
                // reference.
                EXPECT_EQ (third, thirdClean) << label;
            }
}
