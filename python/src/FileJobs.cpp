/*
 * Runs renders, batches and file reading for Python, and hands the outcomes back as plain tuples.
 * Render and RenderInBatch go through one helper, Run, while RenderBatch leaves the whole batch to
 * FileBatch::Run. PlanBatch, RenderInBatch, the two report functions and ConcludeBatch split a
 * batch into steps that a caller drives itself, in that order. Rendering, planning and decoding
 * happen with the GIL released, so Python objects are built before or after those stretches. A
 * mistake in the settings comes back as a usage status, not as an exception.
 */
#include "FileJobs.h"

#include "files/AudioReader.h"
#include "offline/FileBatch.h"
#include "offline/FileRender.h"
#include "offline/SettingsTable.h"
#include "plugin/TiltLaw.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

namespace FileJobs
{

namespace
{
    /** A render's record as plain values, for Python and for JSON: (amount,
        center, algorithm, (input LUFS, input dBTP, output LUFS, output dBTP)
        or None, seconds); None where nothing was rendered. */
    py::tuple RecordTuple (const RenderRecord& record)
    {
        // An unset value becomes None, not zero, so that RecordFrom can leave it unset again.
        const auto optional = [] (const std::optional<float>& value) { return value ? py::object (py::float_ (*value)) : py::object (py::none()); };
        py::object loudness = py::none();
        if (record.loudness)
            loudness = py::make_tuple (record.loudness->inputLufs, record.loudness->inputTruePeakDbtp, record.loudness->outputLufs,
                                       record.loudness->outputTruePeakDbtp);
        py::object algorithm = py::none();
        if (record.algorithm)
            algorithm = py::str (TiltLaw::AlgorithmName (*record.algorithm));
        return py::make_tuple (optional (record.amount), optional (record.center), algorithm, loudness, record.seconds);
    }

    // The inverse of RecordTuple, read by position: a change to the order there must be made here
    // too. None as a whole gives an empty record, and None in one of the first four places leaves
    // that field unset.
    RenderRecord RecordFrom (const py::handle& values)
    {
        RenderRecord record;
        if (values.is_none())
            return record;
        const auto tuple = py::reinterpret_borrow<py::sequence> (values);
        if (! tuple[0].is_none())
            record.amount = tuple[0].cast<float>();
        if (! tuple[1].is_none())
            record.center = tuple[1].cast<float>();
        if (! tuple[2].is_none())
            record.algorithm = TiltLaw::AlgorithmNamed (tuple[2].cast<std::string>());
        if (! tuple[3].is_none())
        {
            const auto levels = py::reinterpret_borrow<py::sequence> (tuple[3]);
            record.loudness = RenderRecord::Loudness { levels[0].cast<double>(), levels[1].cast<double>(), levels[2].cast<double>(),
                                                       levels[3].cast<double>() };
        }
        record.seconds = tuple[4].cast<double>();
        return record;
    }

    // Has the five places of Run's tuple, so a caller unpacks both alike. `rest` goes in the
    // fourth, and the record is None as nothing was tried.
    py::tuple Usage (const juce::String& message, py::object rest)
    {
        return py::make_tuple (ExitStatus::usage, std::string(), "vantorel-tilt: " + message.toStdString() + "\n", rest, py::none());
    }

    // Ends in one of three ways: a refusal gives a failure, a skip gives status 0 with the flag
    // set, and anything else is rendered. The refusal is asked for first, so a refused job is
    // reported as failed even where it would also have been skipped. Text and record gather in C++
    // objects while the GIL is released; the tuple is made once it is held again.
    py::tuple Run (const RenderSettings& options, const BalanceAnalysis::Analysis* reference = nullptr)
    {
        int status = 0;
        bool skipped = false;
        std::ostringstream results, problems;
        RenderRecord record;
        {
            py::gil_scoped_release unlocked;
            if (const auto refusal = FileRender::Refusal (options); refusal.isNotEmpty())
            {
                problems << "vantorel-tilt: " << refusal << "\n";
                status = ExitStatus::failure;
            }
            else if (FileRender::Skips (options))
            {
                skipped = true;
            }
            else
            {
                double sampleRate = 0.0;
                status = FileRender::Run (options, sampleRate, { results, problems, nullptr, true, &record }, reference);
            }
        }
        return py::make_tuple (status, results.str(), problems.str(), skipped, RecordTuple (record));
    }

