// vantorel-tilt-demo: makes the demo's test signal and reports what the tilt
// did to it.
//
//   vantorel-tilt-demo generate OUT.wav [CHANNELS]
//                                          tones at 100 Hz, 1 kHz and 10 kHz, stereo unless told
//   vantorel-tilt-demo info FILE           format, rate, channels, bits and length of a file
//   vantorel-tilt-demo music OUT.wav       a listening demo: noise, then a chord
//   vantorel-tilt-demo compare IN OUT      level change at 100 Hz and 10 kHz, per channel

#include "analysis/SignalAnalysis.h"
#include "files/AudioReader.h"
#include "files/AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace
{
    constexpr double demoRate = 48000.0;
    constexpr double demoSeconds = 4.0;
    constexpr double toneFrequencies[] = { 100.0, 1000.0, 10000.0 };
    constexpr double toneAmplitude = 0.05; // −26 dBFS each, well inside the input range

    bool WriteFloatWav (const juce::File& output, const juce::AudioBuffer<float>& buffer)
    {
        output.deleteFile();
        auto stream = output.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream == nullptr ? nullptr : wav.createWriterFor (stream.get(), demoRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
        {
            std::cerr << "vantorel-tilt-demo: cannot write " << output.getFullPathName() << "\n";
            return false;
        }
        stream.release();

        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** Two seconds of white noise, then three of an A major chord with a few
        harmonics: broadband material first, so the tilt is heard as a change of
        colour, then a sound whose balance of low and high notes shifts. */
    int GenerateMusic (const juce::File& output)
    {
        const int noiseLength = (int) (demoRate * 2.0);
        const int chordLength = (int) (demoRate * 3.0);
        const int fade = (int) (demoRate * 0.05);
        juce::AudioBuffer<float> buffer (2, noiseLength + chordLength);
        buffer.clear();

        juce::Random random (20231); // fixed, so every demo sounds the same
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < noiseLength; ++i)
                buffer.setSample (channel, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));

        constexpr double chord[] = { 110.0, 220.0, 277.18, 329.63, 440.0 };
        for (int channel = 0; channel < 2; ++channel)
            for (double root : chord)
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                {
                    const double frequency = root * harmonic;
                    const double amplitude = 0.03 / harmonic;
                    // A small detune between the channels gives the chord some width.
                    const double detune = channel == 0 ? 1.0 : 1.0015;
                    for (int i = 0; i < chordLength; ++i)
                        buffer.addSample (channel, noiseLength + i,
                                          (float) (amplitude * std::sin (SignalAnalysis::twoPi * frequency * detune * i / demoRate)));
                }

        // Short fades at every edge keep clicks out of the listening test.
        for (int start : { 0, noiseLength })
        {
            const int length = start == 0 ? noiseLength : chordLength;
            buffer.applyGainRamp (start, fade, 0.0f, 1.0f);
            buffer.applyGainRamp (start + length - fade, fade, 1.0f, 0.0f);
        }

        return WriteFloatWav (output, buffer) ? 0 : 1;
    }

    int Generate (const juce::File& output, int numChannels)
    {
        const int numSamples = (int) (demoRate * demoSeconds);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();

        for (int channel = 0; channel < numChannels; ++channel)
            for (double frequency : toneFrequencies)
            {
                // Each further channel starts a quarter period later, so no two are identical.
                const auto tone = SignalAnalysis::Sine (frequency, demoRate, numSamples + 4000, toneAmplitude);
                const int offset = channel * (int) (demoRate / frequency / 4.0);
                buffer.addFrom (channel, 0, tone.data() + offset, numSamples);
            }

        return WriteFloatWav (output, buffer) ? 0 : 1;
    }

    std::unique_ptr<AudioFile::Reader> OpenForReading (const juce::File& file)
    {
        juce::String error;
        auto reader = AudioFile::Reader::Open (file, error);
        if (reader == nullptr)
            std::cerr << "vantorel-tilt-demo: cannot read " << file.getFullPathName() << ": " << error << "\n";
        return reader;
    }

    /** One line a shell script can take apart: container, rate, channels,
        bits, length, and "float" for floating-point samples. */
    int Info (const juce::File& file)
    {
        auto reader = OpenForReading (file);
        if (reader == nullptr)
            return 1;

        const int format = reader->GetFormat();
        // libsndfile names a container "WAV (Microsoft)", "FLAC (Free Lossless Audio Codec)": the first word.
        const auto container = reader->GetFormatName().upToFirstOccurrenceOf (" ", false, false)
                                                       .upToFirstOccurrenceOf (",", false, false);
        std::printf ("%s %.0f %d %d %lld%s\n", container.toRawUTF8(), reader->GetSampleRate(), reader->GetNumChannels(),
                     AudioFile::SampleBits (format), (long long) reader->GetAnnouncedLength(),
                     AudioFile::Clips (format) ? "" : " float");
        return 0;
    }

    bool Load (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
    {
        auto reader = OpenForReading (file);
        if (reader == nullptr || reader->GetAnnouncedLength() <= 0 || reader->GetAnnouncedLength() > (1 << 28))
            return false;

        const int numChannels = reader->GetNumChannels();
        const int numFrames = (int) reader->GetAnnouncedLength();
        std::vector<float> interleaved ((size_t) numFrames * (size_t) numChannels);
        if (reader->Read (interleaved.data(), numFrames) != numFrames)
            return false;

        sampleRate = reader->GetSampleRate();
        buffer.setSize (numChannels, numFrames);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (channel, i, interleaved[(size_t) i * (size_t) numChannels + (size_t) channel]);
        return true;
    }

    int Compare (const juce::File& input, const juce::File& output)
    {
        juce::AudioBuffer<float> before, after;
        double rateBefore = 0.0, rateAfter = 0.0;

        if (! Load (input, before, rateBefore) || ! Load (output, after, rateAfter)
            || rateBefore != rateAfter || before.getNumSamples() != after.getNumSamples()
            || before.getNumChannels() != after.getNumChannels())
        {
            std::cerr << "vantorel-tilt-demo: the two files cannot be compared\n";
            return 1;
        }

        // Measure over the last second, after the filters have settled.
        const int window = SignalAnalysis::WholePeriodWindow (rateBefore, before.getNumSamples());
        const int start = before.getNumSamples() - window;

        for (int channel = 0; channel < before.getNumChannels(); ++channel)
        {
            for (double frequency : { 100.0, 10000.0 })
            {
                const double a = SignalAnalysis::ToneAmplitude (before.getReadPointer (channel), start, window, frequency, rateBefore);
                const double b = SignalAnalysis::ToneAmplitude (after.getReadPointer (channel), start, window, frequency, rateBefore);
                std::printf ("channel %d  %6.0f Hz  %+7.2f dB\n", channel, frequency, SignalAnalysis::ToDecibels (b / a));
            }
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if ((argc == 3 || argc == 4) && juce::String (argv[1]) == "generate")
        return Generate (cwd.getChildFile (argv[2]), argc == 4 ? juce::jlimit (1, 8, juce::String (argv[3]).getIntValue()) : 2);

    if (argc == 3 && juce::String (argv[1]) == "info")
        return Info (cwd.getChildFile (argv[2]));

    if (argc == 3 && juce::String (argv[1]) == "music")
        return GenerateMusic (cwd.getChildFile (argv[2]));

    if (argc == 4 && juce::String (argv[1]) == "compare")
        return Compare (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    std::cerr << "usage: vantorel-tilt-demo generate OUT.wav [CHANNELS] | music OUT.wav | info FILE | compare IN OUT\n";
    return 2;
}
