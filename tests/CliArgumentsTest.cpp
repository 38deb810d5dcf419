// The tool's settings in the user's terms must land where the parameters'
// own texts say they are: --center-hz F shows F Hz, --amount-percent P shows
// P %. A mapping that drifted from the parameter's would pass every other test
// while rendering the wrong setting.

#include "plugin/PluginProcessor.h"
#include "tools/cli/CliOptions.h"

#include <gtest/gtest.h>

TEST (CliArguments, CenterInHertzShowsThatFrequency)
{
    VantorelTiltAudioProcessor processor;
    struct Case { double hz; const char* text; };
    const Case cases[] = { { 20.0, "20.0 Hz" }, { 100.0, "100 Hz" }, { 300.0, "300 Hz" },
                           { 1000.0, "1000 Hz" }, { 4500.0, "4.5 kHz" }, { 20000.0, "20 kHz" } };

    for (const auto& c : cases)
    {
        const float normalised = TiltLaw::CenterFromHz (c.hz);
        EXPECT_GE (normalised, 0.0f);
        EXPECT_LE (normalised, 1.0f);
        EXPECT_EQ (juce::String (processor.GetCenterParameter().GetValueAsText (normalised)).trim(), c.text) << c.hz << " Hz";
    }

    // The default 0.392 is the 300 Hz a user would type.
    EXPECT_NEAR (TiltLaw::CenterFromHz (299.94), 0.392f, 1.0e-5f);
}

TEST (CliArguments, AmountInPercentShowsThatPercentage)
{
    VantorelTiltAudioProcessor processor;
    struct Case { double percent; float normalised; const char* text; };
    const Case cases[] = { { -20.0, 0.0f, "-20 %" }, { -10.0, 0.25f, "-10 %" }, { 0.0, 0.5f, "0 %" },
                           { 12.0, 0.8f, "+12 %" }, { 20.0, 1.0f, "+20 %" } };

    for (const auto& c : cases)
    {
        const float normalised = TiltLaw::AmountFromPercent (c.percent);
        EXPECT_FLOAT_EQ (normalised, c.normalised) << c.percent << " %";
        EXPECT_EQ (juce::String (processor.GetAmountParameter().GetValueAsText (normalised)).trim(), c.text) << c.percent << " %";
    }
}

// The manual page is made from --help, so an option the parser takes but the
// help leaves out would be missing from both.
TEST (CliArguments, HelpListsEveryOptionTheParserTakes)
{
    const juce::String usage (CliArguments::Usage());
    const auto names = CliArguments::OptionNames();
    ASSERT_GE (names.size(), 10);

    // An entry begins a line ("  --bits N ...") or follows its short form ("  -q, --quiet").
    for (const auto& name : names)
        EXPECT_TRUE (usage.contains ("\n  " + name + " ") || usage.contains ("\n  " + name + ",")
                     || usage.contains (", " + name + " ")) << name;
}
