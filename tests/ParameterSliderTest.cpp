// The knob's binding to a parameter: range and steps per kind of parameter,
// the value text, the reset value and the drag, with real parameters and real
// mouse events.

#include "RenderHelpers.h"
#include "framework/ParameterSlider.h"

#include <gtest/gtest.h>

#include <memory>

using namespace RenderHelpers;
using Parameter = juce::AudioParameterFloatOrvane;

namespace
{
    // `normalisedDefault` is a position on the 0 to 1 scale, not a percentage between -20 and 20.
    // With `steps` at 0 the knob moves without an interval.
    std::unique_ptr<Parameter> Continuous (int steps = 0, float normalisedDefault = 0.5f)
    {
        return std::make_unique<Parameter> ("amount", "Tilt Amount", -20.0f, 20.0f, normalisedDefault,
                                            Parameter::Bipolar, "%", steps);
    }

    // `steps` divides the whole 0 to 1 range, and there may be more steps than texts. Choice i
    // then sits at i / (steps - 1), so with five steps the second of two texts is at 0.25.
    std::unique_ptr<Parameter> Choices (int steps, std::vector<std::string> texts, int defaultIndex = 0)
    {
        return std::make_unique<Parameter> ("algo", "Algorithm", 0.0f, 1.0f, steps, std::move (texts), defaultIndex);
    }

    // JUCE draws a slider's value in a child Label, found here by its type. The result is null
    // when there is no such child, so callers assert on it before use.
    juce::Label* ValueBox (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    struct Bound
    {
        // Declared before the slider, so it is destroyed after it: `Assign` gets a bare pointer,
        // and the slider must not outlive what it points to.
        std::unique_ptr<Parameter> parameter;
        ParameterSlider slider;

        explicit Bound (std::unique_ptr<Parameter> p, int size = 130) : parameter (std::move (p))
        {
            slider.Assign (parameter.get(), juce::Slider::RotaryVerticalDrag);
            slider.setBounds (0, 0, size, size);
        }
    };
}

TEST (ParameterSlider, UnboundSliderIsARotaryVerticalDragWithoutParameter)
{
    // The rotary style is there before any `Assign`, and `GetParameter` returns null until then.
    ParameterSlider slider;
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (slider.GetParameter(), nullptr);
}

TEST (ParameterSlider, RangeAndIntervalPerKindOfParameter)
{
    struct Case
    {
        const char* name;
        // A factory rather than a finished parameter, because the table is const and each `Bound`
        // takes ownership of a fresh one.
        std::function<std::unique_ptr<Parameter>()> make;
        double maximum, interval;
    };
    // The interval is 1 / (steps - 1) once there are at least two steps. With at least two choices
    // the maximum stops at the last one: three choices over five steps give 2 × 0.25 = 0.5, so the
    // knob cannot reach steps without a text.
    const Case cases[] = {
        { "continuous, no steps", [] { return Continuous (0); }, 1.0, 0.0 },
        { "continuous, one step", [] { return Continuous (1); }, 1.0, 0.0 },
        { "five steps", [] { return Continuous (5); }, 1.0, 0.25 },
        { "two steps", [] { return Continuous (2); }, 1.0, 1.0 },
        { "two choices over five steps", [] { return Choices (5, { "Classic", "Shelving" }); }, 0.25, 0.25 },
        { "three choices over three steps", [] { return Choices (3, { "A", "B", "C" }); }, 1.0, 0.5 },
        { "three choices over five steps", [] { return Choices (5, { "A", "B", "C" }); }, 0.5, 0.25 },
        // No usable choice layout: treated like a plain stepped parameter
        // instead of dividing by zero.
        { "two choices, one step", [] { return Choices (1, { "A", "B" }); }, 1.0, 0.0 },
        { "one choice over four steps", [] { return Choices (4, { "A" }); }, 1.0, 1.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bound bound (c.make());
        EXPECT_EQ (bound.slider.GetParameter(), bound.parameter.get());
        EXPECT_EQ (bound.slider.getMinimum(), 0.0);
        EXPECT_DOUBLE_EQ (bound.slider.getMaximum(), c.maximum);
        EXPECT_DOUBLE_EQ (bound.slider.getInterval(), c.interval);
        EXPECT_EQ (bound.slider.getValue(), 0.0) << "unchanged until the owner copies the parameter in";
    }
}

TEST (ParameterSlider, ShowsTheParametersOwnText)
{
    Bound amount (Continuous());
    Bound algo (Choices (5, { "Classic", "Shelving" }));

    // Each of these values is exact in a float, so the cast for the parameter's text loses nothing
    // and both sides format the same number.
    for (double v : { 0.0, 0.25, 0.5, 0.8125, 1.0 })
        EXPECT_EQ (amount.slider.getTextFromValue (v).toStdString(), amount.parameter->GetValueAsText ((float) v)) << v;

    EXPECT_EQ (algo.slider.getTextFromValue (0.0), "Classic");
    EXPECT_EQ (algo.slider.getTextFromValue (0.25), "Shelving");

    // The text box shows it too, below the knob, and cannot be edited.
    algo.slider.setValue (0.25, juce::dontSendNotification);
    ASSERT_NE (ValueBox (algo.slider), nullptr);
    EXPECT_EQ (ValueBox (algo.slider)->getText(), "Shelving");
    EXPECT_EQ (algo.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (algo.slider.isTextBoxEditable());
}

TEST (ParameterSlider, TextBoxLayoutAndColours)
{
    struct Case { int size; int boxWidth; };
    // One size on either side of the 100 pixel box width. At 130 the box is centred at x = 15, y =
    // 110; at 70 it fills the width, at x = 0, y = 50.
    for (const auto& c : { Case { 130, 100 }, Case { 70, 70 } })
    {
        Bound bound (Continuous(), c.size);
        auto* box = ValueBox (bound.slider);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> ((c.size - c.boxWidth) / 2, c.size - 20, c.boxWidth, 20));
        EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff909090));
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    }
}

