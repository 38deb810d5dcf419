/*
 * Turns the program's arguments into a CliOptions, or into one line that says what is wrong with
 * them. Collect makes text of argv; Parse then works in two steps that share a CommandLine. Read
 * walks the words once, storing option values as it meets them and setting the file names aside.
 * FinishAnalyze or FinishUse then decides from the names and options which use is meant, and
 * refuses what does not fit it. Read and the Finish functions return their mistake as text, empty
 * for success, so the first mistake ends the parse.
 */
#include "CliOptions.h"

#include "cli/CliCluster.h"
#include "offline/ProcessorSetup.h"
#include "offline/SettingsTable.h"
#include "files/AudioWriter.h"
#include "framework/OrvaneStateDocument.h"
#include "framework/OrvaneSystemInfo.h"
#include "plugin/TiltLaw.h"


#include <string>

#include <cmath>
#include <cstdio>

namespace CliArguments
{

namespace
{
    /** The whole text must be one finite number: "e", ".", "1-2" or "12abc"
        are mistakes, not zero. */
    std::optional<double> NumberIn (const juce::String& text, double low, double high)
    {
        // Both ends belong to the range: a value equal to `low` or `high` passes. A caller that
        // wants an end shut out tests for it itself, as --scheduler-timeout does with 0.
        const auto number = OrvaneStateDocument::ReadWholeNumber (text);
        if (! number || *number < low || *number > high)
            return std::nullopt;
        return number;
    }

    // A relative name is taken from the current directory and an absolute one stays as it is.
    // Empty text would give the directory itself, so callers refuse it first.
    juce::File FromCommandLine (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** A file to read, where `-` is standard input, as for GNU tools. */
    juce::File InputFromCommandLine (const juce::String& path)
    {
        // The whole word is compared, so a file really named - is still reached as ./-, which
        // putting it after -- would not achieve.
        return path == "-" ? CliOptions::StandardInput() : FromCommandLine (path);
    }
}

bool Collect (int argc, const char* const* argv, juce::StringArray& args, juce::String& error)
{
    // Starts at 1 to leave out the program's name, so that args[0] is the first word the user
    // typed; Read looks for "analyze" there.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        // The test is by comparison: an argument that the conversion has to change was not well
        // formed.
        if (OrvaneSystemInfo::ToWellFormedUtf8 (argument.data(), argument.size()) != argument)
        {
            // Named by position, 1 being the first word after the program's name, because the
            // argument cannot be quoted as text. The arguments before it stay in `args`.
            error = "argument " + juce::String (i) + " is not valid UTF-8 text";
            return false;
        }

        args.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));
    }
    return true;
}

namespace
{
    /** Options of the command line alone that take no value, under their
        long and short names; the settings' flags are in SettingsTable. */
    struct Flag
    {
        const char* name;
        // The name GiveOnce records, which makes the two spellings of a flag one: -q after --quiet
        // is refused as "--quiet is given twice".
        const char* setting;
        // The member that Read sets to true. Members inherited from RenderSettings fit here too,
        // since a pointer to a base's member converts to one of CliOptions.
        bool CliOptions::* target;
    };

    const Flag flags[] = {
        { "--dry-run", "--dry-run", &CliOptions::dryRun },
        { "--json", "--json", &CliOptions::json },
        { "--help", "--help", &CliOptions::help },
        { "-h", "--help", &CliOptions::help },
        { "--print-response", "--print-response", &CliOptions::printResponse },
        { "--quiet", "--quiet", &CliOptions::quiet },
        { "-q", "--quiet", &CliOptions::quiet },
        { "--version", "--version", &CliOptions::version },
    };

    constexpr double lowestResponseRate = 8000.0;

    /** The command line's own options that take a value; each is read on its own below. */
    const juce::StringArray otherValueOptions { "--plot", "--rate", "-o", "--output-dir", "--scheduler", "--scheduler-timeout" };

    // Null for a name that is not in the table. Names are compared whole and with their case, so
    // --Quiet is not found.
    const Flag* FindFlag (const juce::String& name)
    {
        for (const auto& flag : flags)
            if (name == flag.name)
                return &flag;
        return nullptr;
    }

