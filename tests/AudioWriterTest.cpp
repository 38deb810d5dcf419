// How the tool writes audio: integer outputs rounded to the nearest step (no
// DC offset, the noise of rounding and no more), TPDF dither at 16 bits and
// fewer that is the same on every run, saturation at full scale, the bytes of
// 8-bit files, the lossy quality setting and the texts carried from an input.
// Every file is read back through libsndfile and compared with the exact
// floats that went in. Ogg streams are the same bytes for the same audio;
// an MP3's texts are an ID3v2.4 tag of whole UTF-8 texts, and an ID3v2.3
// date is read whole.

#include "tools/files/AudioReader.h"
#include "tools/files/AudioWriter.h"
#include "tools/files/OutputFile.h"
#include "framework/OrvaneSystemInfo.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    class AudioWriter : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (folder.isDirectory()); }

        /** Writes interleaved samples in blocks of `block` frames; the file, or an empty one on failure. */
        juce::File Write (const juce::String& name, int format, int channels, const std::vector<float>& samples,
                          const AudioFile::WriteOptions& options = {}, int block = 512)
        {
            const auto target = folder.getChildFile (name);
            juce::String error;
            auto output = OutputFile::Create (target, error);
            EXPECT_NE (output, nullptr) << error;
            if (output == nullptr)
                return {};
            auto writer = AudioFile::Writer::Create (*output, format, rate, channels, error, options);
            EXPECT_NE (writer, nullptr) << name << ": " << error;
            if (writer == nullptr)
                return {};

            const int frames = (int) (samples.size() / (size_t) channels);
            for (int start = 0; start < frames; start += block)
                EXPECT_TRUE (writer->Write (samples.data() + (size_t) start * (size_t) channels, std::min (block, frames - start)));
            EXPECT_TRUE (writer->Close());
            EXPECT_TRUE (output->Commit (error)) << error;
            return target;
        }

        /** The file's samples in steps of `bits` bits, as libsndfile reads them. */
        static std::vector<double> ReadSteps (const juce::File& file, int bits)
        {
            SF_INFO info {};
            SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
            EXPECT_NE (sf, nullptr) << file.getFullPathName();
            if (sf == nullptr)
                return {};
            std::vector<int> ints ((size_t) info.frames * (size_t) info.channels);
            EXPECT_EQ (sf_readf_int (sf, ints.data(), info.frames), info.frames);
            sf_close (sf);

            std::vector<double> steps;
            for (int value : ints)
                steps.push_back (std::ldexp ((double) value, bits - 32));
            return steps;
        }

        ScratchFolder scratch { "vantorel-writer" };
        const juce::File folder = scratch.folder;
    };

    /** A stereo signal of two unrelated sines, `steps` steps of `bits` bits high. */
    std::vector<float> Sines (int frames, double steps, int bits)
    {
        const double amplitude = std::ldexp (steps, 1 - bits);
        std::vector<float> samples;
        for (int n = 0; n < frames; ++n)
        {
            samples.push_back ((float) (amplitude * std::sin (2.0 * pi * 997.0 / rate * n)));
            samples.push_back ((float) (amplitude * std::sin (2.0 * pi * 1499.7 / rate * n + 1.0)));
        }
        return samples;
    }

    struct ErrorStats { double mean, rms, largest; };

    /** The error of the stored samples against the floats, in steps. */
    ErrorStats Measure (const std::vector<float>& exact, const std::vector<double>& stored, int bits)
    {
        EXPECT_EQ (exact.size(), stored.size());
        double sum = 0.0, squares = 0.0, largest = 0.0;
        const size_t count = std::min (exact.size(), stored.size());
        for (size_t i = 0; i < count; ++i)
        {
            const double error = stored[i] - std::ldexp ((double) exact[i], bits - 1);
            sum += error;
            squares += error * error;
            largest = std::max (largest, std::abs (error));
        }
        return { sum / (double) count, std::sqrt (squares / (double) count), largest };
    }

    struct IntegerFormat
    {
        const char* name;
        int format;
        int bits;
    };

    // Every container of PCM samples the tool writes, at every integer depth it stores.
    const IntegerFormat integerFormats[] = {
        { "wav8.wav",   SF_FORMAT_WAV  | SF_FORMAT_PCM_U8, 8 },  { "wav16.wav",   SF_FORMAT_WAV  | SF_FORMAT_PCM_16, 16 },
        { "wav24.wav",  SF_FORMAT_WAV  | SF_FORMAT_PCM_24, 24 }, { "wav32.wav",   SF_FORMAT_WAV  | SF_FORMAT_PCM_32, 32 },
        { "aiff8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8 },  { "aiff16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16 },
        { "aiff24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24 },
        { "caf8.caf",   SF_FORMAT_CAF  | SF_FORMAT_PCM_S8, 8 },  { "caf16.caf",   SF_FORMAT_CAF  | SF_FORMAT_PCM_16, 16 },
        { "caf24.caf",  SF_FORMAT_CAF  | SF_FORMAT_PCM_24, 24 },
        { "w64_8.w64",  SF_FORMAT_W64  | SF_FORMAT_PCM_U8, 8 },  { "w64_16.w64",  SF_FORMAT_W64  | SF_FORMAT_PCM_16, 16 },
        { "w64_24.w64", SF_FORMAT_W64  | SF_FORMAT_PCM_24, 24 },
        { "rf64_8.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, 8 }, { "rf64_16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16 },
        { "rf64_24.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 24 },
        { "flac8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8 },  { "flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16 },
        { "flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24 },
    };

    /** The amplitude of one frequency in a signal, by a single DFT bin. */
    double BinAmplitude (const std::vector<double>& signal, double frequency)
    {
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < signal.size(); ++n)
        {
            re += signal[n] * std::cos (2.0 * pi * frequency / rate * (double) n);
            im -= signal[n] * std::sin (2.0 * pi * frequency / rate * (double) n);
        }
        return 2.0 * std::hypot (re, im) / (double) signal.size();
    }

    std::vector<unsigned char> TailBytes (const juce::File& file, size_t count)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block));
        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        return block.getSize() < count ? std::vector<unsigned char>() : std::vector<unsigned char> (bytes + block.getSize() - count, bytes + block.getSize());
    }

    /** Two seconds or so of something like music: forty inharmonic partials,
        stereo, the right channel quieter, at `gain`. */
    std::vector<float> Music (int frames, double gain = 1.0)
    {
        std::vector<float> music;
        for (int n = 0; n < frames; ++n)
        {
            double value = 0.0;
            for (int k = 1; k <= 40; ++k)
                value += 0.01 * gain * std::sin (2.0 * pi * (110.0 * k + 3.7 * k * k) / rate * n + k);
            music.insert (music.end(), { (float) value, (float) (0.8 * value) });
        }
        return music;
    }

    bool CanWrite (int format)
    {
        SF_INFO info { 0, (int) rate, 2, format, 0, 0 };
        return sf_format_check (&info) != 0;
    }

    /** The frames libsndfile decodes from a file, read to its end. */
    sf_count_t FramesIn (const juce::File& file)
    {
        SF_INFO info {};
        SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        EXPECT_NE (sf, nullptr) << file.getFullPathName();
        if (sf == nullptr)
            return -1;
        std::vector<float> block (4096 * (size_t) info.channels);
        sf_count_t frames = 0;
        for (sf_count_t got; (got = sf_readf_float (sf, block.data(), 4096)) > 0;)
            frames += got;
        sf_close (sf);
        return frames;
    }

    /** The serial numbers of an Ogg file's pages; empty when the file is not
        made of whole pages. */
    std::set<std::uint32_t> OggSerials (const juce::File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block));
        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        std::set<std::uint32_t> serials;
        for (size_t at = 0; at < block.getSize();)
        {
            if (block.getSize() - at < 27 || std::memcmp (bytes + at, "OggS", 4) != 0)
                return {};
            serials.insert ((std::uint32_t) bytes[at + 14] | (std::uint32_t) bytes[at + 15] << 8 | (std::uint32_t) bytes[at + 16] << 16
                            | (std::uint32_t) bytes[at + 17] << 24);
            const size_t segments = bytes[at + 26];
            size_t size = 27 + segments;
            for (size_t i = 0; i < segments; ++i)
                size += bytes[at + 27 + i];
            at += size;
        }
        return serials;
    }

    std::string TagOf (const AudioFile::Tags& tags, int kind)
    {
        for (const auto& tag : tags)
            if (tag.Kind() == kind)
                return tag.Text();
        return {};
    }
}