TEST (ParameterSlider, ResetsToTheDefaultOnDoubleClickAndControlClick)
{
    // The default differs from the middle of the range, so a reset to the parameter's own default
    // cannot be confused with one to 0.5. The comparisons widen the same float, as the double
    // 0.392 would not be equal to it.
    Bound bound (Continuous (0, 0.392f));
    EXPECT_TRUE (bound.slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (bound.slider.getDoubleClickReturnValue(), (double) 0.392f);

    const juce::Point<float> centre (65.0f, 65.0f);

    bound.slider.setValue (0.9, juce::dontSendNotification);
    bound.slider.mouseDoubleClick (MouseAt (bound.slider, centre, centre, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (bound.slider.getValue(), (double) 0.392f);

    // Moved away from the default again, or the second reset would pass on the result of the
    // first.
    bound.slider.setValue (0.9, juce::dontSendNotification);
    // JUCE's default modifier for a one-click reset is Alt, which this knob uses for slow
    // dragging; here the reset goes with Ctrl.
    const juce::ModifierKeys controlClick (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    bound.slider.mouseDown (MouseAt (bound.slider, centre, centre, controlClick));
    bound.slider.mouseUp (MouseAt (bound.slider, centre, centre, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (bound.slider.getValue(), (double) 0.392f);

    // A plain click does not reset.
    bound.slider.setValue (0.9, juce::dontSendNotification);
    Drag (bound.slider, {});
    EXPECT_EQ (bound.slider.getValue(), 0.9);
}

TEST (ParameterSlider, DragCoversTheRangeIn250PixelsOr2500WithAlt)
{
    struct Case
    {
        const char* name;
        bool stepped;
        float pixelsUp;
        juce::ModifierKeys keys;
        double expected;
    };
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // The move is pixels / 250, or / 2500 with Alt, as a share of the slider's own range: 50 / 250
    // takes 0.5 to 0.7, and 400 pixels stop at the maximum. The algorithm's range is only 0 to
    // 0.25, one interval long, so it flips at half the distance: 124 / 250 × 0.25 = 0.124 snaps to
    // 0, 126 pixels give 0.126 and snap to 0.25.
    const Case cases[] = {
        { "continuous, 50 px", false, 50.0f, {}, 0.7 },
        { "continuous, 50 px down", false, -50.0f, {}, 0.3 },
        { "continuous, 50 px with Alt", false, 50.0f, alt, 0.52 },
        { "continuous, past the end", false, 400.0f, {}, 1.0 },
        { "algorithm, 124 px", true, 124.0f, {}, 0.0 },
        { "algorithm, 126 px", true, 126.0f, {}, 0.25 },
        { "algorithm, 1240 px with Alt", true, 1240.0f, alt, 0.0 },
        { "algorithm, 1260 px with Alt", true, 1260.0f, alt, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bound bound (c.stepped ? Choices (5, { "Classic", "Shelving" }) : Continuous());
        // The stepped knob starts at 0 because its maximum is 0.25, which 0.5 would exceed.
        bound.slider.setValue (c.stepped ? 0.0 : 0.5, juce::dontSendNotification);

        Drag (bound.slider, { c.pixelsUp }, c.keys);
        EXPECT_NEAR (bound.slider.getValue(), c.expected, 1e-9);
        // The sensitivity chosen for a drag is still set after it ends, so it can be read here.
        EXPECT_EQ (bound.slider.getMouseDragSensitivity(), c.keys.isAltDown() ? 2500 : 250);
    }
}

TEST (ParameterSlider, AltPressedDuringADragChangesNothingUntilTheNextDrag)
{
    Bound bound (Continuous());
    bound.slider.setValue (0.5, juce::dontSendNotification);

    // Alt goes into JUCE's global modifier state, where a slider asking for the current keys in
    // mid-drag would find it. The offsets count from the press, so the end is 0.5 + 50 / 250 =
    // 0.7, all at the sensitivity the drag began with.
    Drag (bound.slider, { 25.0f, 50.0f }, {}, [] {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    });
    EXPECT_NEAR (bound.slider.getValue(), 0.7, 1e-9);

    // This drag begins with Alt held and starts from 0.7, so it adds 50 / 2500 = 0.02.
    Drag (bound.slider, { 50.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_NEAR (bound.slider.getValue(), 0.72, 1e-9);
}

TEST (ParameterSlider, NoMenuNoBubbleNoVelocityMode)
{
    Bound bound (Continuous());
    EXPECT_FALSE (bound.slider.getVelocityBasedMode());
    // When swappable, JUCE lets a held modifier key switch a drag to velocity mode, where the
    // distance would depend on mouse speed and the fixed pixel counts would no longer hold.
    EXPECT_FALSE (bound.slider.getVelocityModeIsSwappable());
    EXPECT_EQ (bound.slider.getCurrentPopupDisplay(), nullptr);

    // A right-click neither opens a menu nor moves the value.
    bound.slider.setValue (0.5, juce::dontSendNotification);
    const juce::Point<float> centre (65.0f, 65.0f);
    bound.slider.mouseDown (MouseAt (bound.slider, centre, centre, juce::ModifierKeys::rightButtonModifier));
    bound.slider.mouseUp (MouseAt (bound.slider, centre, centre, {}));
    EXPECT_EQ (bound.slider.getValue(), 0.5);
    EXPECT_EQ (bound.slider.getCurrentPopupDisplay(), nullptr);
}
