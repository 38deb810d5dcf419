#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_graphics/juce_graphics.h>

/** The designed magnitude response, printed as a table or drawn as a plot.
    The processor must have been prepared and its design computed. */
namespace ResponsePlot
{
    struct Curves
    {
        bool classic = true;
        bool shelving = true;
    };

    /** Frequencies of the printed table; those at or above Nyquist are left out. */
    inline constexpr double standardFrequencies[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };

    juce::String FormatTable (const VantorelTiltAudioProcessor& processor, Curves curves, double sampleRate);

    /** A picture of dB over log frequency, 20 Hz to 20 kHz: grid, labels and
        title drawn, curves and legend entries added one by one. */
    class Frame
    {
    public:
        /** `legendRowsBelow` rows of legend go in a panel under the plot,
            clear of the curves, the picture growing to hold them. */
        Frame (double lowDb, double highDb, const juce::String& title, int legendRowsBelow = 0);

        /** Points as (frequency in Hz, level in dB). */
        void Curve (const std::vector<std::pair<double, double>>& points, juce::Colour colour, float thickness, bool dashed);

        /** Entry `index` of `count`, stacked from the top left or up from the bottom left. */
        void Legend (int index, int count, bool atTop, const juce::String& text, juce::Colour colour);

        /** Entry `index` in the panel below, filling `columns` columns row by row. */
        void LegendBelow (int index, int columns, const juce::String& text, juce::Colour colour);

        const juce::Image& GetImage() const { return image; }

    private:
        float X (double frequency) const;
        float Y (double db) const;

        juce::Image image;
        juce::Rectangle<float> area;
        double low, high;
    };

    /** dB over log frequency, 20 Hz to 20 kHz (or Nyquist), with a legend. */
    juce::Image Draw (const VantorelTiltAudioProcessor& processor, Curves curves, double sampleRate, const juce::String& title);

    /** Writes the image as a PNG through a temporary file, so a failure leaves
        no partial image behind. */
    bool WritePng (const juce::Image& image, const juce::File& file, juce::String& error);
}