// Rounding leaves an error uniform over ±half a step: mean 0, RMS sqrt(1/12)
// = 0.289. Truncation (what libsndfile's clipping conversion does) would show
// a mean of -0.5. TPDF dither adds noise of variance 1/6: RMS sqrt(1/4) = 0.5.
// Above 16 bits there is no dither, asked for or not.
TEST_F (AudioWriter, IntegerOutputsRoundToTheNearestStepAndDitherAtSixteenBitsAndFewer)
{
    for (const auto& f : integerFormats)
    {
        const auto signal = Sines (48000, 100.3, f.bits);
        for (const bool dither : { false, true })
        {
            AudioFile::WriteOptions options;
            options.dither = dither;
            const auto file = Write ((dither ? "d-" : "r-") + juce::String (f.name), f.format, 2, signal, options);
            const auto stats = Measure (signal, ReadSteps (file, f.bits), f.bits);
            const bool dithered = dither && f.bits <= 16;

            std::printf ("%-14s %-9s error mean %+.4f LSB, RMS %.4f LSB, largest %.3f LSB\n", f.name,
                         dither ? "dither" : "no dither", stats.mean, stats.rms, stats.largest);

            EXPECT_NEAR (stats.mean, 0.0, 0.05) << f.name << (dither ? " dithered" : "");
            EXPECT_NEAR (stats.rms, dithered ? 0.5 : std::sqrt (1.0 / 12.0), dithered ? 0.03 : 0.015)
                << f.name << (dither ? " dithered" : "");
            EXPECT_LE (stats.largest, dithered ? 1.5 : 0.5) << f.name << (dither ? " dithered" : "");
        }
    }
}

