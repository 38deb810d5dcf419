/*
 * Analyses the input files one after another and reports their band levels and fitted slope as
 * text, JSON or a plot. Run drives it: a finished analysis is compared with the first one that
 * succeeded, printed at once as a table or gathered for one JSON array, then kept in memory. The
 * kept analyses supply that first one for later files and, once the loop is over, the curves for
 * Draw. FormatTable and Draw both take their wording for omitted bands from LeftOut, so table and
 * legend agree.
 */
#include "CliAnalyze.h"

#include "analysis/TiltMatch.h"
#include "offline/Console.h"
#include "cli/ResponsePlot.h"
#include "files/AudioReader.h"
#include "files/OutputFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace CliAnalyze
{

using namespace BalanceAnalysis;

namespace
{
    // Twelve hues apart on the dark background, so that a dozen files stay
    // told apart.
    const juce::Colour curveColours[] = { juce::Colour (0xfff2a03d), juce::Colour (0xff4fc3f7), juce::Colour (0xff9ccc65),
                                          juce::Colour (0xffef5350), juce::Colour (0xffba68c8), juce::Colour (0xffffee58),
                                          juce::Colour (0xff26a69a), juce::Colour (0xfff48fb1), juce::Colour (0xffe0e0e0),
                                          juce::Colour (0xff7986cb), juce::Colour (0xffa1887f), juce::Colour (0xff69f0ae) };
}



// Walks the bands in runs of equal state and names a run by its first and last band, or by one
// name when it holds a single band. Measured runs are walked too but add nothing.
juce::String LeftOut (const TonalBalance::Result& result)
{
    juce::StringArray groups;
    for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands;)
    {
        const auto state = result.state[(size_t) band];
        int last = band;
        while (last + 1 < TonalBalance::numBands && result.state[(size_t) last + 1] == state)
            ++last;

        if (state != TonalBalance::BandState::measured)
            groups.add (juce::String (TonalBalance::BandName (band)) + (last > band ? juce::String (" to ") + TonalBalance::BandName (last) : "")
                        + " Hz (" + TonalBalance::Describe (state) + ")");
        // `last` is never below `band`, so the loop moves on by at least one band and ends.
        band = last + 1;
    }
    return groups.joinIntoString (", ");
}

