// What one stereo frame costs through each arrangement, next to baselines of
// the ideal work written plainly over the same buffer:
//   (a) five cascaded double biquads (transposed direct form II), a
//       first-order section and a gain, per channel, scalar;
//   (b) a float low and high shelf per channel, scalar.
// Counters report nanoseconds per stereo frame ("ns/frame").

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace
{
    constexpr double rate = 48000.0;

    void Prepare (VantorelTiltAudioProcessor& processor, float amount, float algo, int blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.GetAmountParameter().setValueNotifyingHost (amount);
        processor.GetAlgoParameter().setValueNotifyingHost (algo);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    juce::AudioBuffer<float> Noise (int blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (1);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.25f * (random.nextFloat() - 0.5f));
        return buffer;
    }

    void ReportPerFrame (benchmark::State& state, int blockSize)
    {
        state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // The input is refreshed from a clean copy outside the timing's concern:
    // copying 2 × n floats is part of every variant alike, baselines included.
    void ProcessorBlock (benchmark::State& state, float algo)
    {
        const int blockSize = (int) state.range (0);
        const float amount = state.range (1) == 0 ? 0.5f : 1.0f;
        VantorelTiltAudioProcessor processor;
        Prepare (processor, amount, algo, blockSize);

        const auto clean = Noise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (clean, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        ReportPerFrame (state, blockSize);
    }

    void BM_Classic (benchmark::State& state) { ProcessorBlock (state, 0.0f); }

    /** Classic while it glides, as under automation written at every block:
        the amount moves a little before each block, so the coefficients
        never stand still. */
    void BM_ClassicGliding (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        VantorelTiltAudioProcessor processor;
        Prepare (processor, 0.9f, 0.0f, blockSize);

        const auto clean = Noise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float amount = 0.9f;

        for (auto _ : state)
        {
            amount = amount >= 1.0f ? 0.9f : amount + 0.0001f;
            processor.GetAmountParameter().setValueNotifyingHost (amount);
            buffer.makeCopyOf (clean, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        ReportPerFrame (state, blockSize);
    }
    void BM_Shelving (benchmark::State& state) { ProcessorBlock (state, 0.25f); }

    //==========================================================================
    /** A biquad in transposed direct form II, written plainly. */
    template <typename Sample>
    struct PlainBiquad
    {
        Sample b0, b1, b2, a1, a2, s1 = 0, s2 = 0;

        Sample Process (Sample x) noexcept
        {
            const Sample y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    /** Times `process (channel, sample)` over every sample of a stereo block
        of noise, channel after channel, as a plain loop would run it. */
    template <typename Process>
    void TimePlainLoop (benchmark::State& state, int blockSize, Process process)
    {
        const auto clean = Noise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            buffer.makeCopyOf (clean, true);
            for (int c = 0; c < 2; ++c)
            {
                float* samples = buffer.getWritePointer (c);
                for (int i = 0; i < blockSize; ++i)
                    samples[i] = process (c, samples[i]);
            }
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        ReportPerFrame (state, blockSize);
    }

    void BM_BaselineClassic (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        VantorelTiltAudioProcessor designed;
        Prepare (designed, 1.0f, 0.0f, blockSize);
        designed.PreCalculate();

        std::array<std::array<PlainBiquad<double>, 5>, 2> sections;
        for (auto& channel : sections)
            for (int i = 0; i < 5; ++i)
            {
                const auto& e = designed.GetClassic().GetEqualizer (i);
                channel[(size_t) i] = { e.GetB0() / e.GetA0(), e.GetB1() / e.GetA0(), e.GetB2() / e.GetA0(),
                                        e.GetA1() / e.GetA0(), e.GetA2() / e.GetA0() };
            }

        const auto& hp = designed.GetClassic().GetHighPass();
        const double hpB0 = hp.GetB0(), hpB1 = hp.GetB1(), hpFeedback = hp.GetFeedback();
        double hpIn[2] = {}, hpOut[2] = {};
        const double gain = designed.GetOutputGain();

        TimePlainLoop (state, blockSize, [&] (int c, float input)
        {
            double x = input;
            for (auto& section : sections[(size_t) c])
                x = section.Process (x);
            const double y = hpFeedback * hpOut[c] + (hpB0 * x + hpB1 * hpIn[c]);
            hpIn[c] = x;
            hpOut[c] = y;
            return (float) (y * gain);
        });
    }

    void BM_BaselineShelving (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        VantorelTiltAudioProcessor designed;
        Prepare (designed, 1.0f, 0.25f, blockSize);
        designed.PreCalculate();

        const auto shelf = [&designed] (ShelvingArrangement::Shelf which)
        {
            const auto& k = designed.GetShelving().GetCoefficients (which);
            return PlainBiquad<float> { k[0], k[1], k[2], k[3], k[4] };
        };

        std::array<PlainBiquad<float>, 2> low { shelf (ShelvingArrangement::lowLeft), shelf (ShelvingArrangement::lowRight) };
        std::array<PlainBiquad<float>, 2> high { shelf (ShelvingArrangement::highLeft), shelf (ShelvingArrangement::highRight) };

        TimePlainLoop (state, blockSize, [&] (int c, float x)
        {
            return high[(size_t) c].Process (low[(size_t) c].Process (x));
        });
    }

    void BM_PreCalculate (benchmark::State& state)
    {
        VantorelTiltAudioProcessor processor;
        Prepare (processor, 0.0f, 0.0f, 512);
        float amount = 0.0f;

        for (auto _ : state)
        {
            // A new amount each time, so that every section is redesigned.
            amount = amount >= 1.0f ? 0.0f : amount + 0.001f;
            processor.GetAmountParameter().setValueNotifyingHost (amount);
            processor.PreCalculate();
        }
    }
}

// Arguments: block size, then 0 for t = 0 (sections off) or 1 for t = +30 (all on).
// A minute of stereo at 48 kHz in blocks of 512, each block copied from a
// clean source just before it is processed, as the Python module's tilt()
// does it (it copies the caller's array into the one it returns): the
// reference for that function's speed.
void BM_MinuteStereo (benchmark::State& state)
{
    constexpr int frames = 60 * 48000, blockSize = 512;
    VantorelTiltAudioProcessor processor;
    Prepare (processor, 0.8f, 0.0f, blockSize);
    const auto clean = Noise (frames);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start < frames; start += blockSize)
        {
            const int length = std::min (blockSize, frames - start);
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, start, clean, channel, start, length);
            float* rows[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            juce::AudioBuffer<float> block (rows, 2, length);
            processor.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    ReportPerFrame (state, frames);
}

BENCHMARK (BM_MinuteStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Classic)->ArgsProduct ({ { 32, 256, 4096 }, { 0, 1 } });
BENCHMARK (BM_Shelving)->ArgsProduct ({ { 32, 256, 4096 }, { 0, 1 } });
BENCHMARK (BM_ClassicGliding)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (BM_BaselineClassic)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (BM_BaselineShelving)->Arg (32)->Arg (256)->Arg (4096);
BENCHMARK (BM_PreCalculate);

namespace
{
    /** Prints the usual console output, then a table of nanoseconds per stereo
        frame with each arrangement's ratio to its plain baseline. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto counter = run.counters.find ("ns/frame");
                if (counter != run.counters.end() && run.run_type == Run::RT_Iteration)
                    perFrame[run.benchmark_name()] = counter->second.value * 1.0e9;
            }
        }

        void PrintTable() const
        {
            const auto find = [this] (const std::string& name)
            {
                const auto it = perFrame.find (name);
                return it == perFrame.end() ? 0.0 : it->second;
            };

            // Nothing to set side by side when a filter left the processor's runs out.
            if (perFrame.empty())
                return;

            std::printf ("\nns per stereo frame at 48 kHz (ratio to the plain baseline)\n");
            std::printf ("%-10s %6s %12s %12s %12s %10s\n", "path", "block", "t = 0", "t = +30", "baseline", "ratio");

            for (const char* path : { "Classic", "Shelving" })
                for (int block : { 32, 256, 4096 })
                {
                    const auto suffix = "/" + std::to_string (block);
                    const double off = find (std::string ("BM_") + path + suffix + "/0");
                    const double on = find (std::string ("BM_") + path + suffix + "/1");
                    const double baseline = find (std::string ("BM_Baseline") + path + suffix);
                    std::printf ("%-10s %6d %12.2f %12.2f %12.2f %9.2fx\n", path, block, off, on, baseline,
                                 baseline > 0.0 ? on / baseline : 0.0);
                }
        }

    private:
        std::map<std::string, double> perFrame;
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
