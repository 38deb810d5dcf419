// How the tool writes audio: integer outputs rounded to the nearest step (no
// DC offset, the noise of rounding and no more), TPDF dither at 16 bits and
// fewer that is the same on every run, saturation at full scale, the bytes of
// 8-bit files, the lossy quality setting and the texts carried from an input.
// Every file is read back through libsndfile and compared with the exact
// floats that went in.

#include "tools/files/AudioReader.h"
#include "tools/files/AudioWriter.h"
#include "tools/files/OutputFile.h"
#include "framework/OrvaneSystemInfo.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    class AudioWriter : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vantorel-writer", "");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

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

        juce::File folder;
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
    std::vector<float> music;
    for (int n = 0; n < 96000; ++n)
    {
        double value = 0.0;
        for (int k = 1; k <= 40; ++k)
            value += 0.01 * std::sin (2.0 * pi * (110.0 * k + 3.7 * k * k) / rate * n + k);
        music.insert (music.end(), { (float) value, (float) (0.8 * value) });
    }

    struct Lossy { const char* name; int format; };
    for (const Lossy lossy : { Lossy { "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS }, Lossy { "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
                               Lossy { "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III } })
    {
        SF_INFO info { 0, (int) rate, 2, lossy.format, 0, 0 };
        if (sf_format_check (&info) == 0)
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
