// vantorel-tilt: runs the tilt processor offline over an audio file, in
// host-sized blocks, exactly as a host would, and shows the response the
// chosen settings give.
//
//   vantorel-tilt in.wav out.flac --amount-percent 12 --center-hz 1000 --algo shelving
//   vantorel-tilt --state saved.xml --print-response --plot response.png
//   vantorel-tilt analyze mix.wav reference.flac
//
// Run with --help for every option; `man vantorel-tilt` says the same.

#include "cli/CliAnalyze.h"
#include "offline/FileBatch.h"
#include "cli/CliCluster.h"
#include "cli/CliOptions.h"
#include "offline/FileRender.h"
#include "offline/ProcessorSetup.h"
#include "cli/ResponsePlot.h"
#include "files/AudioReader.h"
#include "files/OutputFile.h"

#include "VantorelIdentity.h"

#include <iostream>

namespace
{
    int ShowResponse (const CliOptions& options, double sampleRate)
    {
        VantorelTiltAudioProcessor processor;
        juce::String error;

        if (! ProcessorSetup::Apply (processor, options, error))
        {
            std::cerr << "vantorel-tilt: " << error << "\n";
            return ExitStatus::failure;
        }

        ProcessorSetup::Prepare (processor, 2, sampleRate, options.blockSize);
        processor.PreCalculate();

        // Without --algo both arrangements are shown side by side.
        ResponsePlot::Curves curves;
        if (options.algo)
        {
            const bool shelving = processor.GetAlgorithm() == TiltAlgorithm::Shelving;
            curves = { ! shelving, shelving };
        }

        const auto description = ProcessorSetup::Describe (processor) + ", " + juce::String (sampleRate / 1000.0, 1) + " kHz";

        if (options.printResponse)
            std::cout << "Magnitude response, " << description << "\n"
                      << ResponsePlot::FormatTable (processor, curves, sampleRate);

        if (options.plotFile != juce::File())
        {
            const auto image = ResponsePlot::Draw (processor, curves, sampleRate, VANTOREL_PLUGIN_NAME ": " + description);
            if (! ResponsePlot::WritePng (image, options.plotFile, error))
            {
                std::cerr << "vantorel-tilt: " << error << "\n";
                return ExitStatus::failure;
            }
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    juce::String error;

    if (! CliArguments::Collect (argc, argv, args, error))
    {
        std::cerr << "vantorel-tilt: " << error << "\nTry 'vantorel-tilt --help' for more information.\n";
        return ExitStatus::usage;
    }

    const auto options = CliArguments::Parse (args, error);

    if (! options)
    {
        // One line and where to read more, as GNU tools answer: the whole help
        // would push the mistake off the screen.
        std::cerr << "vantorel-tilt: " << error << "\nTry 'vantorel-tilt --help' for more information.\n";
        return ExitStatus::usage;
    }

    if (options->help)
    {
        std::cout << CliArguments::Usage();
        return 0;
    }

    if (options->version)
    {
        std::cout << CliArguments::VersionText();
        return 0;
    }

    // The cluster's batch checks everything a batch here does, with this code.
    if (options->scheduler.isNotEmpty())
        return CliCluster::HandOver (*options);

    if (const auto refusal = FileRender::Refusal (*options, { options->plotFile }); refusal.isNotEmpty())
    {
        std::cerr << "vantorel-tilt: " << refusal << "\n";
        return ExitStatus::failure;
    }

    // ffmpeg's -n gives status 1 here; a script that renders what is missing
    // meets an existing OUT as the expected case, not as a failure.
    if (FileRender::Skips (*options))
    {
        if (! options->quiet)
            std::cerr << FileRender::SkipLine (options->output) << "\n";
        return 0;
    }

    OutputFile::InstallSignalHandlers();

    if (options->analyze)
        return CliAnalyze::Run (*options);

    if (options->IsBatch())
        return FileBatch::Run (*options, std::cout, std::cerr);

    double sampleRate = options->responseRate;

    int result = 0;

    // An input that ends early still gives an output, and the response too.
    if (options->RendersInput())
    {
        // With the audio on standard output, what the render says goes beside it.
        result = FileRender::Run (*options, sampleRate,
                                 { options->WritesStandardOutput() ? std::cerr : std::cout, std::cerr, nullptr, options->quiet });
        if (result != 0 && result != ExitStatus::inputEndsEarly)
            return result;
    }
    else if (options->HasAudio())
    {
        const auto input = AudioFile::Reader::Open (options->input, error);
        if (input == nullptr)
        {
            std::cerr << "vantorel-tilt: " << error << "\n";
            return ExitStatus::failure;
        }
        sampleRate = input->GetSampleRate();
        if (const auto problem = ProcessorSetup::RateProblem (sampleRate); problem.isNotEmpty())
        {
            std::cerr << "vantorel-tilt: " << options->InputName() << ": " << problem << "\n";
            return ExitStatus::failure;
        }
    }

    if (options->printResponse || options->plotFile != juce::File())
    {
        // Text in the plot needs the framework's fonts; nothing here needs a display.
        juce::ScopedJuceInitialiser_GUI framework;
        auto responseOptions = *options;
        responseOptions.quiet = responseOptions.quiet || options->RendersInput();   // the render already said it all
        if (const int shown = ShowResponse (responseOptions, sampleRate); shown != 0)
            return shown;
    }

    return result;
}
