#include "CliBatch.h"

#include "cli/CliAnalyze.h"
#include "cli/CliRender.h"
#include "cli/FilePass.h"
#include "files/AudioReader.h"
#include "files/FileIdentity.h"
#include "files/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace CliBatch
{

namespace
{
    struct Job
    {
        CliOptions options;
        int status = 0;
        std::string out, err;
        bool finished = false, reported = false;
    };
}

int Run (const CliOptions& options)
{
    const auto folder = options.outputDir;
    if (folder.existsAsFile() || (! folder.isDirectory() && ! folder.createDirectory()))
    {
        std::cerr << "vantorel-tilt: cannot write into " << folder.getFullPathName() << ": it is not a folder that can be made\n";
        return CliExit::failure;
    }

    // One output per input, under the input's name (with --to, its extension
    // changed): two inputs of one output name would write the same file.
    std::vector<Job> jobs;
    std::vector<juce::File> outputs;
    for (const auto& input : options.inputs)
    {
        const auto output = options.BatchOutputFor (input);

        for (const auto& job : jobs)
            if (job.options.output == output)
            {
                std::cerr << "vantorel-tilt: " << job.options.input.getFullPathName() << " and " << input.getFullPathName()
                          << " would both be written to " << output.getFullPathName() << "\n";
                return CliExit::failure;
            }

        auto& job = jobs.emplace_back();
        job.options = options;
        job.options.input = input;
        job.options.output = output;
        job.options.inputs.clear();
        job.options.quiet = true;       // one bar for all, drawn here
        outputs.push_back (output);
    }

    // Nothing a batch writes may be one of the files it reads, whatever the
    // names: refused before anything is written.
    if (const auto clash = FileIdentity::FindClash (CliRender::Inputs (options), outputs); clash.isNotEmpty())
    {
        std::cerr << "vantorel-tilt: " << clash << "\n";
        return CliExit::failure;
    }

    if (const auto replaced = CliRender::Replaced (outputs); replaced.isNotEmpty() && ! options.overwrite)
    {
        std::cerr << "vantorel-tilt: " << replaced << "\n";
        return CliExit::failure;
    }

    // The reference is the same for every file: read it once, before any
    // output, and refuse the batch if it cannot be matched to.
    std::optional<CliAnalyze::Analysis> reference;
    if (options.matchFile != juce::File())
    {
        juce::String error;
        if (! CliAnalyze::AnalyseWithSlope (options.matchFile, { "analysing " + options.matchFile.getFileName(), options.quiet },
                                            reference.emplace(), error))
        {
            if (OutputFile::Interrupted())
            {
                std::cerr << "\nvantorel-tilt: interrupted; nothing was written\n";
                return OutputFile::InterruptedExitCode();
            }
            std::cerr << "vantorel-tilt: cannot match: " << options.matchFile.getFullPathName() << ": " << error << "\n";
            return CliExit::failure;
        }
    }

    // The bar's length: what the headers announce, once for every pass a
    // file's render makes over it.
    juce::int64 total = 0;
    double rate = 48000.0;
    for (const auto& job : jobs)
    {
        juce::String ignored;
        if (auto reader = AudioFile::Reader::Open (job.options.input, ignored))
        {
            total += reader->GetAnnouncedLength() * CliRender::PassesOverInput (options);
            rate = reader->GetSampleRate();
        }
    }

    std::atomic<juce::int64> framesDone { 0 };
    std::atomic<size_t> next { 0 };
    std::mutex mutex;

    const auto work = [&]
    {
        for (size_t i = next++; i < jobs.size() && ! OutputFile::Interrupted(); i = next++)
        {
            std::ostringstream out, err;
            double sampleRate = 0.0;
            const int status = CliRender::Run (jobs[i].options, sampleRate, { out, err, &framesDone, true },
                                              reference ? &*reference : nullptr);

            std::lock_guard<std::mutex> lock (mutex);
            jobs[i].status = status;
            jobs[i].out = out.str();
            jobs[i].err = err.str();
            jobs[i].finished = true;
        }
    };

    const auto cores = (size_t) std::max (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min (cores, jobs.size()); ++w)
        workers.emplace_back (work);

    // Each file's words as it finishes, between updates of the bar.
    ProgressBar bar (total, rate, options.quiet, "rendering " + juce::String (jobs.size()) + " files");
    const auto report = [&]
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto& job : jobs)
        {
            if (! job.finished || job.reported)
                continue;
            bar.Clear();

            // Results line by line under the file's name: files finish in any order.
            std::istringstream lines (job.out);
            for (std::string line; std::getline (lines, line);)
                std::cout << job.options.input.getFileName() << ": " << line << "\n";
            std::cout << std::flush;

            // Every warning and failure names its file, whichever file finished last.
            const juce::String prefix = "vantorel-tilt: ", name = job.options.input.getFileName();
            std::istringstream errors (job.err);
            for (std::string text; std::getline (errors, text);)
            {
                juce::String line (text);
                if (line.startsWith (prefix) && ! line.contains (name))
                    line = prefix + name + ": " + line.substring (prefix.length());
                std::cerr << line << "\n";
            }
            if (job.status == 0 && ! options.quiet)
                std::cerr << "vantorel-tilt: wrote " << job.options.output.getFullPathName() << "\n";
            job.reported = true;
        }
        return std::all_of (jobs.begin(), jobs.end(), [] (const Job& job) { return job.reported; });
    };

    while (! report())
    {
        bar.Update (framesDone.load());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (OutputFile::Interrupted())
            break;
    }

    for (auto& worker : workers)
        worker.join();
    report();
    bar.Clear();

    if (OutputFile::Interrupted())
        return OutputFile::InterruptedExitCode();

    int failed = 0, endedEarly = 0;
    for (const auto& job : jobs)
    {
        failed += job.status != 0 && job.status != CliExit::inputEndsEarly ? 1 : 0;
        endedEarly += job.status == CliExit::inputEndsEarly ? 1 : 0;
    }

    if (failed > 0)
    {
        std::cerr << "vantorel-tilt: " << failed << " of " << jobs.size() << " files failed; the others are in "
                  << folder.getFullPathName() << "\n";
        return CliExit::failure;
    }

    return endedEarly > 0 ? CliExit::inputEndsEarly : 0;
}

} // namespace CliBatch