    /** What a setting is given once as: the tilt amount and the centre each
        have two options, in the parameter's terms and the user's. */
    juce::String OnceKey (const SettingsTable::Setting& setting)
    {
        // --amount and --amount-percent both become "amount", so either blocks the other. The test
        // is on the beginning of the name: a new setting starting with --amount or --center would
        // share the key as well. Other settings use their `option`, whichever spelling was typed.
        const juce::String option (setting.option);
        return option.startsWith ("--amount") ? "amount" : option.startsWith ("--center") ? "center" : option;
    }

    juce::String OnceMistake (const juce::String& key)
    {
        // Takes a key from OnceKey, or the name itself for one of otherValueOptions. The two
        // shared keys are not options the user could type, so they need sentences of their own.
        if (key == "amount")
            return "give the tilt amount once, with --amount or --amount-percent";
        if (key == "center")
            return "give the centre frequency once, with --center or --center-hz";
        return key + " is given twice";
    }

    /** A setting's value as the command line gives it, in the form
        SettingsTable::Apply takes: numbers as numbers (void when the text is
        not one), files named absolutely. */
    juce::var SettingValue (const SettingsTable::Setting& setting, const juce::String& text)
    {
        using Kind = SettingsTable::Kind;
        switch (setting.kind)
        {
            case Kind::number:
            case Kind::wholeNumber:
            {
                const auto number = OrvaneStateDocument::ReadWholeNumber (text);
                return number ? juce::var (*number) : juce::var();
            }
            case Kind::algorithm:
                // Lower case lets the user write an algorithm's name in any case.
                return text.toLowerCase();
            case Kind::path:
                // Empty text stays empty here instead of turning into the current directory's
                // path; Read refuses it before it gets this far.
                return text.isEmpty() ? juce::var (text) : juce::var (FromCommandLine (text).getFullPathName());
            case Kind::extension:
            case Kind::flag:
            case Kind::offFlag:
                // An extension goes on as typed. The two flag kinds are listed only to complete
                // the switch: Read applies them without asking for a value.
                break;
        }
        return text;
    }

    /** Reads the value of one of otherValueOptions; an empty result is success. */
    juce::String ReadOtherValue (const juce::String& option, const juce::String& value, CliOptions& options)
    {
        if (option == "-o" || option == "--output-dir")
        {
            if (value.isEmpty())
                return option + " needs a folder name";
            // Read records -o and --output-dir as two different names, so it catches -o A -o B but
            // not -o A --output-dir B. A folder that is already set catches the second case.
            if (options.outputDir != juce::File())
                return "give the output folder once, with -o or --output-dir";
            options.outputDir = FromCommandLine (value);
        }
        else if (option == "--plot")
        {
            if (value.isEmpty())
                return "--plot needs a file name";
            options.plotFile = FromCommandLine (value);
            // JUCE compares the extension without regard to case, so plot.PNG passes.
            if (! options.plotFile.hasFileExtension ("png"))
                return "--plot writes a PNG image: give a file name ending in .png";
        }
        else if (option == "--scheduler")
        {
            if (value.trim().isEmpty())
                return "--scheduler needs the scheduler's address, tcp://HOST:PORT";
            // The address is checked and stored without surrounding blanks, but the message quotes
            // it as it was typed.
            if (const auto mistake = CliCluster::AddressMistake (value.trim()); mistake.isNotEmpty())
                return "--scheduler must be tcp://HOST:PORT, tls://HOST:PORT or HOST:PORT, not \"" + value + "\": " + mistake;
            options.scheduler = value.trim();
        }
        else if (option == "--scheduler-timeout")
        {
            // A day is longer than any network makes a scheduler wait.
            const auto seconds = NumberIn (value, 0.0, 86400.0);
            // NumberIn lets 0 through, so it is shut out here: 0.5 and 86400 are taken, 0 and
            // 86401 are refused.
            if (! seconds || *seconds <= 0.0)
                return "--scheduler-timeout must be a number of seconds greater than 0 (at most 86400), not \"" + value + "\"";
            options.schedulerTimeout = *seconds;
        }
        else if (option == "--rate")
        {
            // The response's standard frequencies need a rate of 8 kHz at least.
            const auto number = NumberIn (value, lowestResponseRate, ProcessorSetup::highestSampleRate);
            // Text that is no number and a number out of range get the same message: 8000 is
            // taken, 7999 and "8k" are not.
            if (! number)
                return "--rate must be a sample rate from " + juce::String ((int) lowestResponseRate) + " to "
                     + juce::String ((int) ProcessorSetup::highestSampleRate);
            options.responseRate = *number;
        }

        // A name without a branch above would also end here, as a success with its value dropped.
        // An option added to otherValueOptions therefore needs its branch in this function.
        return {};
    }
}

