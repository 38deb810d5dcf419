#include "FileBatch.h"

#include "offline/BalanceAnalysis.h"
#include "offline/FileRender.h"
#include "offline/BatchProgress.h"
#include "offline/BatchReport.h"
#include "offline/FilePass.h"
#include "files/AudioReader.h"
#include "files/FileIdentity.h"
#include "files/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined (__linux__)
 #include <sched.h>
#endif

namespace FileBatch
{

namespace
{
    /** The cores this process may run on: a batch under taskset, in a
        container or in a cluster job's CPU set gets as many renders at once
        as it has cores, not as many as the machine has. */
    size_t UsableCores()
    {
       #if defined (__linux__)
        cpu_set_t set;
        CPU_ZERO (&set);
        if (::sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
            return (size_t) CPU_COUNT (&set);
       #endif
        return (size_t) std::max (1u, std::thread::hardware_concurrency());
    }

    struct Job
    {
        RenderSettings options;
        int status = 0;
        std::string out, err;
        bool skipped = false, finished = false;
        RenderRecord record;
    };
}

RenderSettings RenderOf (const RenderSettings& options, const juce::File& input, const juce::File& output)
{
    auto render = options;
    render.input = input;
    render.output = output;
    render.inputs.clear();
    render.outputDir = juce::File();
    render.quiet = true;       // one bar for all, drawn by the batch
    return render;
}

bool Prepare (const RenderSettings& options, Plan& plan, juce::String& error)
{
    plan = {};
    const auto folder = options.outputDir;
    if (folder.existsAsFile() || (! folder.isDirectory() && ! folder.createDirectory()))
    {
        error = "cannot write into " + folder.getFullPathName() + ": it is not a folder that can be made";
        return false;
    }

    // One output per input, under the input's name (with --to, its extension
    // changed): two inputs of one output name would write the same file.
    // Looked up by name, not held against every other, and each file's
    // settings copied from settings without the list of inputs: a
    // catalogue's batch names a million files.
    auto each = options;
    each.inputs.clear();
    std::vector<juce::File> outputs;
    std::unordered_map<std::string, size_t> firstOfName;
    for (const auto& input : options.inputs)
    {
        const auto output = options.BatchOutputFor (input);
        const auto [first, isNew] = firstOfName.emplace (FileIdentity::PathKey (output), plan.renders.size());
        if (! isNew)
        {
            error = plan.renders[first->second].input.getFullPathName() + " and " + input.getFullPathName()
                  + " would both be written to " + output.getFullPathName();
            return false;
        }

        plan.renders.push_back (RenderOf (each, input, output));
        outputs.push_back (output);
    }

    // Nothing a batch writes may be one of the files it reads, whatever the
    // names: refused before anything is written. Its report neither.
    auto written = outputs;
    if (options.reportFile != juce::File())
        written.push_back (options.reportFile);
    if (const auto clash = FileIdentity::FindClash (FileRender::Inputs (options), written); clash.isNotEmpty())
    {
        error = clash;
        return false;
    }

    // With -n an existing output is a finished one (outputs appear only
    // complete): left alone, its input not even opened.
    for (const auto& output : outputs)
        plan.skipped.push_back (options.skipExisting && FileRender::Exists (output));

    // With -n an existing report is one of a batch being finished: added to.
    if (! options.skipExisting && ! options.overwrite)
    {
        if (const auto replaced = FileRender::Replaced (written, true); replaced.isNotEmpty())
        {
            error = replaced;
            return false;
        }
    }

    // The reference is the same for every file: read it once, before any
    // output, and refuse the batch if it cannot be matched to. A batch with
    // nothing left to render has no use for it.
    if (options.matchFile != juce::File() && plan.ToRender() > 0
        && ! BalanceAnalysis::AnalyseWithSlope (options.matchFile, { "analysing " + options.matchFile.getFileName(), options.quiet },
                                           plan.reference.emplace(), error))
    {
        error = OutputFile::Interrupted() ? juce::String ("interrupted; nothing was written")
                                          : "cannot match: " + options.matchFile.getFullPathName() + ": " + error;
        return false;
    }

    std::set<std::string> names;
    for (const auto& output : outputs)
        names.insert (output.getFileName().toStdString());
    plan.abandonedRemoved = OutputFile::RemoveAbandoned (folder, names);
    return true;
}

juce::String AbandonedNote (const Plan& plan, const RenderSettings& options)
{
    if (plan.abandonedRemoved == 0 || options.quiet)
        return {};
    return "vantorel-tilt: note: removed " + juce::String (plan.abandonedRemoved) + " unfinished "
         + (plan.abandonedRemoved == 1 ? "file" : "files") + " that a stopped run left in " + options.outputDir.getFullPathName();
}

int Run (const RenderSettings& options, std::ostream& out, std::ostream& err, std::vector<Outcome>* outcomes,
         const std::function<void (const Outcome&)>& onFinished)
{
    Plan plan;
    juce::String error;
    if (! Prepare (options, plan, error))
    {
        err << (OutputFile::Interrupted() ? "\n" : "") << "vantorel-tilt: " << error << "\n";
        return OutputFile::Interrupted() ? OutputFile::InterruptedExitCode() : ExitStatus::failure;
    }

    std::unique_ptr<BatchReport> written;
    if (options.reportFile != juce::File())
    {
        written = BatchReport::Open (options, error);
        if (written == nullptr)
        {
            err << "vantorel-tilt: " << error << "\n";
            return ExitStatus::failure;
        }
    }

    if (const auto note = AbandonedNote (plan, options); note.isNotEmpty())
        err << note << "\n";

    const auto& reference = plan.reference;
    std::vector<Job> jobs (plan.renders.size());
    // The files finished and not yet reported, in the order they finished
    // (guarded by `mutex`): the reports take them from here rather than
    // look through a million jobs ten times a second. A skipped file is
    // finished from the start.
    std::vector<size_t> toRender, finishedOrder;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        jobs[i].options = std::move (plan.renders[i]);
        jobs[i].skipped = jobs[i].finished = plan.skipped[i];
        (jobs[i].skipped ? finishedOrder : toRender).push_back (i);
    }

