#include "CliOptions.h"

#include "cli/CliCluster.h"
#include "files/AudioWriter.h"
#include "framework/OrvaneStateDocument.h"
#include "framework/OrvaneSystemInfo.h"
#include "plugin/TiltLaw.h"

#include "VantorelIdentity.h"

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

const char* Usage()
{
    // The manual page is made from this text (help2man), so it follows the
    // GNU layout that tool reads: a synopsis, a description, option groups
    // under headings that end in a colon, then the examples.
    return "Usage: vantorel-tilt IN OUT [OPTION]...\n"
           "  or:  vantorel-tilt [IN] --print-response | --plot FILE.png [OPTION]...\n"
           "  or:  vantorel-tilt IN... -o DIR [OPTION]...\n"
           "  or:  vantorel-tilt IN --match REF --dry-run [OPTION]...\n"
           "  or:  vantorel-tilt analyze FILE... [--json] [--plot FILE.png] [--quiet]\n"
           "Tilt the spectral balance of an audio file with the " VANTOREL_PLUGIN_NAME "\n"
           "processor, show the response its settings give, or measure the balance of\n"
           "audio files.\n"
           "\n"
           "Runs the processor over IN (mono or stereo WAV, AIFF, FLAC, W64, RF64, CAF,\n"
           "Ogg Vorbis, Opus, MP3 and the other formats libsndfile reads) in blocks, as a\n"
           "host would, and writes OUT, whose format follows its extension (.wav,\n"
           ".aif/.aiff, .flac, .w64, .rf64, .caf, .ogg/.oga, .opus, .mp3). Rate, channel\n"
           "count and bit depth are kept unless --bits is given, and so are the title,\n"
           "artist, album, date and comment, where OUT's format holds them. A depth the\n"
           "format cannot store (float into FLAC) is written as 24-bit; a rate it does\n"
           "not take (44.1 kHz into Opus) is resampled after the tilt (libsoxr) to the\n"
           "nearest it takes, 48 kHz for Opus. A .wav output is plain RIFF while it\n"
           "fits and RF64 once it passes 4 GiB; an AIFF output that would pass 4 GiB is\n"
           "refused. OUT appears only when complete: a failed or interrupted run leaves\n"
           "an existing OUT as it was. An existing file (OUT, a file in DIR,\n"
           "--save-state, --plot) is replaced only with -y (or its render skipped with\n"
           "-n), and no output may be an input or the reference, under any name: such\n"
           "a run is refused before anything is written.\n"
           "IN may be - for standard input (kept in a temporary file while it is read,\n"
           "so every format and every option works), OUT - for standard output (WAV\n"
           "with an unknown length, as ffmpeg writes into a pipe, or the format --to\n"
           "names: .wav, .flac, .ogg, .oga, .opus, .mp3, which comes whole once\n"
           "complete); the tool's words then go to standard error:\n"
           "  ffmpeg -i x.m4a -f wav - | vantorel-tilt - - --amount-percent 3 | lame - y.mp3\n"
           "Each option may be given once; a long option takes its value as --name=VALUE\n"
           "or as the next argument.\n"
           "\n"
           "Settings (given together with --state, these override it):\n"
           "  --amount A            tilt amount, normalised 0..1 (0.5 = flat)\n"
           "  --amount-percent P    tilt amount in percent, -20..20: positive raises the\n"
           "                        highs and lowers the lows\n"
           "  --center C            centre frequency, normalised 0..1 (0.392 = 300 Hz)\n"
           "  --center-hz F         centre frequency in Hz, 20..20000\n"
           "  --algorithm, --algo classic|shelving\n"
           "                        the filter arrangement (classic). Classic's highs\n"
           "                        follow the sample rate: +10 % around 1 kHz gives\n"
           "                        +9.3 dB at 5 kHz at 44.1 kHz, +5.0 dB at 96 kHz and\n"
           "                        +2.8 dB at 192 kHz. Shelving gives the same tilt at\n"
           "                        every rate\n"
           "  --state FILE          apply a saved settings document (XML text or the\n"
           "                        plug-in's binary state block)\n"
           "  --match REF           choose Tilt Amount, and the algorithm unless\n"
           "                        --algorithm is given, so that OUT's balance comes closest to REF's;\n"
           "                        and Center Frequency, unless given, so that the tilt\n"
           "                        keeps IN's overall level\n"
           "  --save-state FILE     write the settings used as a settings document (the\n"
           "                        plug-in's own form, each value also to the last bit),\n"
           "                        which --state applies again to the same output\n"
           "  --dry-run             with --match, say the choice (and write --save-state)\n"
           "                        without rendering: vantorel-tilt IN --match REF --dry-run\n"
           "\n"
           "Output:\n"
           "  --bits 8|16|24|32     output bit depth in bits (32 = float); not for lossy\n"
           "                        formats. Integer outputs are rounded to the nearest\n"
           "                        step; those of 16 bits or fewer get TPDF dither first,\n"
           "                        the same for every run\n"
           "  --no-dither           round 8- and 16-bit outputs without dither\n"
           "  --quality Q           lossy outputs (.ogg, .oga, .opus, .mp3): encoder\n"
           "                        quality, a whole number from 0 (smallest file) to 10\n"
           "                        (best sound); without it the encoder's default\n"
           "  --block N             block length in samples handed to the processor,\n"
           "                        1..1048576 (512)\n"
           "  --keep-loudness       after the tilt, one gain that gives OUT the integrated\n"
           "                        loudness of IN (ITU-R BS.1770-4, EBU R128); prints\n"
           "                        both loudnesses (LUFS) and true peaks (dBTP)\n"
           "  -o, --output-dir DIR  render every IN into DIR under its own name, with the\n"
           "                        same settings, on all cores; a file that fails is\n"
           "                        reported and the others still finish\n"
           "  --to EXT              with -o, write every output in the format of EXT (wav,\n"
           "                        flac, ...) under the input's name with that extension;\n"
           "                        with OUT -, the format of standard output (wav)\n"
           "  --scheduler ADDRESS   with -o, hand the batch to the Dask cluster whose\n"
           "                        scheduler is at ADDRESS (tcp://HOST:PORT,\n"
           "                        tls://HOST:PORT, or HOST:PORT for tcp; an IPv6 HOST\n"
           "                        in brackets); every worker must see IN and DIR at\n"
           "                        the same paths\n"
           "  --scheduler-timeout SECONDS\n"
           "                        give up on a scheduler that has not answered\n"
           "                        SECONDS after the start (5); more for slow\n"
           "                        networks. A refused connection is said at once\n"
           "  -y, --overwrite       replace existing files (OUT, files in DIR,\n"
           "                        --save-state, --plot); without it such a run is\n"
           "                        refused before any work\n"
           "  -n, --skip-existing   keep an existing OUT or file in DIR, untouched, and\n"
           "                        skip its render (as ffmpeg's -n; status 0): a batch\n"
           "                        stopped part way, run again with -n, renders only\n"
           "                        what is missing. Not with -y\n"
           "  -q, --quiet           no progress bar and no notes\n"
           "\n"
           "Response:\n"
           "  --print-response      print the magnitude response in dB at standard\n"
           "                        frequencies, at IN's rate when IN is given\n"
           "  --plot FILE.png       draw the response (both algorithms unless\n"
           "                        --algorithm)\n"
           "  --rate HZ             sample rate in Hz of the response without an input,\n"
           "                        8000..768000 (48000)\n"
           "\n"
           "Analysis (vantorel-tilt analyze FILE...):\n"
           "  --json                print the results as JSON instead of tables\n"
           "  --plot FILE.png       draw every file's bands and fitted line in one picture\n"
           "\n"
           "  Prints, for each FILE, its long-term spectrum in third-octave bands from\n"
           "  31.5 Hz to 16 kHz (level in dB, a full-scale sine in one band at -3 dB),\n"
           "  averaged over the whole file and its channels with every sample weighed\n"
           "  alike, and the slope of the line that fits the bands from 50 Hz to 16 kHz\n"
           "  best, in dB per octave, with the range it was fitted over (\"from 50 Hz\n"
           "  to 16 kHz (26 bands)\"). Bands a short file cannot resolve, above a low\n"
           "  rate's Nyquist frequency, or 60 dB or more below the loudest band are\n"
           "  named and left out of the slope. Fewer than 6 bands left, or less than\n"
           "  2 octaves between the outer ones, give no slope (null in JSON) but the\n"
           "  reason; the file's bands are still shown, and it counts as analysed.\n"
           "  Each FILE after the first also shows its difference from the first,\n"
           "  both slopes fitted over the bands the two hold (a mix at 48 kHz and\n"
           "  resampled to 8 kHz: 1.94 dB/octave apart over their own bands, 0.04\n"
           "  over the 19 they share), and named by their count and range.\n"
           "\n"
           "Other:\n"
           "  -h, --help            show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0    done\n"
           "  1    failed or refused (nothing was written), or a file could not be\n"
           "       analysed\n"
           "  2    a mistake on the command line\n"
           "  3    an input ends early or is damaged: OUT holds, or the analysis\n"
           "       covers, the audio up to there\n"
           "  130  interrupted (128 + the signal's number)\n"
           "\n"
           "Examples:\n"
           "  Raise the highs of mix.wav by 12 % around 1 kHz (Classic):\n"
           "    $ vantorel-tilt mix.wav up.wav --amount-percent 12 --center-hz 1000\n"
           "  Lower them by 8 % with the shelving filters, as FLAC:\n"
           "    $ vantorel-tilt mix.wav down.flac --amount-percent -8 --algo shelving\n"
           "  Render with settings saved by the plug-in:\n"
           "    $ vantorel-tilt in.wav out.wav --state settings.xml\n"
           "  Compare the balance of a mix with a reference:\n"
           "    $ vantorel-tilt analyze mix.wav reference.flac\n"
           "  Print the response and draw it:\n"
           "    $ vantorel-tilt --amount-percent 15 --print-response --plot r.png\n"
           "\n"
           "Report bugs to " VANTOREL_SUPPORT_EMAIL ".\n";
}

