// The float parameter: construction (default, units, host-visible label),
// the choice index, and the value texts the host and the editor show.

#include "framework/AudioParameterFloatOrvane.h"

#include <gtest/gtest.h>

#include <limits>

using Parameter = juce::AudioParameterFloatOrvane;

namespace
{
    // Builds a parameter with a fixed id, name and default, so a test varies just the translation,
    // range and label. The returned prvalue is constructed directly in the caller's variable,
    // without a copy or move.
    Parameter Continuous (Parameter::ValueTranslation translation, float min, float max, std::string label = {})
    {
        return Parameter ("p", "P", min, max, 0.5f, translation, std::move (label));
    }
}

TEST (Parameter, DefaultIsBothTheHostDefaultAndTheInitialValue)
{
    Parameter p ("amount", "Tilt Amount", -20.0f, 20.0f, 0.5f, Parameter::Bipolar, "%");
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.get(), 0.5f);
    EXPECT_FLOAT_EQ (p.GetDefaultValue(), 0.5f);
    EXPECT_EQ (p.paramID, "amount");
    EXPECT_EQ (p.getVersionHint(), 0);
    EXPECT_EQ (p.getName (100), "Tilt Amount");
}

TEST (Parameter, UnitLabelDefaultsOnlyForFrequencyAndOctaves)
{
    struct Case { Parameter::ValueTranslation translation; std::string label; const char* expected; };
    // An empty label asks for the translation's own unit; a given one wins, as Frequency with "%"
    // shows.
    const Case cases[] = {
        { Parameter::Frequency, "", "Hz" },
        { Parameter::Frequency, "%", "%" },
        { Parameter::Octaves, "", "oct" },
        { Parameter::Linear, "", "" },
        { Parameter::Bipolar, "", "" },
        { Parameter::Duration, "", "" },
    };

    for (const auto& c : cases)
    {
        const auto p = Continuous (c.translation, 1.0f, 10.0f, c.label);
        EXPECT_EQ (p.GetUnitLabel(), c.expected) << "translation " << (int) c.translation;
        // Units travel inside the value text; the host-visible label stays empty.
        EXPECT_TRUE (p.getLabel().isEmpty());
    }
}

