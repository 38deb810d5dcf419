// The native half of the vantorel_tilt package: the processing library the
// plug-ins and the tool link, over numpy arrays and the tool's file passes.
// The package's Python half (vantorel_tilt/__init__.py) is the public face:
// it gives every function its signature and documentation, checks the
// arguments' types (so that these bindings get the types they declare), and
// turns statuses into exceptions. The values are checked here, by the
// offline host's settings table, where the rules live.

#include "ArrayAnalysis.h"
#include "ArrayAudio.h"
#include "FileJobs.h"
#include "Keywords.h"
#include "StreamProcessor.h"

#include "VantorelIdentity.h"
#include "offline/BatchProgress.h"
#include "offline/BatchReport.h"

#include <pybind11/stl.h>

namespace
{
    py::array_t<float> Tilt (const py::handle& audio, double sampleRate, std::optional<double> amountPercent,
                             std::optional<double> centerHz, std::optional<std::string> algorithm, const py::object& state,
                             long long blockSize)
    {
        // The audio first: its shape tells the channels, and a wrong array
        // is the likeliest mistake.
        const ArrayAudio checked (audio, "audio", false);
        StreamProcessor processor (sampleRate, checked.NumChannels(), StreamProcessor::CheckedBlockSize (blockSize));

        // As the tool applies them: a saved document first, then the values given.
        if (! state.is_none())
            processor.LoadState (state);
        if (amountPercent)
            processor.SetAmountPercent (*amountPercent);
        if (centerHz)
            processor.SetCenterHz (*centerHz);
        if (algorithm)
            processor.SetAlgorithm (*algorithm);

        return processor.Process (checked);
    }
}