    /** The batch's settings with its inputs, and the mistake that stops it, if any. */
    juce::String WithInputs (RenderSettings& settings, const std::vector<std::string>& inputs)
    {
        // Emptied first, so that inputs already in the settings do not join these, and filled
        // before Mistake judges the settings as a whole.
        settings.inputs.clear();
        for (const auto& input : inputs)
            settings.inputs.add (juce::File (juce::String::fromUTF8 (input.c_str())));
        return SettingsTable::Mistake (settings);
    }
}

py::tuple Render (RenderSettings settings, const std::string& input, const std::string& output)
{
    settings.input = juce::File (juce::String::fromUTF8 (input.c_str()));
    settings.output = juce::File (juce::String::fromUTF8 (output.c_str()));
    if (const auto mistake = SettingsTable::Mistake (settings); mistake.isNotEmpty())
        return Usage (mistake, py::bool_ (false));
    return Run (settings);
}

py::tuple RenderInBatch (const RenderSettings& settings, const std::string& input, const std::string& output,
                         const BalanceAnalysis::Analysis* reference)
{
    // The batch decided whether the file is rendered; its place is the caller's.
    auto render = FileBatch::RenderOf (settings, juce::File (juce::String::fromUTF8 (input.c_str())),
                                       juce::File (juce::String::fromUTF8 (output.c_str())));
    // Set after RenderOf, to override whatever it put there: a file already at `output` must
    // neither stop this render nor cause it to be skipped.
    render.overwrite = true;
    render.skipExisting = false;
    const auto outcome = Run (render, reference);

    // A file this process cannot see is named, for the machine that planned
    // the batch to tell a worker's view of the files from a file not there.
    std::string unseen;
    // An input that ended early is not treated as a failure here, so no missing file is looked
    // for.
    if (const auto status = outcome[0].cast<int>(); status != 0 && status != ExitStatus::inputEndsEarly)
        for (const auto& file : FileRender::Inputs (render))
            if (unseen.empty() && ! file.exists())
                unseen = file.getFullPathName().toStdString();
    // Run's tuple with its fourth place, the skipped flag, replaced by the unseen path.
    return py::make_tuple (outcome[0], outcome[1], outcome[2], unseen, outcome[4]);
}

py::tuple RenderBatch (RenderSettings settings, const std::vector<std::string>& inputs, const py::object& progress)
{
    if (const auto mistake = WithInputs (settings, inputs); mistake.isNotEmpty())
        return py::make_tuple (ExitStatus::usage, "vantorel-tilt: " + mistake.toStdString() + "\n", py::list());

    int status = 0;
    std::ostringstream results, problems;
    std::vector<FileBatch::Outcome> outcomes;
    // The caller's progress, called with the GIL as each file is reported;
    // one that raises is called no more, and its exception ends the call.
    std::optional<py::error_already_set> raised;
    size_t done = 0, failed = 0;
    const auto total = settings.inputs.size();
    // Runs inside FileBatch::Run, where the GIL is released, so it takes the GIL before it touches
    // the callable. Without a progress callable it returns before it has to wait for the lock.
    const auto tell = [&] (const FileBatch::Outcome& outcome)
    {
        if (progress.is_none() || raised)
            return;
        py::gil_scoped_acquire locked;
        ++done;
        // An early end does not count as failed: after three files with status 0, inputEndsEarly
        // and some other nonzero status, the callable gets (3, 3, 1).
        failed += outcome.status != 0 && outcome.status != ExitStatus::inputEndsEarly ? 1 : 0;
        try
        {
            progress (done, total, failed);
        }
        catch (py::error_already_set& problem)
        {
            // Kept rather than let out through FileBatch::Run. Nothing here tells the batch to
            // stop, so it carries on with its remaining files, and the exception waits until Run
            // has returned.
            raised.emplace (std::move (problem));
        }
    };
    {
        py::gil_scoped_release unlocked;
        status = FileBatch::Run (settings, results, problems, &outcomes, tell);
    }
    // Thrown once the GIL is held again, and before the list is built: the caller gets the
    // exception in place of the outcomes.
    if (raised)
        throw std::move (*raised);

    // What a file wrote travels in its own tuple; of the batch's two streams, just `problems` is
    // returned.
    py::list files;
    for (const auto& outcome : outcomes)
        files.append (py::make_tuple (outcome.input.getFullPathName().toStdString(), outcome.output.getFullPathName().toStdString(),
                                      outcome.status, outcome.results, outcome.problems, outcome.skipped, RecordTuple (outcome.record)));
    return py::make_tuple (status, problems.str(), files);
}

py::tuple PlanBatch (RenderSettings settings, const std::vector<std::string>& inputs)
{
    // The message goes back bare, without the program's name or a line break that RenderBatch
    // adds, and so does the one from a failed Prepare.
    if (const auto mistake = WithInputs (settings, inputs); mistake.isNotEmpty())
        return py::make_tuple (ExitStatus::usage, mistake.toStdString(), py::list(), py::none());

    FileBatch::Plan plan;
    juce::String message;
    bool planned = false;
    {
        py::gil_scoped_release unlocked;
        planned = FileBatch::Prepare (settings, plan, message);
    }
    if (! planned)
        return py::make_tuple (ExitStatus::failure, message.toStdString(), py::list(), py::none());

    py::list files;
    // `renders` and `skipped` run in parallel: one index stands for the same file in both.
    for (size_t i = 0; i < plan.renders.size(); ++i)
        files.append (py::make_tuple (plan.renders[i].input.getFullPathName().toStdString(),
                                      plan.renders[i].output.getFullPathName().toStdString(), (bool) plan.skipped[i]));
    // The reference, analysed once here, for every task to match its file to.
    const auto reference = plan.reference ? py::cast (*plan.reference) : py::none();
    return py::make_tuple (0, FileBatch::AbandonedNote (plan, settings).toStdString(), files, reference);
}

bool OutputExists (const std::string& path)
{
    return FileRender::Exists (juce::File (path));
}

namespace
{
    /** Frames read a step at a time: a step's samples stay in the cache
        while they are spread out into the rows. */
    constexpr int framesPerRead = 16384;

