#include "AudioWriter.h"

#include "files/EncoderOutput.h"
#include "files/Id3Tag.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace AudioFile
{

namespace
{
    /** The rates a codec takes, where it does not take any (lowest first,
        ending in 0); libsndfile's format check does not know them. */
    constexpr int opusRates[] = { 8000, 12000, 16000, 24000, 48000, 0 };
    constexpr int mp3Rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 0 };

    /** How a format goes into a pipe, which cannot be sought back into. */
    enum class Pipe
    {
        no,             // the header's sizes are written once the data is done
        asWritten,      // front to back
        whenComplete    // held until the end mends the start, then sent whole
    };

    /** Who writes a format's texts. */
    enum class Texts
    {
        library,        // libsndfile, in the format's own chunk or comment
        id3v2           // an ID3v2 tag of ours (Id3Tag), ahead of libsndfile's bytes
    };

    struct Container
    {
        const char* extensions;   // separated by ';'
        int format;
        const char* name;
        int lossyCodec;           // 0 for containers of PCM samples
        Pipe pipe;
        const int* rates;         // null: any rate
        Texts texts;
    };

    // AIFF, Wave64, RF64 and CAF write their sizes into the header once the
    // data is done, which a pipe cannot take back. A WAV goes out with a
    // header of unknown sizes, as ffmpeg writes one into a pipe; a FLAC
    // leaves its length and checksum unknown, as the format allows; Ogg
    // pages carry their own lengths. An MP3 is held whole: LAME writes its
    // LAME tag into the first frame at the end, with the length, encoder
    // delay and padding that players trim (without it, 1105 samples of delay
    // come before the audio and the last frame's padding after it).
    const Container containers[] = {
        { "wav",      SF_FORMAT_WAV,  "WAV",        0,                        Pipe::asWritten,    nullptr,   Texts::library },
        { "aif;aiff", SF_FORMAT_AIFF, "AIFF",       0,                        Pipe::no,           nullptr,   Texts::library },
        { "flac",     SF_FORMAT_FLAC, "FLAC",       0,                        Pipe::asWritten,    nullptr,   Texts::library },
        { "w64",      SF_FORMAT_W64,  "Wave64",     0,                        Pipe::no,           nullptr,   Texts::library },
        { "rf64",     SF_FORMAT_RF64, "RF64",       0,                        Pipe::no,           nullptr,   Texts::library },
        { "caf",      SF_FORMAT_CAF,  "CAF",        0,                        Pipe::no,           nullptr,   Texts::library },
        { "ogg;oga",  SF_FORMAT_OGG,  "Ogg Vorbis", SF_FORMAT_VORBIS,         Pipe::asWritten,    nullptr,   Texts::library },
        { "opus",     SF_FORMAT_OGG,  "Ogg Opus",   SF_FORMAT_OPUS,           Pipe::asWritten,    opusRates, Texts::library },
        { "mp3",      SF_FORMAT_MPEG, "MP3",        SF_FORMAT_MPEG_LAYER_III, Pipe::whenComplete, mp3Rates,  Texts::id3v2 },
    };

    /** The frames a lossy encoder is handed at a time. */
    constexpr size_t lossyChunkFrames = 4096;

    /** RIFF and AIFF count their bytes in 32 bits; room is left for the
        header and its texts. */
    constexpr juce::int64 dataLimit32 = 0xffffffffll - 65536;


    /** The extensions of the containers `wanted` picks, for messages: ".wav, .aiff, …". */
    template <typename Predicate>
    juce::String ExtensionsWhere (Predicate wanted)
    {
        juce::StringArray all;
        for (const auto& container : containers)
            if (wanted (container))
                for (const auto& extension : juce::StringArray::fromTokens (container.extensions, ";", {}))
                    all.add ("." + extension);
        return all.joinIntoString (", ");
    }

    const Container* FindContainer (const juce::String& extension)
    {
        const auto wanted = extension.trimCharactersAtStart (".").toLowerCase();
        for (const auto& container : containers)
            if (juce::StringArray::fromTokens (container.extensions, ";", {}).contains (wanted))
                return &container;
        return nullptr;
    }

    const Container* FindContainer (int format)
    {
        const int major = format & SF_FORMAT_TYPEMASK;
        const int sub = format & SF_FORMAT_SUBMASK;
        for (const auto& container : containers)
            if (container.format == major && (container.lossyCodec == 0 || container.lossyCodec == sub))
                return &container;
        return nullptr;
    }

    bool IsEightBit (int sub) { return sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8; }

    bool IsLossy (int format) { const auto* container = FindContainer (format); return container != nullptr && container->lossyCodec != 0; }

    /** The 8-bit kind a container stores: WAV-like files hold unsigned bytes. */
    int EightBitFor (int major)
    {
        return (major == SF_FORMAT_WAV || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64) ? SF_FORMAT_PCM_U8
                                                                                             : SF_FORMAT_PCM_S8;
    }

    int BitsOf (int sub)
    {
        switch (sub)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
            case SF_FORMAT_PCM_16: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 32;
            case SF_FORMAT_DOUBLE: return 64;
            default: return 0;
        }
    }

    int BytesPerSample (int format) { return std::max (1, BitsOf (format & SF_FORMAT_SUBMASK) / 8); }

    /** Whether `numFrames` frames (-1: unknown) surely fit a 32-bit header. */
    bool FitsIn32Bits (int format, int numChannels, juce::int64 numFrames)
    {
        return numFrames >= 0 && numFrames * BytesPerSample (format) * numChannels <= dataLimit32;
    }

    bool Accepts (int format, double sampleRate, int numChannels)
    {
        SF_INFO info {};
        info.format = format;
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        return sf_format_check (&info) != 0;
    }

    /** The integer depth the writer quantises to, 0 where libsndfile takes floats. */
    int IntegerBitsOf (int format)
    {
        const int sub = format & SF_FORMAT_SUBMASK;
        return IsLossy (format) || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? 0 : BitsOf (sub);
    }

    //==============================================================================
    // Dither: splitmix64, small, fast and the same everywhere, unlike the
    // standard library's distributions.
    constexpr std::uint64_t ditherSeed = 0x7a1b3c4d5e6f7081ull;

    std::uint64_t NextRandom (std::uint64_t& state)
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [-0.5, 0.5), in steps of 2^-53. */
    double UniformHalf (std::uint64_t& state)
    {
        return (double) (NextRandom (state) >> 11) * 0x1.0p-53 - 0.5;
    }
}

