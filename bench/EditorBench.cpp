// What the editor costs the message thread: the whole window painted once for
// each new Amount value, as a host's automation makes it repaint about thirty
// times a second: the knobs with their drop shadows, the captions and the
// value text.

#include "plugin/PluginEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    void BM_EditorRepaint (benchmark::State& state)
    {
        VantorelTiltAudioProcessor processor;
        VantorelTiltAudioProcessorEditor editor (processor);
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

        auto& knob = editor.GetAmountSlider();
        const double low = knob.getMinimum(), span = knob.getMaximum() - low;
        int step = 0;

        for (auto _ : state)
        {
            // 97 values over the range, so the pointer and the text move each time.
            knob.setValue (low + span * (double) (step++ % 97) / 96.0, juce::dontSendNotification);
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }
    }
    BENCHMARK (BM_EditorRepaint)->Unit (benchmark::kMicrosecond);
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Fonts and the message thread, as the editor tests have them: no display.
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