// A sine of one step (-90 dBFS at 16 bits): rounded alone it becomes a
// distorted square-ish wave with harmonics; with dither the error is noise,
// spread over all frequencies.
TEST_F (AudioWriter, DitherTurnsTheHarmonicsOfAQuietSineIntoNoise)
{
    std::vector<float> sine;
    for (int n = 0; n < 48000; ++n)
        sine.push_back ((float) (std::sin (2.0 * pi * 1000.0 / rate * n) / 32768.0));

    for (const bool dither : { false, true })
    {
        AudioFile::WriteOptions options;
        options.dither = dither;
        const auto stored = ReadSteps (Write (dither ? "dithered.wav" : "rounded.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
                                              sine, options), 16);
        ASSERT_EQ (stored.size(), sine.size());
        std::vector<double> error;
        for (size_t n = 0; n < sine.size(); ++n)
            error.push_back (stored[n] - sine[n] * 32768.0);

        double harmonics = 0.0;
        for (int h = 2; h <= 9; ++h)
            harmonics = std::max (harmonics, BinAmplitude (error, 1000.0 * h));

        std::printf ("-90 dBFS sine, %s: largest harmonic of the error %.4f LSB\n", dither ? "dither" : "no dither", harmonics);
        if (dither)
            EXPECT_LT (harmonics, 0.02);    // noise of RMS 0.5 leaves about 0.005 in one bin
        else
            EXPECT_GT (harmonics, 0.1);
    }
}

