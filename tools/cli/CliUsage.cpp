/*
 * Builds the help and version texts that main sends to standard output as they stand, so both end
 * in their own newline. Usage joins hand-broken literals, whose line ends and indents are typed
 * in, with two paragraphs that go through Wrapped because they contain lists of extensions fetched
 * at run time. The joined help is kept for the life of the process, while the version is a plain
 * literal, and callers of either get a pointer they must not free. Nothing here reads the options
 * or the parser, so a changed option, default or limit has to be carried into the text by hand.
 */
#include "CliOptions.h"

#include "files/AudioWriter.h"

#include "VantorelIdentity.h"

#include <string>

// The --help text and the version, apart from the parser: a long text that
// changes for other reasons than the options' rules.

namespace CliArguments
{

namespace
{
    /** `text` as lines of at most 78 characters, broken between words, as
        the rest of the help is set. */
    std::string Wrapped (const juce::String& text)
    {
        // Between words, `lines` holds the finished lines, each with its newline, and `line` the
        // one being filled, without one. A line reaches `lines` only when the next word does not
        // fit, so the last one is still in `line` when the loop ends.
        std::string lines, line;
        // Only the space separates words, and the empty third argument means that quotation marks
        // group nothing. A newline inside `text` would therefore count as part of a word and upset
        // the width, and spaces at its start would vanish, because empty tokens add nothing to an
        // empty line. That is why the option tables and the indented ffmpeg example stay outside
        // this function.
        for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        {
            // The 1 is the space that would join the word to the line; the newline is not counted.
            // In the first paragraph the line ending in "CAF," has 75 characters, and "Ogg" would
            // make it 75 + 1 + 3 = 79, so the line breaks there; a two-letter word would have
            // given exactly 78 and stayed. The test for an empty line lets a word longer than 78
            // stand whole on a line of its own, without a blank line before it. size() counts
            // bytes and length() characters, which agree for ASCII text.
            if (! line.empty() && line.size() + 1 + (size_t) word.length() > 78)
            {
                // The newline takes the place of the space between the two words, so single-spaced
                // text gets no trailing blanks.
                lines += line + "\n";
                // The finished line is already in `lines`; left in place, it would be printed
                // again at the head of the next one, and the empty test below would put a space
                // before the new word.
                line.clear();
            }
            // This runs after the break test, so the word that did not fit opens the new line:
            // "Ogg" starts the second line of the first paragraph. The first word of a line gets
            // no space before it, which keeps the paragraph at the left margin.
            line += (line.empty() ? "" : " ") + word.toStdString();
        }
        // Adds the line still being filled, which the loop never flushes. The closing newline lets
        // the next piece of the help start at the margin: the ffmpeg example after the second
        // paragraph relies on it. An empty `text` gives a single newline.
        return lines + line + "\n";
    }
}

// The text is put together on the first call and reused by later ones. The defaults in it are
// typed, not read from the code: 48000 for --rate and 5 for --scheduler-timeout repeat
// responseRate and schedulerTimeout in CliOptions, so each pair must change together. A new option
// needs its entry here as well, since OptionNames exists to check that the help names every one.
// The plug-in name and the support address are joined to the neighbouring literals by the
// compiler, so their macros must expand to string literals.
const char* Usage()
{
    // The manual page is made from this text (help2man), so it follows the
    // GNU layout that tool reads: a synopsis, a description, option groups
    // under headings that end in a colon, then the examples. The formats
    // are the format table's.
    static const std::string text = std::string (
           "Usage: vantorel-tilt IN OUT [OPTION]...\n"
           "  or:  vantorel-tilt [IN] --print-response | --plot FILE.png [OPTION]...\n"
           "  or:  vantorel-tilt IN... -o DIR [OPTION]...\n"
           "  or:  vantorel-tilt IN --match REF --dry-run [OPTION]...\n"
           "  or:  vantorel-tilt analyze FILE... [--json] [--plot FILE.png] [--quiet]\n"
           "Tilt the spectral balance of an audio file with the " VANTOREL_PLUGIN_NAME "\n"
           "processor, show the response its settings give, or measure the balance of\n"
           "audio files.\n"
           "\n"
           ) + Wrapped ("Runs the processor over IN (mono or stereo WAV, AIFF, FLAC, W64, RF64, CAF, Ogg Vorbis, Opus, MP3 "
                     "and the other formats libsndfile reads) in blocks, as a host would, and writes OUT, whose format "
                     "follows its extension ("
                     + AudioFile::WritableExtensions()
                     + "). Rate, channel count and bit depth are kept unless --bits is given, and so are the title, artist, "
                       "album, date and comment, where OUT's format holds them. A depth the format cannot store (float into "
                       "FLAC) is written as 24-bit; a rate it does not take (44.1 kHz into Opus) is resampled after the tilt"
                       " (libsoxr) to the nearest it takes, 48 kHz for Opus. A .wav output is plain RIFF while it fits and "
                       "RF64 once it passes 4 GiB; an AIFF output that would pass 4 GiB is refused. OUT appears only when "
                       "complete: a failed or interrupted run leaves an existing OUT as it was. An existing file (OUT, a "
                       "file in DIR, --save-state, --plot) is replaced only with -y (or its render skipped with -n), and no "
                       "output may be an input or the reference, under any name: such a run is refused before anything is "
                       "written.")
        + Wrapped ("IN may be - for standard input (kept in a temporary file while it is read, so every format and every"
                   " option works), OUT - for standard output (WAV with an unknown length, as ffmpeg writes into a pipe,"
                   " or the format --to names: "
                   + AudioFile::StreamableExtensions()
                   + "; an MP3 comes whole once complete); the tool's words then go to standard error:")
        + std::string ("  ffmpeg -i x.m4a -f wav - | vantorel-tilt - - --amount-percent 3 | lame - y.mp3\n"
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
           "                        same settings, on every core it may use; a file that\n"
           "                        fails is reported and the others still finish\n"
           "  --to EXT              with -o, write every output in the format of EXT (wav,\n"
           "                        flac, ...) under the input's name with that extension;\n"
           "                        with OUT -, the format of standard output (wav)\n"
           "  --report FILE         with -o, write what the batch did as JSON Lines, an\n"
           "                        object for each input as it finishes (input, output,\n"
           "                        outcome rendered/skipped/failed, error, the settings\n"
           "                        used, loudness where measured, seconds); -n adds to\n"
           "                        the report of the run it finishes\n"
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
           "Report bugs to " VANTOREL_SUPPORT_EMAIL ".\n");
    // The pointer leads into the static string, which is const and outlives the call, so it stays
    // good while the program runs. With a local string it would dangle as soon as this function
    // returned.
    return text.c_str();
}

// Unlike the help, this needs no string built at run time: the pieces are joined during
// compilation and the result has static storage, so the pointer is valid at any time.
const char* VersionText()
{
    return "vantorel-tilt " VANTOREL_VERSION_STRING "\n"
           "Copyright (C) 2026 Orvane. All rights reserved.\n";
}

} // namespace CliArguments