    // The work: what the headers announce, once for every pass a file's
    // render makes over it, for the bar's share and time left. Counted
    // beside the renders, not before them: a catalogue's million headers
    // take a minute to read, on shared storage many, and until they are
    // read the bar counts files alone.
    std::atomic<juce::int64> total { -1 };
    std::thread counting ([&]
    {
        juce::int64 sum = 0;
        for (const auto i : toRender)
        {
            if (OutputFile::Interrupted())
                return;
            juce::String ignored;
            if (auto reader = AudioFile::Reader::Open (jobs[i].options.input, ignored))
                sum += reader->GetAnnouncedLength() * FileRender::PassesOverInput (options);
        }
        total = sum;
    });

    std::atomic<juce::int64> framesDone { 0 };
    std::atomic<size_t> next { 0 };
    std::mutex mutex;

    const auto work = [&]
    {
        for (size_t n = next++; n < toRender.size() && ! OutputFile::Interrupted(); n = next++)
        {
            const auto i = toRender[n];
            std::ostringstream results, problems;
            double sampleRate = 0.0;
            RenderRecord record;
            const int status = FileRender::Run (jobs[i].options, sampleRate, { results, problems, &framesDone, true, &record },
                                              reference ? &*reference : nullptr);

            std::lock_guard<std::mutex> lock (mutex);
            jobs[i].record = record;
            jobs[i].status = status;
            jobs[i].out = results.str();
            jobs[i].err = problems.str();
            jobs[i].finished = true;
            finishedOrder.push_back (i);
        }
    };

    const auto cores = UsableCores();
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min (cores, toRender.size()); ++w)
        workers.emplace_back (work);

    // Each file's words as it finishes, between updates of the bar; a
    // skipped one's at once, as it is done already.
    BatchProgress bar (toRender.size(), options.quiet);
    size_t done = 0, failed = 0, reported = 0;
    std::vector<size_t> toReport;
    const auto report = [&]
    {
        // Taken at once, and reported with the lock let go: no render waits
        // on a report, nor on what `onFinished` does with it.
        {
            std::lock_guard<std::mutex> lock (mutex);
            toReport.swap (finishedOrder);
        }
        for (const auto i : toReport)
        {
            const auto& job = jobs[i];
            bar.Clear();

            const Outcome outcome { job.options.input, job.options.output, job.status, job.out, job.err, job.skipped, job.record };
            Report (outcome, options.quiet, out, err);
            // As each file finishes, so that a batch killed part way leaves
            // a report of what it finished.
            if (written != nullptr && ! written->Add (ReportLine (outcome)))
                err << "vantorel-tilt: warning: " << written->Problem() << "\n";
            ++reported;
            if (! job.skipped)
            {
                ++done;
                failed += job.status != 0 && job.status != ExitStatus::inputEndsEarly ? 1 : 0;
            }
            if (onFinished)
                onFinished (outcome);
        }
        toReport.clear();
        return reported == jobs.size();
    };