juce::Image Draw (const std::vector<Analysis>& analyses)
{
    // The vertical range holds every band level shown, in steps of 6 dB.
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (const auto& analysis : analyses)
        for (int band = 0; band < TonalBalance::numBands; ++band)
            if (analysis.balance.state[(size_t) band] == TonalBalance::BandState::measured)
            {
                const double level = BandLevel (analysis.balance, band);
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }
    // With no measured band in any analysis both limits are still infinite. 0 dB stands in for
    // them, which gives an axis from -6 to 6 dB.
    if (! std::isfinite (lowest))
        lowest = highest = 0.0;

    // Leaves at least 3 dB of room, then rounds outwards to a multiple of 6: levels from -47 to
    // -20 dB give 6 * ceil (-17 / 6) = -12 at the top and 6 * floor (-50 / 6) = -54 at the bottom.
    const double high = 6.0 * std::ceil ((highest + 3.0) / 6.0);
    // The range ends 120 dB below the top at the latest, so one nearly silent band cannot squeeze
    // the curves flat.
    const double low = std::max (high - 120.0, 6.0 * std::floor ((lowest - 3.0) / 6.0));

    const int count = (int) analyses.size();
    // More than four files share two legend columns. The row count below is rounded up: five files
    // take (5 + 2 - 1) / 2 = 3 rows.
    const int columns = count > 4 ? 2 : 1;
    ResponsePlot::Frame frame (low, high, "Long-term balance in third-octave bands, and the fitted slope",
                               (count + columns - 1) / columns);

    for (int i = 0; i < count; ++i)
    {
        const auto& result = analyses[(size_t) i].balance;
        // The thirteenth file starts again at the first colour.
        const auto colour = curveColours[(size_t) i % std::size (curveColours)];

        // Only measured bands are drawn; a band left out breaks the curve.
        std::vector<std::pair<double, double>> run;
        const auto drawRun = [&]
        {
            // A curve needs two points, so a measured band between two unmeasured ones leaves no
            // mark, though it still counted for the vertical range.
            if (run.size() > 1)
                frame.Curve (run, colour, 2.5f, false);
            // Emptied even when too short to draw, or a lone band would be joined to the next run
            // across the gap.
            run.clear();
        };
        for (int band = 0; band < TonalBalance::numBands; ++band)
        {
            if (result.state[(size_t) band] == TonalBalance::BandState::measured)
                run.emplace_back (TonalBalance::BandCentre (band), BandLevel (result, band));
            else
                drawRun();
        }
        // Inside the loop a run is drawn when a gap follows it; one that reaches the top band has
        // no gap after it and is drawn here.
        drawRun();

        // The line over the bands it was fitted through; none through bands
        // that carry no slope, as the table gives none.
        if (result.HasSlope())
        {
            std::vector<std::pair<double, double>> line;
            for (int band : { result.slopeSpan.lowest, result.slopeSpan.highest })
            {
                const double f = TonalBalance::BandCentre (band);
                // The fit is linear in octaves from 1 kHz, so its two end bands are enough. With
                // -30 dB at 1 kHz and -4.5 dB/octave, 4 kHz lies two octaves up, at -39 dB.
                line.emplace_back (f, result.levelAt1kHz + result.slopeDbPerOctave * std::log2 (f / 1000.0));
            }
            frame.Curve (line, colour.withAlpha (0.8f), 1.5f, true);
        }

        auto text = analyses[(size_t) i].file.getFileName() + ": "
                    + (result.HasSlope() ? SignedText (result.slopeDbPerOctave, 2) + " dB/octave"
                                         : juce::String ("no slope, ") + ShortfallName (result.slopeSpan.Shortfall()));
        if (const auto leftOut = LeftOut (result); leftOut.isNotEmpty())
            text << "; left out " << leftOut;
        frame.LegendBelow (i, columns, text, colour);
    }

    return frame.GetImage();
}







juce::String Duration (double seconds)
{
    // A click or a test tone lasts milliseconds: tenths of a second would show none.
    if (seconds < 1.0)
        return juce::String (seconds * 1000.0, 1) + " ms";
    return juce::String (seconds, 1) + " s";
}