// The dither is a fixed sequence per channel: the same samples give the same
// bytes whatever the block lengths, and the two channels are not given the
// same noise (which would add up in a mono downmix).
TEST_F (AudioWriter, DitherIsTheSameOnEveryRunAndDiffersBetweenChannels)
{
    std::vector<float> same;
    for (int n = 0; n < 20000; ++n)
    {
        const auto value = (float) (0.01 * std::sin (2.0 * pi * 440.0 / rate * n));
        same.insert (same.end(), { value, value });
    }

    const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const auto first = Write ("first.wav", format, 2, same, {}, 512);
    const auto second = Write ("second.wav", format, 2, same, {}, 37);
    EXPECT_TRUE (first.hasIdenticalContentTo (second));

    const auto stored = ReadSteps (first, 16);
    ASSERT_EQ (stored.size(), same.size());
    double product = 0.0, left = 0.0, right = 0.0;
    for (size_t i = 0; i < stored.size(); i += 2)
    {
        const double l = stored[i] - same[i] * 32768.0, r = stored[i + 1] - same[i + 1] * 32768.0;
        product += l * r;
        left += l * l;
        right += r * r;
    }
    EXPECT_LT (std::abs (product / std::sqrt (left * right)), 0.05) << "the channels' dither is correlated";
}

// Beyond full scale saturates; so does a dithered sample just below it,
// which must not wrap round to the other end. NaN becomes silence.
TEST_F (AudioWriter, FullScaleSaturatesAndNeverWraps)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> beyond { 1.0f, 1.5f, -1.0f, -1.5f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.0f };

    for (const auto& f : integerFormats)
    {
        const double top = std::ldexp (1.0, f.bits - 1) - 1.0, bottom = -std::ldexp (1.0, f.bits - 1);
        AudioFile::WriteOptions plain;
        plain.dither = false;
        const auto stored = ReadSteps (Write ("beyond-" + juce::String (f.name), f.format, 1, beyond, plain), f.bits);
        const std::vector<double> expected { top, top, bottom, bottom, top, bottom, 0.0, 0.0 };
        EXPECT_EQ (stored, expected) << f.name;

        // A fifth of a step inside full scale, dithered, on either side.
        std::vector<float> edge;
        for (int n = 0; n < 4000; ++n)
            edge.push_back ((float) (n % 2 == 0 ? (top - 0.2) / -bottom : (bottom + 0.2) / -bottom));
        const auto dithered = ReadSteps (Write ("edge-" + juce::String (f.name), f.format, 1, edge), f.bits);
        ASSERT_EQ (dithered.size(), edge.size()) << f.name;
        for (size_t n = 0; n < dithered.size(); ++n)
        {
            if (n % 2 == 0)
                ASSERT_GE (dithered[n], top - 2.0) << f.name << " wrapped at " << n;
            else
                ASSERT_LE (dithered[n], bottom + 2.0) << f.name << " wrapped at " << n;
        }
    }
}

