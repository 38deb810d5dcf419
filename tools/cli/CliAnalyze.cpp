#include "CliAnalyze.h"

#include "cli/FilePass.h"
#include "cli/ResponsePlot.h"
#include "files/AudioFile.h"
#include "files/OutputFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace CliAnalyze
{

namespace
{
    constexpr int framesPerRead = 8192;

    juce::String Decibels (double power)
    {
        return juce::String (TonalBalance::Result::Level (power), 1) + " dB";
    }

    const juce::Colour curveColours[] = { juce::Colour (0xfff2a03d), juce::Colour (0xff4fc3f7), juce::Colour (0xff9ccc65),
                                          juce::Colour (0xffef5350), juce::Colour (0xffba68c8), juce::Colour (0xffffee58) };
}

juce::Image Draw (const std::vector<Analysis>& analyses)
{
    // The vertical range holds every band level, in steps of 6 dB.
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (const auto& analysis : analyses)
        for (double power : analysis.balance.power)
            if (const double level = TonalBalance::Result::Level (power); level > -200.0)
            {
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }

    const double high = 6.0 * std::ceil ((highest + 3.0) / 6.0);
    const double low = std::max (high - 120.0, 6.0 * std::floor ((lowest - 3.0) / 6.0));

    ResponsePlot::Frame frame (low, high, "Long-term balance in third-octave bands, and the fitted slope");

    for (size_t i = 0; i < analyses.size(); ++i)
    {
        const auto& result = analyses[i].balance;
        const auto colour = curveColours[i % std::size (curveColours)];

        std::vector<std::pair<double, double>> bands, line;
        for (int band = 0; band < TonalBalance::numBands; ++band)
            bands.emplace_back (TonalBalance::BandCentre (band), TonalBalance::Result::Level (result.power[(size_t) band]));
        for (int band : { TonalBalance::firstSlopeBand, TonalBalance::numBands - 1 })
        {
            const double f = TonalBalance::BandCentre (band);
            line.emplace_back (f, result.levelAt1kHz + result.slopeDbPerOctave * std::log2 (f / 1000.0));
        }

        frame.Curve (bands, colour, 2.5f, false);
        frame.Curve (line, colour.withAlpha (0.8f), 1.5f, true);
        frame.Legend ((int) i, (int) analyses.size(), false,
                      analyses[i].file.getFileName() + ": " + juce::String (result.slopeDbPerOctave, 2) + " dB/octave", colour);
    }

    return frame.GetImage();
}

bool Analyse (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error)
{
    analysis = {};
    analysis.file = file;

    auto reader = AudioFile::Reader::Open (file, error);
    if (reader == nullptr)
        return false;

    analysis.sampleRate = reader->GetSampleRate();
    analysis.numChannels = reader->GetNumChannels();

    if (! TonalBalance::CanHoldBands (analysis.sampleRate))
    {
        error = "its sample rate (" + juce::String (analysis.sampleRate) + " Hz) is too low to hold the bands up to 16 kHz; "
                "at least " + juce::String (2.0 * TonalBalance::BandUpperEdge (TonalBalance::numBands - 1), 0) + " Hz is needed";
        return false;
    }

    TonalBalance balance (analysis.sampleRate, analysis.numChannels);
    const auto pass = FilePass::Run (*reader, framesPerRead, progress, [&balance] (float* interleaved, int length)
    {
        balance.Add (interleaved, length);
        return true;
    });

    analysis.frames = pass.frames;
    if (pass.outcome == FilePass::Outcome::interrupted)
    {
        error = "interrupted";
        return false;
    }

    analysis.problem = reader->Problem();

    if (! balance.Finish (analysis.balance))
    {
        const int window = TonalBalance::WindowLength (analysis.sampleRate);
        error = analysis.balance.windows == 0
                    ? "it is shorter than one analysis window (" + juce::String (window) + " frames, "
                          + juce::String (window / analysis.sampleRate, 2) + " s)"
                    : juce::String ("it holds no signal in some band from 50 Hz to 16 kHz (silence, or audio cut off below 16 kHz), "
                                    "so it has no slope");
        return false;
    }

    return true;
}

juce::String FormatTable (const Analysis& analysis)
{
    const auto& result = analysis.balance;
    juce::String text;
    text << analysis.file.getFileName() << ": " << juce::String (analysis.sampleRate, 0) << " Hz, "
         << (analysis.numChannels == 1 ? "mono" : juce::String (analysis.numChannels) + " channels") << ", "
         << juce::String ((double) analysis.frames / analysis.sampleRate, 1) << " s\n"
         << "  slope " << juce::String (result.slopeDbPerOctave, 2) << " dB/octave (50 Hz to 16 kHz)\n"
         << "      band       level\n";

    for (int band = 0; band < TonalBalance::numBands; ++band)
        text << (juce::String (TonalBalance::BandName (band)) + " Hz").paddedLeft (' ', 10)
             << Decibels (result.power[(size_t) band]).paddedLeft (' ', 12) << "\n";

    return text;
}

juce::var ToJson (const Analysis& analysis)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", analysis.file.getFullPathName());
    object->setProperty ("sample_rate", analysis.sampleRate);
    object->setProperty ("channels", analysis.numChannels);
    object->setProperty ("seconds", (double) analysis.frames / analysis.sampleRate);
    object->setProperty ("slope_db_per_octave", analysis.balance.slopeDbPerOctave);
    object->setProperty ("fit_level_at_1khz_db", analysis.balance.levelAt1kHz);

    juce::Array<juce::var> bands;
    for (int band = 0; band < TonalBalance::numBands; ++band)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("band", TonalBalance::BandName (band));
        entry->setProperty ("centre_hz", TonalBalance::BandCentre (band));
        entry->setProperty ("level_db", TonalBalance::Result::Level (analysis.balance.power[(size_t) band]));
        bands.add (juce::var (entry));
    }
    object->setProperty ("bands", bands);

    if (analysis.problem.isNotEmpty())
        object->setProperty ("ends_early", analysis.problem);

    return juce::var (object);
}

int Run (const CliOptions& options)
{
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
            if (OutputFile::Interrupted())
                return OutputFile::InterruptedExitCode();
            status = CliExit::failure;
            continue;
        }

        if (analysis.problem.isNotEmpty())
        {
            std::cerr << "vantorel-tilt: warning: " << file.getFullPathName() << ": " << analysis.problem
                      << "; analysed the " << analysis.frames << " frames up to there\n";
            status = status == 0 ? CliExit::inputEndsEarly : status;
        }

        if (options.json)
            results.add (ToJson (analysis));
        else
            std::cout << FormatTable (analysis) << std::flush;

        analysed.push_back (std::move (analysis));
    }

    if (options.json)
        std::cout << juce::JSON::toString (juce::var (results), false, 6) << "\n";

    if (options.plotFile != juce::File() && ! analysed.empty())
    {
        // Text in the plot needs the framework's fonts; nothing here needs a display.
        juce::ScopedJuceInitialiser_GUI framework;
        juce::String error;
        if (! ResponsePlot::WritePng (Draw (analysed), options.plotFile, error))
        {
            std::cerr << "vantorel-tilt: " << error << "\n";
            return CliExit::failure;
        }
    }

    return status;
}

} // namespace CliAnalyze
