/*
 * Runs one plug-in processor over numpy audio, keeping a count of frames that decides where blocks
 * are cut and whether a new setting may still restart the stream. Numbers from Python go through
 * the settings table first, and the float it gives is what reaches the parameter. One mutex covers
 * the processor, the position and the remembered values. Anything that touches these after
 * construction takes the lock in its public method, and the private helpers rely on that.
 */
#include "StreamProcessor.h"

#include "Keywords.h"

#include "offline/ProcessorSetup.h"
#include "plugin/TiltLaw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    /** What the settings table makes of a value of the module's keyword `keyword`. */
    template <typename Value>
    RenderSettings Checked (const char* keyword, Value value)
    {
        // Starts from default settings, so just the field of this keyword is meaningful to the
        // caller. An exception from the table leaves before any processor is touched.
        RenderSettings settings;
        Keywords::Apply (settings, keyword, py::cast (value));
        return settings;
    }
}

int StreamProcessor::CheckedBlockSize (long long size)
{
    return Checked ("block_size", size).blockSize;
}

int StreamProcessor::CheckedChannels (long long channels)
{
    // Compared at full width before narrowing: 4294967298 is refused here, where a cast to a
    // 32-bit int would have made it 2.
    if (channels != 1 && channels != 2)
        throw py::value_error ("channels must be 1 or 2, not " + std::to_string (channels));
    return (int) channels;
}

// The checks run as the members are initialised, so a bad argument throws before Restart. The
// processor already exists by then, from its initialiser in the class. No lock is needed while no
// other thread can have the object.
StreamProcessor::StreamProcessor (double rate, int channels, int size)
    : sampleRate (CheckedSampleRate (rate)), numChannels (CheckedChannels (channels)), blockSize (CheckedBlockSize (size))
{
    Restart();
}

void StreamProcessor::Restart()
{
    // As the tool prepares it after applying the settings: filters cleared
    // and every setting in force from the first sample.
    if (! ProcessorSetup::Prepare (*processor, numChannels, sampleRate, blockSize))
        throw py::value_error ("the processor refused " + std::to_string (numChannels) + " channels");
    // Reached only when the preparation succeeded. From here the next frame is the first of a
    // block.
    position = 0;
}

void StreamProcessor::Set (juce::AudioParameterFloatOrvane& parameter, float value)
{
    // Called with the mutex held. At position 0 no frame has been processed, so preparing again
    // loses nothing. Later it would set the position back to 0 and move the block boundaries in
    // mid-stream, so the value is then only handed to the parameter.
    parameter.setValueNotifyingHost (value);
    if (position == 0)
        Restart();
}

double StreamProcessor::GetAmountPercent()
{
    std::lock_guard<std::mutex> lock (mutex);
    const float value = processor->GetAmountParameter().get();
    // The exact float comparison tells whether the parameter still holds what the caller set. If
    // LoadState has changed it, the remembered double no longer applies and the percentage is
    // worked out from the float.
    if (amountSet && amountSet->first == value)
        return amountSet->second;
    return TiltLaw::ShortestPercent (value);
}

void StreamProcessor::SetAmountPercent (double percent)
{
    // Checked before the lock is taken: a refused value leaves both the parameter and the
    // remembered pair as they were.
    const float value = *Checked ("amount_percent", percent).amount;
    std::lock_guard<std::mutex> lock (mutex);
    Set (processor->GetAmountParameter(), value);
    amountSet = { value, percent };
}

double StreamProcessor::GetCenterHz()
{
    std::lock_guard<std::mutex> lock (mutex);
    const float value = processor->GetCenterParameter().get();
    if (centerSet && centerSet->first == value)
        return centerSet->second;
    return TiltLaw::ShortestHz (value);
}

void StreamProcessor::SetCenterHz (double hz)
{
    const float value = *Checked ("center_hz", hz).center;
    std::lock_guard<std::mutex> lock (mutex);
    Set (processor->GetCenterParameter(), value);
    centerSet = { value, hz };
}

std::string StreamProcessor::GetAlgorithm()
{
    std::lock_guard<std::mutex> lock (mutex);
    return TiltLaw::AlgorithmName (processor->GetAlgorithm());
}

void StreamProcessor::SetAlgorithm (const std::string& name)
{
    // Exactly as it is named: a Processor's property reads back what was set.
    if (! TiltLaw::AlgorithmNamed (name))
        throw py::value_error (std::string ("algorithm must be \"") + TiltLaw::AlgorithmName (TiltAlgorithm::Classic) + "\" or \""
                               + TiltLaw::AlgorithmName (TiltAlgorithm::Shelving) + "\", not " + std::string (py::repr (py::str (name))));
    // No pair is remembered as for the numbers, since the getter takes the name from the
    // processor's current algorithm.
    const float value = *Checked ("algorithm", name).algo;
    std::lock_guard<std::mutex> lock (mutex);
    Set (processor->GetAlgoParameter(), value);
}

std::string StreamProcessor::GetState()
{
    std::lock_guard<std::mutex> lock (mutex);
    return ProcessorSetup::Document (*processor);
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

    // The remembered amount and centre need no clearing here, because their getters compare them
    // with the parameters the document has set.
    std::lock_guard<std::mutex> lock (mutex);
    juce::String error;
    if (! ProcessorSetup::ApplyState (*processor, bytes.data(), bytes.size(), "the state", error))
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
    // Refused before any frame is processed, so the stream's position and filters stay as they
    // were.
    if (audio.NumChannels() != numChannels)
        throw py::value_error ("chunk has " + std::to_string (audio.NumChannels()) + " channel"
                               + (audio.NumChannels() == 1 ? "" : "s") + "; this Processor was made for "
                               + std::to_string (numChannels));
    {
        // The order matters: the lock, declared last, is released before the GIL is taken back.
        // The other way round, this thread could hold the mutex while waiting for the GIL, and a
        // setter hold the GIL while waiting for the mutex.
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
        // With blocks of 512 and position 300, a chunk of 1000 frames is cut into 212, 512 and
        // 276. Position is then 1300, so the next chunk begins 276 frames into a block. An empty
        // chunk skips the loop and leaves position alone.
        const auto intoBlock = (int) (position % blockSize);
        const auto length = (int) std::min<py::ssize_t> (blockSize - intoBlock, audio.NumFrames() - done);
        audio.Fill (done, length);
        for (int c = 0; c < numChannels; ++c)
            rows[c] = audio.Channel (c) + done;

        // The buffer refers to the rows without copying them, so processBlock writes its output
        // over the input, in the memory the audio object holds.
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
    // Copied while the old processor still exists, as the move below destroys it. The remembered
    // doubles stay valid as long as the copied parameters hold the same floats.
    ProcessorSetup::CopyParameters (*processor, *fresh);
    processor = std::move (fresh);
    Restart();
}