PYBIND11_MODULE (_native, m)
{
    m.doc() = "The native half of vantorel_tilt; use the package, not this module.";
    m.attr ("__version__") = VANTOREL_VERSION_STRING;

    m.def ("tilt", &Tilt, py::arg ("audio"), py::arg ("sample_rate"), py::kw_only(), py::arg ("amount_percent") = py::none(),
           py::arg ("center_hz") = py::none(), py::arg ("algorithm") = py::none(), py::arg ("state") = py::none(),
           py::arg ("block_size") = RenderSettings::defaultBlockSize);

    py::class_<StreamProcessor> (m, "Processor")
        .def (py::init ([] (double sampleRate, long long channels, long long blockSize)
                        { return new StreamProcessor (sampleRate, StreamProcessor::CheckedChannels (channels),
                                                      StreamProcessor::CheckedBlockSize (blockSize)); }),
              py::arg ("sample_rate"), py::arg ("channels") = 2, py::kw_only(), py::arg ("block_size") = RenderSettings::defaultBlockSize)
        .def_property ("amount_percent", &StreamProcessor::GetAmountPercent, &StreamProcessor::SetAmountPercent,
                       "Tilt Amount in percent, -20 to 20.")
        .def_property ("center_hz", &StreamProcessor::GetCenterHz, &StreamProcessor::SetCenterHz,
                       "Center Frequency in Hz, 20 to 20000.")
        .def_property ("algorithm", &StreamProcessor::GetAlgorithm, &StreamProcessor::SetAlgorithm,
                       "\"classic\" or \"shelving\".")
        .def_property_readonly ("state", &StreamProcessor::GetState,
                                "The settings as a document (XML text), as the tool's --save-state writes it: "
                                "the plug-in's own form, with each value also to the last bit.")
        .def ("load_state", &StreamProcessor::LoadState, py::arg ("data"))
        .def ("process", py::overload_cast<const py::handle&> (&StreamProcessor::Process), py::arg ("chunk"))
        .def ("reset", &StreamProcessor::Reset)
        .def_property_readonly ("sample_rate", &StreamProcessor::GetSampleRate)
        .def_property_readonly ("channels", &StreamProcessor::GetNumChannels)
        .def_property_readonly ("block_size", &StreamProcessor::GetBlockSize);

    m.def ("analyze", &ArrayAnalysis::Analyze, py::arg ("audio"), py::arg ("sample_rate"));
    m.def ("match", &ArrayAnalysis::Match, py::arg ("audio"), py::arg ("reference"), py::arg ("sample_rate"), py::kw_only(),
           py::arg ("reference_rate") = py::none(), py::arg ("algorithm") = py::none(), py::arg ("center_hz") = py::none());
    m.def ("loudness", &ArrayAnalysis::Loudness, py::arg ("audio"), py::arg ("sample_rate"));

    // A render's settings, made once from the keywords (or from the tool's
    // command line, as a document) and handed as they are to each task of a
    // cluster batch: pickled as their document, never parsed again.
    py::class_<RenderSettings> (m, "Settings")
        .def_static ("from_document", [] (const std::string& text)
                     {
                         auto settings = RenderSettings::FromDocument (juce::JSON::parse (juce::String::fromUTF8 (text.c_str())));
                         if (! settings)
                             throw py::value_error ("not a render's settings document");
                         return *settings;
                     }, py::arg ("text"))
        .def ("document", [] (const RenderSettings& settings) { return juce::JSON::toString (settings.ToDocument(), true).toStdString(); })
        .def_property_readonly ("quiet", [] (const RenderSettings& settings) { return settings.quiet; })
        .def_property_readonly ("skip_existing", [] (const RenderSettings& settings) { return settings.skipExisting; })
        .def_property_readonly ("output_dir", [] (const RenderSettings& settings)
                                { return settings.outputDir.getFullPathName().toStdString(); })
        .def_property_readonly ("report", [] (const RenderSettings& settings)
                                { return settings.reportFile == juce::File() ? std::string() : settings.reportFile.getFullPathName().toStdString(); })
        .def (py::pickle ([] (const RenderSettings& settings) { return juce::JSON::toString (settings.ToDocument(), true).toStdString(); },
                          [] (const std::string& text)
                          {
                              auto settings = RenderSettings::FromDocument (juce::JSON::parse (juce::String::fromUTF8 (text.c_str())));
                              if (! settings)
                                  throw py::value_error ("not a render's settings document");
                              return *settings;
                          }));

    // A batch's reference as analysed once by the client: handed to the
    // tasks (pickled to its bytes) so that none reads the file again.
    py::class_<BalanceAnalysis::Analysis> (m, "Reference")
        .def (py::pickle ([] (const BalanceAnalysis::Analysis& analysis) { return py::bytes (BalanceAnalysis::ToBytes (analysis)); },
                          [] (const py::bytes& bytes)
                          {
                              auto analysis = BalanceAnalysis::FromBytes (bytes.cast<std::string>());
                              if (! analysis)
                                  throw py::value_error ("not a reference's analysis");
                              return *analysis;
                          }));

    m.attr ("SETTINGS") = Keywords::Table();
    m.attr ("DEFAULT_BLOCK_SIZE") = RenderSettings::defaultBlockSize;
    m.def ("settings", &Keywords::FromDict, py::arg ("keywords"), py::arg ("output_dir") = std::string());
    m.def ("load", &FileJobs::Load, py::arg ("path"));
    m.def ("render", &FileJobs::Render, py::arg ("settings"), py::arg ("input"), py::arg ("output"));
    m.def ("render_batch", &FileJobs::RenderBatch, py::arg ("settings"), py::arg ("inputs"), py::arg ("progress") = py::none());

    // The batch's bar, as the tool draws it, for the cluster batch on a terminal.
    py::class_<BatchProgress> (m, "BatchProgress")
        .def (py::init<size_t, bool>(), py::arg ("total"), py::arg ("quiet"))
        .def ("update", &BatchProgress::Update, py::arg ("done"), py::arg ("failed"), py::arg ("work") = -1.0)
        .def ("clear", &BatchProgress::Clear);
    m.def ("plan_batch", &FileJobs::PlanBatch, py::arg ("settings"), py::arg ("inputs"));
    m.def ("render_in_batch", &FileJobs::RenderInBatch, py::arg ("settings"), py::arg ("input"), py::arg ("output"),
           py::arg ("reference") = nullptr);
    m.def ("output_exists", &FileJobs::OutputExists, py::arg ("path"));
    m.def ("report_file", &FileJobs::ReportFile, py::arg ("input"), py::arg ("output"), py::arg ("status"), py::arg ("results"),
           py::arg ("problems"), py::arg ("quiet"), py::arg ("skipped") = false);
    m.def ("report_line", &FileJobs::ReportLine, py::arg ("input"), py::arg ("output"), py::arg ("status"), py::arg ("results"),
           py::arg ("problems"), py::arg ("skipped"), py::arg ("record"), py::arg ("worker") = std::string());

    // A batch's report file, as the tool writes it, for the cluster batch.
    py::class_<BatchReport> (m, "BatchReport")
        .def (py::init ([] (const RenderSettings& settings)
                        {
                            juce::String error;
                            auto report = BatchReport::Open (settings, error);
                            if (report == nullptr)
                                throw py::value_error (error.toStdString());
                            return report;
                        }), py::arg ("settings"))
        .def ("add", [] (BatchReport& report, const std::string& line)
              {
                  if (! report.Add (line))
                      throw py::value_error (report.Problem().toStdString());
              }, py::arg ("line"));

    m.def ("conclude_batch", &FileJobs::ConcludeBatch, py::arg ("settings"), py::arg ("statuses"), py::arg ("skipped"));
}
