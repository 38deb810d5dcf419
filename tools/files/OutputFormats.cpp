#include "OutputFormats.h"

#include <sndfile.h>

#include <algorithm>

namespace AudioFile
{

namespace
{
    /** The rates a codec takes, where it does not take any (lowest first,
        ending in 0); libsndfile's format check does not know them. */
    constexpr int opusRates[] = { 8000, 12000, 16000, 24000, 48000, 0 };
    constexpr int mp3Rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 0 };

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

    bool Accepts (int format, double sampleRate, int numChannels)
    {
        SF_INFO info {};
        info.format = format;
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        return sf_format_check (&info) != 0;
    }
}

bool IsLossy (int format)
{
    const auto* container = FindContainer (format);
    return container != nullptr && container->lossyCodec != 0;
}

int BytesPerSample (int format)
{
    return std::max (1, BitsOf (format & SF_FORMAT_SUBMASK) / 8);
}

bool FitsIn32Bits (int format, int numChannels, juce::int64 numFrames)
{
    return numFrames >= 0 && numFrames * BytesPerSample (format) * numChannels <= dataLimit32;
}

int IntegerBitsOf (int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return IsLossy (format) || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? 0 : BitsOf (sub);
}

Pipe PipeOf (int format)
{
    const auto* container = FindContainer (format);
    return container != nullptr ? container->pipe : Pipe::no;
}

bool TextsInId3 (int format)
{
    const auto* container = FindContainer (format);
    return container != nullptr && container->texts == Texts::id3v2;
}

juce::int64 FramesIn32Bits (int format, int numChannels)
{
    return dataLimit32 / (BytesPerSample (format) * numChannels);
}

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
