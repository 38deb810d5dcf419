// The tool's settings in the user's terms must land where the parameters'
// own texts say they are: --center-hz F shows F Hz, --amount-percent P shows
// P %. A mapping that drifted from the parameter's would pass every other test
// while rendering the wrong setting.

#include "plugin/PluginProcessor.h"
#include "tools/cli/CliOptions.h"

#include <gtest/gtest.h>

// Feeds settings in the user's terms through the conversions and the command-line parser, and
// holds the results against three references: the parameters' own value texts, a copy read back
// from a JSON document, and words expected in error messages. Each test but the one on the help
// text walks a table in a loop, so a new case is usually a new row. Where a row has a mistake
// field, nullptr means that the parse must succeed; otherwise the parse must fail and its message
// must contain those words. No audio is processed.
TEST (CliArguments, CenterInHertzShowsThatFrequency)
{
    VantorelTiltAudioProcessor processor;
    struct Case { double hz; const char* text; };
    const Case cases[] = { { 20.0, "20.0 Hz" }, { 100.0, "100 Hz" }, { 300.0, "300 Hz" },
                           { 1000.0, "1000 Hz" }, { 4500.0, "4.5 kHz" }, { 20000.0, "20 kHz" } };

    for (const auto& c : cases)
    {
        const float normalised = TiltLaw::CenterFromHz (c.hz);
        // A host parameter takes normalised values from 0 to 1, so rounding at 20 Hz or 20000 Hz
        // must not push the result past either end.
        EXPECT_GE (normalised, 0.0f);
        EXPECT_LE (normalised, 1.0f);
        // The text is asked for the value passed in, so the processor's own setting stays as it
        // is. The text is rounded, which makes this a coarser check than the one on 299.94 Hz
        // below.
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
        // The rows follow 0.5 + percent / 40: 12 % gives 0.5 + 0.3 = 0.8 and -10 % gives 0.25. The
        // comparison allows for the last bits of a float.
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
    // An empty list of names would let the loop below pass without checking anything.
    ASSERT_GE (names.size(), 10);

    // An entry begins a line ("  --bits N ...") or follows its short form ("  -q, --quiet").
    for (const auto& name : names)
        EXPECT_TRUE (usage.contains ("\n  " + name + " ") || usage.contains ("\n  " + name + ",")
                     || usage.contains (", " + name + " ")) << name;
}

// A batch handed to other processes travels as its settings document: read
// back, it must be the same batch, every value to the bit and every file
// absolute, and a document that is damaged or holds a value no front end
// gives is refused rather than half read.
TEST (RenderSettings, TravelWholeAsADocument)
{
    // The rows share out the options because some exclude each other, such as -y and -n. They mix
    // "--name value" with "--name=value", and use numbers such as 7.3 and 0.123456789 that have no
    // exact binary form, so a document that rounded them would be noticed.
    const juce::StringArray commandLines[] = {
        { "a.wav", "b.flac", "-o", "out", "--amount-percent", "7.3", "--center-hz=431.7", "--algo", "shelving", "--bits", "16",
          "--no-dither", "--block", "333", "-y", "-q" },
        { "a.wav", "-o", "out", "--match", "ref.wav", "--center", "0.123456789", "--keep-loudness", "--to", "ogg",
          "--quality", "7", "--state", "saved.xml", "-n", "--report", "batch.jsonl" },
        { "a.wav", "--output-dir=/tmp/x", "--amount=0.00001234567" },
        { "in.wav", "out.wav", "--save-state", "s.xml", "--amount-percent=-19.99999" },
    };

    for (const auto& args : commandLines)
    {
        juce::String error;
        const auto first = CliArguments::Parse (args, error);
        // A failed parse must stop the test here, since first is dereferenced below.
        ASSERT_TRUE (first.has_value()) << error;

        // The round trip goes through text, not just the tree of values, so digits lost in writing
        // or reading numbers show up too.
        const auto text = juce::JSON::toString (first->ToDocument());
        const auto second = RenderSettings::FromDocument (juce::JSON::parse (text));
        ASSERT_TRUE (second.has_value()) << text;

        // Equality is exact on purpose: a tolerance would hide a value that changed slightly on
        // the way to another process.
        EXPECT_EQ (second->amount, first->amount);
        EXPECT_EQ (second->center, first->center);
        EXPECT_EQ (second->algo, first->algo);
        EXPECT_EQ (second->input, first->input);
        EXPECT_EQ (second->output, first->output);
        EXPECT_EQ (second->stateFile, first->stateFile);
        EXPECT_EQ (second->matchFile, first->matchFile);
        EXPECT_EQ (second->saveStateFile, first->saveStateFile);
        EXPECT_EQ (second->reportFile, first->reportFile);
        EXPECT_EQ (second->keepLoudness, first->keepLoudness);
        EXPECT_EQ (second->bits, first->bits);
        EXPECT_EQ (second->noDither, first->noDither);
        EXPECT_EQ (second->quality, first->quality);
        EXPECT_EQ (second->blockSize, first->blockSize);
        EXPECT_EQ (second->outputExtension, first->outputExtension);
        EXPECT_EQ (second->overwrite, first->overwrite);
        EXPECT_EQ (second->skipExisting, first->skipExisting);
        EXPECT_EQ (second->quiet, first->quiet);
        EXPECT_EQ (second->outputDir, first->outputDir);
        // The list of inputs does not travel. The first row names two files and still comes back
        // with an empty list, so a reader of the document cannot take the batch's files from it.
        EXPECT_TRUE (second->inputs.isEmpty());
    }

    const auto good = juce::JSON::toString (RenderSettings().ToDocument());
    // The undamaged document has to be accepted first; otherwise every refusal below could come
    // from some other cause.
    ASSERT_TRUE (RenderSettings::FromDocument (juce::JSON::parse (good)).has_value());
    // Each row spoils one value of the default document: a wrong kind, a number out of range
    // (block 0, bits 12), a wrong type (block as a string, quiet as 0), or a path that is not
    // absolute. The left-hand texts depend on the spacing the JSON writer uses, one space after
    // the colon.
    const std::pair<const char*, const char*> damaged[] = {
        { "\"kind\": \"vantorel-tilt render settings\"", "\"kind\": \"something else\"" },
        { "\"block\": 512", "\"block\": 0" },
        { "\"block\": 512", "\"block\": \"512\"" },
        { "\"bits\": 0", "\"bits\": 12" },
        { "\"amount\": null", "\"amount\": \"1.5\"" },
        { "\"amount\": null", "\"amount\": \"nan\"" },
        { "\"state\": null", "\"state\": \"relative.xml\"" },
        { "\"quiet\": false", "\"quiet\": 0" },
    };
    for (const auto& [from, to] : damaged)
    {
        // Replacing a text that is not there changes nothing, and the good document would then be
        // accepted. This check names the real cause when a key, a default or the spacing has
        // changed.
        ASSERT_TRUE (good.contains (from)) << from << " in " << good;
        EXPECT_FALSE (RenderSettings::FromDocument (juce::JSON::parse (good.replace (from, to))).has_value()) << to;
    }
    // Well-formed JSON, but an array where an object is needed.
    EXPECT_FALSE (RenderSettings::FromDocument (juce::JSON::parse ("[1, 2]")).has_value());
    // A void value is also what juce::JSON::parse returns for text it cannot read.
    EXPECT_FALSE (RenderSettings::FromDocument (juce::var()).has_value());
}

// The cluster's address and wait are the command line's: a mistake in
// either is a usage error said before Python and Dask start, in the
// words Dask would have used for an address it takes.
TEST (CliArguments, SchedulerAddressesAreThoseDaskTakes)
{
    struct Case { const char* address; const char* mistake; };   // mistake: words of the message, or nullptr
    // The port is tested on both sides of its limits: 1 and 65535 pass, 0 and 65536 do not. The
    // twenty-digit port does not fit in 64 bits, so a conversion that wrapped around could turn it
    // into a valid number. Everything after the port's colon counts as the port, which is why
    // "8786/status" is a port mistake.
    const Case cases[] = {
        { "tcp://127.0.0.1:8786", nullptr },
        { "tls://scheduler.example.org:8786", nullptr },
        { "dask-scheduler:8786", nullptr },              // bare HOST:PORT is tcp
        { "node_7.cluster:1", nullptr },
        { "tcp://[::1]:65535", nullptr },
        { "[fe80::1%eth0]:8786", nullptr },
        { " tcp://10.0.0.2:8786 ", nullptr },            // as pasted
        { "foo:bar", "the port must be a number from 1 to 65535" },
        { "tcp://host:0", "the port must be a number from 1 to 65535" },
        { "tcp://host:65536", "the port must be a number from 1 to 65535" },
        { "tcp://host:99999999999999999999", "the port must be a number from 1 to 65535" },
        { "tcp://host:-1", "the port must be a number from 1 to 65535" },
        { "tcp://host:8786/status", "the port must be a number from 1 to 65535" },
        { "tcp://host", "the port is missing" },
        { "scheduler", "the port is missing" },
        { "tcp://[::1]", "the port is missing" },
        { "tcp://:8786", "the host is missing" },
        { "tcp://::1:8786", "an IPv6 host goes in brackets" },
        { "tcp://[::1:8786", "bracket is not closed" },
        { "[scheduler]:8786", "must be an IPv6 address" },
        { "tcp://ho st:8786", "the host must be a name or an IP address" },
        { "udp://host:8786", "the scheme must be tcp:// or tls://" },
        { "inproc://host:8786", "the scheme must be tcp:// or tls://" },
        { "", "needs the scheduler's address" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // The address is an argument of its own and no shell is involved, so the spaces around a
        // pasted address and the empty string reach the parser unchanged.
        const auto options = CliArguments::Parse ({ "a.wav", "-o", "out", "--scheduler", c.address }, error);
        if (c.mistake == nullptr)
        {
            ASSERT_TRUE (options.has_value()) << c.address << ": " << error;
            // Only the surrounding spaces go; "dask-scheduler:8786" is kept without a scheme put
            // in front.
            EXPECT_EQ (options->scheduler, juce::String (c.address).trim());
            EXPECT_EQ (options->schedulerTimeout, 5.0) << "the default wait";
        }
        else
        {
            EXPECT_FALSE (options.has_value()) << c.address;
            EXPECT_TRUE (error.startsWith ("--scheduler ")) << error;
            EXPECT_TRUE (error.contains (c.mistake)) << c.address << ": " << error;
            // The message must quote the address as it was given. The empty address is exempt, as
            // there is nothing to quote.
            EXPECT_TRUE (juce::String (c.address).isEmpty() || error.contains (juce::String ("\"") + c.address + "\"")) << error;
        }
    }
}

TEST (CliArguments, SchedulerTimeoutIsAPositiveNumberOfSecondsForACluster)
{
    struct Case { juce::StringArray args; double seconds; const char* mistake; };
    const juce::StringArray batch { "a.wav", "-o", "out", "--scheduler", "tcp://h:1" };
    // Copies the common arguments before adding to them, so no row sees the options of another.
    const auto with = [&batch] (const juce::StringArray& more)
    {
        auto args = batch;
        args.addArray (more);
        return args;
    };
    // The upper limit is inclusive: 86400 passes and 86401 does not. "nan" needs a row because it
    // compares false with everything, so a plain test for "0 or less" would let it through; "5s"
    // shows that trailing letters are not ignored. The last two rows give a wait without a
    // scheduler, once for a batch and once for a single file.
    const Case cases[] = {
        { with ({ "--scheduler-timeout", "0.25" }), 0.25, nullptr },
        { with ({ "--scheduler-timeout=30" }), 30.0, nullptr },
        { with ({ "--scheduler-timeout", "1e2" }), 100.0, nullptr },
        { with ({ "--scheduler-timeout", "86400" }), 86400.0, nullptr },
        { with ({ "--scheduler-timeout", "0" }), 0, "greater than 0" },
        { with ({ "--scheduler-timeout", "-5" }), 0, "greater than 0" },
        { with ({ "--scheduler-timeout", "5s" }), 0, "greater than 0" },
        { with ({ "--scheduler-timeout", "nan" }), 0, "greater than 0" },
        { with ({ "--scheduler-timeout", "inf" }), 0, "greater than 0" },
        { with ({ "--scheduler-timeout", "86401" }), 0, "at most 86400" },
        { with ({ "--scheduler-timeout", "3", "--scheduler-timeout", "4" }), 0, "given twice" },
        { { "a.wav", "-o", "out", "--scheduler-timeout", "3" }, 0, "give --scheduler ADDRESS" },
        { { "a.wav", "b.wav", "--scheduler-timeout", "3" }, 0, "give --scheduler ADDRESS" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto options = CliArguments::Parse (c.args, error);
        if (c.mistake == nullptr)
        {
            ASSERT_TRUE (options.has_value()) << c.args.joinIntoString (" ") << ": " << error;
            // Exact comparison works because 0.25, 30, 100 and 86400 are all exact in a double.
            EXPECT_EQ (options->schedulerTimeout, c.seconds);
        }
        else
        {
            EXPECT_FALSE (options.has_value()) << c.args.joinIntoString (" ");
            EXPECT_TRUE (error.contains (c.mistake)) << c.args.joinIntoString (" ") << ": " << error;
        }
    }
}

// -n keeps what exists and skips its render: it applies where a render
// writes an output file, and never together with -y, which replaces it.
TEST (CliArguments, SkipExistingIsForOutputFilesAndNotWithOverwrite)
{
    struct Case { juce::StringArray args; const char* mistake; };
    // Both spellings are accepted, also for a batch sent to a scheduler. "-n" followed by
    // "--skip-existing" is one option given twice, not two options.
    const Case cases[] = {
        { { "a.wav", "b.wav", "-n" }, nullptr },
        { { "a.wav", "c.wav", "-o", "out", "--skip-existing" }, nullptr },
        { { "a.wav", "-o", "out", "-n", "--scheduler", "tcp://h:1" }, nullptr },
        { { "a.wav", "b.wav", "-n", "-y" }, "give one or the other" },
        { { "a.wav", "-o", "out", "--overwrite", "--skip-existing" }, "give one or the other" },
        { { "a.wav", "b.wav", "-n", "--skip-existing" }, "given twice" },
        { { "a.wav", "-", "-n" }, "standard output is not one" },
        { { "a.wav", "--match", "r.wav", "--dry-run", "-n" }, "--dry-run renders nothing" },
        { { "--print-response", "-n" }, "needs an input and an output file" },
        { { "analyze", "a.wav", "-n" }, "does not apply to analyze" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto options = CliArguments::Parse (c.args, error);
        if (c.mistake == nullptr)
        {
            ASSERT_TRUE (options.has_value()) << c.args.joinIntoString (" ") << ": " << error;
            // Overwrite is checked as well, so that asking to skip cannot also switch on
            // replacing.
            EXPECT_TRUE (options->skipExisting && ! options->overwrite) << c.args.joinIntoString (" ");
        }
        else
        {
            EXPECT_FALSE (options.has_value()) << c.args.joinIntoString (" ");
            // Only part of the message is compared, so the wording around it can change without
            // touching the table.
            EXPECT_TRUE (error.contains (c.mistake)) << c.args.joinIntoString (" ") << ": " << error;
        }
    }
}