juce::StringArray OptionNames()
{
    juce::StringArray names;
    for (const auto& setting : SettingsTable::All())
    {
        // A setting without a short name must not put an empty name in the list.
        names.add (setting.option);
        if (juce::String (setting.shortOption).isNotEmpty())
            names.add (setting.shortOption);
    }
    // Added by hand, because the loop above takes just two names from each setting.
    names.add ("--algo");
    for (const auto& flag : flags)
        names.add (flag.name);
    names.addArray (otherValueOptions);
    return names;
}

namespace
{
    /** A command line as read: the options, the words that are not options
        (the files), the settings given, and the options as the user wrote
        them. */
    struct CommandLine
    {
        CliOptions options;
        // `given` holds the keys that GiveOnce records, such as "amount", or "--quiet" for -q, and
        // most rules below test it. `used` holds the names as typed, without any =value, so that
        // FinishAnalyze can answer in the user's own spelling.
        juce::StringArray positional, given, used;

        /** Each setting may be given once: a second value would silently win or lose. */
        bool GiveOnce (const juce::String& setting)
        {
            if (given.contains (setting))
                return false;
            given.add (setting);
            return true;
        }
    };

    constexpr const char* rateWithInput = "--rate sets the response's rate without an input file; with one, the input's rate is used";

    /** Reads every option into `line`; the first mistake, or empty. */
    juce::String Read (const juce::StringArray& args, CommandLine& line)
    {
        auto& options = line.options;
        // Only the first word can be the command. An input file called analyze has to be written
        // ./analyze there, or follow --.
        options.analyze = ! args.isEmpty() && args[0] == "analyze";
        bool onlyFilesFollow = false;

        for (int i = options.analyze ? 1 : 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // A word that begins with a dash and is an option's value does not come through here,
            // because the value is taken together with its option further down.
            if (onlyFilesFollow || ! arg.startsWith ("-") || arg == "-")
            {
                line.positional.add (arg);
                continue;
            }

            if (arg == "--")
            {
                onlyFilesFollow = true;
                continue;
            }

            // GNU's --name=value: the value follows the first '='.
            const bool attached = arg.startsWith ("--") && arg.containsChar ('=');
            // --plot=a=b.png gives the name --plot and the value a=b.png. Only long options can be
            // split: -o=DIR is looked up whole, not as -o.
            const auto name = attached ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
            line.used.add (name);

            if (const auto* flag = FindFlag (name))
            {
                if (attached)
                    return name + " takes no value";
                if (! line.GiveOnce (flag->setting))
                    return juce::String (flag->setting) + " is given twice";
                options.*(flag->target) = true;
                continue;
            }

            const auto* setting = SettingsTable::ForOption (name);
            // The name was not in `flags` either, so it belongs to none of the three lists the
            // parser knows.
            if (setting == nullptr && ! otherValueOptions.contains (name))
                return "unknown option " + name;

            using Kind = SettingsTable::Kind;
            if (setting != nullptr && (setting->kind == Kind::flag || setting->kind == Kind::offFlag))
            {
                if (attached)
                    return name + " takes no value";
                if (! line.GiveOnce (setting->option))
                    return juce::String (setting->option) + " is given twice";
                // A `flag` setting is applied as true and an `offFlag` as false, so giving an off
                // switch turns its setting off.
                SettingsTable::Apply (*setting, setting->kind == Kind::flag, options);
                continue;
            }

            const auto once = setting != nullptr ? OnceKey (*setting) : name;
            // Tested before the value is looked for, so a repeated option is reported as a repeat
            // even when it is the last word and has no value.
            if (! line.GiveOnce (once))
                return OnceMistake (once);

            if (! attached && i + 1 >= args.size())
                return name + " needs a value";

            // ++i moves the loop past the value, which is taken whatever it looks like. A negative
            // number therefore works as a separate word, and --plot --json takes --json as the
            // image's name, which is then refused for not ending in .png.
            const auto value = attached ? arg.fromFirstOccurrenceOf ("=", false, false) : args[++i];

            if (setting != nullptr)
            {
                if (setting->kind == Kind::path && value.isEmpty())
                    return name + " needs a file name";
                // The value quoted in the message is the user's text, not the form SettingValue
                // made of it.
                if (! SettingsTable::Apply (*setting, SettingValue (*setting, value), options))
                    return name + " must be " + SettingsTable::Must (*setting) + ", not \"" + value + "\"";
                continue;
            }

            if (const auto mistake = ReadOtherValue (name, value, options); mistake.isNotEmpty())
                return mistake;
        }
        return {};
    }

