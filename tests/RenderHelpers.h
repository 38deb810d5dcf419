#pragma once

// Headless rendering and pixel reading for the look and feel and the editor.
// Everything draws into juce::Images with JUCE's software renderer, the same
// one the editor uses on screen on Linux, so no display is needed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace juce
{
    // The message loop's single step; JUCE exposes no public way to run the
    // loop for a while without modal loops, which this build leaves off.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace RenderHelpers
{
    inline juce::Image Canvas (int width, int height, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (background);
        return image;
    }

    inline juce::Image Render (int width, int height, juce::Colour background,
                               const std::function<void (juce::Graphics&)>& draw)
    {
        auto image = Canvas (width, height, background);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    inline juce::Image Snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
            .convertedToFormat (juce::Image::ARGB);
    }

    inline int Brightness (juce::Colour c)
    {
        return std::max ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
    }

    inline int ChannelDistance (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()),
                           std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
    }

    /** Pixels inside `area` for which `predicate` holds. */
    inline int Count (const juce::Image& image, juce::Rectangle<int> area,
                      const std::function<bool (juce::Colour)>& predicate)
    {
        int count = 0;
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;
        return count;
    }

    /** Smallest rectangle holding every pixel for which `predicate` holds;
        empty when there is none. */
    inline juce::Rectangle<int> BoundingBox (const juce::Image& image,
                                             const std::function<bool (juce::Colour)>& predicate)
    {
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                {
                    left = std::min (left, x);
                    top = std::min (top, y);
                    right = std::max (right, x);
                    bottom = std::max (bottom, y);
                }
        if (right < 0)
            return {};
        return { left, top, right - left + 1, bottom - top + 1 };
    }

    /** Runs the message loop for `milliseconds`, or until `done` holds. */
    inline bool PumpMessages (int milliseconds, const std::function<bool()>& done = nullptr)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (done != nullptr && done())
                return true;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return done != nullptr && done();
    }

    /** A mouse event on `component` as the framework would deliver it. */
    inline juce::MouseEvent MouseAt (juce::Component& component, juce::Point<float> position,
                                     juce::Point<float> downPosition, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downPosition, now, clicks, false);
    }

    /** A vertical drag: mouse-down with `heldKeys`, then one move per entry of
        `offsetsUp` (pixels above the start), then mouse-up. The keys are also
        the framework's "current" modifiers while the drag begins. */
    inline void Drag (juce::Slider& slider, std::initializer_list<float> offsetsUp,
                      juce::ModifierKeys heldKeys = {}, const std::function<void()>& afterEachMove = nullptr)
    {
        const juce::Point<float> start { slider.getWidth() * 0.5f, slider.getHeight() * 0.5f };
        const auto mods = heldKeys.withFlags (juce::ModifierKeys::leftButtonModifier);
        juce::ModifierKeys::currentModifiers = mods;

        slider.mouseDown (MouseAt (slider, start, start, mods));
        auto last = start;
        for (auto offset : offsetsUp)
        {
            last = start.translated (0.0f, -offset);
            slider.mouseDrag (MouseAt (slider, last, start, mods));
            if (afterEachMove != nullptr)
                afterEachMove();
        }
        slider.mouseUp (MouseAt (slider, last, start, heldKeys));
        juce::ModifierKeys::currentModifiers = {};
    }

    inline juce::File OutputDirectory()
    {
        return juce::File (VANTOREL_TEST_OUTPUT_DIR);
    }

    inline juce::File DataDirectory()
    {
        return juce::File (VANTOREL_TEST_DATA_DIR);
    }

    inline bool WritePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream (image, stream);
    }
}
