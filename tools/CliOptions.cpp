/*
 * Turns the command line into a CliOptions, or into one error message for the user. Parse makes a
 * single pass over the arguments, storing options as it meets them and setting file names aside,
 * then checks that what was gathered makes sense together. Numbers go through the range-checking
 * helpers first, and percent and hertz are converted to the normalised 0..1 values that the
 * parameters take, so both spellings of a setting end in the same field. Nothing is opened or read
 * here: files are only resolved to paths.
 */
#include "CliOptions.h"

#include <cmath>

namespace CliArguments
{

namespace
{
    // The character check comes first because getDoubleValue reads a leading number and ignores
    // what follows: without it "12abc" would pass as 12 and "abc" as 0. It also turns away "nan"
    // and "inf" as words, while the finite check catches an exponent too large for a double.
    std::optional<double> ParseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        const double value = trimmed.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // Both bounds are inclusive. Text that is no number and a number out of range give the same
    // empty result, so callers need one message for both.
    std::optional<double> NumberIn (const juce::String& text, double low, double high)
    {
        const auto number = ParseNumber (text);
        if (! number || *number < low || *number > high)
            return std::nullopt;
        return number;
    }

    juce::File FromCommandLine (const juce::String& path)
    {
        // An absolute path comes through getChildFile unchanged; a relative one is resolved
        // against the working directory.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

// Linear, with flat in the middle: -20 gives 0, 0 gives 0.5, 5 gives 0.625 and 20 gives 1. There
// is no clamp, so the caller checks the range first.
float AmountFromPercent (double percent)
{
    return (float) ((percent + 20.0) / 40.0);
}

// For 300 Hz this is log(15) / log(1000), about 0.392, the figure the usage text quotes. The clamp
// keeps rounding at the ends from leaving 0..1; hz must be above zero for the logarithm.
float CenterFromHz (double hz)
{
    // The parameter spans 20 Hz to 20 kHz, three decades, on a log scale.
    return (float) juce::jlimit (0.0, 1.0, std::log (hz / 20.0) / std::log (1000.0));
}

// The limits quoted here are written out again in Parse's checks and messages, so change them
// together.
const char* Usage()
{
    return "usage: vantorel-tilt IN OUT [options]\n"
           "       vantorel-tilt --print-response | --plot FILE.png [options]\n"
           "\n"
           "Runs the Orvane Vantorel Tilt processor over IN (WAV, AIFF or FLAC, mono or\n"
           "stereo) and writes OUT, whose format follows its extension (.wav, .aif/.aiff,\n"
           ".flac). Rate, channel count and bit depth are kept unless --bits is given.\n"
           "\n"
           "settings (given together with --state, these override it):\n"
           "  --amount A            tilt amount, normalised 0..1 (0.5 = flat)\n"
           "  --amount-percent P    tilt amount in percent, -20..20\n"
           "  --center C            centre frequency, normalised 0..1 (0.392 = 300 Hz)\n"
           "  --center-hz F         centre frequency in Hz, 20..20000\n"
           "  --algo classic|shelving\n"
           "  --state FILE          apply a saved settings document (XML text or the\n"
           "                        plug-in's binary state block)\n"
           "output:\n"
           "  --bits 16|24|32       output bit depth (32 = float, WAV only)\n"
           "  --block N             block length handed to the processor, 1..1048576 (512)\n"
           "  --quiet               no progress bar\n"
           "response:\n"
           "  --print-response      print the magnitude response at standard frequencies\n"
           "  --plot FILE.png       draw the response (both algorithms unless --algo)\n"
           "  --rate HZ             sample rate of the response without an input (48000)\n";
}

// Expects the arguments without the program's name, since anything that is not an option counts as
// a file. On failure the result is empty and error holds the message; on success error is left
// untouched.
std::optional<CliOptions> Parse (const juce::StringArray& args, juce::String& error)
{
    CliOptions options;
    juce::StringArray positional;
    // Two spellings share one field, so these flags refuse a second value however it is spelled.
    // Options without such a flag may be repeated, and the last one wins.
    bool amountGiven = false, centerGiven = false;

    const auto fail = [&error] (const juce::String& message) -> std::optional<CliOptions>
    {
        error = message;
        return std::nullopt;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" counts as a file name, not as an option.
        if (! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        // Options without a value.
        if (arg == "--help" || arg == "-h")
        {
            // Parsing goes on after this, so a mistake later on the line is still reported instead
            // of the help.
            options.help = true;
            continue;
        }
        if (arg == "--print-response")
        {
            options.printResponse = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
            continue;
        }

        // Each name here needs a branch in the chain below; one without would have its value
        // consumed and silently dropped.
        static const juce::StringArray withValue { "--amount", "--amount-percent", "--center", "--center-hz", "--algo",
                                                   "--state", "--bits", "--block", "--plot", "--rate" };
        if (! withValue.contains (arg))
            return fail ("unknown option " + arg);
        if (i + 1 >= args.size())
            return fail (arg + " needs a value");

        // Stepping past the value here keeps the loop from reading it as an argument of its own,
        // which is what lets "--amount-percent -5" work despite the leading dash.
        const auto value = args[++i];

        if (arg == "--amount" || arg == "--amount-percent")
        {
            if (amountGiven)
                return fail ("give the tilt amount once, with --amount or --amount-percent");
            amountGiven = true;

            if (arg == "--amount")
            {
                const auto number = NumberIn (value, 0.0, 1.0);
                if (! number)
                    return fail ("--amount must be a number from 0 to 1");
                options.amount = (float) *number;
            }
            else
            {
                const auto number = NumberIn (value, -20.0, 20.0);
                if (! number)
                    return fail ("--amount-percent must be a number from -20 to 20");
                options.amount = AmountFromPercent (*number);
            }
        }
        else if (arg == "--center" || arg == "--center-hz")
        {
            if (centerGiven)
                return fail ("give the centre frequency once, with --center or --center-hz");
            centerGiven = true;

            if (arg == "--center")
            {
                const auto number = NumberIn (value, 0.0, 1.0);
                if (! number)
                    return fail ("--center must be a number from 0 to 1");
                options.center = (float) *number;
            }
            else
            {
                const auto number = NumberIn (value, 20.0, 20000.0);
                if (! number)
                    return fail ("--center-hz must be a frequency from 20 to 20000");
                options.center = CenterFromHz (*number);
            }
        }
        else if (arg == "--algo")
        {
            if (value.equalsIgnoreCase ("classic"))
                options.algo = 0.0f;
            else if (value.equalsIgnoreCase ("shelving"))
                options.algo = 0.25f;
            else
                return fail ("--algo must be classic or shelving");
        }
        else if (arg == "--state")
        {
            options.stateFile = FromCommandLine (value);
        }
        else if (arg == "--bits")
        {
            // Compared as text, so "16.0" is refused and the conversion below cannot meet anything
            // but these three.
            if (value != "16" && value != "24" && value != "32")
                return fail ("--bits must be 16, 24 or 32");
            options.bits = value.getIntValue();
        }
        else if (arg == "--block")
        {
            const auto number = NumberIn (value, 1.0, 1048576.0);
            // "512.0" and "1e3" pass as whole numbers, 512.5 does not. The upper limit also
            // guarantees that the cast to int fits.
            if (! number || *number != std::floor (*number))
                return fail ("--block must be a whole number from 1 to 1048576");
            options.blockSize = (int) *number;
        }
        else if (arg == "--plot")
        {
            options.plotFile = FromCommandLine (value);
            if (! options.plotFile.hasFileExtension ("png"))
                return fail ("--plot writes a PNG image: give a file name ending in .png");
        }
        else if (arg == "--rate")
        {
            const auto number = NumberIn (value, 8000.0, 768000.0);
            if (! number)
                return fail ("--rate must be a sample rate from 8000 to 768000");
            options.responseRate = *number;
        }
    }

    // Help needs no files, so it returns before they are counted.
    if (options.help)
        return options;

    if (positional.size() == 2)
    {
        options.input = FromCommandLine (positional[0]);
        options.output = FromCommandLine (positional[1]);
    }
    else if (positional.isEmpty())
    {
        // A default-constructed File stands for no --plot. Without files, one of the two response
        // outputs must be asked for, or there would be nothing to do.
        if (! options.printResponse && options.plotFile == juce::File())
            return fail ("give an input and an output file, or ask for --print-response or --plot");
        // Accepted depths are never zero, so zero means that --bits was not given.
        if (options.bits != 0)
            return fail ("--bits needs an input and an output file");
    }
    else
    {
        // Reached with one file, or with three or more.
        return fail ("give exactly two files, the input and the output");
    }

    return options;
}

} // namespace CliArguments