    /** `analyze FILE… [--json] [--plot FILE.png] [--quiet]`: the files are
        what remained. */
    juce::String FinishAnalyze (CommandLine& line)
    {
        // This is a list of what is allowed: a new option is refused for analyze until it is named
        // here. Both spellings must be named, because `used` keeps the words as typed.
        for (const auto& option : line.used)
            if (option != "--json" && option != "--quiet" && option != "-q" && option != "--plot" && option != "-y"
                && option != "--overwrite")
                return option + " does not apply to analyze";

        if (line.positional.isEmpty())
            return "give the files to analyze";

        for (const auto& name : line.positional)
        {
            if (name.isEmpty())
                return "a file name must not be empty";
            // A lone - is accepted here as standard input, unlike in a batch, where each output
            // takes its name from its input.
            line.options.inputs.add (InputFromCommandLine (name));
        }
        return {};
    }

    /** `IN… -o DIR`. */
    juce::String FinishBatch (CommandLine& line)
    {
        auto& options = line.options;
        // Every name is an input in this use: with -o, IN OUT would mean two files to render and
        // not an output.
        if (line.positional.isEmpty())
            return "give the files to render into " + options.outputDir.getFullPathName();

        for (const char* single : { "--save-state", "--print-response", "--plot", "--rate", "--dry-run" })
            if (line.given.contains (single))
                return juce::String (single) + " is for one file: leave out -o";

        for (const auto& name : line.positional)
        {
            if (name.isEmpty())
                return "a file name must not be empty";
            if (name == "-")
                return "-o DIR names each output after its input: standard input (-) has no name; give files";
            options.inputs.add (FromCommandLine (name));
        }

        // Asked last, when the inputs are already in `options`, and its text is returned as it is,
        // empty when it finds nothing.
        return SettingsTable::Mistake (options);
    }

    /** `IN --match REF --dry-run`. */
    juce::String FinishDryRun (CommandLine& line)
    {
        auto& options = line.options;
        if (options.matchFile == juce::File())
            return "--dry-run shows what --match chooses: give --match REF";

        for (const char* rendering : { "--bits", "--keep-loudness", "--no-dither", "--quality" })
            if (line.given.contains (rendering))
                return juce::String (rendering) + " shapes the output, which --dry-run does not write";
        if (options.skipExisting)
            return "-n (--skip-existing) skips a render whose output exists; --dry-run renders nothing";

        // Exactly one name: a second would be an output, and none would leave the match without an
        // input.
        if (line.positional.size() != 1 || line.positional[0].isEmpty())
            return "--dry-run writes no audio: give the input file alone";

        options.input = InputFromCommandLine (line.positional[0]);

        if (line.given.contains ("--rate"))
            return rateWithInput;
        return SettingsTable::Mistake (options);
    }

