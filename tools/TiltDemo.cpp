// vantorel-tilt-demo: makes the demo's test signal and reports what the tilt
// did to it.
//
//   vantorel-tilt-demo generate OUT.wav    stereo tones at 100 Hz, 1 kHz and 10 kHz
//   vantorel-tilt-demo compare IN OUT      level change at 100 Hz and 10 kHz, per channel

#include "SignalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>

namespace
{
    constexpr double demoRate = 48000.0;
    constexpr double demoSeconds = 4.0;
    constexpr double toneFrequencies[] = { 100.0, 1000.0, 10000.0 };
    constexpr double toneAmplitude = 0.05; // −26 dBFS each, well inside the input range

    // Writes the three tones, summed in each of two channels, as a 32-bit WAV. Returns 0 on
    // success and 1 if the file cannot be created or written.
    int Generate (const juce::File& output)
    {
        // 48000 * 4 = 192,000 samples per channel.
        const int numSamples = (int) (demoRate * demoSeconds);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // A new buffer's contents are undefined, and addFrom below adds to what is already there.
        buffer.clear();

        for (int channel = 0; channel < 2; ++channel)
            for (double frequency : toneFrequencies)
            {
                // The right channel starts a quarter period later, so the two are not identical.
                const auto tone = SignalAnalysis::Sine (frequency, demoRate, numSamples + 1000, toneAmplitude);
                // The offset is 120 samples at 100 Hz, 12 at 1 kHz and 1 at 10 kHz, where 1.2 is
                // cut down. The 1000 extra samples of tone keep the shifted read inside the
                // vector.
                const int offset = channel == 0 ? 0 : (int) (demoRate / frequency / 4.0);
                buffer.addFrom (channel, 0, tone.data() + offset, numSamples);
            }

        // An output stream on an existing file appends to it, so the old file has to go first.
        output.deleteFile();
        auto stream = output.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (stream == nullptr ? nullptr
                                                                            : wav.createWriterFor (stream.get(), demoRate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            std::cerr << "vantorel-tilt-demo: cannot write " << output.getFullPathName() << "\n";
            return 1;
        }
        // The writer now deletes the stream; without this release both would.
        stream.release();

        return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) ? 0 : 1;
    }

    // Reads a whole file into memory. On false the arguments may already have been changed, so the
    // caller must not use them.
    bool Load (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // The upper bound of 268,435,456 samples keeps the length within an int for the cast
        // below; an empty file is refused as well.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
            return false;

        sampleRate = reader->sampleRate;
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        return reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }

    int Compare (const juce::File& input, const juce::File& output)
    {
        juce::AudioBuffer<float> before, after;
        double rateBefore = 0.0, rateAfter = 0.0;

        // Both loads must succeed before the rest is evaluated. Equal rates and shapes are needed
        // because one window and one set of channel indices serve both files.
        if (! Load (input, before, rateBefore) || ! Load (output, after, rateAfter)
            || rateBefore != rateAfter || before.getNumSamples() != after.getNumSamples()
            || before.getNumChannels() != after.getNumChannels())
        {
            std::cerr << "vantorel-tilt-demo: the two files cannot be compared\n";
            return 1;
        }

        // Measure over the last second, after the filters have settled.
        const int window = SignalAnalysis::WholePeriodWindow (rateBefore, before.getNumSamples());
        // The window ends at the last sample, and the same position is used in both files.
        const int start = before.getNumSamples() - window;

        for (int channel = 0; channel < before.getNumChannels(); ++channel)
        {
            for (double frequency : { 100.0, 10000.0 })
            {
                // The 1 kHz tone is not reported; the two outer ones show the tilt from either
                // end.
                const double a = SignalAnalysis::ToneAmplitude (before.getReadPointer (channel), start, window, frequency, rateBefore);
                const double b = SignalAnalysis::ToneAmplitude (after.getReadPointer (channel), start, window, frequency, rateBefore);
                // Output over input, so a boost prints with a plus sign and a cut with a minus.
                std::printf ("channel %d  %6.0f Hz  %+7.2f dB\n", channel, frequency, SignalAnalysis::ToDecibels (b / a));
            }
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // getChildFile returns an absolute path as it is, so both relative and absolute names work.
    // Any other argument count or command falls through to the usage text and status 2.
    if (argc == 3 && juce::String (argv[1]) == "generate")
        return Generate (cwd.getChildFile (argv[2]));

    if (argc == 4 && juce::String (argv[1]) == "compare")
        return Compare (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));

    std::cerr << "usage: vantorel-tilt-demo generate OUT.wav | compare IN.wav OUT.wav\n";
    return 2;
}
