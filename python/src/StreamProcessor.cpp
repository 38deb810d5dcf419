#include "StreamProcessor.h"

#include "cli/CliSettings.h"
#include "plugin/TiltLaw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    std::string Number (double value) { return py::str (py::float_ (value)); }

    /** The number of fewest significant digits that `normalise` takes to
        `value`: what a person set, given back from a parameter whose value
        came from a saved state or another Processor (1000 Hz, not the
        1000.0002 its float stands for). */
    template <typename Normalise>
    double Recovered (double exact, float value, Normalise normalise)
    {
        for (int digits = 1; digits <= 17; ++digits)
        {
            char text[40] = {};
            std::snprintf (text, sizeof (text), "%.*g", digits, exact);
            const double candidate = std::strtod (text, nullptr);
            if (normalise (candidate) == value)
                return candidate;
        }
        return exact;
    }
}

int StreamProcessor::CheckedBlockSize (long long size)
{
    // The tool's --block range.
    if (size < 1 || size > 1048576)
        throw py::value_error ("block_size must be a whole number from 1 to 1048576, not " + std::to_string (size));
    return (int) size;
}

int StreamProcessor::CheckedChannels (long long channels)
{
    if (channels != 1 && channels != 2)
        throw py::value_error ("channels must be 1 or 2, not " + std::to_string (channels));
    return (int) channels;
}

StreamProcessor::StreamProcessor (double rate, int channels, int size)
    : sampleRate (CheckedSampleRate (rate)), numChannels (CheckedChannels (channels)), blockSize (CheckedBlockSize (size))
{
    Restart();
}

void StreamProcessor::Restart()
{
    // As the tool prepares it after applying the settings: filters cleared
    // and every setting in force from the first sample.
    if (! CliSettings::Prepare (*processor, numChannels, sampleRate, blockSize))
        throw py::value_error ("the processor refused " + std::to_string (numChannels) + " channels");
    position = 0;
}

void StreamProcessor::Set (juce::AudioParameterFloatOrvane& parameter, float value)
{
    parameter.setValueNotifyingHost (value);
    if (position == 0)
        Restart();
}

double StreamProcessor::GetAmountPercent()
{
    std::lock_guard<std::mutex> lock (mutex);
    const float value = processor->GetAmountParameter().get();
    if (amountSet && amountSet->first == value)
        return amountSet->second;
    return Recovered (TiltLaw::PercentFromAmount (value), value, TiltLaw::AmountFromPercent);
}

void StreamProcessor::SetAmountPercent (double percent)
{
    if (! (percent >= TiltLaw::amountPercentLow && percent <= TiltLaw::amountPercentHigh))
        throw py::value_error ("amount_percent must be a number from -20 to 20, not " + Number (percent));
    std::lock_guard<std::mutex> lock (mutex);
    const float value = TiltLaw::AmountFromPercent (percent);
    Set (processor->GetAmountParameter(), value);
    amountSet = { value, percent };
}

double StreamProcessor::GetCenterHz()
{
    std::lock_guard<std::mutex> lock (mutex);
    const float value = processor->GetCenterParameter().get();
    if (centerSet && centerSet->first == value)
        return centerSet->second;
    return Recovered (TiltLaw::HzFromCenter (value), value, TiltLaw::CenterFromHz);
}

void StreamProcessor::SetCenterHz (double hz)
{
    if (! (hz >= TiltLaw::centerHzLow && hz <= TiltLaw::centerHzHigh))
        throw py::value_error ("center_hz must be a frequency from 20 to 20000, not " + Number (hz));
    std::lock_guard<std::mutex> lock (mutex);
    const float value = TiltLaw::CenterFromHz (hz);
    Set (processor->GetCenterParameter(), value);
    centerSet = { value, hz };
}

std::string StreamProcessor::GetAlgorithm()
{
    std::lock_guard<std::mutex> lock (mutex);
    return processor->GetAlgorithm() == TiltAlgorithm::Shelving ? "shelving" : "classic";
}

void StreamProcessor::SetAlgorithm (const std::string& name)
{
    if (name != "classic" && name != "shelving")
        throw py::value_error ("algorithm must be \"classic\" or \"shelving\", not " + std::string (py::repr (py::str (name))));
    std::lock_guard<std::mutex> lock (mutex);
    Set (processor->GetAlgoParameter(),
         TiltLaw::AlgorithmValue (name == "shelving" ? TiltAlgorithm::Shelving : TiltAlgorithm::Classic));
}

std::string StreamProcessor::GetState()
{
    std::lock_guard<std::mutex> lock (mutex);
    return CliSettings::Document (*processor);
}

void StreamProcessor::LoadState (const py::handle& data)
{
    std::string bytes;
    if (py::isinstance<py::str> (data))
        bytes = data.cast<std::string>();
    else if (py::isinstance<py::bytes> (data) || py::isinstance<py::bytearray> (data) || py::isinstance<py::memoryview> (data))
        bytes = py::bytes (py::reinterpret_borrow<py::object> (data)).cast<std::string>();
    else
        throw py::type_error ("state must be the settings document as str or bytes, not "
                              + std::string (py::str (data.get_type().attr ("__name__"))));

    std::lock_guard<std::mutex> lock (mutex);
    juce::String error;
    if (! CliSettings::ApplyState (*processor, bytes.data(), bytes.size(), "the state", error))
        throw py::value_error (error.toStdString());
    if (position == 0)
        Restart();
}

py::array_t<float> StreamProcessor::Process (const py::handle& chunk)
{
    return Process (ArrayAudio (chunk, "chunk", false));
}

py::array_t<float> StreamProcessor::Process (const ArrayAudio& audio)
{
    if (audio.NumChannels() != numChannels)
        throw py::value_error ("chunk has " + std::to_string (audio.NumChannels()) + " channel"
                               + (audio.NumChannels() == 1 ? "" : "s") + "; this Processor was made for "
                               + std::to_string (numChannels));
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock (mutex);
        Run (audio);
    }
    return audio.Result();
}

void StreamProcessor::Run (const ArrayAudio& audio)
{
    float* rows[2] {};
    for (py::ssize_t done = 0; done < audio.NumFrames();)
    {
        const auto intoBlock = (int) (position % blockSize);
        const auto length = (int) std::min<py::ssize_t> (blockSize - intoBlock, audio.NumFrames() - done);
        audio.Fill (done, length);
        for (int c = 0; c < numChannels; ++c)
            rows[c] = audio.Channel (c) + done;

        juce::AudioBuffer<float> piece (rows, numChannels, length);
        processor->processBlock (piece, midi);

        done += length;
        position += length;
    }
}

void StreamProcessor::Reset()
{
    std::lock_guard<std::mutex> lock (mutex);
    // A processor prepared again keeps its filters' history (a host's
    // re-preparation is not a new stream); a new one starts from silence,
    // as the tool's does for every file.
    auto fresh = std::make_unique<VantorelTiltAudioProcessor>();
    CliSettings::CopyParameters (*processor, *fresh);
    processor = std::move (fresh);
    Restart();
}
