// The look and feel rendered on its own: the knob artwork, the scale marks,
// the text buttons, the label font and the embedded typeface.

#include "RenderHelpers.h"
#include "framework/OrvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace RenderHelpers;

namespace
{
    const juce::Colour background (0xff303030);

    juce::Image RenderKnob (OrvaneLookAndFeel& lookAndFeel, juce::Slider& slider, int width, int height,
                            float sliderPos, juce::Colour fill = background)
    {
        const auto rotary = slider.getRotaryParameters();
        return Render (width, height, fill, [&] (juce::Graphics& g) {
            lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos,
                                          rotary.startAngleRadians, rotary.endAngleRadians, slider);
        });
    }

    int Grey (const juce::Image& image, int x, int y)
    {
        return Brightness (image.getPixelAt (x, y));
    }
}

// The worked example: a 130 × 110 area gives r = 44, d = 1.76 and centre
// (65, 61). At sliderPos 0.5 the pointer points straight up.
TEST (KnobArtwork, LandmarksOfThe130By110Knob)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setRange (0.0, 1.0, 0.0);
    const auto image = RenderKnob (lookAndFeel, slider, 130, 110, 0.5f);

    // Pointer: 5.28 wide (62.36 … 67.64), from 14.08 to 31.68 above the centre.
    EXPECT_EQ (image.getPixelAt (64, 38).getARGB(), 0xfff0f0f0u);
    EXPECT_EQ (image.getPixelAt (65, 45).getARGB(), 0xfff0f0f0u);
    EXPECT_LT (Grey (image, 65, 49), 0xb0) << "the pointer stops 14.08 above the centre";
    EXPECT_LT (Grey (image, 69, 38), 0xb0) << "the pointer is 5.28 wide";

    // Face: a grey radial gradient from 0xa0 (at cy − 0.6r) to 0x70 (at r + 0.1 below).
    const auto face = image.getPixelAt (85, 61);
    EXPECT_EQ (face.getRed(), face.getGreen());
    EXPECT_EQ (face.getRed(), face.getBlue());
    EXPECT_NEAR (face.getRed(), 0xa0 - 0.48 * 0x30, 3);
    EXPECT_GT (Grey (image, 65, 30), Grey (image, 65, 90)) << "the face is lighter towards the top";

    // Bevel: a light edge above the body, a dark one below it (body radius 35.2).
    EXPECT_GT (Grey (image, 65, 25), 0xb0);
    EXPECT_LT (Grey (image, 65, 96), 0x20);

    // Scale mark at the top (position 0.5): from radius 42.24 in to 37.84,
    // 1.24 wide, entirely left of the vertical axis.
    EXPECT_LE (Grey (image, 64, 20), 2);
    EXPECT_LE (Grey (image, 64, 22), 2);
    EXPECT_GT (Grey (image, 66, 20), 0x10) << "the mark is not centred on its angle";
    EXPECT_GT (Grey (image, 64, 17), 0x10) << "the mark starts 42.24 from the centre";
    EXPECT_GT (Grey (image, 64, 24), 0x10) << "the mark ends 37.84 from the centre";

    // Outline ring at 44.88, stroke 0.88: top 16.12, left 20.12, bottom 105.88.
    EXPECT_LT (Grey (image, 65, 16), 0x18);
    EXPECT_LT (std::min (Grey (image, 19, 61), Grey (image, 20, 61)), 0x18);
    EXPECT_LT (Grey (image, 65, 105), 0x20);

    // No marks at the bottom: there the ring's shadow (0x50 black over the
    // whole ring, moved up one pixel) darkens the background to about 0x21.
    EXPECT_NEAR (Grey (image, 65, 101), 0x21, 3);
    EXPECT_EQ (image.getPixelAt (65, 109), background) << "nothing is drawn below the shadows";
    EXPECT_EQ (image.getPixelAt (2, 2), background);
}

TEST (KnobArtwork, PointerFollowsThePositionAndMarksDoNot)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setRange (0.0, 1.0, 0.0);
    const auto rotary = slider.getRotaryParameters();

    const auto atStart = RenderKnob (lookAndFeel, slider, 130, 110, 0.0f);
    const auto atEnd = RenderKnob (lookAndFeel, slider, 130, 110, 1.0f);

    // The pointer's middle, 0.52 r from the centre, at the start and end angles.
    const auto pointerPixel = [] (float angle) {
        const double radius = 0.52 * 44.0;
        return juce::Point<int> ((int) std::floor (65.0 + radius * std::sin (angle)),
                                 (int) std::floor (61.0 - radius * std::cos (angle)));
    };
    const auto start = pointerPixel (rotary.startAngleRadians);
    const auto end = pointerPixel (rotary.endAngleRadians);

    EXPECT_GT (Grey (atStart, start.x, start.y), 0xe0);
    EXPECT_LT (Grey (atStart, end.x, end.y), 0xb0);
    EXPECT_GT (Grey (atEnd, end.x, end.y), 0xe0);
    EXPECT_LT (Grey (atEnd, start.x, start.y), 0xb0);

    // The ring of marks is the same at every position.
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 130; ++x)
        {
            if (std::hypot (x + 0.5 - 65.0, y + 0.5 - 61.0) > 36.5)
            {
                ASSERT_EQ (atStart.getPixelAt (x, y), atEnd.getPixelAt (x, y)) << x << ", " << y;
            }
        }
}

