#include "FileJobs.h"

#include "cli/CliBatch.h"
#include "cli/CliOptions.h"
#include "cli/CliRender.h"
#include "files/AudioReader.h"

#include <pybind11/numpy.h>

#include <sstream>

namespace FileJobs
{

namespace
{
    /** The options of a command line that does what `batch` asks, or the
        usage error and exit status 2. */
    std::optional<CliOptions> Parse (const std::vector<std::string>& args, bool batch, std::string& error)
    {
        std::vector<const char*> argv { "vantorel-tilt" };
        for (const auto& arg : args)
            argv.push_back (arg.c_str());

        juce::StringArray parsedArgs;
        juce::String message;
        std::optional<CliOptions> options;
        if (CliArguments::Collect ((int) argv.size(), argv.data(), parsedArgs, message))
            options = CliArguments::Parse (parsedArgs, message);

        if (options && (options->help || options->version || options->analyze || options->IsBatch() != batch
                        || (! batch && (! options->HasAudio() || options->output == juce::File()))))
        {
            options.reset();
            message = batch ? "a batch needs its inputs and an output folder" : "a render needs an input and an output";
        }
        error = message.toStdString();
        return options;
    }

    py::tuple Failed (int status, const std::string& message) { return py::make_tuple (status, message, py::list()); }

