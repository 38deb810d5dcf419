/*
 * Evaluates a processor's magnitude response and presents it as a text table or as a chart that
 * can be saved as PNG. FormatTable and Draw take their curves from Selected and their levels from
 * Db, so both show the same curves in the same order. Draw samples every curve before it makes a
 * Frame, because the Frame needs its dB range at construction, where it paints the grid; curves
 * and legend are then painted over it.
 */
#include "ResponsePlot.h"

#include "files/OutputFile.h"

#include <cmath>

namespace ResponsePlot
{

namespace
{
    constexpr int imageWidth = 900;
    constexpr int imageHeight = 520;
    constexpr double lowestFrequency = 20.0;
    constexpr double highestFrequency = 20000.0;
    constexpr float legendRowHeight = 22.0f;
    constexpr float plotBottomMargin = 50.0f;   // below the plot: the frequency labels
    constexpr float legendPanelGap = 46.0f;     // from the plot's bottom to the legend panel

    const juce::Colour background { 0xff15181d };
    const juce::Colour gridColour { 0xff343a44 };
    const juce::Colour labelColour { 0xffb8c0cc };
    const juce::Colour classicColour { 0xfff2a03d };
    const juce::Colour shelvingColour { 0xff4fc3f7 };

    // The floor turns a gain of zero into -240 dB instead of minus infinity, which could not be
    // plotted.
    double Db (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

    // Stays just below half the sample rate: 3996 Hz at 8 kHz, but the full 20000 Hz at 44.1 kHz.
    double TopFrequency (double sampleRate) { return juce::jmin (highestFrequency, sampleRate * 0.5 * 0.999); }

    struct Curve
    {
        const char* name;
        juce::Colour colour;
        TiltAlgorithm algorithm;
    };

    // The order here sets the table's columns, the legend's rows and which curve is painted last,
    // on top.
    std::vector<Curve> Selected (Curves curves)
    {
        std::vector<Curve> selected;
        if (curves.classic)
            selected.push_back ({ "Classic", classicColour, TiltAlgorithm::Classic });
        if (curves.shelving)
            selected.push_back ({ "Shelving", shelvingColour, TiltAlgorithm::Shelving });
        return selected;
    }

    juce::String FrequencyLabel (double hz)
    {
        return hz >= 1000.0 ? juce::String (std::lround (hz / 1000.0)) + "k" : juce::String (std::lround (hz));
    }
}

juce::String FormatTable (const VantorelTiltAudioProcessor& processor, Curves curves, double sampleRate)
{
    const auto selected = Selected (curves);
    juce::String table = juce::String ("frequency").paddedLeft (' ', 10);

    for (const auto& curve : selected)
        table << juce::String (curve.name).paddedLeft (' ', 12);
    table << "\n";

    for (double frequency : standardFrequencies)
    {
        // Skips rather than ends the loop, so the frequencies need not be in ascending order.
        if (frequency >= sampleRate * 0.5)
            continue;

        table << (FrequencyLabel (frequency) + " Hz").paddedLeft (' ', 10);
        for (const auto& curve : selected)
            table << (juce::String (Db (processor.GetMagnitude (curve.algorithm, frequency)), 2) + " dB").paddedLeft (' ', 12);
        table << "\n";
    }

    return table;
}

// The plot area is 800 by 420 pixels and ends at y = 470, whatever the legend needs; rows below
// only make the image taller. The bottom margin is subtracted because the base height already
// holds it: 3 rows add 46 + 66 + 12 - 50 = 74 pixels. `highDb` must be above `lowDb`, as Y divides
// by their difference.
Frame::Frame (double lowDb, double highDb, const juce::String& title, int legendRowsBelow)
    : image (juce::Image::RGB, imageWidth,
             imageHeight + (legendRowsBelow > 0 ? (int) (legendPanelGap + legendRowHeight * (float) legendRowsBelow + 12.0f - plotBottomMargin) : 0),
             true),
      area (70.0f, 50.0f, imageWidth - 100.0f, imageHeight - 50.0f - plotBottomMargin),
      low (lowDb), high (highDb)
{
    juce::Graphics g (image);
    g.fillAll (background);
    g.setFont (14.0f);

    // Grid: decades and their 2 and 5 steps across, dB steps up.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (double step : { 2.0, 5.0, 10.0 })
        {
            const double frequency = decade * step;
            // The products run from 20 to 100000, so those past the right edge are dropped here.
            if (frequency < lowestFrequency || frequency > highestFrequency)
                continue;

            const float x = X (frequency);
            g.setColour (gridColour);
            g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
            g.setColour (labelColour);
            g.drawText (FrequencyLabel (frequency), juce::Rectangle<float> (x - 30.0f, area.getBottom() + 4.0f, 60.0f, 18.0f),
                        juce::Justification::centred);
        }

    const double span = high - low;
    // A range of ±12 dB gets a line every 3 dB, ±30 every 6 and ±60 every 12.
    const double dbStep = span <= 24.0 ? 3.0 : (span <= 60.0 ? 6.0 : 12.0);
    // Starts at the first multiple of the step inside the range, so that 0 dB falls on a line:
    // from -20 in steps of 6 it starts at -18. The small allowance keeps the top line.
    for (double db = std::ceil (low / dbStep) * dbStep; db <= high + 0.001; db += dbStep)
    {
        const float y = Y (db);
        g.setColour (db == 0.0 ? labelColour.withAlpha (0.6f) : gridColour);
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
        g.setColour (labelColour);
        g.drawText ((db > 0 ? "+" : "") + juce::String ((int) db) + " dB", juce::Rectangle<float> (0.0f, y - 9.0f, area.getX() - 8.0f, 18.0f),
                    juce::Justification::centredRight);
    }

    g.setColour (labelColour);
    g.drawText ("Hz", juce::Rectangle<float> (area.getRight() - 40.0f, area.getBottom() + 22.0f, 40.0f, 18.0f), juce::Justification::centredRight);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (area.getX(), 12.0f, area.getWidth(), 26.0f), juce::Justification::centredLeft);
}

float Frame::X (double frequency) const
{
    // Equal ratios take equal widths: 200 Hz lies a third of the way from 20 Hz to 20 kHz. Nothing
    // is clamped, so a frequency outside that range lands outside the plot.
    return area.getX() + area.getWidth() * (float) (std::log (frequency / lowestFrequency) / std::log (highestFrequency / lowestFrequency));
}

float Frame::Y (double db) const
{
    // Levels beyond the range are held at the edge, where a curve runs along the border.
    return area.getBottom() - area.getHeight() * (float) ((juce::jlimit (low, high, db) - low) / (high - low));
}

void Frame::Curve (const std::vector<std::pair<double, double>>& points, juce::Colour colour, float thickness, bool dashed)
{
    juce::Path path;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const juce::Point<float> point (X (points[i].first), Y (points[i].second));
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    juce::Graphics g (image);
    g.setColour (colour);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (dashed)
    {
        const float dashes[] = { 8.0f, 6.0f };
        juce::Path dashedPath;
        // The result is already the outline of the dashes, so it is filled, not stroked again.
        stroke.createDashedStroke (dashedPath, path, dashes, 2);
        g.fillPath (dashedPath);
    }
    else
    {
        g.strokePath (path, stroke);
    }
}

void Frame::Legend (int index, int count, bool atTop, const juce::String& text, juce::Colour colour)
{
    juce::Graphics g (image);
    g.setFont (15.0f);
    g.setColour (colour);
    // At the top, rows run down from the first; at the bottom, the last row is fixed and earlier
    // ones stack above it, so with two rows they sit at y = 418 and 440.
    const float y = atTop ? area.getY() + 10.0f + 22.0f * (float) index
                          : area.getBottom() - 30.0f - 22.0f * (float) (count - 1 - index);
    g.fillRect (area.getX() + 14.0f, y + 8.0f, 24.0f, 3.0f);
    g.drawText (text, juce::Rectangle<float> (area.getX() + 46.0f, y, area.getWidth() - 60.0f, 18.0f),
                juce::Justification::centredLeft);
}

void Frame::LegendBelow (int index, int columns, const juce::String& text, juce::Colour colour)
{
    juce::Graphics g (image);
    g.setFont (14.0f);
    g.setColour (colour);
    const float columnWidth = area.getWidth() / (float) juce::jmax (1, columns);
    const float x = area.getX() + columnWidth * (float) (index % juce::jmax (1, columns));
    // Entries fill a row before the next begins: with 2 columns, index 3 is the second entry of
    // the second row. The constructor must have been given enough rows, or the entry falls below
    // the image.
    const float y = area.getBottom() + legendPanelGap + legendRowHeight * (float) (index / juce::jmax (1, columns));
    g.fillRect (x, y + 8.0f, 24.0f, 3.0f);
    g.drawFittedText (text, juce::Rectangle<float> (x + 32.0f, y, columnWidth - 40.0f, legendRowHeight).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);
}

juce::Image Draw (const VantorelTiltAudioProcessor& processor, Curves curves, double sampleRate, const juce::String& title)
{
    const auto selected = Selected (curves);
    const double top = TopFrequency (sampleRate);
    constexpr int numPoints = 400;

    // Sample every curve first: the vertical range follows the largest swing,
    // in steps of 6 dB, and never shrinks below ±6 dB.
    std::vector<std::vector<std::pair<double, double>>> values;
    double largest = 0.0;
    for (const auto& curve : selected)
    {
        auto& points = values.emplace_back();
        for (int i = 0; i < numPoints; ++i)
        {
            // Logarithmic spacing puts the points at even distances along the axis, and dividing
            // by 399 makes the last one land on `top`.
            const double frequency = lowestFrequency * std::pow (top / lowestFrequency, i / (numPoints - 1.0));
            points.emplace_back (frequency, Db (processor.GetMagnitude (curve.algorithm, frequency)));
            largest = juce::jmax (largest, std::abs (points.back().second));
        }
    }
    // The added 1 dB leaves room above the peak: a swing of 5 dB gives ±6, one of 5.5 gives ±12.
    // Beyond 60 dB the curve is cut at the edge.
    const double range = juce::jlimit (6.0, 60.0, 6.0 * std::ceil ((largest + 1.0) / 6.0));

    // The legend goes in the top left corner unless the curves start up there.
    const bool legendAtTop = values.empty() || values[0].front().second < 0.0;

    Frame frame (-range, range, title);
    for (size_t c = 0; c < selected.size(); ++c)
    {
        frame.Curve (values[c], selected[c].colour, 2.5f, false);
        frame.Legend ((int) c, (int) selected.size(), legendAtTop, selected[c].name, selected[c].colour);
    }

    return frame.GetImage();
}

bool WritePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // Encoding in memory first means a failed encode creates no output file.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
    {
        error = "cannot encode the plot";
        return false;
    }

    auto output = OutputFile::Create (file, error);
    if (output == nullptr)
        return false;

    output->Write (png.getData(), png.getDataSize());

    if (! output->Commit (error))
    {
        // Commit's own reason comes first, followed by the path it concerns.
        error = error + "; the plot " + file.getFullPathName() + " was not written";
        return false;
    }
    return true;
}

} // namespace ResponsePlot