// The knob is always circular; the radius comes from the smaller side.
TEST (KnobArtwork, RadiusComesFromTheSmallerSide)
{
    struct Case { int width, height; double expectedRadius; };
    const Case cases[] = { { 130, 110, 44.0 }, { 60, 200, 24.0 }, { 200, 60, 24.0 } };

    OrvaneLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setRange (0.0, 1.0, 0.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto image = RenderKnob (lookAndFeel, slider, c.width, c.height, 0.0f, juce::Colours::white);
        const double cx = 0.5 * c.width, cy = 0.5 * c.height + 6.0;

        // Along each of the four axes, the outermost dark pixel is the outline ring at 1.02 r.
        const auto edge = [&] (double dx, double dy) {
            double found = 0.0;
            for (double t = 0.0; t < 2.0 * c.expectedRadius; t += 0.25)
            {
                const int x = (int) std::floor (cx + dx * t), y = (int) std::floor (cy + dy * t);
                if (image.getBounds().contains (x, y) && Grey (image, x, y) < 0x80)
                    found = t;
            }
            return found;
        };
        for (auto [dx, dy] : std::vector<std::pair<double, double>> { { 1.0, 0.0 }, { -1.0, 0.0 }, { 0.0, -1.0 } })
            EXPECT_NEAR (edge (dx, dy), 1.02 * c.expectedRadius, 1.5) << dx << ", " << dy;
    }
}

// Counts the scale marks: a large knob, walked around the middle of the marks.
TEST (KnobArtwork, MarkCountsBySpacing)
{
    struct Case { double minimum, maximum, interval; int marks; };
    const Case cases[] = {
        { 0.0, 1.0, 0.1, 11 },
        { 0.0, 1.0, 0.25, 5 },
        { 0.0, 1.0, 0.2, 6 },
        { 0.0, 1.0, 0.5, 3 },
        { 0.0, 1.0, 1.0 / 3.0, 4 },
        { 0.0, 1.0, 0.79, 2 },     // exactly at the upper threshold: used
        { 0.0, 1.0, 0.019, 54 },   // exactly at the lower threshold: used, last mark at ~1.007
        { 0.0, 1.0, 0.8, 11 },     // above: falls back to tenths
        { 0.0, 1.0, 0.018, 11 },   // below: falls back to tenths
        { 0.0, 1.0, 0.0, 11 },     // continuous
        { 0.0, 1.0, 1.0, 11 },
        { 0.0, 0.25, 0.25, 11 },   // the algorithm knob: spacing 1
        { 0.0, 0.0, 0.0, 1 },      // empty range: NaN spacing, only the mark at 0
    };

    OrvaneLookAndFeel lookAndFeel;
    const int size = 1000;
    const double r = 400.0, cx = 500.0, cy = 506.0;
    const double sampleRadius = r - 0.04 * r - 0.05 * r; // the middle of each mark

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + " … " + juce::String (c.maximum) + " step " + juce::String (c.interval));
        juce::Slider slider;
        slider.setRange (c.minimum, c.maximum, c.interval);
        const auto rotary = slider.getRotaryParameters();
        const auto image = RenderKnob (lookAndFeel, slider, size, size, 0.0f, juce::Colours::white);

        int marks = 0;
        bool inside = false;
        for (double a = rotary.startAngleRadians - 0.3; a < rotary.endAngleRadians + 0.3; a += 0.0005)
        {
            const int x = (int) std::floor (cx + sampleRadius * std::sin (a));
            const int y = (int) std::floor (cy - sampleRadius * std::cos (a));
            const bool black = Grey (image, x, y) < 0x10;
            if (black && ! inside)
                ++marks;
            inside = black;
        }
        EXPECT_EQ (marks, c.marks);
    }
}

//==============================================================================
namespace
{
    struct ButtonRender
    {
        juce::Image background, text;
    };

    ButtonRender RenderButton (OrvaneLookAndFeel& lookAndFeel, juce::TextButton& button, bool down)
    {
        const juce::Colour outside (0xff00ff00);
        ButtonRender result;
        result.background = Render (button.getWidth(), button.getHeight(), outside, [&] (juce::Graphics& g) {
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, false, down);
        });
        result.text = Render (button.getWidth(), button.getHeight(), juce::Colours::black, [&] (juce::Graphics& g) {
            lookAndFeel.drawButtonText (g, button, false, down);
        });
        return result;
    }

    juce::Rectangle<int> TextBox (const juce::Image& image)
    {
        return BoundingBox (image, [] (juce::Colour c) { return Brightness (c) > 0x30; });
    }
}

