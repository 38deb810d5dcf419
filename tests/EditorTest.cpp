// The editor window with the real processor: layout, the picture it draws,
// and the two directions of the knob binding.

#include "RenderHelpers.h"
#include "TestHelpers.h"
#include "plugin/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace RenderHelpers;

namespace
{
    /** Counts what the processor tells the host about parameter changes. */
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            ++changes;
            changesOutsideGesture += open == 0 ? 1 : 0;
            lastIndex = index;
            lastValue = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; ++open; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; --open; }

        int changes = 0, changesOutsideGesture = 0, begins = 0, ends = 0, open = 0, lastIndex = -1;
        float lastValue = -1.0f;
    };

    struct EditorFixture : ::testing::Test
    {
        VantorelTiltAudioProcessor processor;
        HostSide host;
        std::unique_ptr<VantorelTiltAudioProcessorEditor> editor;

        void SetUp() override
        {
            editor = std::make_unique<VantorelTiltAudioProcessorEditor> (processor);
            processor.addListener (&host);
            TestHelpers::ProcessOneBlock (processor);
        }

        void TearDown() override
        {
            editor.reset();
            processor.removeListener (&host);
        }

        juce::Image RenderAtDefaults()
        {
            editor->timerCallback();
            return Snapshot (*editor);
        }
    };

    /** A value written the way a host writes it: the parameter only. */
    void SetFromHost (juce::AudioProcessorParameter* parameter, float value)
    {
        parameter->setValue (value);
    }

    bool IsCaptionText (juce::Colour c) { return Brightness (c) > 0x90; }
}

TEST_F (EditorFixture, FixedSizeAndKnobBounds)
{
    EXPECT_EQ (editor->getWidth(), 350);
    EXPECT_EQ (editor->getHeight(), 230);
    EXPECT_FALSE (editor->isResizable());

    struct Case { ParameterSlider* slider; juce::AudioParameterFloatOrvane* parameter; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { &editor->GetAmountSlider(), &processor.GetAmountParameter(), { 40, 70, 130, 130 } },
        { &editor->GetCenterSlider(), &processor.GetCenterParameter(), { 165, 130, 70, 70 } },
        { &editor->GetAlgorithmSlider(), &processor.GetAlgoParameter(), { 240, 130, 70, 70 } },
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (cases[i].slider->getBounds(), cases[i].bounds);
        EXPECT_EQ (cases[i].slider->GetParameter(), cases[i].parameter);
        EXPECT_EQ (cases[i].slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (editor->getChildComponent (i), cases[i].slider) << "added in order: the algorithm knob on top";
        EXPECT_EQ (&cases[i].slider->getLookAndFeel(), &editor->GetLookAndFeel());
        EXPECT_EQ (cases[i].slider->getBottom(), 200);
    }

    // The centre knob overlaps the amount knob by 5 pixels and is drawn over it.
    EXPECT_EQ (editor->GetAmountSlider().getBounds().getIntersection (editor->GetCenterSlider().getBounds()).getWidth(), 5);
    editor->setVisible (true);
    EXPECT_EQ (editor->getComponentAt (167, 150), &editor->GetCenterSlider());
}

TEST_F (EditorFixture, ColoursAndBarsAtKnownPixels)
{
    const auto image = RenderAtDefaults();
    ASSERT_EQ (image.getWidth(), 350);
    ASSERT_EQ (image.getHeight(), 230);

    // Title bar: black, 28 pixels high, across the whole width.
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 0, 0 }, { 349, 0 }, { 2, 27 }, { 349, 27 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << ", " << y;

    // Background everywhere nothing else is drawn.
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 0, 28 }, { 349, 28 }, { 5, 100 }, { 345, 225 }, { 0, 229 }, { 200, 60 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff303030)) << x << ", " << y;

    // Title and captions in their own colours: the brightest pixel of each is that colour.
    struct Text { const char* what; juce::Rectangle<int> area; juce::Colour colour; };
    const Text texts[] = {
        { "title", { 7, 6, 343, 17 }, juce::Colour (0xffa0a0a0) },
        { "Amount", { 40, 55, 130, 17 }, juce::Colour (0xffe0e0e0) },
        { "Center", { 165, 115, 70, 17 }, juce::Colour (0xffe0e0e0) },
        { "Algorithm", { 240, 115, 70, 17 }, juce::Colour (0xffe0e0e0) },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.what);
        int brightest = 0;
        for (int y = t.area.getY(); y < t.area.getBottom(); ++y)
            for (int x = t.area.getX(); x < t.area.getRight(); ++x)
                brightest = std::max (brightest, Brightness (image.getPixelAt (x, y)));
        EXPECT_EQ (brightest, Brightness (t.colour));
    }
}