// 8-bit WAV stores unsigned bytes (128 is silence), 8-bit AIFF signed ones.
TEST_F (AudioWriter, EightBitFilesHoldTheRightBytes)
{
    AudioFile::WriteOptions plain;
    plain.dither = false;
    const std::vector<float> samples { 0.0f, 0.5f, -1.0f, 127.0f / 128.0f };

    const auto wav = Write ("bytes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, samples, plain);
    EXPECT_EQ (TailBytes (wav, 4), (std::vector<unsigned char> { 128, 192, 0, 255 }));

    const auto aiff = Write ("bytes.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, samples, plain);
    EXPECT_EQ (TailBytes (aiff, 4), (std::vector<unsigned char> { 0, 64, 0x80, 127 }));
}

// A float output takes the floats as they are, beyond full scale too, undithered.
TEST_F (AudioWriter, FloatOutputsKeepTheSamplesExactly)
{
    const std::vector<float> samples { 0.123456789f, -1.5f, 1.0e-9f, 2.0f };
    const auto file = Write ("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, samples);

    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sf, nullptr);
    std::vector<float> back (samples.size());
    EXPECT_EQ (sf_readf_float (sf, back.data(), (sf_count_t) back.size()), (sf_count_t) back.size());
    sf_close (sf);
    EXPECT_EQ (back, samples);
}

// The quality runs from 0 (smallest) to 10 (best): the best is the larger
// file. Other formats and values outside the range are refused.
TEST_F (AudioWriter, QualityChoosesBetweenSizeAndSoundInLossyFormats)
{
    const auto music = Music (96000);

    struct Lossy { const char* name; int format; };
    for (const Lossy lossy : { Lossy { "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS }, Lossy { "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
                               Lossy { "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III } })
    {
        if (! CanWrite (lossy.format))
        {
            std::printf ("this libsndfile cannot write .%s; not checked\n", lossy.name);
            continue;
        }

        AudioFile::WriteOptions smallest, best;
        smallest.quality = 0;
        best.quality = AudioFile::maxQuality;
        const auto small = Write ("q0." + juce::String (lossy.name), lossy.format, 2, music, smallest).getSize();
        const auto large = Write ("q10." + juce::String (lossy.name), lossy.format, 2, music, best).getSize();
        std::printf (".%s: quality 0 %lld bytes, quality 10 %lld bytes\n", lossy.name, (long long) small, (long long) large);
        EXPECT_GT (large, small * 2) << lossy.name;
    }

    struct Refused { int format; int quality; };
    for (const auto& refused : { Refused { SF_FORMAT_WAV | SF_FORMAT_PCM_16, 5 }, Refused { SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 5 },
                                 Refused { SF_FORMAT_OGG | SF_FORMAT_VORBIS, 11 }, Refused { SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1 } })
    {
        juce::String error;
        auto output = OutputFile::Create (folder.getChildFile ("refused.wav"), error);
        ASSERT_NE (output, nullptr);
        AudioFile::WriteOptions options;
        options.quality = refused.quality;
        EXPECT_EQ (AudioFile::Writer::Create (*output, refused.format, rate, 2, error, options), nullptr) << refused.quality;
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// Texts carried from an input arrive where the format holds them; a format
// that holds none is still written. Texts are cut and made well-formed on
// the way, both when read and when written.
TEST_F (AudioWriter, TagsTravelWhereTheFormatHoldsThem)
{
    const AudioFile::Tags tags { { SF_STR_TITLE, "Tëst Title ♪" }, { SF_STR_ARTIST, "An Artist" },
                                 { SF_STR_ALBUM, "An Album" }, { SF_STR_DATE, "2026-12-13" },
                                 { SF_STR_COMMENT, "bad \xff\xfe bytes" }, { SF_STR_GENRE, std::string (10000, 'g') } };
    AudioFile::WriteOptions options;
    options.tags = tags;
    const std::vector<float> silence (2000, 0.0f);

    for (const auto& [name, format] : { std::pair<const char*, int> { "tags.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
                                        { "tags.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
                                        { "tags.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS } })
    {
        const auto file = Write (name, format, 1, silence, options);
        juce::String error;
        const auto reader = AudioFile::Reader::Open (file, error);
        ASSERT_NE (reader, nullptr) << name << ": " << error;
        const auto& back = reader->GetTags();
        EXPECT_EQ (TagOf (back, SF_STR_TITLE), "Tëst Title ♪") << name;
        EXPECT_EQ (TagOf (back, SF_STR_ARTIST), "An Artist") << name;
        EXPECT_EQ (TagOf (back, SF_STR_ALBUM), "An Album") << name;
        EXPECT_EQ (TagOf (back, SF_STR_DATE), "2026-12-13") << name;

        const auto comment = TagOf (back, SF_STR_COMMENT);
        EXPECT_EQ (OrvaneSystemInfo::ToWellFormedUtf8 (comment.data(), comment.size()), comment) << name;
        EXPECT_TRUE (juce::String::fromUTF8 (comment.data(), (int) comment.size()).startsWith ("bad ")) << name;

        EXPECT_EQ (TagOf (back, SF_STR_GENRE), std::string (AudioFile::maxTagBytes, 'g')) << name;
    }

    // Wave64 holds no texts: the audio is written all the same.
    const auto w64 = Write ("tags.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, silence, options);
    EXPECT_EQ (ReadSteps (w64, 16).size(), silence.size());
}

TEST_F (AudioWriter, ReadTagsAreWellFormedCappedAndLeaveOutTheSoftware)
{
    // Written through libsndfile directly, as another program would.
    const auto file = folder.getChildFile ("raw.wav");
    SF_INFO info { 0, (int) rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0 };
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sf, nullptr);
    const std::string cut (AudioFile::maxTagBytes - 1, 'x');
    const std::string longTitle = cut + "é and more";    // the limit falls inside the é
    sf_set_string (sf, SF_STR_TITLE, longTitle.c_str());
    sf_set_string (sf, SF_STR_ARTIST, "\xc3\x28 \xe2\x82 \xf0\x9f\x8e");
    sf_set_string (sf, SF_STR_SOFTWARE, "another program");
    short samples[100] = {};
    sf_writef_short (sf, samples, 100);
    sf_close (sf);

    juce::String error;
    const auto reader = AudioFile::Reader::Open (file, error);
    ASSERT_NE (reader, nullptr) << error;
    const auto& tags = reader->GetTags();
    EXPECT_EQ (TagOf (tags, SF_STR_TITLE), cut);
    const auto artist = TagOf (tags, SF_STR_ARTIST);
    EXPECT_FALSE (artist.empty());
    EXPECT_EQ (OrvaneSystemInfo::ToWellFormedUtf8 (artist.data(), artist.size()), artist);
    EXPECT_EQ (TagOf (tags, SF_STR_SOFTWARE), "");
}

// libsndfile numbers an Ogg stream from the clock: two writes of the same
// audio differed. The serial now comes from the stream's content: the same
// audio gives the same bytes whatever the blocks it came in, other audio
// another serial, one for every page of a stream, with checksums libogg
// accepts (it drops pages whose checksum fails: every frame comes back).
TEST_F (AudioWriter, OggStreamsAreTheSameBytesForTheSameAudioWithOneSerialOfTheirOwn)
{
    const int frames = 96000;
    const auto music = Music (frames), quieter = Music (frames, 0.5);

    for (const auto& [extension, format] : { std::pair<const char*, int> { "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
                                             { "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS } })
    {
        if (! CanWrite (format))
        {
            std::printf ("this libsndfile cannot write .%s; not checked\n", extension);
            continue;
        }

        const juce::String ext (extension);
        const auto first = Write ("first." + ext, format, 2, music, {}, 512);
        const auto second = Write ("second." + ext, format, 2, music, {}, 37);
        const auto other = Write ("other." + ext, format, 2, quieter);
        EXPECT_TRUE (first.hasIdenticalContentTo (second)) << extension;

        const auto serials = OggSerials (first), otherSerials = OggSerials (other);
        ASSERT_EQ (serials.size(), 1u) << extension;
        ASSERT_EQ (otherSerials.size(), 1u) << extension;
        EXPECT_NE (*serials.begin(), *otherSerials.begin()) << extension;
        std::printf (".%s: serial %08x, other audio %08x\n", extension, *serials.begin(), *otherSerials.begin());

        EXPECT_EQ (FramesIn (first), frames) << extension;
        EXPECT_EQ (FramesIn (other), frames) << extension;
    }

    // A stream that ends before its first page of audio is sent all the same.
    const auto empty = Write ("empty.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, {});
    EXPECT_EQ (OggSerials (empty).size(), 1u);
    EXPECT_EQ (FramesIn (empty), 0);
}

// Through libsndfile, LAME marked UTF-8 as Latin-1, put texts of up to 30
// bytes only into an ID3v1 tag (cut there) and kept the year of a date. Now
// one ID3v2.4 tag of UTF-8 frames comes first, every text whole, no ID3v1
// after the audio, and LAME's own tag (the length, delay and padding) still
// in the first frame after ours: every frame decodes, no more.
TEST_F (AudioWriter, Mp3TextsAreOneId3v24TagOfWholeTexts)
{
    const int format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (! CanWrite (format))
        GTEST_SKIP() << "this libsndfile cannot write MP3";

    const AudioFile::Tags tags { { SF_STR_TITLE, "A rather long title for a mastered track, version two (final)" },
                                 { SF_STR_ARTIST, "Zoë Ångström & the Ünicode Orchestra" }, { SF_STR_ALBUM, "Ünder the Seams" },
                                 { SF_STR_DATE, "2021-05-04" }, { SF_STR_COMMENT, "Ein Kommentar, länger als dreißig Bytes" },
                                 { SF_STR_COPYRIGHT, "© 2021 Ångström" }, { SF_STR_LICENSE, "CC BY-SA 4.0" },
                                 { SF_STR_TRACKNUMBER, "7" }, { SF_STR_GENRE, "Ambient" } };
    AudioFile::WriteOptions options;
    options.tags = tags;
    const int frames = 48000;
    const auto file = Write ("tags.mp3", format, 2, Music (frames), options);

    {
        TagLib::MPEG::File mp3 (file.getFullPathName().toRawUTF8(), false);
        ASSERT_TRUE (mp3.isValid());
        ASSERT_TRUE (mp3.hasID3v2Tag());
        EXPECT_FALSE (mp3.hasID3v1Tag());
        EXPECT_EQ (mp3.ID3v2Tag()->header()->majorVersion(), 4u);
        for (const auto* frame : mp3.ID3v2Tag()->frameList())
        {
            if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*> (frame))
            {
                EXPECT_EQ (text->textEncoding(), TagLib::String::UTF8) << frame->frameID().data();
            }
        }
        const auto dates = mp3.ID3v2Tag()->frameList ("TDRC");
        ASSERT_EQ (dates.size(), 1u);
        EXPECT_EQ (dates.front()->toString().to8Bit (true), "2021-05-04");
    }

    juce::String error;
    const auto reader = AudioFile::Reader::Open (file, error);
    ASSERT_NE (reader, nullptr) << error;
    for (const auto& tag : tags)
        EXPECT_EQ (TagOf (reader->GetTags(), tag.Kind()), tag.Text()) << tag.Kind();
    EXPECT_EQ (FramesIn (file), frames);

    // Without texts, no tag at all: the file begins with LAME's first frame.
    const auto plain = Write ("plain.mp3", format, 2, Music (frames));
    juce::MemoryBlock start;
    ASSERT_TRUE (plain.loadFileAsData (start));
    ASSERT_GE (start.getSize(), 2u);
    EXPECT_EQ (static_cast<const unsigned char*> (start.getData())[0], 0xff);
    EXPECT_EQ (FramesIn (plain), frames);
}

// ID3v2.3 has no TDRC: a date is a year (TYER), a day and month (TDAT,
// DDMM) and a time (TIME, HHMM). libsndfile reads the year alone; the whole
// date is read.
TEST_F (AudioWriter, AnId3v23DateIsReadWhole)
{
    const int format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (! CanWrite (format))
        GTEST_SKIP() << "this libsndfile cannot write MP3";

    const auto file = Write ("v23.mp3", format, 2, Music (24000));
    {
        TagLib::MPEG::File mp3 (file.getFullPathName().toRawUTF8(), false);
        TagLib::PropertyMap properties;
        properties.insert ("TITLE", TagLib::StringList ("Vingt-trois"));
        properties.insert ("DATE", TagLib::StringList ("2021-05-04T12:30"));
        mp3.ID3v2Tag (true)->setProperties (properties);
        ASSERT_TRUE (mp3.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }

    // The fixture is what it claims: the date in TYER, TDAT and TIME.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string head (static_cast<const char*> (bytes.getData()), std::min<size_t> (bytes.getSize(), 4096));
    ASSERT_EQ (head.compare (0, 4, std::string ("ID3\x03", 4)), 0);
    for (const char* frame : { "TYER", "TDAT", "TIME" })
        EXPECT_NE (head.find (frame), std::string::npos) << frame;
    EXPECT_EQ (head.find ("TDRC"), std::string::npos);

    juce::String error;
    const auto reader = AudioFile::Reader::Open (file, error);
    ASSERT_NE (reader, nullptr) << error;
    // TagLib reads a time after a space, as Vorbis comments have it.
    EXPECT_EQ (TagOf (reader->GetTags(), SF_STR_DATE), "2021-05-04 12:30");
    EXPECT_EQ (TagOf (reader->GetTags(), SF_STR_TITLE), "Vingt-trois");
}