    py::tuple Run (const CliOptions& options)
    {
        int status = 0;
        bool skipped = false;
        std::ostringstream results, problems;
        {
            py::gil_scoped_release unlocked;
            if (const auto refusal = CliRender::Refusal (options); refusal.isNotEmpty())
            {
                problems << "vantorel-tilt: " << refusal << "\n";
                status = CliExit::failure;
            }
            else if (CliRender::Skips (options))
            {
                skipped = true;
            }
            else
            {
                double sampleRate = 0.0;
                status = CliRender::Run (options, sampleRate, { results, problems, nullptr, true });
            }
        }
        return py::make_tuple (status, results.str(), problems.str(), skipped);
    }
}

py::tuple Render (const std::vector<std::string>& args)
{
    std::string error;
    const auto options = Parse (args, false, error);
    if (! options)
        return py::make_tuple (CliExit::usage, std::string(), error, false);
    return Run (*options);
}

std::vector<std::string> BatchSettings (const std::vector<std::string>& args)
{
    std::string error;
    const auto options = Parse (args, true, error);
    if (! options)
        throw py::value_error (error);

    std::vector<std::string> settings;
    for (const auto& arg : CliArguments::BatchSettings (*options))
        settings.push_back (arg.toStdString());
    return settings;
}

py::tuple RenderInBatch (const std::vector<std::string>& args, const std::string& input, const std::string& output)
{
    std::string error;
    const auto options = Parse (args, true, error);
    if (! options)
        return py::make_tuple (CliExit::usage, std::string(), error, std::string());

    // The batch decided whether the file is rendered; its place is the caller's.
    auto render = CliBatch::RenderOf (*options, juce::File (input), juce::File (output));
    render.overwrite = true;
    render.skipExisting = false;
    const auto outcome = Run (render);

    // A file this process cannot see is named, for the machine that planned
    // the batch to tell a worker's view of the files from a file not there.
    std::string unseen;
    if (const auto status = outcome[0].cast<int>(); status != 0 && status != CliExit::inputEndsEarly)
        for (const auto& file : CliRender::Inputs (render))
            if (unseen.empty() && ! file.exists())
                unseen = file.getFullPathName().toStdString();
    return py::make_tuple (outcome[0], outcome[1], outcome[2], unseen);
}

py::tuple RenderBatch (const std::vector<std::string>& args)
{
    std::string error;
    const auto options = Parse (args, true, error);
    if (! options)
        return Failed (CliExit::usage, error);

    int status = 0;
    std::ostringstream results, problems;
    std::vector<CliBatch::Outcome> outcomes;
    {
        py::gil_scoped_release unlocked;
        status = CliBatch::Run (*options, results, problems, &outcomes);
    }

    py::list files;
    for (const auto& outcome : outcomes)
        files.append (py::make_tuple (outcome.input.getFullPathName().toStdString(), outcome.output.getFullPathName().toStdString(),
                                      outcome.status, outcome.results, outcome.problems, outcome.skipped));
    return py::make_tuple (status, problems.str(), files);
}

py::tuple PlanBatch (const std::vector<std::string>& args)
{
    std::string error;
    const auto options = Parse (args, true, error);
    if (! options)
        return py::make_tuple (CliExit::usage, error, py::list(), false, false);

    CliBatch::Plan plan;
    juce::String message;
    bool planned = false;
    {
        py::gil_scoped_release unlocked;
        planned = CliBatch::Prepare (*options, plan, message);
    }
    if (! planned)
        return py::make_tuple (CliExit::failure, message.toStdString(), py::list(), false, false);

    py::list files;
    for (size_t i = 0; i < plan.renders.size(); ++i)
        files.append (py::make_tuple (plan.renders[i].input.getFullPathName().toStdString(),
                                      plan.renders[i].output.getFullPathName().toStdString(), (bool) plan.skipped[i]));
    return py::make_tuple (0, CliBatch::AbandonedNote (plan, *options).toStdString(), files, options->quiet, options->skipExisting);
}

bool OutputExists (const std::string& path)
{
    return CliRender::Exists (juce::File (path));
}

py::tuple Load (const std::string& path)
{
    juce::String error;
    std::vector<float> interleaved;
    int channels = 0;
    double rate = 0.0;
    juce::String problem;
    {
        py::gil_scoped_release unlocked;
        if (auto reader = AudioFile::Reader::Open (juce::File (path), error))
        {
            channels = reader->GetNumChannels();
            rate = reader->GetSampleRate();
            constexpr int framesPerRead = 65536;
            if (reader->IsAnnouncedLengthExact())
                interleaved.reserve ((size_t) reader->GetAnnouncedLength() * (size_t) channels);
            for (;;)
            {
                const auto had = interleaved.size();
                interleaved.resize (had + (size_t) framesPerRead * (size_t) channels);
                const int read = reader->Read (interleaved.data() + had, framesPerRead);
                interleaved.resize (had + (size_t) std::max (read, 0) * (size_t) channels);
                if (read < framesPerRead)
                    break;
            }
            problem = reader->Problem();
        }
    }
    if (channels == 0)
        throw py::value_error (path + ": " + error.toStdString());

    const auto frames = (py::ssize_t) (interleaved.size() / (size_t) channels);
    py::array_t<float> audio = channels == 1 ? py::array_t<float> (frames) : py::array_t<float> ({ (py::ssize_t) channels, frames });
    auto* out = audio.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (int c = 0; c < channels; ++c)
            for (py::ssize_t i = 0; i < frames; ++i)
                out[(size_t) c * (size_t) frames + (size_t) i] = interleaved[(size_t) i * (size_t) channels + (size_t) c];
    }
    return py::make_tuple (audio, rate, problem.toStdString());
}

py::tuple ReportFile (const std::string& input, const std::string& output, int status, const std::string& results,
                      const std::string& problems, bool quiet, bool skipped)
{
    std::ostringstream out, err;
    CliBatch::Report ({ juce::File (input), juce::File (output), status, results, problems, skipped }, quiet, out, err);
    return py::make_tuple (out.str(), err.str());
}

py::tuple ConcludeBatch (const std::vector<std::string>& args, const std::vector<int>& statuses, size_t skipped)
{
    std::string error;
    const auto options = Parse (args, true, error);
    if (! options)
        throw py::value_error (error);

    std::ostringstream err;
    const int status = CliBatch::Conclude (statuses, skipped, *options, err);
    return py::make_tuple (status, err.str());
}

} // namespace FileJobs
