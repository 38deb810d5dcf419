/*
 * Paints the editor's knobs and text buttons and picks the typeface for their text. The
 * constructor puts the embedded typeface into JUCE's default look and feel, while
 * getTypefaceForFont gives the same one to components that use this object. A knob is painted from
 * back to front: drawRotarySlider works out its sizes from the given bounds, has AddSteps draw the
 * scale in two passes, then lays ring, body and pointer on top. A button's background and text are
 * separate calls, and both shift while it is held down.
 */
#include "OrvaneLookAndFeel.h"

#include "VantorelFonts.h"

#include <algorithm>

namespace
{
    /** Blur radii below 2 collapse to 1 so that a tiny knob keeps a visible
        one-pixel shadow instead of none. */
    int ShadowRadius (double radius)
    {
        // The cast drops the fraction, so 2.7 gives 2 and 1.9 gives 1.
        const int whole = (int) radius;
        return whole >= 2 ? whole : 1;
    }

    void DrawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, double radius, double offsetY)
    {
        // The offset is cut to whole pixels too: 0.8 gives no shift, -3.2 gives -3.
        juce::DropShadow (colour, ShadowRadius (radius), { 0, (int) offsetY }).drawForPath (g, path);
    }

    juce::Rectangle<float> Circle (double cx, double cy, double radius)
    {
        return { (float) (cx - radius), (float) (cy - radius), (float) (2.0 * radius), (float) (2.0 * radius) };
    }
}

const char* const OrvaneLookAndFeel::embeddedFamilyName = "Liberation Sans";

OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffa0a0a0));

    // Process-wide, on purpose: every default sans-serif text, inside the
    // editor or not, is meant to use the same face. The name stays the one the
    // product has always asked for; the typeface handed over with it is the
    // embedded one, so the text draws the same on every machine. Setting the
    // same name again keeps the typeface, so later editors change nothing.
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLookAndFeel.setDefaultSansSerifTypefaceName ("Helvetica Neue");
    // Has to follow the name, because a change of name drops the typeface set before it.
    defaultLookAndFeel.setDefaultSansSerifTypeface (GetEmbeddedTypeface());
}

OrvaneLookAndFeel::~OrvaneLookAndFeel() = default;

juce::Typeface::Ptr OrvaneLookAndFeel::GetEmbeddedTypeface()
{
    // Made once and kept: every font that resolves to it shares its glyph cache.
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        VantorelFonts::LiberationSansRegular_ttf, (size_t) VantorelFonts::LiberationSansRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr OrvaneLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();

    // A font made without a family carries JUCE's placeholder name, so that is tested beside the
    // two real names.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == "Helvetica Neue" || name == embeddedFamilyName)
        return GetEmbeddedTypeface();

    return LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void OrvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool, bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const int dx = std::min (2, w);
    const int dy = std::min (2, h);
    const int pressed = shouldDrawButtonAsDown ? 1 : 0;

    // Shadow and face have the same size, 78 x 22 for an 80 x 24 button. The shadow sits 2 pixels
    // right and down and must be drawn first; pressing moves the face 1 pixel towards it, leaving
    // a 1-pixel edge.
    g.setColour (juce::Colours::black);
    g.fillRect (dx, dy, w - dx, h - dy);

    g.setColour (juce::Colour (0xff505050));
    g.fillRect (dx - 2 + pressed, dy - 2 + pressed, w - dx, h - dy);
}

juce::Font OrvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button's height is ignored, so text does not grow with the button.
    return juce::Font (fontHeight, juce::Font::plain);
}

void OrvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const int pressed = shouldDrawButtonAsDown ? 1 : 0;

    const auto font = getTextButtonFont (button, h);
    g.setFont (font);
    // A disabled button gets the brighter text: it reads as "off" against the
    // dark face.
    g.setColour (juce::Colour (button.isEnabled() ? 0xffa0a0a0 : 0xffffffff));

    // For a free-standing 80 x 24 button: yIndent 4, cornerSize 12, fontH 10, both side indents 2
    // + 12 / 2 = 8, so the text gets 64 x 12 pixels. A connected side has the smaller indent 2 +
    // 12 / 4 = 5.
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int cornerSize = std::min (w, h) / 2;
    const int fontH = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontH, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontH, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    // On a very narrow button the indents use up the width, and no text is drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(),
                          leftIndent + 1 + 2 * pressed, yIndent + 1 + 2 * pressed,
                          textWidth, h - yIndent * 2 - 4,
                          juce::Justification::centred, 2, 0.0f);
}

