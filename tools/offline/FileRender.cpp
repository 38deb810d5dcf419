#include "FileRender.h"

#include "offline/ReferenceMatch.h"
#include "offline/RenderOutput.h"
#include "offline/ProcessorSetup.h"
#include "files/AudioReader.h"
#include "files/FileIdentity.h"
#include "files/OutputFile.h"

namespace FileRender
{

std::vector<juce::File> Inputs (const RenderSettings& options)
{
    std::vector<juce::File> files;
    for (const auto& file : { options.input, options.matchFile, options.stateFile })
        if (file != juce::File())
            files.push_back (file);
    for (const auto& file : options.inputs)
        files.push_back (file);
    return files;
}

std::vector<juce::File> Outputs (const RenderSettings& options)
{
    std::vector<juce::File> files;
    for (const auto& file : { options.output, options.saveStateFile })
        if (file != juce::File())
            files.push_back (file);
    return files;
}

bool Exists (const juce::File& output)
{
    return output != RenderSettings::StandardOutput() && (output.existsAsFile() || output.isSymbolicLink());
}

juce::String Replaced (const std::vector<juce::File>& outputs, bool batch)
{
    juce::StringArray existing;
    for (const auto& file : outputs)
        if (Exists (file))
            existing.add (file.getFullPathName());

    if (existing.isEmpty())
        return {};

    // A batch may name hundreds: the first few say enough.
    constexpr int named = 5;
    const int total = existing.size();
    existing.removeRange (named, total - named);
    const auto list = existing.joinIntoString (", ") + (total > named ? " and " + juce::String (total - named) + " more" : juce::String());
    const juce::String them = total == 1 ? "it" : "them";

    // A batch stopped part way is run again with -n: say so where it is met.
    return (total == 1 ? "will not replace the existing file " : "will not replace existing files: ") + list
         + "; give -y (--overwrite) to replace " + them
         + (batch ? ", or -n (--skip-existing) to keep " + them + " and render the others" : juce::String());
}

bool Skips (const RenderSettings& options)
{
    return options.skipExisting && Exists (options.output);
}

juce::String SkipLine (const juce::File& output)
{
    return "vantorel-tilt: skipped " + output.getFullPathName() + ": it exists";
}

juce::String Refusal (const RenderSettings& options, const std::vector<juce::File>& alsoWritten)
{
    auto outputs = Outputs (options);
    for (const auto& file : alsoWritten)
        if (file != juce::File())
            outputs.push_back (file);
    if (auto clash = FileIdentity::FindClash (Inputs (options), outputs); clash.isNotEmpty())
        return clash;

    if (Skips (options))
        return {};

    // As ffmpeg does: an existing file is replaced only when the user says so.
    if (auto replaced = Replaced (outputs); replaced.isNotEmpty() && ! options.overwrite)
        return replaced;

    return {};
}

int PassesOverInput (const RenderSettings& options)
{
    return 1 + (options.matchFile != juce::File() ? 1 : 0) + (options.keepLoudness ? 1 : 0);
}

int Run (const RenderSettings& options, double& sampleRate, const Console& console, const BalanceAnalysis::Analysis* reference)
{
    // However it ends, a record says how long it took.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    struct Timed
    {
        RenderRecord* record;
        double started;
        ~Timed()
        {
            if (record != nullptr)
                record->seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        }
    } timed { console.record, started };

    juce::String error;

    // Every input is opened before any work, so that a reference that cannot
    // be read stops the render before IN is analysed. The match reads IN
    // through a reader of its own; the render then reads it from the start.
    const bool matching = options.matchFile != juce::File();
    std::vector<juce::File> inputs { options.input };
    if (matching)
        inputs.push_back (options.input);
    if (matching && reference == nullptr)
        inputs.push_back (options.matchFile);

    std::vector<std::unique_ptr<AudioFile::Reader>> readers;
    for (const auto& file : inputs)
    {
        auto reader = AudioFile::Reader::Open (file, error);
        if (reader == nullptr)
            break;
        readers.push_back (std::move (reader));
    }

    const bool opened = readers.size() == inputs.size();
    if (! opened && readers.size() == 2)    // IN opened, the reference did not
        error = "cannot match: " + options.matchFile.getFullPathName() + ": " + error;
    if (opened)
        sampleRate = readers[0]->GetSampleRate();

    // A header that says there is nothing to render is taken at its word
    // before anything is written; one that leaves the length open is found
    // empty by the render itself.
    const bool empty = opened && readers[0]->IsAnnouncedLengthExact() && readers[0]->GetAnnouncedLength() == 0;
    if (empty)
        error = options.NoAudio();

    const auto matchReader = [&readers] (size_t i) { return i < readers.size() ? readers[i].get() : nullptr; };
    VantorelTiltAudioProcessor processor;
    const bool settled = opened && ! empty && ProcessorSetup::Settle (processor, options, *readers[0], error)
                      && (! matching
                          || ReferenceMatch::ChooseTilt (processor, options, { matchReader (1), matchReader (2), reference }, console, error));
    readers.resize (std::min<size_t> (readers.size(), 1));     // the match is done with its own

    if (settled && console.record != nullptr)
    {
        console.record->amount = processor.GetAmountParameter().get();
        console.record->center = processor.GetCenterParameter().get();
        console.record->algorithm = processor.GetAlgorithm();
    }

    const int status = settled ? RenderOutput::WriteOutputs (options, *readers[0], processor, console, error) : ExitStatus::failure;
    if (status == 0 || status == ExitStatus::inputEndsEarly)
        return status;

    // One place tells why the render stopped.
    if (OutputFile::Interrupted())
    {
        console.err << "\nvantorel-tilt: interrupted" << options.Unwritten() << "\n";
        return OutputFile::InterruptedExitCode();
    }

    console.err << "vantorel-tilt: " << error << "\n";
    return status;
}

} // namespace FileRender
