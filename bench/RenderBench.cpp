// The tool's render of one file, as `vantorel-tilt IN OUT` runs it: a
// plain render, --keep-loudness (the goal: at most 1.5 times the plain
// render), and --match with --keep-loudness (IN decoded twice: the match's
// analysis and the render). IN is two minutes of stereo at 44.1 kHz, 16-bit
// FLAC, shaped like music rather than noise: pink-ish noise in bursts with
// sharp attacks and decays, over a quieter bed; OUT is 24-bit WAV. The
// reference of the match is the same through a gentle treble cut.

#include "tools/offline/Console.h"
#include "tools/offline/FileRender.h"
#include "tools/files/AudioReader.h"
#include "tools/files/AudioWriter.h"
#include "tools/files/OutputFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int seconds = 120;

    /** The files the benchmarks make, gone when the program ends. */
    struct Scratch
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vantorel-render-bench", "");
        Scratch() { folder.createDirectory(); }
        ~Scratch() { folder.deleteRecursively(); }
    };

    juce::File Folder()
    {
        static const Scratch scratch;
        return scratch.folder;
    }

    void Write (const juce::File& file, bool darker)
    {
        std::vector<float> samples ((size_t) (rate * seconds) * 2);
        std::mt19937 random (5);
        std::normal_distribution<float> normal (0.0f, 1.0f);
        float pinkLeft = 0.0f, pinkRight = 0.0f, previousLeft = 0.0f, previousRight = 0.0f;
        for (size_t i = 0; i < samples.size() / 2; ++i)
        {
            // A burst every half second, struck and decaying, over a bed 30 dB down.
            const double t = std::fmod ((double) i / rate, 0.5);
            const auto envelope = (float) (0.03 + 0.9 * std::exp (-8.0 * t));
            pinkLeft = 0.98f * pinkLeft + 0.2f * normal (random);
            pinkRight = 0.98f * pinkRight + 0.2f * normal (random);
            float left = envelope * pinkLeft * 0.5f, right = envelope * pinkRight * 0.5f;
            if (darker)
            {
                const float l = 0.5f * (left + previousLeft), r = 0.5f * (right + previousRight);
                previousLeft = left;
                previousRight = right;
                left = l;
                right = r;
            }
            samples[2 * i] = std::clamp (left, -1.0f, 1.0f);
            samples[2 * i + 1] = std::clamp (right, -1.0f, 1.0f);
        }

        juce::String error, note;
        auto output = OutputFile::Create (file, error);
        const int format = AudioFile::OutputFormat (".flac", 16, 0, rate, 2, error, note);
        auto writer = AudioFile::Writer::Create (*output, format, rate, 2, error);
        writer->Write (samples.data(), (int) (samples.size() / 2));
        writer->Close();
        output->Commit (error);
    }

    const juce::File& Input()
    {
        static const auto file = [] { auto f = Folder().getChildFile ("in.flac"); Write (f, false); return f; }();
        return file;
    }

    const juce::File& Reference()
    {
        static const auto file = [] { auto f = Folder().getChildFile ("reference.flac"); Write (f, true); return f; }();
        return file;
    }

    void Render (benchmark::State& state, bool keepLoudness, bool match)
    {
        RenderSettings options;
        options.input = Input();
        options.output = Folder().getChildFile ("out.wav");
        options.bits = 24;
        options.quiet = true;
        options.keepLoudness = keepLoudness;
        if (match)
            options.matchFile = Reference();
        else
            options.amount = 0.7f;

        std::ostringstream out, err;
        for (auto _ : state)
        {
            double sampleRate = 0.0;
            benchmark::DoNotOptimize (FileRender::Run (options, sampleRate, { out, err, nullptr, true }));
            out.str ({});
        }
        state.counters["x_realtime"] = benchmark::Counter ((double) seconds, benchmark::Counter::kIsIterationInvariantRate);
    }
}

static void BM_RenderPlain (benchmark::State& state) { Render (state, false, false); }
static void BM_RenderKeepLoudness (benchmark::State& state) { Render (state, true, false); }
static void BM_RenderMatchKeepLoudness (benchmark::State& state) { Render (state, true, true); }

// The meters run on threads of their own: the CPU column is the whole
// process's, which is what a batch with every core busy pays.
BENCHMARK (BM_RenderPlain)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);
BENCHMARK (BM_RenderKeepLoudness)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);
BENCHMARK (BM_RenderMatchKeepLoudness)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);