/** libsoxr at its very high quality, one thread, so that the same samples
    always give the same bytes. */
struct Writer::Resampler
{
    soxr_t soxr = nullptr;
    std::vector<float> out;
    double ratio = 1.0;

    ~Resampler() { soxr_delete (soxr); }
};

namespace
{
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

    /** A WAV header for a stream of unknown length, as ffmpeg writes into a
        pipe: both sizes at their largest, which readers take as "to the end",
        and the texts in a LIST chunk before the data, where ffmpeg puts them. */
    std::vector<char> StreamedWavHeader (int format, int sampleRate, int numChannels, const Tags& tags)
    {
        const int sub = format & SF_FORMAT_SUBMASK;
        const int bytes = BytesPerSample (format);
        std::vector<char> header;
        const auto tag = [&header] (const char* fourCC) { header.insert (header.end(), fourCC, fourCC + 4); };

        std::vector<char> info;
        for (const auto& [kind, name] : infoChunks)
            for (const auto& text : tags)
                if (text.Kind() == kind && ! text.Text().empty())
                {
                    // Each text ends in a zero byte and is padded to an even length.
                    const auto size = (std::uint32_t) text.Text().size() + 1;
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
        PutLittleEndian (header, (std::uint32_t) (sampleRate * numChannels * bytes), 4);
        PutLittleEndian (header, (std::uint32_t) (numChannels * bytes), 2);
        PutLittleEndian (header, (std::uint32_t) (8 * bytes), 2);
        if (! info.empty())
        {
            tag ("LIST");
            PutLittleEndian (header, (std::uint32_t) info.size() + 4, 4);
            tag ("INFO");
            header.insert (header.end(), info.begin(), info.end());
        }
        tag ("data");
        PutLittleEndian (header, 0xffffffffu, 4);
        return header;
    }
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

    const auto* container = FindContainer (format);
    if (output.IsStream() && (container == nullptr || container->pipe != Pipe::asWritten))
    {
        error = container != nullptr && container->pipe == Pipe::whenComplete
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
    const bool id3 = container != nullptr && container->texts == Texts::id3v2;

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
        writer->framesLeft = dataLimit32 / (BytesPerSample (format) * numChannels);
        writer->sizeLimit = SizeProblem (format, numChannels, writer->framesLeft + 1);
    }

    if (writer->fileRate != sampleRate)
    {
        auto resampler = std::make_unique<Resampler>();
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        const auto runtime = soxr_runtime_spec (1);
        soxr_error_t problem = nullptr;
        resampler->soxr = soxr_create (sampleRate, writer->fileRate, (unsigned) numChannels, &problem, &io, &quality, &runtime);
        if (resampler->soxr == nullptr || problem != nullptr)
        {
            error = "cannot resample to " + juce::String (writer->fileRate) + " Hz: " + juce::String (problem != nullptr ? problem : "");
            return nullptr;
        }
        resampler->ratio = writer->fileRate / sampleRate;
        writer->resampler = std::move (resampler);
    }

    writer->numChannels = numChannels;
    writer->bits = IntegerBitsOf (format);

    // libvorbis extrapolates backwards from the stream's start with what it
    // holds when it first has a long block, so the bytes of an Ogg Vorbis
    // followed the render's block length (--block): lossy encoders take
    // their samples in chunks of one length.
    if (IsLossy (format))
        writer->lossyChunk.resize (lossyChunkFrames * (size_t) numChannels);

    // Deeper outputs are not dithered: their rounding error lies far below
    // any converter's noise.
    writer->dither = options.dither && writer->bits != 0 && writer->bits <= 16;

    // Each channel a stream of its own, so that a mono downmix does not add
    // the same noise twice.
    for (int channel = 0; channel < numChannels; ++channel)
        writer->noise.push_back (ditherSeed ^ ((std::uint64_t) (channel + 1) * 0xd1b54a32d192ed03ull));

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
    auto& r = *resampler;
    const auto capacity = (size_t) std::ceil ((double) std::max (numFrames, 1024) * r.ratio) + 64;
    r.out.resize (capacity * (size_t) numChannels);

    // Without input (null) the resampler gives out what it still holds.
    size_t offered = (size_t) std::max (0, numFrames);
    const float* in = interleaved;
    for (;;)
    {
        size_t taken = 0, made = 0;
        if (soxr_process (r.soxr, in, offered, &taken, r.out.data(), capacity, &made) != nullptr)
        {
            output->Fail ("resampling failed");
            return false;
        }
        if (made > 0 && ! Encode (r.out.data(), (int) made))
            return false;

        if (in != nullptr)
        {
            in += taken * (size_t) numChannels;
            offered -= taken;
            if (offered == 0 && made < capacity)
                return true;
        }
        else if (made == 0)
        {
            return true;
        }
    }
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

    if (bits != 0)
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
    // Steps of the output's depth; full scale is `scale` steps, of which the
    // positive side holds one fewer.
    const double scale = std::ldexp (1.0, bits - 1);
    const double highest = scale - 1.0, lowest = -scale;

    // libsndfile stores the top `bits` bits of each 32-bit integer, exactly
    // (8-bit WAV offset to unsigned bytes by libsndfile itself).
    const auto toTop = (std::int64_t) 1 << (32 - bits);

    const auto count = (size_t) juce::jmax (0, numFrames) * (size_t) numChannels;
    if (quantised.size() < count)
        quantised.resize (count);

    for (size_t i = 0; i < count; ++i)
    {
        double value = (double) interleaved[i] * scale;

        // Two uniform values of half a step each, summed: triangular noise of
        // one step either way, which leaves the error's mean and power
        // independent of the signal. Drawn for every sample, clipped or not,
        // so the streams stay in step.
        if (dither)
        {
            auto& state = noise[i % (size_t) numChannels];
            const double first = UniformHalf (state);
            value += first + UniformHalf (state);
        }

        value = std::nearbyint (value);

        // Beyond full scale saturates, never wraps; a NaN becomes silence.
        if (std::isnan (value))
            value = 0.0;
        value = juce::jlimit (lowest, highest, value);

        quantised[i] = (int) ((std::int64_t) value * toTop);
    }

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


//==============================================================================
int ContainerForExtension (const juce::String& extension)
{
    const auto* container = FindContainer (extension);
    return container != nullptr ? container->format | container->lossyCodec : 0;
}

juce::String WritableExtensions()
{
    return ExtensionsWhere ([] (const Container&) { return true; });
}

int OutputFormat (const juce::String& extension, int bits, int inputFormat, double sampleRate, int numChannels, juce::String& error,
                  juce::String& note)
{
    const auto* container = FindContainer (extension);

    if (container == nullptr)
    {
        error = "the output's name must end in one of " + WritableExtensions();
        return 0;
    }

    if (container->lossyCodec != 0)
    {
        if (bits != 0)
        {
            error = juce::String (container->name) + " has no bit depth: leave out --bits";
            return 0;
        }

        const int format = container->format | container->lossyCodec;
        const double rate = OutputRate (format, sampleRate);
        if (! Accepts (format, rate, numChannels))
        {
            error = "this build cannot write " + juce::String (container->name);
            return 0;
        }
        if (rate != sampleRate)
            note = juce::String (container->name) + " does not take " + juce::String (sampleRate / 1000.0) + " kHz: resampled to "
                 + juce::String (rate / 1000.0) + " kHz after the tilt";
        return format;
    }

    const auto forBits = [container] (int depth)
    {
        switch (depth)
        {
            case 8:  return container->format | EightBitFor (container->format);
            case 16: return container->format | SF_FORMAT_PCM_16;
            case 24: return container->format | SF_FORMAT_PCM_24;
            case 32: return container->format | SF_FORMAT_FLOAT;
            default: return 0;
        }
    };

    const auto storable = [&]
    {
        juce::StringArray depths;
        for (int depth : { 8, 16, 24, 32 })
            if (Accepts (forBits (depth), sampleRate, numChannels))
                depths.add (juce::String (depth));
        return depths.joinIntoString (", ");
    };

    const auto depthName = [] (int format)
    {
        return juce::String (BitsOf (format & SF_FORMAT_SUBMASK)) + "-bit "
             + ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT || (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? "float " : "")
             + "samples";
    };

    int format = 0;

    if (bits != 0)
    {
        format = forBits (bits);
    }
    else
    {
        // The input's own depth where it has one; lossy and packed inputs have none.
        const int sub = inputFormat & SF_FORMAT_SUBMASK;
        if (IsEightBit (sub))
            format = container->format | EightBitFor (container->format);
        else if (BitsOf (sub) != 0)
            format = container->format | sub;
        else
            format = container->format | SF_FORMAT_PCM_24;

        // A depth the container cannot store (float into FLAC) becomes 24
        // bits, as ffmpeg does: far below any converter's noise.
        if (! Accepts (format, sampleRate, numChannels) && Accepts (forBits (24), sampleRate, numChannels))
        {
            note = juce::String (container->name) + " cannot store " + depthName (format) + ": written as 24-bit (--bits chooses)";
            format = forBits (24);
        }
    }

    if (! Accepts (format, sampleRate, numChannels))
    {
        error = juce::String (container->name) + " cannot store " + depthName (format) + "; choose one of --bits " + storable();
        return 0;
    }

    return format;
}

double OutputRate (int format, double sampleRate)
{
    const auto* container = FindContainer (format);
    if (container == nullptr || container->rates == nullptr)
        return sampleRate;

    double highest = sampleRate;
    for (const int* rate = container->rates; *rate != 0; ++rate)
    {
        if (*rate >= sampleRate)
            return *rate;
        highest = *rate;
    }
    return highest;
}

juce::String SizeProblem (int format, int numChannels, juce::int64 numFrames)
{
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || FitsIn32Bits (format, numChannels, numFrames))
        return {};

    const auto bytes = numFrames * BytesPerSample (format) * numChannels;
    return "AIFF holds at most 4 GiB of samples and this output needs " + juce::String ((double) bytes / (1 << 30), 1)
         + " GiB: write .wav (RF64 when this long), .w64, .rf64 or .caf instead";
}

bool Streams (const juce::String& extension)
{
    const auto* container = FindContainer (extension);
    return container != nullptr && container->pipe != Pipe::no;
}

bool HeldForPipes (const juce::String& extension)
{
    const auto* container = FindContainer (extension);
    return container != nullptr && container->pipe == Pipe::whenComplete;
}

juce::String StreamableExtensions()
{
    return ExtensionsWhere ([] (const Container& container) { return container.pipe != Pipe::no; });
}

bool IsLossyExtension (const juce::String& extension)
{
    const auto* container = FindContainer (extension);
    return container != nullptr && container->lossyCodec != 0;
}

juce::String LossyExtensions()
{
    return ExtensionsWhere ([] (const Container& container) { return container.lossyCodec != 0; });
}

bool Clips (int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE;
}

int SampleBits (int format)
{
    return BitsOf (format & SF_FORMAT_SUBMASK);
}

juce::String Describe (int format)
{
    const auto* container = FindContainer (format);
    const juce::String name = container != nullptr ? container->name : "audio";

    if (container != nullptr && container->lossyCodec != 0)
        return name;

    const int sub = format & SF_FORMAT_SUBMASK;
    return name + " " + juce::String (BitsOf (sub)) + "-bit" + (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? " float" : "");
}

} // namespace AudioFile
