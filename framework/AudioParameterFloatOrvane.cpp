/*
 * Implements a parameter that is stored as a plain 0…1 value and only turned into a physical
 * reading when text is wanted. Both constructors give the base class a range that filters out NaN
 * and a text function that calls GetValueAsText, which picks a formula from valueTranslation and
 * the display limits. List parameters go through GetChoiceIndex to find their text, and low
 * frequencies and durations are passed on to ShowDuration. The display limits, unit and choices
 * affect text only, so changing them never alters the stored value.
 */
#include "AudioParameterFloatOrvane.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace juce
{

namespace
{
    // Inverse of GetChoiceIndex: with 5 steps, choice 2 becomes 2 / 4 = 0.5, and 0.5 maps back to
    // 4 * 0.5 = 2. An index past the last step ends at 1.
    float DefaultOfChoice (int numSteps, int defaultChoiceIndex)
    {
        // A single step would divide by zero below, so fewer than two steps always yield 0.
        if (numSteps < 2 || defaultChoiceIndex <= 0)
            return 0.0f;

        return jlimit (0.0f, 1.0f, (float) defaultChoiceIndex / (float) (numSteps - 1));
    }

    // Halves go away from zero, in single precision.
    float RoundHalfAway (float x) { return std::round (x); }

    // RoundHalfAway's rounding, exactly, for |x| < 2^24, where x - i is exact;
    // GetChoiceIndex leaves larger and non-finite positions to RoundHalfAway.
    inline int RoundHalfAwayToInt (float x) noexcept
    {
        // The cast cuts toward zero, so the fraction keeps the sign of x and both halves move
        // outward: 2.5 gives 2 and 0.5, hence 3; -2.5 gives -2 and -0.5, hence -3.
        int i = (int) x;
        const float fraction = x - (float) i;
        if (fraction >= 0.5f)
            ++i;
        else if (fraction <= -0.5f)
            --i;
        return i;
    }
}

// The returned range holds the raw pointer and calls get() on it when it meets a NaN. It must
// therefore not outlive the parameter, nor convert a NaN before the base is constructed.
NormalisableRange<float> AudioParameterFloatOrvane::GuardedRange (AudioParameterFloatOrvane* self)
{
    // Every value a host, the editor or a saved document writes passes through
    // here before it is stored. A NaN would poison every recursive filter that
    // is designed from it, so it leaves the current value in place; the
    // framework has already limited everything else, infinities included, to
    // 0…1. Finite values map exactly as the plain 0…1 range maps them.
    return NormalisableRange<float> (
        0.0f, 1.0f,
        [self] (float start, float end, float normalised) { return normalised == normalised ? start + (end - start) * normalised : self->get(); },
        [] (float start, float end, float value) { return (value - start) / (end - start); });
}

// The text function captures this and reads members that are initialised after the base, so it may
// only be called once construction is complete.
AudioParameterFloatOrvane::AudioParameterFloatOrvane (String parameterID, String parameterName,
                                                      float displayMin, float displayMax, float normalisedDefault,
                                                      ValueTranslation translation, std::string unitText, int numSteps)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, parameterName,
                           GuardedRange (this), normalisedDefault,
                           AudioParameterFloatAttributes().withStringFromValueFunction (
                               [this] (float normalised, int) { return String::fromUTF8 (GetValueAsText (normalised).c_str()); })),
      valueTranslation (translation),
      stepCount (numSteps),
      displayMinimum (displayMin),
      displayMaximum (displayMax)
{
    // An explicit unit wins; only Frequency and Octaves have one to fall back on. With an empty
    // label, most formats still leave the space that follows the number.
    if (! unitText.empty())
        unitLabel = String::fromUTF8 (unitText.c_str());
    else if (translation == Frequency)
        unitLabel = "Hz";
    else if (translation == Octaves)
        unitLabel = "oct";

    setValueNotifyingHost (normalisedDefault);
    defaultValue = normalisedDefault;
}

