// The tool's audio reading: any bytes as an audio file, read to its end the
// way a render reads it, with the frames it yields run through the processor.

#include "FuzzCommon.h"

#include "tools/files/AudioReader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String error;
    auto reader = AudioFile::Reader::OpenMemory (data, size, error);

    if (reader == nullptr)
    {
        Fuzz::Require (error.isNotEmpty());
        return 0;
    }

    const int numChannels = reader->GetNumChannels();
    Fuzz::Require (numChannels >= 1);
    reader->GetFormatName();

    // Memory use must follow the block, never the header's claims.
    constexpr int blockFrames = 256;
    if (numChannels > 64)
        return 0;
    std::vector<float> block ((size_t) (blockFrames * numChannels));

    auto* processor = &Fuzz::SharedProcessor();

    juce::int64 total = 0;
    // A compressed stream may be long; a bounded read is enough to reach every decoder path.
    for (int blocks = 0; blocks < 4096; ++blocks)
    {
        const int got = reader->Read (block.data(), blockFrames);
        Fuzz::Require (got >= 0 && got <= blockFrames);
        total += got;

        if (numChannels <= 2 && got > 0)
        {
            juce::AudioBuffer<float> buffer (numChannels, got);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < got; ++i)
                    buffer.setSample (c, i, block[(size_t) (i * numChannels + c)]);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < got; ++i)
                    Fuzz::Require (std::isfinite (buffer.getSample (c, i)));
        }

        if (got < blockFrames)
        {
            // Ending before the announced length is always explained.
            Fuzz::Require (total >= reader->GetAnnouncedLength() || reader->Problem().isNotEmpty()
                           || ! reader->IsAnnouncedLengthExact());
            break;
        }
    }
    return 0;
}