TEST (Parameter, ChoiceIndexRoundsHalfAwayFromZero)
{
    // The count of 5 sets the index range, not the two names, so indexes 2 to 4 can be reached
    // without having a name.
    Parameter algo ("algo", "Algorithm", 0.0f, 1.0f, 5, { "Classic", "Shelving" }, 0);
    EXPECT_EQ (algo.GetValueTranslation(), Parameter::Choice);
    EXPECT_FLOAT_EQ (algo.get(), 0.0f);

    // With five positions the index is the value times 4, rounded: 0.124 gives 0.496 and index 0.
    // The 0.125 row settles the rounding mode, since 0.5 goes up to 1 where half-to-even would
    // give 0; 0.375 (1.5) becomes 2 under both.
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 0.124f, 0 }, { 0.125f, 1 }, { 0.25f, 1 },
                                            { 0.374f, 1 }, { 0.375f, 2 }, { 0.5f, 2 }, { 1.0f, 4 } };
    for (auto [value, index] : cases)
        EXPECT_EQ (algo.GetChoiceIndex (value), index) << value;

    Parameter single ("s", "S", 0.0f, 1.0f, 1, { "Only" }, 0);
    EXPECT_EQ (single.GetChoiceIndex (1.0f), 0);
    EXPECT_EQ (single.GetChoiceIndex (0.7f), 0);

    // Outside input never becomes undefined integer conversion.
    EXPECT_EQ (algo.GetChoiceIndex (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (Parameter, ValueTextsOfThePluginParameters)
{
    Parameter amount ("amount", "Tilt Amount", -20.0f, 20.0f, 0.5f, Parameter::Bipolar, "%");
    Parameter center ("center", "Center Frequency", 20.0f, 20000.0f, 0.392f, Parameter::Frequency, "Hz");
    Parameter algo ("algo", "Algorithm", 0.0f, 1.0f, 5, { "Classic", "Shelving" }, 0);

    struct Case { const Parameter* parameter; float value; const char* text; };
    // Amount is -20 + 40 * value: 0.51 gives 0.4, shown as zero with two spaces in place of the
    // sign, and 0.525 gives 1. Center is 20 * 1000^value: 0.7 gives about 2518 Hz, shown as 2.5
    // kHz. Algo at 0.375 rounds to index 2, which has no name, hence the empty text.
    const Case cases[] = {
        { &amount, 0.0f, "-20 %" }, { &amount, 0.25f, "-10 %" }, { &amount, 0.5f, "  0 %" },
        { &amount, 0.51f, "  0 %" }, { &amount, 0.525f, "+1 %" }, { &amount, 0.75f, "+10 %" },
        { &amount, 1.0f, "+20 %" },
        { &center, 0.0f, "20.0 Hz" }, { &center, 0.1f, "40 Hz" }, { &center, 0.392f, "300 Hz" },
        { &center, 0.5f, "632 Hz" }, { &center, 0.7f, "2.5 kHz" }, { &center, 0.9f, "10.0 kHz" },
        { &center, 1.0f, "20 kHz" },
        { &algo, 0.0f, "Classic" }, { &algo, 0.25f, "Shelving" }, { &algo, 0.375f, "" }, { &algo, 1.0f, "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.parameter->GetValueAsText (c.value), c.text) << c.parameter->paramID << " at " << c.value;
        // The host reads the same text through the framework.
        EXPECT_EQ (static_cast<const juce::AudioProcessorParameter*> (c.parameter)->getText (c.value, 1024), juce::String (c.text));
    }
}

TEST (Parameter, ValueTextsOfOtherTranslations)
{
    struct Case { Parameter::ValueTranslation translation; float min, max; std::string label; float value; const char* text; };
    // The space before the unit stays when the label is empty ("50 "), but Reciprocal joins its
    // label directly ("20:1"). Frequency at 0.01 Hz reads as a period: 1 / 0.01 is 100 seconds,
    // whose largest whole unit is one minute. The value 99 gets the same text as Linear.
    const Case cases[] = {
        { Parameter::Percent, 0, 1, "", 0.5f, "50 " },
        { Parameter::Octaves, 0, 1, "", 0.0f, "0.1 oct" },
        { Parameter::Octaves, 0, 1, "", 1.0f, "5.0 oct" },
        { Parameter::CubicGain10, 0, 1, "dB", 1.0f, "+10.0 dB" },
        { Parameter::CubicGain10, 0, 1, "dB", 0.0f, "OFF" },
        { Parameter::CubicGain18, 0, 1, "dB", 1.0f, "+18.1 dB" },
        { Parameter::Linear, 0, 1, "", 0.5f, "0.5 " },
        { Parameter::LinearWhole, 0, 1, "", 0.5f, "0.5 " },
        { Parameter::Linear, -1, 1, "", 0.5f, "+0.00 " },
        { Parameter::Linear, -60, 0, "dB", 0.5f, "-30.00 dB" },
        { Parameter::Linear, 0, 100, "ms", 0.5f, "50 ms" },
        { Parameter::Bipolar, -1, 1, "dB", 0.5f, "  0.0 dB" },
        { Parameter::Bipolar, -1, 1, "dB", 0.75f, "+0.5 dB" },
        { Parameter::Reciprocal, 1, 20, ":1", 0.0f, "1.0:1" },
        { Parameter::Reciprocal, 1, 20, ":1", 1.0f, "20:1" },
        { Parameter::Frequency, 0.01f, 1000, "", 0.0f, "1 minute" },
        { (Parameter::ValueTranslation) 99, 0, 1, "", 0.5f, "0.5 " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Continuous (c.translation, c.min, c.max, c.label).GetValueAsText (c.value), c.text)
            << "translation " << (int) c.translation << " at " << c.value;
}

TEST (Parameter, DurationsUseTheLargestWholeUnit)
{
    // Fractions of the chosen unit are cut, not rounded: 59.9 stays 59 sec and 90 seconds is 1
    // minute. A month counts 30 days (2592000 seconds) and a year 365 (31536000), so 1.5 years
    // reads 1 year. Below one second the unit drops to ms and then micros.
    const std::pair<double, const char*> cases[] = {
        { 1.0, "1 sec" }, { 1.5, "1 sec" }, { 59.9, "59 sec" }, { 60.0, "1 minute" }, { 90.0, "1 minute" },
        { 120.0, "2 minutes" }, { 3600.0, "1 hour" }, { 3.0 * 86400.0, "3 days" }, { 2592000.0, "1 month" },
        { 1.5 * 31536000.0, "1 year" }, { 0.5, "500 ms" }, { 0.0005, "500 micros" },
    };

    for (auto [seconds, text] : cases)
        EXPECT_EQ (Parameter::ShowDuration (seconds, 0), text) << seconds;
}

TEST (Parameter, ListWithoutChoicesSaysSo)
{
    // An empty list differs from one that is too short: the short one gives an empty text for an
    // index without a name, while this one gives a message.
    Parameter empty ("e", "E", 0.0f, 1.0f, 5, std::vector<std::string> {}, 0);
    EXPECT_EQ (empty.GetValueAsText (0.0f), "Modes not set!");
}

TEST (Parameter, HostValuesAreMadeSafeWhereTheyEnter)
{
    // Whatever a host, the editor or a document writes, the stored value is
    // a number from 0 to 1: a NaN keeps the last valid value, everything else
    // is limited to the range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float written; float stored; };
    // The rows are one sequence on one parameter, so their order matters: each NaN row expects
    // what the row before it stored. The NaN after infinity expects 1, which shows that a limited
    // value counts as the last valid one.
    const Case cases[] = { { 0.3f, 0.3f }, { nan, 0.3f }, { inf, 1.0f }, { nan, 1.0f }, { -inf, 0.0f },
                           { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.7f, 0.7f }, { -nan, 0.7f } };

    auto p = Continuous (Parameter::Bipolar, -20.0f, 20.0f);
    juce::AudioProcessorParameter& asHostsSeeIt = p;

    for (const auto& c : cases)
    {
        asHostsSeeIt.setValue (c.written);
        EXPECT_EQ (asHostsSeeIt.getValue(), c.stored) << "after writing " << c.written;
        EXPECT_EQ (p.get(), c.stored) << "after writing " << c.written;
    }

    // The notifying path goes through the same setValue, so the NaN is dropped here too and the
    // 0.7 from the last rows remains.
    p.setValueNotifyingHost (nan);
    EXPECT_EQ (asHostsSeeIt.getValue(), 0.7f);
}