TEST (TextButtonArtwork, ShadowAndFaceOfA100By30Button)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::TextButton button ("Go");
    button.setSize (100, 30);

    struct Case { bool down; juce::Rectangle<int> face; };
    for (const auto& c : { Case { false, { 0, 0, 98, 28 } }, Case { true, { 1, 1, 98, 28 } } })
    {
        SCOPED_TRACE (c.down ? "pressed" : "not pressed");
        const auto image = RenderButton (lookAndFeel, button, c.down).background;
        const juce::Rectangle<int> shadow (2, 2, 98, 28);

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
            {
                const auto expected = c.face.contains (x, y) ? juce::Colour (0xff505050)
                                    : shadow.contains (x, y) ? juce::Colours::black
                                                              : juce::Colour (0xff00ff00);
                ASSERT_EQ (image.getPixelAt (x, y), expected) << x << ", " << y;
            }
    }
}

TEST (TextButtonArtwork, TextRectangleAndColour)
{
    OrvaneLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.getTextButtonFont (*std::make_unique<juce::TextButton>(), 30).getHeight(), 16.0f);

    juce::TextButton button ("MMMMMMMM");
    button.setSize (100, 30);

    // Not connected: text inside (10, 5, 82, 18), squeezed to fill its width.
    const auto plain = TextBox (RenderButton (lookAndFeel, button, false).text);
    EXPECT_TRUE (juce::Rectangle<int> (10, 5, 82, 18).contains (plain)) << plain.toString();
    EXPECT_LE (plain.getX(), 13);
    EXPECT_GE (plain.getRight(), 89);

    // Pressed: the text moves two pixels right and down.
    const auto pressed = TextBox (RenderButton (lookAndFeel, button, true).text);
    EXPECT_EQ (pressed, plain.translated (2, 2));

    // Connected on the left: the left indent shrinks to 5, so (6, 5, 86, 18).
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    const auto connected = TextBox (RenderButton (lookAndFeel, button, false).text);
    EXPECT_TRUE (juce::Rectangle<int> (6, 5, 86, 18).contains (connected)) << connected.toString();
    EXPECT_LT (connected.getX(), plain.getX());
}

TEST (TextButtonArtwork, DisabledButtonsGetTheBrighterText)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Component parent;
    juce::TextButton button ("MMMMMMMM");
    button.setSize (100, 30);
    parent.addChildComponent (button);

    const auto brightest = [&] {
        const auto image = RenderButton (lookAndFeel, button, false).text;
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max (best, Brightness (image.getPixelAt (x, y)));
        return best;
    };

    EXPECT_EQ (brightest(), 0xa0) << "enabled";
    button.setEnabled (false);
    EXPECT_EQ (brightest(), 0xff) << "disabled";
    button.setEnabled (true);
    parent.setEnabled (false);
    EXPECT_EQ (brightest(), 0xff) << "inside a disabled parent";
}

TEST (TextButtonArtwork, NarrowButtons)
{
    struct Case { int width; int textLeft; int textWidth; };
    const Case cases[] = { { 18, 7, 6 }, { 12, 6, 2 }, { 6, 0, 0 } };

    OrvaneLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        juce::TextButton button ("MMMM");
        button.setSize (c.width, 30);
        const auto box = TextBox (RenderButton (lookAndFeel, button, false).text);

        if (c.textWidth == 0)
        {
            EXPECT_TRUE (box.isEmpty()) << "no width left, no text";
        }
        else
        {
            EXPECT_FALSE (box.isEmpty());
            EXPECT_TRUE (juce::Rectangle<int> (c.textLeft, 5, c.textWidth, 18).contains (box)) << box.toString();
        }
    }
}

//==============================================================================
TEST (LabelFont, HeightIsAlways12Point8AndTheFaceStays)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Label label;

    for (float height : { 20.0f, 10.0f })
    {
        label.setFont (juce::Font (height, juce::Font::bold));
        const auto font = lookAndFeel.getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), 12.8f) << height;
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (font.getTypefaceName(), label.getFont().getTypefaceName());
    }
}

TEST (Typeface, DefaultSansSerifDrawsTheEmbeddedFaceEverywhere)
{
    OrvaneLookAndFeel lookAndFeel;

    EXPECT_EQ (juce::Font (17.0f).getTypefacePtr()->getName(), OrvaneLookAndFeel::embeddedFamilyName);
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font ("Helvetica Neue", 17.0f, juce::Font::plain))->getName(),
               OrvaneLookAndFeel::embeddedFamilyName);

    // Outside any component, through the framework's default look and feel.
    const auto image = Render (200, 30, juce::Colours::black, [] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (17.0f);
        g.drawText ("Helvetica Neue", 0, 0, 200, 30, juce::Justification::centred);
    });
    EXPECT_GT (Count (image, image.getBounds(), [] (juce::Colour c) { return Brightness (c) > 0x80; }), 100);

    // A second look and feel changes nothing.
    OrvaneLookAndFeel another;
    EXPECT_EQ (juce::Font (17.0f).getTypefacePtr().get(), OrvaneLookAndFeel::GetEmbeddedTypeface().get());
}