// Every caption, the title, the version line and every value text must put
// pixels on screen: with a font the machine lacks, JUCE draws nothing at all.
TEST_F (EditorFixture, EveryTextPutsPixelsOnScreen)
{
    const auto onBackground = [] (juce::Colour c) { return Brightness (c) > 0x60; };
    const auto darkerThanBackground = [] (juce::Colour c) { return Brightness (c) < 0x20; };

    struct Text { const char* what; juce::Rectangle<int> area; std::function<bool (juce::Colour)> isInk; };
    const Text texts[] = {
        { "title", { 7, 6, 343, 17 }, [] (juce::Colour c) { return Brightness (c) > 0x40; } },
        { "version line", { 7, 28, 343, 16 }, darkerThanBackground },
        { "Amount", { 40, 55, 130, 15 }, IsCaptionText },
        { "Center", { 165, 115, 70, 15 }, IsCaptionText },
        { "Algorithm", { 240, 115, 70, 15 }, IsCaptionText },
        { "amount value", { 55, 180, 100, 20 }, onBackground },
        { "center value", { 165, 180, 70, 20 }, onBackground },
        { "algorithm value", { 240, 180, 70, 20 }, onBackground },
    };

    // Both algorithm texts, and values away from the defaults.
    for (float algo : { 0.0f, 0.25f })
    {
        SetFromHost (&processor.GetAlgoParameter(), algo);
        SetFromHost (&processor.GetAmountParameter(), algo == 0.0f ? 0.5f : 1.0f);
        editor->timerCallback();
        const auto image = Snapshot (*editor);

        for (const auto& t : texts)
            EXPECT_GT (Count (image, t.area, t.isInk), 15) << t.what << " at algo " << algo;
    }

    // The version line's address is ours.
    EXPECT_STREQ (VantorelTiltAudioProcessorEditor::webAddress, "orvane.audio");
}

// One picture of the whole editor at default values, kept in the repository.
// The current render is written next to the test output so a change can be
// looked at; set VANTOREL_UPDATE_REFERENCE=1 to replace the reference with it.
TEST_F (EditorFixture, MatchesTheReferencePicture)
{
    const auto image = RenderAtDefaults();
    const auto current = OutputDirectory().getChildFile ("editor-default.png");
    ASSERT_TRUE (WritePng (image, current)) << current.getFullPathName();

    const auto referenceFile = DataDirectory().getChildFile ("editor-default.png");
    if (juce::SystemStats::getEnvironmentVariable ("VANTOREL_UPDATE_REFERENCE", {}) == "1")
    {
        ASSERT_TRUE (WritePng (image, referenceFile));
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (reference.isValid()) << "missing " << referenceFile.getFullPathName();
    ASSERT_EQ (reference.getBounds(), image.getBounds());

    int worst = 0, differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const int distance = ChannelDistance (image.getPixelAt (x, y), reference.getPixelAt (x, y));
            worst = std::max (worst, distance);
            differing += distance > 0 ? 1 : 0;
        }

    EXPECT_LE (worst, 6) << differing << " pixels differ; compare " << current.getFullPathName()
                         << " with " << referenceFile.getFullPathName();
}