    /** `IN OUT`, either of them perhaps `-`. */
    juce::String FinishRender (CommandLine& line)
    {
        auto& options = line.options;
        const auto& positional = line.positional;
        // FinishUse calls this with exactly two names, which makes both indexes valid.
        if (positional[0].isEmpty() || positional[1].isEmpty())
            return "the input and output file names must not be empty";

        options.input = InputFromCommandLine (positional[0]);
        options.output = positional[1] == "-" ? CliOptions::StandardOutput() : FromCommandLine (positional[1]);

        // The response follows the input's rate; a second rate would be ignored.
        if (line.given.contains ("--rate"))
            return rateWithInput;

        if (options.WritesStandardOutput())
        {
            if (options.printResponse)
                return "--print-response prints to standard output, where OUT - writes the audio";
            if (options.skipExisting)
                return "-n (--skip-existing) skips an output file that exists; standard output is not one";
            if (! AudioFile::Streams (options.OutputExtension()))
                return "standard output takes only formats a pipe can take (" + AudioFile::StreamableExtensions() + "), not "
                     + options.OutputExtension();
        }

        return SettingsTable::Mistake (options);
    }

    /** `[IN] --print-response | --plot FILE.png`: IN alone gives the response its rate. */
    juce::String FinishResponse (CommandLine& line)
    {
        // Without a name the response keeps `responseRate`, 48000 unless --rate changed it. With
        // one, the file decides the rate, so --rate is refused.
        if (line.positional.size() == 1)
        {
            if (line.positional[0].isEmpty())
                return "the input file name must not be empty";
            line.options.input = InputFromCommandLine (line.positional[0]);
            if (line.given.contains ("--rate"))
                return rateWithInput;
        }

        // Without a file to render these would change nothing.
        for (const char* renderingOnly : { "--bits", "--block", "--quiet", "--match", "--save-state", "--keep-loudness",
                                         "--no-dither", "--quality", "--skip-existing" })
            if (line.given.contains (renderingOnly))
                return juce::String (renderingOnly) + " needs an input and an output file";
        return {};
    }

    /** Whatever is not analyze: which of the tool's uses the files and
        options make, and its own rules. */
    juce::String FinishUse (CommandLine& line)
    {
        // The order of these tests matters. The batch is settled first, so the tests after it can
        // refuse options that only a batch takes, and --dry-run is settled before the names are
        // counted, because it takes one file where a render takes two.
        const auto& options = line.options;
        if (options.json)
            return "--json applies to analyze";

        if (line.given.contains ("--scheduler-timeout") && ! line.given.contains ("--scheduler"))
            return "--scheduler-timeout is the wait for --scheduler's cluster: give --scheduler ADDRESS";

        if (options.IsBatch())
            return FinishBatch (line);

        if (line.given.contains ("--scheduler"))
            return "--scheduler hands a batch to a cluster: give IN... -o DIR";

        if (line.given.contains ("--report"))
            return "--report records what a batch did: give IN... -o DIR";

        // A batch has already returned, so of the remaining uses only IN - may have --to: IN
        // OUT.wav with --to is refused, even if both name the same format.
        if (line.given.contains ("--to") && ! (line.positional.size() == 2 && line.positional[1] == "-"))
            return "--to chooses the output format of -o DIR or of standard output (-); with one output file, its extension does";

        if (options.dryRun)
            return FinishDryRun (line);
        if (line.positional.size() == 2)
            return FinishRender (line);
        // One name without --print-response or --plot does not count as this use and falls through
        // to the last message.
        if (line.positional.size() < 2 && (options.printResponse || options.plotFile != juce::File()))
            return FinishResponse (line);
        if (line.positional.isEmpty())
            return "give an input and an output file, or ask for --print-response or --plot";
        // Reached with a single name and nothing to do with it, or with three or more names and no
        // -o.
        return "give exactly two files, the input and the output";
    }
}

std::optional<CliOptions> Parse (const juce::StringArray& args, juce::String& error)
{
    CommandLine line;
    error = Read (args, line);
    // --help and --version skip the rules about files, so they work alone. Mistakes found by Read
    // still come first: --help with an unknown option reports the option.
    if (error.isEmpty() && ! line.options.help && ! line.options.version)
        error = line.options.analyze ? FinishAnalyze (line) : FinishUse (line);
    if (error.isNotEmpty())
        return std::nullopt;
    return line.options;
}

} // namespace CliArguments