const char* VersionText()
{
    return "vantorel-tilt " VANTOREL_VERSION_STRING "\n"
           "Copyright (C) 2026 Orvane. All rights reserved.\n";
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
    /** A parameter value given as a number, in the parameter's own terms or
        the user's: the range it must lie in, and how it becomes the
        normalised value. Two options of one setting share their target. */
    struct ParameterOption
    {
        const char* name;
        std::optional<float> CliOptions::* target;
        double low, high;
        const char* range;                  // completes "NAME must be "
        float (*toNormalised) (double);
        const char* once;                   // the mistake when the setting is given twice
    };

    float AsIs (double value) { return (float) value; }

    constexpr const char* amountOnce = "give the tilt amount once, with --amount or --amount-percent";
    constexpr const char* centerOnce = "give the centre frequency once, with --center or --center-hz";

    const ParameterOption parameterOptions[] = {
        { "--amount",         &CliOptions::amount, 0.0,   1.0,     "a number from 0 to 1",          AsIs,              amountOnce },
        { "--amount-percent", &CliOptions::amount, TiltLaw::amountPercentLow, TiltLaw::amountPercentHigh,
          "a number from -20 to 20", TiltLaw::AmountFromPercent, amountOnce },
        { "--center",         &CliOptions::center, 0.0,   1.0,     "a number from 0 to 1",          AsIs,              centerOnce },
        { "--center-hz",      &CliOptions::center, TiltLaw::centerHzLow, TiltLaw::centerHzHigh,
          "a frequency from 20 to 20000", TiltLaw::CenterFromHz, centerOnce },
    };

    /** Options that take no value, under their long and short names. */
    struct Flag
    {
        const char* name;
        const char* setting;
        bool CliOptions::* target;
    };

    const Flag flags[] = {
        { "--dry-run", "--dry-run", &CliOptions::dryRun },
        { "--json", "--json", &CliOptions::json },
        { "--keep-loudness", "--keep-loudness", &CliOptions::keepLoudness },
        { "--no-dither", "--no-dither", &CliOptions::noDither },
        { "--overwrite", "--overwrite", &CliOptions::overwrite },
        { "-y", "--overwrite", &CliOptions::overwrite },
        { "--skip-existing", "--skip-existing", &CliOptions::skipExisting },
        { "-n", "--skip-existing", &CliOptions::skipExisting },
        { "--help", "--help", &CliOptions::help },
        { "-h", "--help", &CliOptions::help },
        { "--print-response", "--print-response", &CliOptions::printResponse },
        { "--quiet", "--quiet", &CliOptions::quiet },
        { "-q", "--quiet", &CliOptions::quiet },
        { "--version", "--version", &CliOptions::version },
    };

    /** The other options that take a value; each is read on its own below. */
    const juce::StringArray otherValueOptions { "--algorithm", "--algo", "--state", "--match", "--save-state", "--bits", "--block", "--plot", "--rate",
                                                "-o", "--output-dir", "--to", "--quality", "--scheduler",
                                                "--scheduler-timeout" };

    template <typename Table>
    auto Find (const Table& table, const juce::String& name) -> decltype (&table[0])
    {
        for (const auto& entry : table)
            if (name == entry.name)
                return &entry;
        return nullptr;
    }

    /** Reads the value of one of otherValueOptions; an empty result is success. */
    juce::String ReadOtherValue (const juce::String& option, const juce::String& value, CliOptions& options)
    {
        if (option == "--algorithm" || option == "--algo")
        {
            if (value.equalsIgnoreCase ("classic"))
                options.algo = TiltLaw::AlgorithmValue (TiltAlgorithm::Classic);
            else if (value.equalsIgnoreCase ("shelving"))
                options.algo = TiltLaw::AlgorithmValue (TiltAlgorithm::Shelving);
            else
                return option + " must be classic or shelving";
        }
        else if (option == "--state")
        {
            if (value.isEmpty())
                return "--state needs a file name";
            options.stateFile = FromCommandLine (value);
        }
        else if (option == "-o" || option == "--output-dir")
        {
            if (value.isEmpty())
                return option + " needs a folder name";
            if (options.outputDir != juce::File())
                return "give the output folder once, with -o or --output-dir";
            options.outputDir = FromCommandLine (value);
        }
        else if (option == "--to")
        {
            const auto extension = value.trimCharactersAtStart (".").toLowerCase();
            if (extension.isEmpty() || extension.containsAnyOf ("/.") || AudioFile::ContainerForExtension ("." + extension) == 0)
                return "--to must be one of the output extensions " + AudioFile::WritableExtensions() + ", not \"" + value + "\"";
            options.outputExtension = extension;
        }
        else if (option == "--match" || option == "--save-state")
        {
            if (value.isEmpty())
                return option + " needs a file name";
            (option == "--match" ? options.matchFile : options.saveStateFile) = FromCommandLine (value);
        }
        else if (option == "--bits")
        {
            if (value != "8" && value != "16" && value != "24" && value != "32")
                return "--bits must be 8, 16, 24 or 32";
            options.bits = value.getIntValue();
        }
        else if (option == "--quality")
        {
            const auto number = NumberIn (value, 0.0, AudioFile::maxQuality);
            if (! number || *number != std::floor (*number))
                return "--quality must be a whole number from 0 to " + juce::String (AudioFile::maxQuality);
            options.quality = (int) *number;
        }
        else if (option == "--block")
        {
            const auto number = NumberIn (value, 1.0, 1048576.0);
            if (! number || *number != std::floor (*number))
                return "--block must be a whole number from 1 to 1048576";
            options.blockSize = (int) *number;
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

juce::StringArray BatchSettings (const CliOptions& options)
{
    // Nine significant digits bring a float back exactly.
    const auto number = [] (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        return juce::String (text);
    };

    juce::StringArray args;
    if (options.amount)
        args.add ("--amount=" + number (*options.amount));
    if (options.center)
        args.add ("--center=" + number (*options.center));
    if (options.algo)
        args.add (juce::String ("--algorithm=")
                  + (*options.algo == TiltLaw::AlgorithmValue (TiltAlgorithm::Shelving) ? "shelving" : "classic"));
    if (options.stateFile != juce::File())
        args.add ("--state=" + options.stateFile.getFullPathName());
    if (options.matchFile != juce::File())
        args.add ("--match=" + options.matchFile.getFullPathName());
    if (options.keepLoudness)
        args.add ("--keep-loudness");
    if (options.bits != 0)
        args.add ("--bits=" + juce::String (options.bits));
    if (options.noDither)
        args.add ("--no-dither");
    if (options.quality)
        args.add ("--quality=" + juce::String (*options.quality));
    args.add ("--block=" + juce::String (options.blockSize));
    if (options.outputExtension.isNotEmpty())
        args.add ("--to=" + options.outputExtension);
    if (options.overwrite)
        args.add ("--overwrite");
    if (options.skipExisting)
        args.add ("--skip-existing");
    if (options.quiet)
        args.add ("--quiet");
    args.add ("--output-dir=" + options.outputDir.getFullPathName());
    return args;
}

juce::StringArray OptionNames()
{
    juce::StringArray names;
    for (const auto& option : parameterOptions)
        names.add (option.name);
    for (const auto& flag : flags)
        names.add (flag.name);
    names.addArray (otherValueOptions);
    return names;
}

namespace
{
    /** What cannot be written to an output of this extension, said before
        any work: an unknown extension, a bit depth for a format without one,
        and --quality for a format without an encoder quality. */
    juce::String OutputMistake (const CliOptions& options, const juce::String& extension, const juce::String& name)
    {
        if (AudioFile::ContainerForExtension (extension) == 0)
            return name + ": the output's name must end in one of " + AudioFile::WritableExtensions();

        const bool lossy = AudioFile::IsLossyExtension (extension);
        if (options.bits != 0 && lossy)
            return "--bits is for lossless outputs; " + name + " is lossy and has no bit depth";
        if (options.quality && ! lossy)
            return "--quality is for lossy outputs (" + AudioFile::LossyExtensions() + "), not " + name;
        return {};
    }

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

        if (const auto* flag = Find (flags, name))
        {
            if (attached)
                return fail (name + " takes no value");
            if (! giveOnce (flag->setting))
                return fail (juce::String (flag->setting) + " is given twice");
            options.*(flag->target) = true;
            continue;
        }

        const auto* parameter = Find (parameterOptions, name);

        if (parameter == nullptr && ! otherValueOptions.contains (name))
            return fail ("unknown option " + name);

        // --algo is the older name of --algorithm: one setting under two names.
        const auto setting = name == "--algo" ? juce::String ("--algorithm") : name;
        if (parameter != nullptr ? ! giveOnce (parameter->once) : ! giveOnce (setting))
            return fail (parameter != nullptr ? juce::String (parameter->once) : name + " is given twice");

        if (! attached && i + 1 >= args.size())
            return fail (name + " needs a value");

        const auto value = attached ? arg.fromFirstOccurrenceOf ("=", false, false) : args[++i];

        if (parameter != nullptr)
        {
            const auto number = NumberIn (value, parameter->low, parameter->high);
            if (! number)
                return fail (name + " must be " + parameter->range + ", not \"" + value + "\"");
            options.*(parameter->target) = parameter->toNormalised (*number);
            continue;
        }

        if (const auto mistake = ReadOtherValue (name, value, options); mistake.isNotEmpty())
            return fail (mistake);
    }

    if (options.help || options.version)
        return options;

    // ffmpeg's pair: one replaces what exists, the other keeps it.
    if (options.overwrite && options.skipExisting)
        return fail ("-y (--overwrite) replaces existing files and -n (--skip-existing) keeps them: give one or the other");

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

            const auto output = options.BatchOutputFor (options.inputs.getLast());
            if (const auto mistake = OutputMistake (options, output.getFileExtension(), output.getFileName()); mistake.isNotEmpty())
                return fail (options.outputExtension.isEmpty() && AudioFile::ContainerForExtension (output.getFileExtension()) == 0
                                 ? mistake + "; --to chooses another"
                                 : mistake);
        }

        if (options.matchFile != juce::File() && options.amount)
            return fail ("--match chooses the tilt amount: leave out --amount and --amount-percent");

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
        if (options.amount)
            return fail ("--match chooses the tilt amount: leave out --amount and --amount-percent");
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

        if (options.matchFile != juce::File() && options.amount)
            return fail ("--match chooses the tilt amount: leave out --amount and --amount-percent");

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

        if (const auto mistake = OutputMistake (options, options.OutputExtension(), options.OutputName()); mistake.isNotEmpty())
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