//==============================================================================
// Slider to parameter: every step of a drag reaches the host and asks the
// audio thread to recalculate; no change gesture is opened.
TEST_F (EditorFixture, DragReachesTheHostAtEveryStep)
{
    editor->timerCallback();
    auto& slider = editor->GetAmountSlider();
    int steps = 0;

    Drag (slider, { 10.0f, 20.0f, 30.0f }, {}, [&] {
        ++steps;
        EXPECT_EQ (processor.GetAmountParameter().get(), (float) slider.getValue());
        EXPECT_EQ (host.changes, steps);
        EXPECT_EQ (host.lastIndex, processor.GetAmountParameter().getParameterIndex());
        EXPECT_EQ (host.lastValue, (float) slider.getValue());
        EXPECT_TRUE (processor.IsRecalculationPending());
        EXPECT_EQ (host.open, 1) << "a step of the drag outside a gesture";
        TestHelpers::ProcessOneBlock (processor);
    });

    EXPECT_NEAR (processor.GetAmountParameter().get(), 0.62f, 1e-6f);

    // One gesture from the press to the release, so that a host recording in
    // Touch or Latch mode keeps every step.
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.changesOutsideGesture, 0);
}

TEST_F (EditorFixture, ResetClicksReachTheHost)
{
    const juce::Point<float> centre (35.0f, 35.0f);
    auto& slider = editor->GetCenterSlider();

    struct Case { const char* what; std::function<void()> click; };
    const Case cases[] = {
        { "double-click", [&] {
             slider.mouseDoubleClick (MouseAt (slider, centre, centre, juce::ModifierKeys::leftButtonModifier, 2));
         } },
        { "control-click", [&] {
             const juce::ModifierKeys mods (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
             slider.mouseDown (MouseAt (slider, centre, centre, mods));
             slider.mouseUp (MouseAt (slider, centre, centre, juce::ModifierKeys::ctrlModifier));
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFromHost (&processor.GetCenterParameter(), 0.9f);
        editor->timerCallback();
        const int before = host.changes, beginsBefore = host.begins, outsideBefore = host.changesOutsideGesture;
        TestHelpers::ProcessOneBlock (processor);

        c.click();

        EXPECT_EQ (processor.GetCenterParameter().get(), processor.GetCenterParameter().GetDefaultValue());
        EXPECT_GT (host.changes, before);
        // The reset is one gesture around its one change.
        EXPECT_EQ (host.begins, beginsBefore + 1);
        EXPECT_EQ (host.open, 0);
        EXPECT_EQ (host.changesOutsideGesture, outsideBefore);
        EXPECT_EQ (host.lastValue, 0.392f);
        EXPECT_TRUE (processor.IsRecalculationPending());
    }
}

// The audio follows a drag from the next processed sample: the block after the
// drag sounds exactly like a processor that was set to the new value before it
// started, although no periodic recalculation is due for a long time.
TEST_F (EditorFixture, AudioFollowsADragFromTheNextSample)
{
    // The audio responds from the next processed sample: it departs from
    // what it would have been without the drag at once, gliding to the new
    // design (a jump would set Classic's sections near Nyquist ringing), and
    // runs the new design itself within a quarter of a second.
    VantorelTiltAudioProcessor untouched;
    for (auto* p : { &processor, &untouched })
    {
        TestHelpers::Prepare (*p, 2, 48000.0, 64);
        std::vector<std::vector<float>> warmUp (2, std::vector<float> (64, 0.0f));
        TestHelpers::Render (*p, warmUp, 64);
    }
    ASSERT_FALSE (processor.IsRecalculationPending());

    editor->timerCallback();
    Drag (editor->GetAmountSlider(), { 100.0f });
    ASSERT_NEAR (processor.GetAmountParameter().get(), 0.9f, 1e-6f);

    std::vector<std::vector<float>> edited (2, std::vector<float> (64, 0.0f));
    edited[0][0] = edited[1][0] = 0.5f;
    auto still = edited;
    TestHelpers::Render (processor, edited, 64);
    TestHelpers::Render (untouched, still, 64);

    EXPECT_NE (edited[0][0], still[0][0]) << "the first sample after the drag does not respond";
    EXPECT_TRUE (processor.GetClassic().IsGliding());

    std::vector<std::vector<float>> quarterSecond (2, std::vector<float> (12000, 0.0f));
    TestHelpers::Render (processor, quarterSecond, 64);
    EXPECT_FALSE (processor.GetClassic().IsGliding());

    VantorelTiltAudioProcessor reference;
    SetFromHost (&reference.GetAmountParameter(), processor.GetAmountParameter().get());
    TestHelpers::Prepare (reference, 2, 48000.0, 64);
    reference.PreCalculate();
    for (double frequency : { 20.0, 1000.0, 23000.0 })
        EXPECT_EQ (processor.GetMagnitude (TiltAlgorithm::Classic, frequency), reference.GetMagnitude (TiltAlgorithm::Classic, frequency));
}

// Parameter to slider: a tick copies the values and tells nobody.
TEST_F (EditorFixture, TimerTickCopiesWithoutNotification)
{
    struct Case { juce::AudioParameterFloatOrvane* parameter; ParameterSlider* slider; float value; };
    const Case cases[] = {
        { &processor.GetAmountParameter(), &editor->GetAmountSlider(), 0.8f },
        { &processor.GetCenterParameter(), &editor->GetCenterSlider(), 0.125f },
        { &processor.GetAlgoParameter(), &editor->GetAlgorithmSlider(), 0.25f },
    };

    for (const auto& c : cases)
    {
        SetFromHost (c.parameter, c.value);
        editor->timerCallback();
        EXPECT_EQ (c.slider->getValue(), (double) c.value);
    }

    EXPECT_EQ (host.changes, 0);
    EXPECT_FALSE (processor.IsRecalculationPending());
    EXPECT_EQ (editor->GetAlgorithmSlider().getTextFromValue (editor->GetAlgorithmSlider().getValue()), "Shelving");
}

// Restored state reaches the knobs the same way, and is not sent back.
TEST_F (EditorFixture, RestoredStateShowsOnTheKnobs)
{
    VantorelTiltAudioProcessor saved;
    SetFromHost (&saved.GetAmountParameter(), 0.75f);
    SetFromHost (&saved.GetCenterParameter(), 0.2f);
    SetFromHost (&saved.GetAlgoParameter(), 0.25f);
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    const int changesFromRestore = host.changes;
    editor->timerCallback();

    EXPECT_EQ (editor->GetAmountSlider().getValue(), (double) 0.75f);
    EXPECT_EQ (editor->GetCenterSlider().getValue(), (double) 0.2f);
    EXPECT_EQ (editor->GetAlgorithmSlider().getValue(), 0.25);
    EXPECT_EQ (host.changes, changesFromRestore) << "the tick echoes nothing";
}

// The running timer brings a host change to the knob by itself.
TEST_F (EditorFixture, RunningTimerFollowsTheHost)
{
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);

    SetFromHost (&processor.GetAmountParameter(), 0.25f);
    EXPECT_TRUE (PumpMessages (5000, [&] { return editor->GetAmountSlider().getValue() == 0.25; }));
    EXPECT_EQ (host.changes, 0);
}

// Closing the editor while its timer runs and the host keeps changing values:
// nothing is written back and the processor is left as it was.
TEST (EditorLifetime, ClosingWhileTheTimerRuns)
{
    VantorelTiltAudioProcessor processor;
    HostSide host;
    processor.addListener (&host);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<VantorelTiltAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        SetFromHost (&processor.GetCenterParameter(), 0.1f * (float) (round + 1));
        PumpMessages (100);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        SetFromHost (&processor.GetAmountParameter(), 0.3f);
        PumpMessages (100);

        EXPECT_EQ (processor.GetCenterParameter().get(), 0.1f * (float) (round + 1));
        EXPECT_EQ (processor.GetAmountParameter().get(), 0.3f);
    }

    EXPECT_EQ (host.changes, 0);
    processor.removeListener (&host);
}
