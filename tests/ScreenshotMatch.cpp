// Looks for the editor's reference picture anywhere in a screenshot.
//
//   vantorel-screenshot-match SCREENSHOT.png REFERENCE.png
//
// Exit status 0 when some placement matches within a small per-pixel
// tolerance, 1 when none does, 2 when an image cannot be read. Prints where
// it matched, or how close the best candidate came.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Same renderer, same font, same pixels: what is left are rounding
    // differences between the screen's pixel format and the image's.
    constexpr int tolerance = 6;

    int Distance (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()) });
    }

    juce::Image Load (const char* path)
    {
        return juce::ImageFileFormat::loadFrom (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (path)))
            .convertedToFormat (juce::Image::RGB);
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s SCREENSHOT.png REFERENCE.png\n", argv[0]);
        return 2;
    }

    const auto screen = Load (argv[1]);
    const auto reference = Load (argv[2]);
    if (! screen.isValid() || ! reference.isValid())
    {
        std::fprintf (stderr, "cannot read %s\n", screen.isValid() ? argv[2] : argv[1]);
        return 2;
    }

    const int w = reference.getWidth(), h = reference.getHeight();
    const juce::Image::BitmapData screenPixels (screen, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData referencePixels (reference, juce::Image::BitmapData::readOnly);

    // A coarse grid first, so that most placements are rejected after a few pixels.
    std::vector<juce::Point<int>> probes;
    for (int y = 1; y < h; y += 23)
        for (int x = 1; x < w; x += 29)
            probes.push_back ({ x, y });

    long bestMismatches = (long) w * h + 1;
    juce::Point<int> best;

    for (int oy = 0; oy + h <= screen.getHeight(); ++oy)
        for (int ox = 0; ox + w <= screen.getWidth(); ++ox)
        {
            const bool plausible = std::all_of (probes.begin(), probes.end(), [&] (juce::Point<int> p) {
                return Distance (screenPixels.getPixelColour (ox + p.x, oy + p.y), referencePixels.getPixelColour (p.x, p.y)) <= tolerance;
            });
            if (! plausible)
                continue;

            long mismatches = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (Distance (screenPixels.getPixelColour (ox + x, oy + y), referencePixels.getPixelColour (x, y)) > tolerance)
                        ++mismatches;

            if (mismatches < bestMismatches)
            {
                bestMismatches = mismatches;
                best = { ox, oy };
            }
            if (mismatches == 0)
            {
                std::printf ("editor found at %d, %d\n", ox, oy);
                return 0;
            }
        }

    if (bestMismatches > (long) w * h)
        std::printf ("editor not found\n");
    else
        std::printf ("closest placement %d, %d differs in %ld pixels\n", best.x, best.y, bestMismatches);
    return 1;
}