    /** Reads `reader` to its end into `rows` (one per channel, each room
        for `capacity` frames) from frame 0; returns the frames read. */
    py::ssize_t ReadInto (AudioFile::Reader& reader, float* const* rows, py::ssize_t capacity)
    {
        const int channels = reader.GetNumChannels();
        std::vector<float> step ((size_t) framesPerRead * (size_t) channels);
        py::ssize_t done = 0;
        while (done < capacity)
        {
            // With a capacity of 40000 the requests are 16384, 16384 and 7232 frames. Taking the
            // minimum before the cast also keeps a very long file's remainder within an int.
            const auto wanted = (int) std::min<py::ssize_t> (framesPerRead, capacity - done);
            // A negative count is taken as no frames, so `done` cannot go backwards and the short
            // read below ends the loop.
            const int read = std::max (0, reader.Read (step.data(), wanted));
            for (int c = 0; c < channels; ++c)
            {
                float* row = rows[c] + done;
                for (int i = 0; i < read; ++i)
                    row[i] = step[(size_t) i * (size_t) channels + (size_t) c];
            }
            done += read;
            if (read < wanted)
                break;
        }
        return done;
    }

    // One channel gives a one-dimensional array, not 1 × frames. The samples are not initialised,
    // so they must be written before the array is handed out.
    py::array_t<float> NewAudio (int channels, py::ssize_t frames)
    {
        return channels == 1 ? py::array_t<float> (frames) : py::array_t<float> ({ (py::ssize_t) channels, frames });
    }