    while (! report())
    {
        const auto announced = total.load();
        bar.Update (done, failed, announced > 0 ? (double) framesDone.load() / (double) announced : -1.0);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (OutputFile::Interrupted())
            break;
    }

    for (auto& worker : workers)
        worker.join();
    counting.join();
    report();
    bar.Clear();

    if (outcomes != nullptr)
        for (const auto& job : jobs)
            outcomes->push_back ({ job.options.input, job.options.output, job.finished ? job.status : OutputFile::InterruptedExitCode(),
                                   job.out, job.err, job.skipped, job.record });

    if (OutputFile::Interrupted())
        return OutputFile::InterruptedExitCode();

    std::vector<int> statuses;
    for (const auto i : toRender)
        statuses.push_back (jobs[i].status);
    return Conclude (statuses, jobs.size() - toRender.size(), options, err);
}

void Report (const Outcome& outcome, bool quiet, std::ostream& out, std::ostream& err)
{
    if (outcome.skipped)
    {
        if (! quiet)
            err << FileRender::SkipLine (outcome.output) << "\n";
        return;
    }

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
        if (line.startsWith (prefix) && ! line.contains (name))
            line = prefix + name + ": " + line.substring (prefix.length());
        err << line << "\n";
    }
    if (outcome.status == 0 && ! quiet)
        err << "vantorel-tilt: wrote " << outcome.output.getFullPathName() << "\n";
}

std::string ReportLine (const Outcome& outcome, const juce::String& worker)
{
    const auto lines = [] (const std::string& text, bool withoutName)
    {
        juce::Array<juce::var> found;
        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.c_str())))
            if (line.isNotEmpty())
                found.add (withoutName && line.startsWith ("vantorel-tilt: ") ? line.substring (15) : line);
        return found;
    };
    const bool failed = ! outcome.skipped && outcome.status != 0 && outcome.status != ExitStatus::inputEndsEarly;
    const auto problems = lines (outcome.problems, true);
    juce::StringArray reasons;
    for (const auto& line : problems)
        reasons.add (line.toString());

    auto* object = new juce::DynamicObject();
    object->setProperty ("input", outcome.input.getFullPathName());
    object->setProperty ("output", outcome.output.getFullPathName());
    object->setProperty ("outcome", outcome.skipped ? "skipped" : failed ? "failed" : "rendered");
    object->setProperty ("ok", ! failed);
    object->setProperty ("status", outcome.status);
    object->setProperty ("messages", lines (outcome.results, false));
    object->setProperty ("warnings", failed ? juce::Array<juce::var>() : problems);
    object->setProperty ("error", failed ? juce::var (reasons.joinIntoString ("\n")) : juce::var());
    object->setProperty ("skipped", outcome.skipped);
    outcome.record.AddTo (*object);
    if (worker.isNotEmpty())
        object->setProperty ("worker", worker);
    return juce::JSON::toString (juce::var (object), true).toStdString();
}

int Conclude (const std::vector<int>& statuses, size_t skipped, const RenderSettings& options, std::ostream& err)
{
    int failed = 0, endedEarly = 0;
    for (const auto status : statuses)
    {
        failed += status != 0 && status != ExitStatus::inputEndsEarly ? 1 : 0;
        endedEarly += status == ExitStatus::inputEndsEarly ? 1 : 0;
    }
    const auto status = failed > 0 ? ExitStatus::failure : endedEarly > 0 ? ExitStatus::inputEndsEarly : 0;

    // A batch run again to finish what a stopped one left: what it did and
    // what it found done.
    if (options.skipExisting)
    {
        const auto files = statuses.size() + skipped;
        if (failed > 0 || ! options.quiet)
            err << "vantorel-tilt: " << files << (files == 1 ? " file: " : " files: ") << statuses.size() - (size_t) failed
                << " rendered, " << skipped << " skipped, " << failed << " failed\n";
        return status;
    }

    if (failed > 0)
    {
        // A file that failed left nothing behind: with none done, there are no others.
        err << "vantorel-tilt: " << failed << " of " << statuses.size() << " files failed; "
            << ((size_t) failed == statuses.size() ? "nothing was written to " : "the others are in ")
            << options.outputDir.getFullPathName() << "\n";
    }
    return status;
}

} // namespace FileBatch
