#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look and feel: the knob artwork, flat shadowed text buttons,
    the value-box font, and the typeface every default sans-serif text uses.

    It holds no processor code, so it can draw a knob or a button on its own.
*/
class OrvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvaneLookAndFeel();
    ~OrvaneLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Resolves the default sans-serif font, and "Helvetica Neue" asked for by
        name, to the embedded typeface; everything else as the base does. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** Draws the ring of scale marks, one every interval of the slider's range
        (or every tenth when that would give too few or too many marks). */
    static void AddSteps (juce::Graphics& g, juce::Slider& slider, float startAngle, float endAngle,
                          double radius, double rim, double centreX, double centreY,
                          double markLength, bool shadowed);

    /** The typeface compiled into the binary. The family the product asks for,
        "Helvetica Neue", is missing on most machines, and JUCE on Linux has no
        fallback for a missing family: it would draw no text at all. */
    static juce::Typeface::Ptr GetEmbeddedTypeface();

    /** The family name "Helvetica Neue" stands for in this binary. */
    static const char* const embeddedFamilyName;

    /** The height of the knobs' value text; labels use 0.8 of it. */
    float GetFontHeight() const noexcept { return fontHeight; }

private:
    float fontHeight = 16.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneLookAndFeel)
};