    // The pointers lead into `audio` and hold just as long as that array's memory does. They are
    // taken with the GIL held, for use after it is released.
    std::vector<float*> Rows (py::array_t<float>& audio, int channels, py::ssize_t frames)
    {
        std::vector<float*> rows;
        for (int c = 0; c < channels; ++c)
            rows.push_back (audio.mutable_data() + (size_t) c * (size_t) frames);
        return rows;
    }
}

// Opens the file and reads it by one of two ways, depending on whether the reader knows its length
// exactly. A file that cannot be opened raises; trouble met while reading does not, and comes back
// as text beside the samples that were read.
py::tuple Load (const std::string& path)
{
    juce::String error;
    std::unique_ptr<AudioFile::Reader> reader;
    {
        py::gil_scoped_release unlocked;
        reader = AudioFile::Reader::Open (juce::File (path), error);
    }
    if (reader == nullptr)
        throw py::value_error (path + ": " + error.toStdString());

    const int channels = reader->GetNumChannels();
    py::array_t<float> audio;
    py::ssize_t frames = 0;
    if (reader->IsAnnouncedLengthExact())
    {
        // The length is known: the array is made once and filled as the
        // file is read, with no copy of the whole in between.
        const auto announced = (py::ssize_t) reader->GetAnnouncedLength();
        audio = NewAudio (channels, announced);
        const auto rows = Rows (audio, channels, announced);
        {
            py::gil_scoped_release unlocked;
            frames = ReadInto (*reader, rows.data(), announced);
            // One read past the end, where the reader notices a header that
            // promised more than the file holds.
            std::vector<float> probe ((size_t) channels);
            // The frame itself is discarded; what the reader notices is picked up by Problem at
            // the end. After a short read this is not needed, as the end has already been met.
            if (frames == announced)
                reader->Read (probe.data(), 1);
        }
        if (frames < announced)
        {
            // Damaged: what was read, in an array of its own length.
            auto whole = NewAudio (channels, frames);
            const auto kept = Rows (whole, channels, frames);
            // Copied row by row because the second channel moves: with 100 frames announced and 60
            // read, it starts at sample 100 in the old array and at 60 in the new.
            for (int c = 0; c < channels; ++c)
                std::copy_n (rows[(size_t) c], frames, kept[(size_t) c]);
            // Must come after the copy, since `rows` points into the array that this assignment
            // lets go.
            audio = whole;
        }
    }
    else
    {
        // A stream of open length: read in steps into rows that grow, then into the array.
        std::vector<std::vector<float>> grown ((size_t) channels);
        {
            py::gil_scoped_release unlocked;
            for (;;)
            {
                std::vector<float*> rows;
                for (auto& row : grown)
                {
                    // Growing a row can move it, so the pointers are taken afresh in each round. A
                    // stream of 20000 frames takes two rounds, of 16384 and 3616, and leaves rows
                    // of 32768 of which `frames` says how many count.
                    row.resize ((size_t) frames + framesPerRead);
                    rows.push_back (row.data());
                }
                std::vector<float*> at;
                for (auto* row : rows)
                    at.push_back (row + frames);
                const auto read = ReadInto (*reader, at.data(), framesPerRead);
                frames += read;
                // A length that is an exact multiple of the step takes one more round, which reads
                // nothing and ends the loop.
                if (read < framesPerRead)
                    break;
            }
        }
        // Made after the loop, when the length is known and the GIL is held. The unused tail of
        // the grown rows is left behind.
        audio = NewAudio (channels, frames);
        const auto rows = Rows (audio, channels, frames);
        for (int c = 0; c < channels; ++c)
            std::copy_n (grown[(size_t) c].data(), frames, rows[(size_t) c]);
    }
    // Problem is asked after the last read, so that it covers whatever the reading turned up.
    return py::make_tuple (audio, reader->GetSampleRate(), reader->Problem().toStdString());
}

py::tuple ReportFile (const std::string& input, const std::string& output, int status, const std::string& results,
                      const std::string& problems, bool quiet, bool skipped)
{
    std::ostringstream out, err;
    // The record is left empty here; ReportLine is the one that takes it from the caller.
    FileBatch::Report ({ juce::File (input), juce::File (output), status, results, problems, skipped, {} }, quiet, out, err);
    return py::make_tuple (out.str(), err.str());
}

std::string ReportLine (const std::string& input, const std::string& output, int status, const std::string& results,
                        const std::string& problems, bool skipped, const py::object& record, const std::string& worker)
{
    // RecordFrom accepts None, so a file that has no record can still be given its line.
    return FileBatch::ReportLine ({ juce::File (juce::String::fromUTF8 (input.c_str())), juce::File (juce::String::fromUTF8 (output.c_str())),
                                    status, results, problems, skipped, RecordFrom (record) },
                                  juce::String::fromUTF8 (worker.c_str()));
}

py::tuple ConcludeBatch (const RenderSettings& settings, const std::vector<int>& statuses, size_t skipped)
{
    std::ostringstream err;
    // Works from the statuses and the count alone, so the files may have been rendered in other
    // processes.
    const int status = FileBatch::Conclude (statuses, skipped, settings, err);
    return py::make_tuple (status, err.str());
}

} // namespace FileJobs
