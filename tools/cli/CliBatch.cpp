/*
 * Renders many inputs into one folder on several threads and reports on them from the calling
 * thread. Prepare settles the outputs and the shared reference first; Run then turns the plan into
 * jobs, which workers claim through an atomic counter. A worker collects a render's words in
 * streams of its own and stores them in the job under a mutex, where the calling thread finds them
 * between updates of the bar and passes them to Report. After the workers are joined, Conclude
 * reduces the statuses to one exit code.
 */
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
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace CliBatch
{

namespace
{
    // `options` is set before the threads start and left alone after. The worker that claimed the
    // job fills in the rest under Run's mutex, except `reported`, which belongs to the reporting
    // thread.
    struct Job
    {
        CliOptions options;
        int status = 0;
        std::string out, err;
        bool finished = false, reported = false;
    };
}

CliOptions RenderOf (const CliOptions& options, const juce::File& input, const juce::File& output)
{
    // A copy, so settings not touched here, such as `overwrite` and `matchFile`, reach the render
    // as the user gave them.
    auto render = options;
    render.input = input;
    render.output = output;
    render.inputs.clear();
    render.outputDir = juce::File();
    render.quiet = true;       // one bar for all, drawn by the batch
    return render;
}

bool Prepare (const CliOptions& options, Plan& plan, juce::String& error)
{
    // Drops the renders and the reference of an earlier use, which would otherwise mix with the
    // new ones.
    plan = {};
    const auto folder = options.outputDir;
    if (folder.existsAsFile() || (! folder.isDirectory() && ! folder.createDirectory()))
    {
        error = "cannot write into " + folder.getFullPathName() + ": it is not a folder that can be made";
        return false;
    }

    // One output per input, under the input's name (with --to, its extension
    // changed): two inputs of one output name would write the same file.
    std::vector<juce::File> outputs;
    for (const auto& input : options.inputs)
    {
        const auto output = options.BatchOutputFor (input);

        // Compares with the outputs planned so far: a/take.wav and b/take.wav, both to become
        // take.wav in the folder, are refused at the second.
        for (const auto& render : plan.renders)
            if (render.output == output)
            {
                error = render.input.getFullPathName() + " and " + input.getFullPathName() + " would both be written to "
                      + output.getFullPathName();
                return false;
            }

        plan.renders.push_back (RenderOf (options, input, output));
        outputs.push_back (output);
    }

    // Nothing a batch writes may be one of the files it reads, whatever the
    // names: refused before anything is written.
    if (const auto clash = FileIdentity::FindClash (CliRender::Inputs (options), outputs); clash.isNotEmpty())
    {
        error = clash;
        return false;
    }

    // `overwrite` lifts this refusal but not the clash with an input above.
    if (const auto replaced = CliRender::Replaced (outputs); replaced.isNotEmpty() && ! options.overwrite)
    {
        error = replaced;
        return false;
    }

    // The reference is the same for every file: read it once, before any
    // output, and refuse the batch if it cannot be matched to.
    if (options.matchFile != juce::File()
        && ! CliAnalyze::AnalyseWithSlope (options.matchFile, { "analysing " + options.matchFile.getFileName(), options.quiet },
                                           plan.reference.emplace(), error))
    {
        // An interrupted analysis also returns false, so the interrupt is asked about first;
        // otherwise the reference itself would be blamed.
        error = OutputFile::Interrupted() ? juce::String ("interrupted; nothing was written")
                                          : "cannot match: " + options.matchFile.getFullPathName() + ": " + error;
        return false;
    }

    return true;
}

int Run (const CliOptions& options, std::ostream& out, std::ostream& err, std::vector<Outcome>* outcomes)
{
    Plan plan;
    juce::String error;
    if (! Prepare (options, plan, error))
    {
        err << (OutputFile::Interrupted() ? "\n" : "") << "vantorel-tilt: " << error << "\n";
        return OutputFile::Interrupted() ? OutputFile::InterruptedExitCode() : CliExit::failure;
    }

    const auto& folder = options.outputDir;
    const auto& reference = plan.reference;
    std::vector<Job> jobs (plan.renders.size());
    // The options are moved out, so from here on `jobs` is what holds them. The vector keeps its
    // size from now on, since the threads index into it.
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i].options = std::move (plan.renders[i]);

    // The bar's length: what the headers announce, once for every pass a
    // file's render makes over it.
    juce::int64 total = 0;
    double rate = 48000.0;
    for (const auto& job : jobs)
    {
        juce::String ignored;
        // A file that cannot be opened adds nothing to the total, and its error is dropped here
        // because its own render will meet the file again. An input of 480000 frames read in two
        // passes adds 960000.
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
        // `next++` hands out an index once, so no two workers render the same file. After an
        // interrupt no further render starts, and a job claimed but not begun stays unfinished.
        for (size_t i = next++; i < jobs.size() && ! OutputFile::Interrupted(); i = next++)
        {
            // Private streams keep the words of simultaneous renders apart, and the lock is taken
            // after the render, so the renders themselves run side by side.
            std::ostringstream results, problems;
            double sampleRate = 0.0;
            const int status = CliRender::Run (jobs[i].options, sampleRate, { results, problems, &framesDone, true },
                                              reference ? &*reference : nullptr);

            std::lock_guard<std::mutex> lock (mutex);
            jobs[i].status = status;
            jobs[i].out = results.str();
            jobs[i].err = problems.str();
            jobs[i].finished = true;
        }
    };

    // hardware_concurrency may return 0 when the count is unknown; without the floor of 1 no
    // worker would start and the loop below would wait for ever.
    const auto cores = (size_t) std::max (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min (cores, jobs.size()); ++w)
        workers.emplace_back (work);

    // Each file's words as it finishes, between updates of the bar.
    ProgressBar bar (total, rate, options.quiet, "rendering " + juce::String (jobs.size()) + " files");
    // Says what has finished since the last call and returns whether every job has been reported,
    // which is true at once for an empty batch.
    const auto report = [&]
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto& job : jobs)
        {
            if (! job.finished || job.reported)
                continue;
            // Takes the bar off its line before other words are written there.
            bar.Clear();

            Report ({ job.options.input, job.options.output, job.status, job.out, job.err }, options.quiet, out, err);
            job.reported = true;
        }
        return std::all_of (jobs.begin(), jobs.end(), [] (const Job& job) { return job.reported; });
    };

    while (! report())
    {
        bar.Update (framesDone.load());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        // Jobs not started will never finish after an interrupt, so waiting for `report` to return
        // true would not end.
        if (OutputFile::Interrupted())
            break;
    }

    // The workers use this function's locals, so they must end before it returns. Renders that
    // finished after the loop was left are picked up by the second `report`; those already
    // reported are skipped.
    for (auto& worker : workers)
        worker.join();
    report();
    bar.Clear();

    // Read without the lock, as the workers are gone. This precedes the interrupt's return so that
    // the caller gets an entry for each job even then.
    if (outcomes != nullptr)
        for (const auto& job : jobs)
            outcomes->push_back ({ job.options.input, job.options.output, job.finished ? job.status : OutputFile::InterruptedExitCode(),
                                   job.out, job.err });

    if (OutputFile::Interrupted())
        return OutputFile::InterruptedExitCode();

    std::vector<int> statuses;
    for (const auto& job : jobs)
        statuses.push_back (job.status);
    return Conclude (statuses, folder, err);
}