// The spacing of positions comes from numSteps, not from the number of texts, so the two should
// agree: with 5 steps and 3 texts, positions 3 and 4 show as empty text.
AudioParameterFloatOrvane::AudioParameterFloatOrvane (String parameterID, String parameterName,
                                                      float displayMin, float displayMax, int numSteps,
                                                      std::vector<std::string> choiceTexts, int defaultChoiceIndex)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, parameterName,
                           GuardedRange (this), DefaultOfChoice (numSteps, defaultChoiceIndex),
                           AudioParameterFloatAttributes().withStringFromValueFunction (
                               [this] (float normalised, int) { return String::fromUTF8 (GetValueAsText (normalised).c_str()); })),
      valueTranslation (Choice),
      stepCount (numSteps),
      displayMinimum (displayMin),
      displayMaximum (displayMax),
      choices (std::move (choiceTexts))
{
    const auto normalisedDefault = DefaultOfChoice (numSteps, defaultChoiceIndex);
    setValueNotifyingHost (normalisedDefault);
    defaultValue = normalisedDefault;
}

AudioParameterFloatOrvane::~AudioParameterFloatOrvane() = default;

// Rounds to the nearest position: with 5 steps, 0.6 gives 2.4 and so 2, while 0.625 gives 2.5 and
// so 3. The result is not limited to the list (1.5 gives 6), so callers must check it before
// indexing.
int AudioParameterFloatOrvane::GetChoiceIndex (float normalisedValue) const
{
    if (stepCount < 2)
        return 0;

    // The range test below is negated so that NaN, which fails every comparison, takes the guarded
    // branch too. NaN and huge negative positions become 0; huge positive ones are capped at
    // 2.0e9, which fits an int.
    const float position = (float) (stepCount - 1) * normalisedValue;

    // A NaN or an absurd value must not turn into undefined integer conversion.
    if (! (std::abs (position) < 16777216.0f))
        return position > 0.0f ? (int) jmin (RoundHalfAway (position), 2.0e9f) : 0;

    return RoundHalfAwayToInt (position);
}

// Shows whole counts of the largest unit that fits and drops the remainder: 90 seconds read "1
// minute", 0.0025 seconds read "2 ms". The second argument is ignored.
std::string AudioParameterFloatOrvane::ShowDuration (double seconds, unsigned int)
{
    struct Unit { double length; const char* singular; const char* plural; };
    // Must stay ordered from longest to shortest, because the first unit with a non-zero count
    // wins. A month is 30 days and a year 365, so 360 days read "12 months".
    static constexpr Unit units[] = {
        { 31536000.0, " year",   " years" },
        { 2592000.0,  " month",  " months" },
        { 86400.0,    " day",    " days" },
        { 3600.0,     " hour",   " hours" },
        { 60.0,       " minute", " minutes" },
        { 1.0,        " sec",    " sec" },
        { 0.001,      " ms",     " ms" },
        { 0.000001,   " micros", " micros" },
    };

    char text[50] = {};

    for (const auto& unit : units)
    {
        const double count = std::floor (seconds / unit.length);

        // The upper limit keeps the digits well inside the text buffer. A count too large in years
        // is larger still in the shorter units, so such a value, like infinity, reaches the
        // fallback.
        if (count != 0.0 && std::isfinite (count) && std::abs (count) < 1.0e15)
        {
            std::snprintf (text, sizeof (text), "%.0f%s", count, count == 1.0 ? unit.singular : unit.plural);
            return text;
        }
    }

    // Below a microsecond, zero, negative or not a number: nothing fits, so say so plainly.
    std::snprintf (text, sizeof (text), "0%s", " micros");
    return text;
}

