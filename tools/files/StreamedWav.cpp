/*
 * Builds in memory the bytes that go ahead of the samples in a WAV stream. The texts are gathered
 * first, because the LIST chunk states its size before its contents. The fixed fields follow in
 * file order, ending with the data chunk's header, so samples can come straight after the returned
 * bytes.
 */
#include "StreamedWav.h"

#include "files/OutputFormats.h"

#include <sndfile.h>

#include <cstdint>
#include <utility>

namespace AudioFile
{

namespace
{
    // Appends the lowest `size` bytes of `value`, least significant first: 16 in 4 bytes becomes
    // 10 00 00 00 in hex.
    void PutLittleEndian (std::vector<char>& bytes, std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
    }

    /** The RIFF INFO chunk names of the texts a WAV holds, as libsndfile writes them. */
    const std::pair<int, const char*> infoChunks[] = {
        { SF_STR_TITLE, "INAM" }, { SF_STR_ARTIST, "IART" }, { SF_STR_ALBUM, "IPRD" }, { SF_STR_DATE, "ICRD" },
        { SF_STR_COMMENT, "ICMT" }, { SF_STR_COPYRIGHT, "ICOP" }, { SF_STR_GENRE, "IGNR" }, { SF_STR_TRACKNUMBER, "ITRK" },
    };
}

std::vector<char> StreamedWavHeader (int format, int sampleRate, int numChannels, const Tags& tags)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    const int bytes = BytesPerSample (format);
    std::vector<char> header;
    const auto tag = [&header] (const char* fourCC) { header.insert (header.end(), fourCC, fourCC + 4); };

    std::vector<char> info;
    // The table sets the order of the chunks, not the tags; kinds it lacks are left out, and a
    // kind given twice is written twice.
    for (const auto& [kind, name] : infoChunks)
        for (const auto& text : tags)
            if (text.Kind() == kind && ! text.Text().empty())
            {
                // Each text ends in a zero byte and is padded to an even length.
                const auto size = (std::uint32_t) text.Text().size() + 1;
                // The size counts the closing zero but not the padding: "Song" states 5 and takes
                // 6 bytes after its 8-byte chunk header.
                info.insert (info.end(), name, name + 4);
                PutLittleEndian (info, size, 4);
                info.insert (info.end(), text.Text().begin(), text.Text().end());
                info.push_back (0);
                if (size % 2 != 0)
                    info.push_back (0);
            }

    tag ("RIFF");
    PutLittleEndian (header, 0xffffffffu, 4);
    tag ("WAVE");
    tag ("fmt ");
    PutLittleEndian (header, 16, 4);
    PutLittleEndian (header, sub == SF_FORMAT_FLOAT ? 3 : 1, 2);    // IEEE float or PCM
    PutLittleEndian (header, (std::uint32_t) numChannels, 2);
    PutLittleEndian (header, (std::uint32_t) sampleRate, 4);
    // Bytes per second, then bytes per frame and bits per sample: 24-bit stereo at 48000 Hz gives
    // 288000, 6 and 24.
    PutLittleEndian (header, (std::uint32_t) (sampleRate * numChannels * bytes), 4);
    PutLittleEndian (header, (std::uint32_t) (numChannels * bytes), 2);
    PutLittleEndian (header, (std::uint32_t) (8 * bytes), 2);
    if (! info.empty())
    {
        tag ("LIST");
        // The 4 more bytes are the "INFO" name, which counts as part of the chunk.
        PutLittleEndian (header, (std::uint32_t) info.size() + 4, 4);
        tag ("INFO");
        header.insert (header.end(), info.begin(), info.end());
    }
    tag ("data");
    PutLittleEndian (header, 0xffffffffu, 4);
    return header;
}

} // namespace AudioFile