juce::String FormatTable (const Analysis& analysis, const Analysis* first)
{
    const auto& result = analysis.balance;
    juce::String text;
    text << analysis.file.getFileName() << ": " << juce::String (analysis.sampleRate, 0) << " Hz, "
         << (analysis.numChannels == 1 ? "mono" : juce::String (analysis.numChannels) + " channels") << ", "
         << Duration ((double) analysis.frames / analysis.sampleRate) << "\n";
    if (result.HasSlope())
        text << "  slope " << SignedText (result.slopeDbPerOctave, 2) << " dB/octave from " << RangeOf (result.slopeSpan) << " ("
             << result.slopeSpan.bands << " bands)\n";
    else
        text << "  no slope: " << WhyNoSlope (result.slopeSpan, "measured") << "\n";
    if (const auto leftOut = LeftOut (result); leftOut.isNotEmpty())
        text << "  left out of the fit: " << leftOut << "\n";
    if (first != nullptr)
    {
        // These slopes cover the bands common to both files, so their difference need not equal
        // that of the slopes printed for the files alone, whose spans may differ.
        const auto common = TiltMatch::Compare (result, first->balance);
        if (common.span.CarriesSlope())
            text << "  slope difference " << SignedText (common.inputSlope - common.referenceSlope, 2) << " dB/octave against "
                 << first->file.getFileName() << ", over the " << common.span.bands << " bands both hold, " << RangeOf (common.span) << "\n";
        else
            text << "  no slope difference against " << first->file.getFileName() << ": " << WhyNoSlope (common.span, "held by both") << "\n";
        text << "  difference: this file's band levels minus " << first->file.getFileName() << "'s\n";
    }

    // The headings match the padding of the rows below: 10 characters for the band, then 12 for
    // each column of figures.
    text << "      band       level" << (first != nullptr ? "  difference" : "") << "\n";
    for (int band = 0; band < TonalBalance::numBands; ++band)
    {
        text << (juce::String (TonalBalance::BandName (band)) + " Hz").paddedLeft (' ', 10)
             << (HasLevel (result, band) ? juce::String (BandLevel (result, band), 1) + " dB" : juce::String ("-")).paddedLeft (' ', 12);

        // A difference needs a level in both files; a dash fills the column otherwise, so the
        // state's description after it stays in line.
        if (first != nullptr)
            text << (HasLevel (result, band) && HasLevel (first->balance, band)
                         ? SignedText (BandLevel (result, band) - BandLevel (first->balance, band), 1) + " dB"
                         : juce::String ("-")).paddedLeft (' ', 12);

        if (const auto state = result.state[(size_t) band]; state != TonalBalance::BandState::measured)
            text << "  " << TonalBalance::Describe (state);
        text << "\n";
    }

    return text;
}


int Run (const CliOptions& options)
{
    // Holds the gravest outcome so far: a failure overwrites whatever is there, an early end
    // replaces only 0, so the order of the files does not change the exit code.
    int status = 0;
    juce::Array<juce::var> results;
    std::vector<Analysis> analysed;

    for (const auto& file : options.inputs)
    {
        Analysis analysis;
        juce::String error;

        if (! Analyse (file, { "analysing " + file.getFileName(), options.quiet || options.json }, analysis, error))
        {
            std::cerr << "vantorel-tilt: cannot analyse " << file.getFullPathName() << ": " << error << "\n";
            // An interrupt ends the run before the JSON is printed or the plot drawn; tables
            // already printed stay.
            if (OutputFile::Interrupted())
                return OutputFile::InterruptedExitCode();
            status = ExitStatus::failure;
            continue;
        }

        if (analysis.problem.isNotEmpty())
        {
            std::cerr << "vantorel-tilt: warning: " << file.getFullPathName() << ": " << analysis.problem
                      << "; analysed the " << analysis.frames << " frames up to there\n";
            status = status == 0 ? ExitStatus::inputEndsEarly : status;
        }

        // Every file after the first is also compared with the first.
        const Analysis* first = analysed.empty() ? nullptr : &analysed.front();
        if (options.json)
            results.add (ToJson (analysis, first));
        else
            std::cout << FormatTable (analysis, first) << std::flush;

        // Comes last because the move takes the contents of `analysis`, and growing the vector may
        // leave `first` dangling; the next round looks it up anew. A failed file never gets here,
        // so the comparison is with the first file that succeeded.
        analysed.push_back (std::move (analysis));
    }

    // Printed once after the loop, so standard output holds a single array, even for one file or
    // for none analysed.
    if (options.json)
        std::cout << juce::JSON::toString (juce::var (results), false, 6) << "\n";

    if (options.plotFile != juce::File() && ! analysed.empty())
    {
        // Text in the plot needs the framework's fonts; nothing here needs a display.
        juce::ScopedJuceInitialiser_GUI framework;
        juce::String error;
        // By now the tables or the JSON are out; a plot that cannot be written still makes the
        // exit code a failure, whatever `status` holds.
        if (! ResponsePlot::WritePng (Draw (analysed), options.plotFile, error))
        {
            std::cerr << "vantorel-tilt: " << error << "\n";
            return ExitStatus::failure;
        }
    }

    return status;
}

} // namespace CliAnalyze
