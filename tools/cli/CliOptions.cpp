#include "CliOptions.h"

#include "cli/CliCluster.h"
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
        const auto number = OrvaneStateDocument::ReadWholeNumber (text);
        if (! number || *number < low || *number > high)
            return std::nullopt;
        return number;
    }

    juce::File FromCommandLine (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** A file to read, where `-` is standard input, as for GNU tools. */
    juce::File InputFromCommandLine (const juce::String& path)
    {
        return path == "-" ? CliOptions::StandardInput() : FromCommandLine (path);
    }
}

bool Collect (int argc, const char* const* argv, juce::StringArray& args, juce::String& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (OrvaneSystemInfo::ToWellFormedUtf8 (argument.data(), argument.size()) != argument)
        {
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
        const char* setting;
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

    /** The command line's own options that take a value; each is read on its own below. */
    const juce::StringArray otherValueOptions { "--plot", "--rate", "-o", "--output-dir", "--scheduler", "--scheduler-timeout" };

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
        const juce::String option (setting.option);
        return option.startsWith ("--amount") ? "amount" : option.startsWith ("--center") ? "center" : option;
    }

    juce::String OnceMistake (const juce::String& key)
    {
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
                return text.toLowerCase();
            case Kind::path:
                return text.isEmpty() ? juce::var (text) : juce::var (FromCommandLine (text).getFullPathName());
            case Kind::extension:
            case Kind::flag:
            case Kind::offFlag:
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
            if (options.outputDir != juce::File())
                return "give the output folder once, with -o or --output-dir";
            options.outputDir = FromCommandLine (value);
        }
        else if (option == "--plot")
        {
            if (value.isEmpty())
                return "--plot needs a file name";
            options.plotFile = FromCommandLine (value);
            if (! options.plotFile.hasFileExtension ("png"))
                return "--plot writes a PNG image: give a file name ending in .png";
        }
        else if (option == "--scheduler")
        {
            if (value.trim().isEmpty())
                return "--scheduler needs the scheduler's address, tcp://HOST:PORT";
            if (const auto mistake = CliCluster::AddressMistake (value.trim()); mistake.isNotEmpty())
                return "--scheduler must be tcp://HOST:PORT, tls://HOST:PORT or HOST:PORT, not \"" + value + "\": " + mistake;
            options.scheduler = value.trim();
        }
        else if (option == "--scheduler-timeout")
        {
            // A day is longer than any network makes a scheduler wait.
            const auto seconds = NumberIn (value, 0.0, 86400.0);
            if (! seconds || *seconds <= 0.0)
                return "--scheduler-timeout must be a number of seconds greater than 0 (at most 86400), not \"" + value + "\"";
            options.schedulerTimeout = *seconds;
        }
        else if (option == "--rate")
        {
            const auto number = NumberIn (value, 8000.0, 768000.0);
            if (! number)
                return "--rate must be a sample rate from 8000 to 768000";
            options.responseRate = *number;
        }

        return {};
    }
}

juce::StringArray OptionNames()
{
    juce::StringArray names;
    for (const auto& setting : SettingsTable::All())
    {
        names.add (setting.option);
        if (juce::String (setting.shortOption).isNotEmpty())
            names.add (setting.shortOption);
    }
    names.add ("--algo");
    for (const auto& flag : flags)
        names.add (flag.name);
    names.addArray (otherValueOptions);
    return names;
}

namespace
{
    /** `analyze FILE… [--json] [--plot FILE.png] [--quiet]`; the options were
        read by Parse, the files are what remained. */
    std::optional<CliOptions> FinishAnalyze (CliOptions options, const juce::StringArray& positional,
                                             const juce::StringArray& used, juce::String& error)
    {
        for (const auto& option : used)
        {
            if (option != "--json" && option != "--quiet" && option != "-q" && option != "--plot" && option != "-y"
                && option != "--overwrite")
            {
                error = option + " does not apply to analyze";
                return std::nullopt;
            }
        }

        if (positional.isEmpty())
        {
            error = "give the files to analyze";
            return std::nullopt;
        }

        for (const auto& name : positional)
        {
            if (name.isEmpty())
            {
                error = "a file name must not be empty";
                return std::nullopt;
            }
            options.inputs.add (InputFromCommandLine (name));
        }

        return options;
    }
}