std::string AudioParameterFloatOrvane::GetValueAsText (float v) const
{
    // Copying at most 19 bytes into a zeroed array keeps the terminator, which strncpy does not
    // add for longer labels. The limit counts bytes, not characters.
    char unit[20] = {};
    {
        const auto utf8 = unitLabel.toStdString();
        std::strncpy (unit, utf8.c_str(), sizeof (unit) - 1);
    }

    char text[50] = {};
    const float min = displayMinimum;
    const float max = displayMaximum;

    // Equal steps of v multiply the result by equal factors: 20 to 20000 at v = 0.5 gives about
    // 632. Both display limits must be above zero, since their logarithms are taken.
    const auto logPosition = [&]
    {
        return std::exp (std::log (min) + v * (std::log (max) - std::log (min)));
    };

    switch (valueTranslation)
    {
        case Percent:
        {
            const double n = std::round ((double) v * 100.0);
            // Converting a NaN or an out-of-range double to int is undefined, so both are dealt
            // with before the cast.
            std::snprintf (text, sizeof (text), "%d %s", (int) jlimit (-1.0e9, 1.0e9, std::isnan (n) ? 0.0 : n), unit);
            break;
        }

        case CubicRange:
        case CubicGain10:
        case CubicGain18:
        {
            // Zero has no finite decibel value. CubicRange shares the rule, so its lowest position
            // reads OFF rather than the display minimum.
            if (v <= 0.0f || std::isnan (v))
            {
                std::snprintf (text, sizeof (text), "OFF");
                break;
            }

            const double cube = (double) v * (double) v * (double) v;
            double shown = 0.0;

            // At v = 1 the two gain curves reach +10.0 and +18.1; at v = 0.5 CubicGain18 gives
            // 0.125 * 8 = 1, shown as +0.0. Neither uses the display limits, unlike CubicRange.
            if (valueTranslation == CubicRange)
                shown = cube * (double) (max - min) + (double) min;
            else if (valueTranslation == CubicGain10)
                shown = 20.0 * std::log10 (cube * 3.162278);
            else
                shown = 20.0 * std::log10 (cube * 8.0);

            std::snprintf (text, sizeof (text), "%+.1f %s", shown, unit);
            break;
        }

        case Frequency:
        {
            const float f = logPosition();

            // Zero is tested first because the next branch divides by f. Below 0.3 the period is
            // shown instead, without the unit label: 0.25 reads "4 sec". Above that, decimals
            // shrink as the value grows, and past 1000 the value is scaled and "k" put before the
            // unit, so 2500 reads "2.5 kHz".
            if (f == 0.0f)
                std::snprintf (text, sizeof (text), "0 %s", unit);
            else if ((double) f < 0.3)
                return ShowDuration (1.0 / (double) f);
            else if (f < 3.0f)
                std::snprintf (text, sizeof (text), "%.2f %s", (double) f, unit);
            else if (f < 30.0f)
                std::snprintf (text, sizeof (text), "%.1f %s", (double) f, unit);
            else if (f <= 1000.0f)
                std::snprintf (text, sizeof (text), "%.0f %s", (double) f, unit);
            else if (f <= 19000.0f)
                std::snprintf (text, sizeof (text), "%.1f k%s", (double) f / 1000.0, unit);
            else
                std::snprintf (text, sizeof (text), "%.0f k%s", (double) f / 1000.0, unit);
            break;
        }

        case Logarithmic:
        {
            const float f = logPosition();

            if (f == 0.0f)
                std::snprintf (text, sizeof (text), "0 %s", unit);
            else if (f < 3.0f)
                std::snprintf (text, sizeof (text), "%.2f %s", (double) f, unit);
            else if (f < 30.0f)
                std::snprintf (text, sizeof (text), "%.1f %s", (double) f, unit);
            else
                std::snprintf (text, sizeof (text), "%.0f %s", (double) f, unit);
            break;
        }

        case Plus15:
            std::snprintf (text, sizeof (text), "%+.01f %s", (double) v * 15.0, unit);
            break;

        case Octaves:
        {
            // Squaring gives the low end finer control: the text runs from 0.1 to 5.0, and v = 0.5
            // gives 0.25 * 4.9 + 0.1, shown as 1.3.
            const float square = v * v;
            std::snprintf (text, sizeof (text), "%.01f %s", (double) square * 4.9 + 0.1, unit);
            break;
        }

        case Choice:
        {
            if (choices.empty())
                return "Modes not set!";

            const int index = GetChoiceIndex (v);

            // An index outside the list leaves the zeroed buffer as it is, so the result is an
            // empty string.
            if (index >= 0 && (size_t) index < choices.size())
                std::snprintf (text, sizeof (text), "%s", choices[(size_t) index].c_str());
            break;
        }

        case Bipolar:
        {
            const float span = max - min;
            const float x = v * span + min;

            // Wide spans show whole numbers, narrow ones a decimal: -12 to 12 at v = 0.75 reads
            // "+6". Zero is padded with spaces instead of a sign, and in narrow spans everything
            // closer to it than 0.1 counts as zero.
            if (span >= 11.0f)
            {
                const float n = RoundHalfAway (x);

                if (n == 0.0f || std::isnan (n))
                    std::snprintf (text, sizeof (text), "  0 %s", unit);
                else
                    std::snprintf (text, sizeof (text), "%+d %s", (int) jlimit (-1.0e9f, 1.0e9f, n), unit);
            }
            else
            {
                if (std::abs (x) < 0.1f || std::isnan (x))
                    std::snprintf (text, sizeof (text), "  0.0 %s", unit);
                else
                    std::snprintf (text, sizeof (text), "%+.1f %s", (double) x, unit);
            }
            break;
        }

        case Reciprocal:
        {
            // Interpolates between the reciprocals of the limits along the square root of v, then
            // inverts: limits 2 and 10 at v = 0.25 give 0.5 - 0.4 * 0.5 = 0.3, shown as 3.3. A
            // limit of 0 counts as reciprocal 0, and a sum of 0 shows as 0, which avoids dividing
            // by zero.
            const double a = min == 0.0f ? 0.0 : 1.0 / (double) min;
            const double b = max == 0.0f ? 0.0 : 1.0 / (double) max;
            const double y = a + (b - a) * (double) std::sqrt (v);
            const double h = y == 0.0 ? 0.0 : 1.0 / y;

            std::snprintf (text, sizeof (text), h >= 10.0 ? "%.0f%s" : "%.1f%s", h, unit);
            break;
        }

        case Duration:
        {
            const float f = logPosition();

            // The unit label appears only here; positive durations get their unit from
            // ShowDuration.
            if (f <= 0.0f)
                std::snprintf (text, sizeof (text), "0 %s", unit);
            else
                return ShowDuration ((double) f);
            break;
        }

        case LinearWhole:
        case Linear:
        default:
        {
            // The plain 0…1 range keeps one decimal even for LinearWhole, which would otherwise
            // show only 0 or 1.
            if (min == 0.0f && max == 1.0f)
            {
                std::snprintf (text, sizeof (text), "%.01f %s", (double) jlimit (0.0f, 1.0f, v), unit);
                break;
            }

            const float x = v * (max - min) + min;
            const bool whole = valueTranslation == LinearWhole;
            const bool signedText = min < 0.0f;
            const char* format = nullptr;

            // Precision follows the maximum alone, not the span, and a negative minimum puts a
            // sign on positive values too: -30 to 10 at v = 0.25 reads "-20.0". Every format must
            // take a double and then the unit, to match the call below.
            if (whole || max > 29.0f)
                format = signedText ? "%+.0f %s" : "%.0f %s";
            else if (max > 2.9f)
                format = signedText ? "%+.01f %s" : "%.01f %s";
            else
                format = signedText ? "%+.02f %s" : "%.02f %s";

            std::snprintf (text, sizeof (text), format, (double) x, unit);
            break;
        }
    }

    return text;
}

} // namespace juce
