#include "AudioWriter.h"

#include "files/EncoderOutput.h"
#include "files/Id3Tag.h"
#include "files/Quantiser.h"
#include "files/Resampler.h"
#include "files/StreamedWav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace AudioFile
{

namespace
{
    /** The frames a lossy encoder is handed at a time. */
    constexpr size_t lossyChunkFrames = 4096;
}

std::unique_ptr<Writer> Writer::Create (OutputFile& output, int format, double sampleRate, int numChannels, juce::String& error,
                                        const WriteOptions& options)
{
    if (options.quality && (! IsLossy (format) || *options.quality < 0 || *options.quality > maxQuality))
    {
        error = IsLossy (format) ? "the quality must be from 0 to " + juce::String (maxQuality)
                                 : Describe (format) + " has no quality setting; lossy formats have";
        return nullptr;
    }

    if (output.IsStream() && PipeOf (format) != Pipe::asWritten)
    {
        error = PipeOf (format) == Pipe::whenComplete
                  ? Describe (format) + " goes into a pipe only whole, once complete"
                  : Describe (format) + " cannot be written into a pipe; " + StreamableExtensions() + " can";
        return nullptr;
    }

    std::unique_ptr<Writer> writer (new Writer());
    writer->output = &output;
    writer->fileRate = OutputRate (format, sampleRate);

    SF_INFO info {};
    info.format = format;
    info.samplerate = (int) writer->fileRate;
    info.channels = numChannels;

    const int major = format & SF_FORMAT_TYPEMASK;
    const bool wav = major == SF_FORMAT_WAV;
    const bool id3 = TextsInId3 (format);

    // Bytes of our own ahead of libsndfile's.
    std::vector<char> lead;
    if (wav && output.IsStream())
    {
        // libsndfile writes WAV only where it can go back to its header: our
        // own header of unknown length, then the bare samples.
        lead = StreamedWavHeader (format, info.samplerate, numChannels, options.tags);
        info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    }
    else if (id3)
    {
        lead = Id3Tag::Render (options.tags);
    }
    else if (wav && ! FitsIn32Bits (format, numChannels, options.expectedFrames))
    {
        // Plain RIFF while it fits; RF64 once the data outgrows RIFF's 32-bit
        // sizes. libsndfile writes it with an extensible format chunk, which
        // a few old readers refuse: only where the length calls for it.
        info.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    }

    writer->encoderOutput = std::make_unique<EncoderOutput> (output, std::move (lead), major == SF_FORMAT_OGG);

    juce::String reason;
    writer->file = OpenThroughLibrary (
        [&] { return sf_open_virtual (EncoderOutput::Callbacks(), SFM_WRITE, &info, writer->encoderOutput.get()); }, reason);

    if (writer->file == nullptr)
    {
        error = "cannot write " + Describe (format) + " at " + juce::String (info.samplerate) + " Hz: " + reason;
        return nullptr;
    }

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && wav)
        sf_command (writer->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    if (major == SF_FORMAT_AIFF)
    {
        writer->framesLeft = FramesIn32Bits (format, numChannels);
        writer->sizeLimit = SizeProblem (format, numChannels, writer->framesLeft + 1);
    }

    if (writer->fileRate != sampleRate)
    {
        writer->resampler = Resampler::Create (sampleRate, writer->fileRate, numChannels, error);
        if (writer->resampler == nullptr)
            return nullptr;
    }

    writer->numChannels = numChannels;
    const int bits = IntegerBitsOf (format);

    // libvorbis extrapolates backwards from the stream's start with what it
    // holds when it first has a long block, so the bytes of an Ogg Vorbis
    // followed the render's block length (--block): lossy encoders take
    // their samples in chunks of one length.
    if (IsLossy (format))
        writer->lossyChunk.resize (lossyChunkFrames * (size_t) numChannels);

    // Deeper outputs are not dithered: their rounding error lies far below
    // any converter's noise.
    if (bits != 0)
        writer->quantiser = std::make_unique<Quantiser> (bits, numChannels, options.dither && bits <= 16);

    // The quantiser saturates integer outputs itself; should libsndfile ever
    // convert floats to integers here, it clips them too rather than wrapping.
    sf_command (writer->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The same input and settings give the same bytes: the optional peak
    // chunk of float files carries the time of writing.
    sf_command (writer->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    if (options.quality)
    {
        // libsndfile's level runs the other way: 0 is the best, 1 the smallest.
        // Its MP3 encoder (variable bit rate) takes levels below 1 only; just
        // below is the same smallest setting.
        double level = (double) (maxQuality - *options.quality) / (double) maxQuality;
        if (major == SF_FORMAT_MPEG)
            level = std::min (level, 0.9999);

        if (sf_command (writer->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level)) != SF_TRUE)
        {
            error = "the " + Describe (format) + " encoder refused quality " + juce::String (*options.quality);
            return nullptr;
        }
    }

    // Formats without room for a kind of text refuse it (an error code, not
    // a failure of the file), which costs nothing but that text. Given none,
    // LAME writes no tag of its own.
    if (! id3)
        for (const auto& tag : options.tags)
            if (! tag.Text().empty())
                sf_set_string (writer->file, tag.Kind(), tag.Text().c_str());

    return writer;
}

Writer::~Writer()
{
    if (file != nullptr)
        sf_close (file);
}

bool Writer::Write (const float* interleaved, int numFrames)
{
    if (file == nullptr || output->HasFailed())
        return false;

    return resampler != nullptr ? Resample (interleaved, numFrames) : Encode (interleaved, numFrames);
}

bool Writer::Resample (const float* interleaved, int numFrames)
{
    const auto result = resampler->Process (interleaved, numFrames, [this] (const float* resampled, int length)
                                            { return Encode (resampled, length); });
    if (result == Resampler::Result::failed)
        output->Fail ("resampling failed");
    return result == Resampler::Result::done;
}

bool Writer::Encode (const float* interleaved, int numFrames)
{
    if (framesLeft >= 0)
    {
        if (numFrames > framesLeft)
        {
            output->Fail (sizeLimit);
            return false;
        }
        framesLeft -= numFrames;
    }

    if (quantiser != nullptr)
        return EncodeQuantised (interleaved, numFrames);

    if (lossyChunk.empty())
        return EncodeFloats (interleaved, numFrames);

    // Whole chunks only, whatever the lengths the samples come in.
    const auto chunkFrames = lossyChunk.size() / (size_t) numChannels;
    for (size_t frame = 0; frame < (size_t) std::max (0, numFrames);)
    {
        const auto take = std::min ((size_t) numFrames - frame, chunkFrames - lossyChunkFill);
        std::copy_n (interleaved + frame * (size_t) numChannels, take * (size_t) numChannels,
                     lossyChunk.begin() + (std::ptrdiff_t) (lossyChunkFill * (size_t) numChannels));
        frame += take;
        lossyChunkFill += take;
        if (lossyChunkFill == chunkFrames && ! FlushLossyChunk())
            return false;
    }
    return true;
}

bool Writer::FlushLossyChunk()
{
    const auto frames = (int) std::exchange (lossyChunkFill, 0);
    return frames == 0 || EncodeFloats (lossyChunk.data(), frames);
}

bool Writer::EncodeFloats (const float* interleaved, int numFrames)
{
    if (sf_writef_float (file, interleaved, numFrames) != numFrames || sf_error (file) != SF_ERR_NO_ERROR)
        output->Fail ("encoding failed: " + LibraryMessage (file));

    return ! output->HasFailed();
}

bool Writer::EncodeQuantised (const float* interleaved, int numFrames)
{
    const auto count = (size_t) juce::jmax (0, numFrames) * (size_t) numChannels;
    if (quantised.size() < count)
        quantised.resize (count);
    quantiser->Quantise (interleaved, count, quantised.data());

    if (sf_writef_int (file, quantised.data(), numFrames) != numFrames || sf_error (file) != SF_ERR_NO_ERROR)
        output->Fail ("encoding failed: " + LibraryMessage (file));

    return ! output->HasFailed();
}

bool Writer::Close()
{
    if (file == nullptr)
        return false;

    // The resampler's last samples, the last part chunk, then the encoder's tail.
    if (resampler != nullptr && ! output->HasFailed())
        Resample (nullptr, 0);
    if (! output->HasFailed())
        FlushLossyChunk();

    // Headers and encoder tails are written here, so this is checked like any write.
    const int result = sf_close (file);
    file = nullptr;

    if (result != SF_ERR_NO_ERROR)
        output->Fail ("finishing the file failed: " + juce::String::fromUTF8 (sf_error_number (result)));

    return encoderOutput->Finish() && ! output->HasFailed();
}

} // namespace AudioFile