std::optional<CliOptions> Parse (const juce::StringArray& args, juce::String& error)
{
    CliOptions options;
    options.analyze = ! args.isEmpty() && args[0] == "analyze";
    juce::StringArray positional, given, used;
    bool onlyFilesFollow = false;

    const auto fail = [&error] (const juce::String& message) -> std::optional<CliOptions>
    {
        error = message;
        return std::nullopt;
    };

    // Each setting may be given once: a second value would silently win or lose.
    const auto giveOnce = [&given] (const juce::String& setting)
    {
        if (given.contains (setting))
            return false;
        given.add (setting);
        return true;
    };

    for (int i = options.analyze ? 1 : 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (onlyFilesFollow || ! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        if (arg == "--")
        {
            onlyFilesFollow = true;
            continue;
        }

        // GNU's --name=value: the value follows the first '='.
        const bool attached = arg.startsWith ("--") && arg.containsChar ('=');
        const auto name = attached ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
        used.add (name);

        if (const auto* flag = FindFlag (name))
        {
            if (attached)
                return fail (name + " takes no value");
            if (! giveOnce (flag->setting))
                return fail (juce::String (flag->setting) + " is given twice");
            options.*(flag->target) = true;
            continue;
        }

        const auto* setting = SettingsTable::ForOption (name);
        if (setting == nullptr && ! otherValueOptions.contains (name))
            return fail ("unknown option " + name);

        using Kind = SettingsTable::Kind;
        if (setting != nullptr && (setting->kind == Kind::flag || setting->kind == Kind::offFlag))
        {
            if (attached)
                return fail (name + " takes no value");
            if (! giveOnce (setting->option))
                return fail (juce::String (setting->option) + " is given twice");
            SettingsTable::Apply (*setting, setting->kind == Kind::flag, options);
            continue;
        }

        const auto once = setting != nullptr ? OnceKey (*setting) : name;
        if (! giveOnce (once))
            return fail (OnceMistake (once));

        if (! attached && i + 1 >= args.size())
            return fail (name + " needs a value");

        const auto value = attached ? arg.fromFirstOccurrenceOf ("=", false, false) : args[++i];

        if (setting != nullptr)
        {
            if (setting->kind == Kind::path && value.isEmpty())
                return fail (name + " needs a file name");
            if (! SettingsTable::Apply (*setting, SettingValue (*setting, value), options))
                return fail (name + " must be " + SettingsTable::Must (*setting) + ", not \"" + value + "\"");
            continue;
        }

        if (const auto mistake = ReadOtherValue (name, value, options); mistake.isNotEmpty())
            return fail (mistake);
    }

    if (options.help || options.version)
        return options;

    if (options.analyze)
    {
        return FinishAnalyze (options, positional, used, error);
    }

    if (options.json)
        return fail ("--json applies to analyze");

    if (given.contains ("--scheduler-timeout") && ! given.contains ("--scheduler"))
        return fail ("--scheduler-timeout is the wait for --scheduler's cluster: give --scheduler ADDRESS");

    if (options.IsBatch())
    {
        if (positional.isEmpty())
            return fail ("give the files to render into " + options.outputDir.getFullPathName());

        for (const char* single : { "--save-state", "--print-response", "--plot", "--rate", "--dry-run" })
            if (given.contains (single))
                return fail (juce::String (single) + " is for one file: leave out -o");

        for (const auto& name : positional)
        {
            if (name.isEmpty())
                return fail ("a file name must not be empty");
            if (name == "-")
                return fail ("-o DIR names each output after its input: standard input (-) has no name; give files");
            options.inputs.add (FromCommandLine (name));
        }

        if (const auto mistake = SettingsTable::Mistake (options); mistake.isNotEmpty())
            return fail (mistake);
        return options;
    }

    if (given.contains ("--scheduler"))
        return fail ("--scheduler hands a batch to a cluster: give IN... -o DIR");

    if (given.contains ("--to") && ! (positional.size() == 2 && positional[1] == "-"))
        return fail ("--to chooses the output format of -o DIR or of standard output (-); with one output file, its extension does");

    if (options.dryRun)
    {
        if (options.matchFile == juce::File())
            return fail ("--dry-run shows what --match chooses: give --match REF");

        for (const char* rendering : { "--bits", "--keep-loudness", "--no-dither", "--quality" })
            if (given.contains (rendering))
                return fail (juce::String (rendering) + " shapes the output, which --dry-run does not write");
        if (options.skipExisting)
            return fail ("-n (--skip-existing) skips a render whose output exists; --dry-run renders nothing");

        if (positional.size() != 1 || positional[0].isEmpty())
            return fail ("--dry-run writes no audio: give the input file alone");

        options.input = InputFromCommandLine (positional[0]);

        if (given.contains ("--rate"))
            return fail ("--rate sets the response's rate without an input file; with one, the input's rate is used");
        if (const auto mistake = SettingsTable::Mistake (options); mistake.isNotEmpty())
            return fail (mistake);
        return options;
    }

    if (positional.size() == 2)
    {
        if (positional[0].isEmpty() || positional[1].isEmpty())
            return fail ("the input and output file names must not be empty");

        options.input = InputFromCommandLine (positional[0]);
        options.output = positional[1] == "-" ? CliOptions::StandardOutput() : FromCommandLine (positional[1]);

        // The response follows the input's rate; a second rate would be ignored.
        if (given.contains ("--rate"))
            return fail ("--rate sets the response's rate without an input file; with one, the input's rate is used");

        if (options.WritesStandardOutput())
        {
            if (options.printResponse)
                return fail ("--print-response prints to standard output, where OUT - writes the audio");
            if (options.skipExisting)
                return fail ("-n (--skip-existing) skips an output file that exists; standard output is not one");
            if (! AudioFile::Streams (options.OutputExtension()))
                return fail ("standard output takes only formats a pipe can take (" + AudioFile::StreamableExtensions()
                             + "), not " + options.OutputExtension());
        }

        if (const auto mistake = SettingsTable::Mistake (options); mistake.isNotEmpty())
            return fail (mistake);
    }
    else if (positional.size() < 2 && (options.printResponse || options.plotFile != juce::File()))
    {
        // IN alone gives the response its rate.
        if (positional.size() == 1)
        {
            if (positional[0].isEmpty())
                return fail ("the input file name must not be empty");
            options.input = InputFromCommandLine (positional[0]);
            if (given.contains ("--rate"))
                return fail ("--rate sets the response's rate without an input file; with one, the input's rate is used");
        }

        // Without a file to render these would change nothing.
        for (const char* renderingOnly : { "--bits", "--block", "--quiet", "--match", "--save-state", "--keep-loudness",
                                         "--no-dither", "--quality", "--skip-existing" })
            if (given.contains (renderingOnly))
                return fail (juce::String (renderingOnly) + " needs an input and an output file");
    }
    else if (positional.isEmpty())
    {
        return fail ("give an input and an output file, or ask for --print-response or --plot");
    }
    else
    {
        return fail ("give exactly two files, the input and the output");
    }

    return options;
}

} // namespace CliArguments