void Report (const Outcome& outcome, bool quiet, std::ostream& out, std::ostream& err)
{
    // Results line by line under the file's name: files finish in any order.
    std::istringstream lines (outcome.results);
    for (std::string line; std::getline (lines, line);)
        out << outcome.input.getFileName() << ": " << line << "\n";
    out << std::flush;

    // Every warning and failure names its file, whichever file finished last.
    const juce::String prefix = "vantorel-tilt: ", name = outcome.input.getFileName();
    std::istringstream errors (outcome.problems);
    for (std::string text; std::getline (errors, text);)
    {
        juce::String line (text);
        // Puts the name after the tool's prefix: "vantorel-tilt: cannot read" becomes
        // "vantorel-tilt: take.wav: cannot read". Lines that already hold the name, or lack the
        // prefix, pass unchanged.
        if (line.startsWith (prefix) && ! line.contains (name))
            line = prefix + name + ": " + line.substring (prefix.length());
        err << line << "\n";
    }
    if (outcome.status == 0 && ! quiet)
        err << "vantorel-tilt: wrote " << outcome.output.getFullPathName() << "\n";
}

int Conclude (const std::vector<int>& statuses, const juce::File& folder, std::ostream& err)
{
    int failed = 0, endedEarly = 0;
    for (const auto status : statuses)
    {
        // An early end is counted apart from failures, and a failure outranks it: statuses 0, 3
        // and 1 report 1 of 3 files failed and return 1.
        failed += status != 0 && status != CliExit::inputEndsEarly ? 1 : 0;
        endedEarly += status == CliExit::inputEndsEarly ? 1 : 0;
    }

    if (failed > 0)
    {
        // A file that failed left nothing behind: with none done, there are no others.
        err << "vantorel-tilt: " << failed << " of " << statuses.size() << " files failed; "
            << ((size_t) failed == statuses.size() ? "nothing was written to " : "the others are in ") << folder.getFullPathName()
            << "\n";
        return CliExit::failure;
    }

    return endedEarly > 0 ? CliExit::inputEndsEarly : 0;
}

} // namespace CliBatch
