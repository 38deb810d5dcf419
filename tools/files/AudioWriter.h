#pragma once

#include "files/AudioFile.h"
#include "files/OutputFile.h"
#include "files/OutputFormats.h"

#include <cstdint>
#include <memory>
#include <optional>

class EncoderOutput;

namespace AudioFile
{
    class Quantiser;
    class Resampler;

    /** How an output is written. The defaults suit a render. */
    struct WriteOptions
    {
        /** TPDF dither before rounding, for integer outputs of 16 bits or
            fewer; deeper outputs are rounded without it. */
        bool dither = true;

        /** Lossy outputs only: 0 (smallest) … 10 (best); none keeps the
            encoder's own default. */
        std::optional<int> quality;

        /** Written where the format can hold them; the others are left out.
            Each is safe to write, as Tag says. */
        Tags tags;

        /** The frames to come, where known (-1: not known): a .wav output
            known to fit is plain RIFF, as every reader takes it; one that
            may not is written so that it turns into RF64 if it must. */
        juce::int64 expectedFrames = -1;
    };

    /** An encoder into an OutputFile.

        Integer outputs are rounded by a Quantiser (TPDF dither where
        WriteOptions asks for it), not by libsndfile, which is then handed
        integers it stores exactly; float and lossy outputs take the floats.
        A rate the format does not take goes through a Resampler first. */
    class Writer
    {
    public:
        /** Null with a message when the format cannot hold these samples.
            Samples come at `sampleRate`; the file is written at
            OutputRate (format, sampleRate), resampled when the two differ. */
        static std::unique_ptr<Writer> Create (OutputFile& output, int format, double sampleRate, int numChannels,
                                               juce::String& error, const WriteOptions& options = {});
        ~Writer();

        /** False on the first failure, whose words then are in the OutputFile. */
        bool Write (const float* interleaved, int numFrames);

        /** Finishes the stream and its header; the OutputFile still has to be committed. */
        bool Close();

        /** The rate the file is written at. */
        double GetSampleRate() const { return fileRate; }

    private:
        Writer() = default;
        bool Encode (const float* interleaved, int numFrames);
        bool EncodeFloats (const float* interleaved, int numFrames);
        bool EncodeQuantised (const float* interleaved, int numFrames);
        bool FlushLossyChunk();
        bool Resample (const float* interleaved, int numFrames);

        OutputFile* output = nullptr;
        std::unique_ptr<EncoderOutput> encoderOutput;   // what libsndfile writes through
        sf_private_tag* file = nullptr;
        int numChannels = 0;
        std::unique_ptr<Quantiser> quantiser;   // integer outputs only
        std::vector<int> quantised;
        std::vector<float> lossyChunk;      // a lossy output's samples, handed on in whole chunks
        size_t lossyChunkFill = 0;          // frames in it
        double fileRate = 0.0;
        std::unique_ptr<Resampler> resampler;   // only where the format needs another rate
        juce::int64 framesLeft = -1;        // before the format's size limit; -1: none
        juce::String sizeLimit;             // what to say when it is reached
    };
}