juce::Font OrvaneLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont().withHeight (fontHeight * 0.8f);
}

//==============================================================================
void OrvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The other sizes scale with r. A 100 x 120 area gives r = 40, d = 1.6 and a body radius of
    // 32.
    const double r = std::min (0.4 * width, 0.4 * height);
    const double d = 0.04 * r;
    const double cx = x + 0.5 * width;
    const double cy = y + 0.5 * height + 6.0; // the caption sits above, so the knob sits a little low
    const double markLength = (float) (0.1 * r);
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // The wide dark marks all go down before the narrow ones, so no mark's shadow falls on a
    // neighbour's top layer.
    AddSteps (g, slider, rotaryStartAngle, rotaryEndAngle, r, d, cx, cy, markLength, true);
    AddSteps (g, slider, rotaryStartAngle, rotaryEndAngle, r, d, cx, cy, markLength, false);

    juce::Path ring;
    ring.addEllipse (Circle (cx, cy, 1.02 * r));
    g.setColour (juce::Colour (0xff000000));
    g.strokePath (ring, juce::PathStrokeType ((float) (0.5 * d)));
    // The shadow is that of the filled outline, not of the stroke, so it tints the whole disc,
    // marks included.
    DrawShadow (g, ring, juce::Colour (0x50000000), 0.5 * d, -d);

    juce::Path body;
    body.addEllipse (Circle (cx, cy, 0.8 * r));
    DrawShadow (g, body, juce::Colours::black, d, d);

    // The face drawn last covers both discs except for a light sliver at the top and a dark one at
    // the bottom.
    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (Circle (cx, cy, 0.8 * r).translated (0.0f, -1.0f));
    g.setColour (juce::Colour (0xff000000));
    g.fillEllipse (Circle (cx, cy, 0.8 * r).translated (0.0f, 1.0f));

    // A radial gradient centred above the middle. The extra 0.1 keeps its two points apart when r
    // is 0.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa0a0a0), (float) cx, (float) (cy - 0.6 * r),
                                             juce::Colour (0xff707070), (float) cx, (float) (cy + r + 0.1),
                                             true));
    g.fillEllipse (Circle (cx, cy, 0.8 * r));

    juce::Path pointer;
    pointer.addRectangle ((float) (-1.5 * d), (float) (2.0 * d - 0.8 * r), (float) (3.0 * d), (float) (0.4 * r));
    // The pointer is built upright around the origin, so it must be rotated before it is moved;
    // the other order would swing it around the component's corner.
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated ((float) cx, (float) cy));
    DrawShadow (g, pointer, juce::Colours::black, 0.5 * d, d);
    g.setColour (juce::Colour (0xfff0f0f0));
    g.fillPath (pointer);
}

void OrvaneLookAndFeel::AddSteps (juce::Graphics& g, juce::Slider& slider, float startAngle, float endAngle,
                                  double radius, double rim, double centreX, double centreY,
                                  double markLength, bool shadowed)
{
    // NaN (an empty range) fails both tests and is kept: the loop then stops
    // after the mark at 0.
    float spacing = (float) (slider.getInterval() / (slider.getMaximum() - slider.getMinimum()));
    // An interval of 1 over -12 to 12 gives 0.042 and 25 marks. A continuous slider's interval of
    // 0 becomes 0.1, which also keeps the loop from running for ever.
    if (spacing > 0.79f || spacing < 0.019f)
        spacing = 0.1f;

    const double markWidth = shadowed ? (double) 0.707f * rim : (double) 0.4f * rim;
    const juce::Rectangle<float> mark ((float) -markWidth, (float) -(radius - rim), (float) markWidth, (float) markLength);

    // Repeated float addition can overshoot 1, so the limit leaves room for the last mark; the
    // smallest spacing, 0.019, is too large for another to fit.
    for (float p = 0.0f; p <= 1.01f; p += spacing)
    {
        juce::Path path;
        path.addRectangle (mark);
        path.applyTransform (juce::AffineTransform::rotation (startAngle + p * (endAngle - startAngle))
                                 .translated ((float) centreX, (float) centreY));

        if (shadowed)
        {
            DrawShadow (g, path, juce::Colour (0x40ffffff), (double) 0.1f * rim, 0.25 * rim);
            // Set after the shadow, which leaves its own colour in g.
            g.setColour (juce::Colour (0xff000000));
        }
        else
        {
            g.setColour (juce::Colour (0x50000000));
        }

        g.fillPath (path);
    }
}
